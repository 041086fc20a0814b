/*
 * Collects the units in one raster scan of the set's bounding box and sorts them afterwards.
 * ResetPriority only overwrites a value, so SortPriority has to run again before the queue
 * reflects it.
 */
#include "photo/fill/FillPriorityQueue.h"

#include <algorithm>

#include "photo/fill/FillBlockSet.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void FillPriorityQueue::Initialize(const BlockSet* set, const uint8_t* map, int32_t step) {
  const RECT bound = set->GetBoundingRect();
  for (int64_t y = bound.top; y < bound.bottom; ++y) {
    const uint8_t* row = map + y * step;
    for (int64_t x = bound.left; x < bound.right; ++x) {
      if (row[x] == 0) continue;
      const Block* block = set->GetBlock(int32_t(x), int32_t(y));
      if (block) m_vPriority.push_back({int16_t(x), int16_t(y), block->nStructure, block->nBoundaryRank});
    }
  }
  SortPriority();
}

void FillPriorityQueue::SortPriority() {
  std::sort(m_vPriority.begin(), m_vPriority.end(), [](const FillPriorityUnit& a, const FillPriorityUnit& b) {
    // Units with (priority, order) of (5, 2), (9, 7) and (5, 1) come out as (9, 7), (5, 1), (5,
    // 2).
    return a.nPriority != b.nPriority ? a.nPriority > b.nPriority : a.nOrder < b.nOrder;
  });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
