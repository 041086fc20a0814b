// The order in which the priority-ordered pixel update visits the hole's
// pixels: higher structure value first, and among equal ones the smaller
// boundary rank first. Units equal in both keys keep no defined order. Used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "photo/fill/FillBlockSet.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct FillPriorityUnit {
  int16_t x;
  int16_t y;
  int32_t nPriority;
  int32_t nOrder;
};
static_assert(sizeof(FillPriorityUnit) == 12, "12-byte units, sorted in place");

class FillPriorityQueue {
 public:
  // One unit for every pixel of the set's bounding box that has a block and
  // a non-zero byte in `map` (rows `step` bytes apart, addressed from the
  // level's origin), found in raster order, then sorted. Callers use a new
  // queue for each initialisation.
  void Initialize(const BlockSet* set, const uint8_t* map, int32_t step);
  int32_t GetQueueSize() const { return int32_t(m_vPriority.size()); }
  FillPriorityUnit GetPriorityUnit(int32_t index) const { return m_vPriority[size_t(index)]; }
  void ResetPriority(int32_t index, int32_t value) { m_vPriority[size_t(index)].nPriority = value; }
  void SortPriority();

 private:
  std::vector<FillPriorityUnit> m_vPriority;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
