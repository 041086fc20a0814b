// The refinement's shrinking random search with position control and the
// local search's worker body.
// Kept apart from the other search steps so that an engine can carry its
// own form of these operations.
#include <algorithm>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementWindow.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::AssignRandomVectorPositionControl(Block* block, BlockSet* set, int32_t x, int32_t y) {
  engutil::RandomGenerator generator;
  SeedBlockGenerator(generator, x, y);
  for (int32_t r = std::max(m_nWidth, m_nHeight); r > 0; r /= 2) {
    const FillPoint c = refinement::Source(block, x, y);
    const refinement::RandomWindow window = refinement::RandomWindow::Around(c.x, c.y, r, m_nWidth, m_nHeight);
    if (window.Empty()) return;
    // A draw that cannot be offered does not count; an iteration that runs
    // out of draws ends the search (a window where nothing qualifies).
    bool counted = false;
    for (int32_t draws = 0; draws < kRandomDrawLimit && !counted; ++draws) {
      const FillPoint d = window.Draw(generator, x, y);
      if (d.x == 0 && d.y == 0) continue;
      counted = UpdateReferenceBlock(block, set, x, y, d.x, d.y, 0) != 0;
    }
    if (!counted) return;
  }
}

void MultiScaleRefinement::LocalSearchBestMVKernel(uint8_t* const planes[3], BlockSet* set, int32_t, int32_t count,
                                                   VisitedHandler* visited) {
  for (;;) {
    if (m_bCancel.load(std::memory_order_relaxed)) return;
    const int64_t i = m_nSearchUnitNext.fetch_add(1, std::memory_order_relaxed);
    if (i >= count || i >= int64_t(m_vSearchUnit.size())) return;
    const FillPoint p = m_vSearchUnit[size_t(i)].pt;
    Block* block = set->GetBlock(p.x, p.y);
    if (!block) continue;
    UpdateBlockVariance(set, p.x, p.y);
    UpdateBlockSAD(set, p.x, p.y);
    LocalPredictSearch(block, set, p, block->GetOffset(), visited);
    const FillPoint s = refinement::Source(block, p.x, p.y);
    if (!InPass(s.x, s.y)) continue;
    const int64_t to = int64_t(p.y) * set->m_nStride + p.x, from = int64_t(s.y) * set->m_nStride + s.x;
    // Inside a run the copy waits until the run ends: another worker may
    // be reading this pixel in a patch.
    if (m_pSearchCopyFrom)
      m_pSearchCopyFrom[i] = from;
    else
      for (int c = 0; c < 3; ++c) planes[c][to] = planes[c][from];
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
