// The per-pixel constraint of the frames' tone matching: which reference
// pixels may be sampled.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"

namespace panorama {

// nX, nY are the pixel under test, written before each test.
struct ToneMatchingADDNLConstraintParam {
  engutil::QvRect rcOuter;
  engutil::QvRect rcRegion;
  engutil::QvRect rcExcluded;
  int32_t nX;
  int32_t nY;
};
static_assert(sizeof(ToneMatchingADDNLConstraintParam) == 56, "three rectangles and a point of int32");

// True: the pixel is used.
using ToneMatchingConstraintFn = bool (*)(ToneMatchingADDNLConstraintParam& param);

// Inside rcOuter, outside rcRegion and outside rcExcluded (a rectangle
// holds x <= nX < x + width and y <= nY < y + height).
bool IsInArea(ToneMatchingADDNLConstraintParam& param);

}  // namespace panorama
