// The engine's rounding of single-precision values to whole pixels.
#pragma once

#include <cmath>
#include <limits>

#include "selection/base/SelectionSettings.h"

namespace VX_SELECTION_NS {

// v rounded halves away from zero in single precision (v + 0.5 or v - 0.5,
// truncated), saturated at the int range; NaN gives 0.
inline int RoundHalfAway(float v) {
  if (std::isnan(v)) return 0;
  const float r = v >= 0.0f ? v + 0.5f : v - 0.5f;
  // 2^31 is the first float past the int range on either side.
  if (r >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

}  // namespace VX_SELECTION_NS
