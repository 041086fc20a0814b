// Pictures, masks and a stand-in search for the version-4 fill manager's
// tests. The stand-in paints every region it is given with one colour
// (planes B, G, R), on the full planes (the search's way back up) or on the
// reduced ones (the manager copies those back), and records what it was
// asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "photo/fill/FillManager.h"
#include "photo/include/IFill.h"

namespace v4fill {

struct Picture {
  // A flat picture: B, G, R, A of every pixel; format 1 holds each byte as
  // the high byte of a word whose low byte is `low`.
  Picture(int w, int h, int format, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255, uint8_t low = 0x5a)
      : width(w), height(h), format(format), stride(w * (format == 0 ? 4 : 8)), bytes(size_t(stride) * h) {
    const uint8_t bgra[4] = {b, g, r, a};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          if (format == 0) {
            At(x, y)[c] = bgra[c];
          } else {
            At(x, y)[2 * c] = low;
            At(x, y)[2 * c + 1] = bgra[c];
          }
        }
  }
  uint8_t* At(int x, int y) { return bytes.data() + size_t(y) * stride + size_t(x) * (format == 0 ? 4 : 8); }
  FillImage Record() { return FillImage{width, height, stride, format, bytes.data()}; }
  int width, height, format, stride;
  std::vector<uint8_t> bytes;
};

struct Mask {
  Mask(int w, int h) : width(w), height(h), bytes(size_t(w) * h, 0) {}
  void Box(int x0, int y0, int x1, int y1, uint8_t value = 255) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) bytes[size_t(y) * width + x] = value;
  }
  bool At(int x, int y) const { return bytes[size_t(y) * width + x] != 0; }
  FillMask Record() { return FillMask{width, height, width, bytes.data()}; }
  int width, height;
  std::vector<uint8_t> bytes;
};

class PaintRefinement final : public photo::FillRefinement {
 public:
  uint8_t colour[3] = {200, 100, 50};
  // Called at the start of every region's inpainting, with its index.
  std::function<void(int)> onRegion;
  int times[3] = {0, 0, 0};
  int progressDuring = 0;

  std::vector<double> scales;
  std::vector<int> lowWidths, lowHeights;
  std::vector<bool> wayBackUp;
  std::vector<int> algorithms;
  int resets = 0;
  std::atomic<int> cancels{0};  // also from other threads
  std::vector<int> seedValues;

  void CancelFillProcess() override { ++cancels; }
  void ResetCancelState() override { ++resets; }
  void SetFillSeed(int32_t seed) override { seedValues.push_back(seed); }
  void SetFillAlgorithm(int32_t algorithm) override { algorithms.push_back(algorithm); }
  void SetFillInternalParameter(const photo::FillInternalParameter&) override {}
  void SetThreadPool(photo::PThreadPool*) override {}
  void QueryProgress(int& percent) override { percent = progress_; }
  void ResetProgress() override { progress_ = 0; }
  void GetExecutionTime(int* first, int* second, int* third) override {
    *first = times[0], *second = times[1], *third = times[2];
  }
  void HierarchicalDownscaleToLow(uint8_t* const[3], int32_t, int32_t, int32_t, uint8_t*, uint8_t*,
                                  uint8_t* const lowPlanes[3], int32_t lw, int32_t lh, int32_t ls, uint8_t*, uint8_t*,
                                  int32_t pad, int32_t, double, int32_t) override {
    // Reduced planes start as a known grey, so that a copy back of planes
    // never written shows.
    for (int c = 0; c < 3; ++c) std::memset(lowPlanes[c], 7, size_t(ls) * size_t(lh + 2 * pad));
    (void)lw;
  }
  void HierarchicalInpaintImage(uint8_t* const planes[3], int32_t W, int32_t H, int32_t S, uint8_t* regionMask,
                                uint8_t*, uint8_t* const lowPlanes[3], int32_t lw, int32_t lh, int32_t ls,
                                uint8_t* lowRegionMask, uint8_t*, int32_t pad, double scale, photo::FillRegion*,
                                bool up) override {
    const int index = int(scales.size());
    scales.push_back(scale);
    lowWidths.push_back(lw);
    lowHeights.push_back(lh);
    wayBackUp.push_back(up);
    progress_ = progressDuring;
    if (onRegion) onRegion(index);
    if (up) {
      Paint(planes, regionMask, W, H, S, pad);
    } else {
      // The whole reduced area: the manager resizes all of it back.
      (void)lowRegionMask;
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < lh; ++y) std::memset(lowPlanes[c] + int64_t(y + pad) * ls + pad, colour[c], size_t(lw));
    }
    progress_ = 100;
  }

 private:
  void Paint(uint8_t* const planes[3], const uint8_t* mask, int32_t w, int32_t h, int32_t stride, int32_t pad) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int64_t at = int64_t(y + pad) * stride + x + pad;
        if (mask[at])
          for (int c = 0; c < 3; ++c) planes[c][at] = colour[c];
      }
  }
  int progress_ = 0;
};

}  // namespace v4fill
