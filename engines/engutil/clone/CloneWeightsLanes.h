// The four-lane sums of the approximate contour weights, four points a step
// (CloneShared.cpp) and eight (CloneWeights_AVX2.cpp, called only by
// CloneShared.cpp after its processor check), open to the tests.
#pragma once

#include <cstdint>

#include "engutil/clone/CloneShared.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// A point's position as the weights compare it with a pixel's: 16-bit x
// and y side by side. Static, so that each file, the instruction-set file
// too, keeps its own copy.
static inline uint32_t PackedPosition(int32_t x, int32_t y) {
  return uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16);
}

// Points 4 first ... 4 groups - 1 of `contour` at pixel (px, py) added to
// the weight and the three weighted difference sums held as four lanes each
// in `lanes` (weight, blue, green, red): lane k takes points k, k + 4, ...
// in their order. The eight-point form takes the groups from 0 in pairs and
// returns how many it took (the rest are the four-point form's); its sums
// are the four-point form's to the bit: its 256-bit approximations agree
// with the 128-bit ones (see WideApproximationsAgreeAvx2), no product is
// fused, and each group's terms join the lanes in turn. Only where the
// processor has SSE2 (the 128-bit form) and AVX2 (the 256-bit form).
void ApproximateWeightLanes(const ContourInfo& contour, int32_t first, int32_t groups, int32_t px, int32_t py,
                            float lanes[16]);
int32_t ApproximateWeightLanesAvx2(const ContourInfo& contour, int32_t groups, int32_t px, int32_t py,
                                   float lanes[16]);
// Whether the 256-bit reciprocal and reciprocal square root approximations
// give the 128-bit ones' values on this processor (checked over a spread of
// inputs; the wide form is taken only then).
bool WideApproximationsAgreeAvx2();

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
