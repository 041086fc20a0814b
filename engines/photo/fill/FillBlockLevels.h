// What every version's block set does the same way: it finds the hole's
// pixels in a level's dilated mask, and, rebuilt for a finer level, takes
// over what the old level found.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The bounding rectangle [left, right) x [top, bottom) and the count of the
// pixels of exactly 255 in `mask` (rows `stride` bytes apart); with none,
// left = width, top = height and the rest 0.
struct HoleExtent {
  int64_t left, top, right, bottom, count;
};
inline HoleExtent FindHoleExtent(const uint8_t* mask, int32_t width, int32_t height, int32_t stride) {
  HoleExtent e{width, height, 0, 0, 0};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = mask + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x)
      if (row[x] == 255) {
        e.left = std::min<int64_t>(e.left, x);
        e.right = std::max<int64_t>(e.right, x + 1);
        e.top = std::min<int64_t>(e.top, y);
        e.bottom = y + 1;
        ++e.count;
      }
  }
  return e;
}

// The new block of pixel (x, y) takes the offset (scaled) and costs of the
// block of `old` nearest to it, none where that pixel has no block. `rw`
// and `rh` are the old size over the new one in single precision; the
// positions round to nearest with ties to even (the default rounding mode).
template <typename Set, typename NewBlock>
void CarryOldBlock(const Set& old, float rw, float rh, NewBlock& block, int32_t x, int32_t y) {
  const int32_t ox = std::min(int32_t(std::nearbyint(float(x) * rw)), old.m_nWidth - 1);
  const int32_t oy = std::min(int32_t(std::nearbyint(float(y) * rh)), old.m_nHeight - 1);
  const auto* from = old.GetBlock(ox, oy);
  if (!from) return;
  block.SetOffset(int16_t(std::nearbyint(float(from->nOffsetX()) / rw)),
                  int16_t(std::nearbyint(float(from->nOffsetY()) / rh)));
  block.SetDistance(from->nDistance());
  block.SetPenalty(from->nPenalty());
  block.nVariance = from->nVariance;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
