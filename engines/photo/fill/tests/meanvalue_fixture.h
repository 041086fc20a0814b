// Small pictures, masks and contour records for the mean-value fill's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "photo/fill/MeanValueFill.h"

namespace meanvalue_test {

// A four-channel picture of 8- or 16-bit samples, rows tightly packed.
struct Picture {
  int w, h, format;
  std::vector<uint8_t> bytes;
  Picture(int width, int height, int pixelFormat)
      : w(width), h(height), format(pixelFormat), bytes(size_t(width) * size_t(height) * Bpp()) {}
  size_t Bpp() const { return format == PIXEL_FORMAT_16U ? 8 : 4; }
  int32_t Stride() const { return int32_t(size_t(w) * Bpp()); }
  int Max() const { return format == PIXEL_FORMAT_16U ? 65535 : 255; }
  int Get(int x, int y, int c) const {
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * Bpp();
    if (format == PIXEL_FORMAT_16U) {
      uint16_t v;
      memcpy(&v, &bytes[at + 2 * size_t(c)], 2);
      return v;
    }
    return bytes[at + size_t(c)];
  }
  void Set(int x, int y, int c, int v) {
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * Bpp();
    if (format == PIXEL_FORMAT_16U) {
      const uint16_t s = uint16_t(v);
      memcpy(&bytes[at + 2 * size_t(c)], &s, 2);
    } else {
      bytes[at + size_t(c)] = uint8_t(v);
    }
  }
  // The record of the area [x0, x1) x [y0, y1) of this picture (placed at
  // the picture's origin in whole-picture coordinates), the patch rectangle
  // `patch` (whole-picture coordinates).
  ::CloneImage Record(RECT area, RECT patch) {
    ::CloneImage image;
    image.rcPatch = area;
    image.rcImage = patch;
    image.nStride = Stride();
    image.ePixelFormat = ClonePixelFormat(format);
    image.pBuffer = bytes.data() + size_t(area.top) * size_t(Stride()) + size_t(area.left) * Bpp();
    return image;
  }
  ::CloneImage Whole() { return Record(RECT{0, 0, w, h}, RECT{0, 0, w, h}); }
};

struct Mask {
  int w, h;
  std::vector<uint8_t> bytes;
  Mask(int width, int height) : w(width), h(height), bytes(size_t(width) * size_t(height), 0) {}
  uint8_t& at(int x, int y) { return bytes[size_t(y) * size_t(w) + size_t(x)]; }
  void Box(int x0, int y0, int x1, int y1) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = 255;
  }
  ::CloneMask Record() {
    ::CloneMask m;
    m.rcMask = RECT{0, 0, w, h};
    m.nStride = w;
    m.pBuffer = bytes.data();
    return m;
  }
};

// Contour records whose arrays the test owns.
struct Contours {
  std::vector<std::vector<float>> floats;
  std::vector<std::vector<int16_t>> shorts;
  std::vector<std::vector<uint8_t>> flags;
  std::vector<engutil::ContourInfo> infos;

  explicit Contours(const std::vector<size_t>& counts) {
    infos.resize(counts.size());
    for (size_t k = 0; k < counts.size(); ++k) {
      const size_t n = counts[k];
      engutil::ContourInfo& c = infos[k];
      c = engutil::ContourInfo{};
      c.nPointCount = int32_t(n);
      c.pDiffBlue = Floats(n);
      c.pDiffGreen = Floats(n);
      c.pDiffRed = Floats(n);
      c.pConfidence = Floats(n);
      c.pPoints = Shorts(2 * n);
      c.pNextPoints = Shorts(2 * n);
      flags.emplace_back(n + 1, 0);
      c.pValidFlags = flags.back().data();
    }
  }
  static std::vector<size_t> Of(const photo::FillRegion& region) {
    std::vector<size_t> counts;
    for (const auto& c : region.contours) counts.push_back(c.size());
    return counts;
  }
  float* Floats(size_t n) {
    floats.emplace_back(n + 1, 0.0f);
    return floats.back().data();
  }
  int16_t* Shorts(size_t n) {
    shorts.emplace_back(n + 2, 0);
    return shorts.back().data();
  }
};

// The fields a call sets before the mask pre-processing, for a whole-picture
// area, then the pre-processing itself; false when the mask has no region.
inline bool Prepare(photo::MeanValueFill& fill, const Picture& source, const Picture& target, Mask& mask) {
  fill.SetImageSize(target.w, target.h);
  fill.width = target.w;
  fill.height = target.h;
  fill.alignedWidth = (target.w + 15) / 16 * 16;
  fill.alignedHeight = (target.h + 15) / 16 * 16;
  fill.sourceStride = source.Stride();
  fill.targetStride = target.Stride();
  fill.maskStride = mask.w;
  fill.sourceFormat = source.format;
  fill.targetFormat = target.format;
  fill.originX = fill.originY = 0;
  fill.window = RECT{0, 0, target.w, target.h};
  fill.maskChanged = true;
  return fill.MaskPreProcess(mask.bytes.data());
}

// The contour records of region k, filled by the fill's own steps.
inline Contours RegionContours(photo::MeanValueFill& fill, size_t k, const Picture& source, const Picture& target) {
  const photo::FillRegion& region = fill.regions[k];
  Contours c(Contours::Of(region));
  fill.GetValidContour(region, c.infos.data());
  fill.GetContourVector(region, c.infos.data());
  fill.GetContourDifferenceBGRA(region, c.infos.data(), source.bytes.data(), target.bytes.data(), 0, 0);
  fill.GetContourConfidence(region, c.infos.data());
  return c;
}

}  // namespace meanvalue_test
