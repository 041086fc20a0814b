// exp(-x) by table for the segmentation code: 5600 entries, 400 per unit of
// the argument, so the table covers 0 ... 13.9975. Larger arguments take the
// last entry (about 8.3e-7, never 0); negative ones and NaN take entry 0
// (1.0). Every owner (colour models, grab-cut, detectors) holds one and
// reads it through Lookup or, for the four-lane paths, through the index.
#pragma once

#include <cstdint>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class ExpTableLookup {
 public:
  static constexpr int32_t kEntryCount = 5600;
  static constexpr float kScale = 400.0f;
  static constexpr float kLastIndex = static_cast<float>(kEntryCount - 1);

  // Builds the table (std::bad_alloc when it cannot be had).
  ExpTableLookup();
  ~ExpTableLookup();
  ExpTableLookup(const ExpTableLookup&) = delete;
  ExpTableLookup& operator=(const ExpTableLookup&) = delete;

  // Entry j = expf(-j * 0.0025f) for every j; the one fill of the table.
  static void Fill(float* table);

  // The table index of an argument already multiplied by the scale:
  // clamped to 0 ... 5599 before truncation, so that arguments past the
  // range of an int take the last entry, and NaN takes entry 0.
  static int32_t IndexOfScaled(float scaled) {
    float v = scaled > 0.0f ? scaled : 0.0f;
    v = v < kLastIndex ? v : kLastIndex;
    return static_cast<int32_t>(v);
  }
  // exp(-x) from the table.
  float Lookup(float x) const { return m_pfTable[IndexOfScaled(x * m_fScale)]; }

  float* m_pfTable = nullptr;  // kEntryCount entries, new[]
  float m_fScale = kScale;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
