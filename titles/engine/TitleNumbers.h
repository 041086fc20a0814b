// Conversions of the engine's measured values to the interface's integers.
#pragma once

#include <cmath>
#include <cstdint>

// The 32-bit integer of a whole float value; -2147483648 for anything
// outside the 32-bit range and for NaN.
inline int32_t TitleInt32(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}
