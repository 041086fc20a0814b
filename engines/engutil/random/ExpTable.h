// The segmentation code's exp(-x) table: 5600 entries, 400 per unit of the
// argument, so it covers 0 ... 13.9975. Every engine's colour models,
// grab-cut and detectors fill and index their tables through these, so the
// entries and the clamping rule are one.
#pragma once

#include <cmath>
#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct ExpTable {
  static constexpr int32_t kEntryCount = 5600;
  static constexpr float kScale = 400.0f;
  static constexpr float kLastIndex = static_cast<float>(kEntryCount - 1);

  // Entry j = expf(-j * 0.0025f) for every j.
  static void Fill(float* table) {
    for (int32_t j = 0; j < kEntryCount; ++j) table[j] = expf(static_cast<float>(-j) * 0.0025f);
  }
  // The index of an argument already multiplied by the scale: clamped to
  // 0 ... 5599 before truncation, so that arguments past the range of an
  // int take the last entry (about 8.3e-7, never 0) and NaN takes entry 0.
  static int32_t IndexOfScaled(float scaled) {
    float v = scaled > 0.0f ? scaled : 0.0f;
    v = v < kLastIndex ? v : kLastIndex;
    return static_cast<int32_t>(v);
  }
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
