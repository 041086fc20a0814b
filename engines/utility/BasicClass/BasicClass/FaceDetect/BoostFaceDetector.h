// The detector's sum images: summed-area tables of the grey picture that the
// cascade reads in place of pixels.
#pragma once

#include <cstdint>

#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The four element offsets of a rectangle's corners in a table of `step`
// elements per row; the rectangle's sum is v[p0] + v[p3] - v[p1] - v[p2].
using SumOffsetsFn = void (*)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                              int32_t pOffsets[4]);

// Upright rectangle, (x, y) its top-left corner.
void SumOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                int32_t pOffsets[4]);
// Rectangle turned by 45 degrees: (x, y) its top corner, the width side
// running down-right and the height side down-left.
void TiltedOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                   int32_t pOffsets[4]);

// One sum image of 32-bit floats.
struct BoostSum {
  explicit BoostSum(bool tilted)
      : bTilted(tilted), pfnOffsets(tilted ? TiltedOffests : SumOffests) {}
  ~BoostSum() { Free(); }
  BoostSum(const BoostSum&) = delete;
  BoostSum& operator=(const BoostSum&) = delete;

  // Replaces the buffer by one of width x height floats (16-byte aligned);
  // false, holding none, when the size is not positive or the memory is not
  // to be had.
  bool Allocate(int32_t width, int32_t height);
  void Free();
  void ZeroBuffer(int32_t width, int32_t height);
  bool IsValidSize(int32_t width, int32_t height) const;

  bool bTilted;
  int32_t nStep = 0;  // width + 1 (upright, squared), width + 2 (tilted)
  SumOffsetsFn pfnOffsets;
  float* pData = nullptr;
  int32_t nCapacity = 0;
};

// The three tables one searched picture needs.
struct BoostSumSet {
  BoostSum sum{false};
  BoostSum sqsum{false};
  BoostSum tilted{true};
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
