// Small B, G, R pictures (3 samples a pixel, 8 or 16 bits) and masks for the
// engine's seamless clone, with the one call the tests make.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "faceswap/clone/MeanValueCloneFaceSwap.h"

namespace clonefx {

using yoska::CloneImage;
using yoska::CloneMask;
using yoska::RECT;

template <typename Sample>
struct Picture {
  int32_t width, height;
  std::vector<Sample> samples;  // rows of width x 3

  Picture(int32_t w, int32_t h, const std::function<int32_t(int32_t x, int32_t y, int c)>& value)
      : width(w), height(h), samples(size_t(w) * size_t(h) * 3) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) at(x, y, c) = Sample(value(x, y, c));
  }
  Sample& at(int32_t x, int32_t y, int c) { return samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
  Sample at(int32_t x, int32_t y, int c) const {
    return samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
  }
  CloneImage Image(int32_t depth) {
    const RECT all{0, 0, width, height};
    return CloneImage{all, all, int32_t(width * 3 * sizeof(Sample)), depth, reinterpret_cast<uint8_t*>(samples.data())};
  }
};

struct Mask {
  int32_t width, height;
  std::vector<uint8_t> bytes;
  Mask(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * size_t(h), 0) {}
  // Sets [x0, x1) x [y0, y1).
  Mask& Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v = 255) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) bytes[size_t(y) * size_t(width) + size_t(x)] = v;
    return *this;
  }
  bool In(int32_t x, int32_t y) const { return bytes[size_t(y) * size_t(width) + size_t(x)] != 0; }
  CloneMask Record() { return CloneMask{RECT{0, 0, width, height}, width, bytes.data()}; }
};

// One clone of `source` into `target` with the whole picture as the image.
template <typename Sample>
void Clone(yoska::MeanValueClone& clone, Picture<Sample>& source, Picture<Sample>& target, Mask& mask,
           yoska::CloneBlendingMode mode, bool inner = false) {
  const int32_t depth = sizeof(Sample) == 1 ? 0 : 1;
  clone.SetImageSize(target.width, target.height);
  if (inner)
    clone.ProcessMeanValueCloneBGRInnerContour(source.Image(depth), target.Image(depth), mask.Record(), mode);
  else
    clone.ProcessMeanValueCloneBGR(source.Image(depth), target.Image(depth), mask.Record(), mode);
  clone.ReleaseBuffer();
}

// A smooth, varied picture (each channel its own slope).
inline int32_t Smooth(int32_t x, int32_t y, int c) { return 40 + (1 + c) * x + c * y; }

}  // namespace clonefx
