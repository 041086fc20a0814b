// exp(-x) by table for the segmentation code: 5600 entries, 400 per unit of
// the argument, so the table covers 0 ... 13.9975. Larger arguments take the
// last entry (about 8.3e-7, never 0); negative ones and NaN take entry 0
// (1.0). Every owner (colour models, grab-cut, detectors) holds one and
// reads it through Lookup or, for the four-lane paths, through the index.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/random/ExpTable.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class ExpTableLookup {
 public:
  static constexpr int32_t kEntryCount = engutil::ExpTable::kEntryCount;
  static constexpr float kScale = engutil::ExpTable::kScale;
  static constexpr float kLastIndex = engutil::ExpTable::kLastIndex;

  // Builds the table (std::bad_alloc when it cannot be had).
  ExpTableLookup();
  ~ExpTableLookup();
  ExpTableLookup(const ExpTableLookup&) = delete;
  ExpTableLookup& operator=(const ExpTableLookup&) = delete;

  // The shared table's fill and index rule.
  static void Fill(float* table) { engutil::ExpTable::Fill(table); }
  static int32_t IndexOfScaled(float scaled) { return engutil::ExpTable::IndexOfScaled(scaled); }
  // exp(-x) from the table.
  float Lookup(float x) const { return m_pfTable[IndexOfScaled(x * m_fScale)]; }

  float* m_pfTable = nullptr;  // kEntryCount entries, new[]
  float m_fScale = kScale;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
