// The refinement's candidate test and the steps around it: the acceptance
// of a candidate offset, propagation from a neighbour (with the chained
// offset and the variance bias) and the refresh of block variances and
// distances that runs as a worker job. Kept apart from the cost model so
// that an engine can carry its own form of these operations.
#include <algorithm>
#include <cstdint>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWindow.h"

namespace photo {
// Decides whether a block takes over a candidate source offset. PropagateFromNeighbor gets an
// offset through NeighborOffset, may add a surcharge for a source of high variance, and passes
// both to UpdateReferenceBlock, which compares the full cost with the block's current one and
// stores the winner. The comparison relies on the distance and penalty stored in the block, which
// the row kernel refreshes.
inline namespace VX_PHOTO_NS {

void MultiScaleRefinement::UpdateVarianceSADThreadKernel(BlockSet* set, int32_t first, int32_t step) const {
  const RECT r = set->GetBoundingRect();
  // first counts from the top of the rectangle, so jobs 0 to step - 1 share out the rows without
  // overlap: top 10, step 4, first 1 gives rows 11, 15, 19.
  for (int64_t y = r.top + first; y < r.bottom; y += step)
    for (int64_t x = r.left; x < r.right; ++x) {
      const Block* block = set->GetBlock(int32_t(x), int32_t(y));
      if (!block) continue;
      // The variance goes first because GetBlockDistance reads the block's stored nVariance.
      UpdateBlockVariance(set, int32_t(x), int32_t(y));
      UpdateBlockSAD(set, int32_t(x), int32_t(y));
    }
}

// Returns 1 when an offset was taken from the guide or a candidate was costed, even if it lost,
// and 0 when the candidate was turned away uncosted. A usable guide block overrides dx, dy and
// extra altogether.
int MultiScaleRefinement::UpdateReferenceBlock(Block* block, BlockSet* set, int32_t x, int32_t y, int32_t dx,
                                               int32_t dy, uint32_t extra) {
  const int64_t at = int64_t(y) * m_nStride + x;
  const bool boundary = m_pBoundaryRegionMap && m_pBoundaryRegionMap[at];
  if (const Block* guide = block->pReference) {
    const FillPoint g = guide->GetOffset();
    const int32_t gx = x + g.x, gy = y + g.y;
    const uint8_t* usable = m_pExcludedSourceMap ? m_pExcludedSourceMap : m_pMask;
    if ((g.x != 0 || g.y != 0) && InPass(gx, gy) && usable[int64_t(gy) * m_nStride + gx] == 0) {
      const uint32_t b = boundary ? GetBoundaryPenalty(set, x, y, g.x, g.y) : 0u;
      block->SetOffset(g.x, g.y);
      block->SetDistance(guide->nDistance());
      block->SetPenalty(guide->nPenalty());
      if (m_pBoundaryPenaltyMap) m_pBoundaryPenaltyMap[at] = int32_t(b);
      return 1;
    }
  }
  const int32_t sx = x + dx, sy = y + dy;
  if ((dx == 0 && dy == 0) || !InPass(sx, sy)) return 0;
  if (m_pExcludedSourceMap && m_pExcludedSourceMap[int64_t(sy) * m_nStride + sx]) return 0;

  const uint32_t cur = CurrentCost(block, x, y);
  // The bound leaves room for the surcharge: with cur 5000 and extra 1200 a patch sum above 3800
  // cannot win and may stop early.
  const uint32_t d = GetBlockDistance(
      set, x, y, dx, dy, BlockSADMethod(RefinementSetting::nBlockSADMethod(m_stFillParameter)), cur - extra);
  const uint32_t p = GetPropagatePenalty(x, y, dx, dy, d);
  const uint32_t u = boundary ? GetBoundaryPenalty(set, x, y, dx, dy) : 0u;
  const uint64_t total = uint64_t(extra) + d + u + (RefinementSetting::bDistancePenalty(m_stFillParameter) ? p : 0u);
  // A tie keeps the old offset, but an excluded current source gives way at any cost. The
  // surcharge counts here and is not stored.
  if (uint64_t(cur) > total || CurrentSourceExcluded(block, x, y)) {
    block->SetOffset(int16_t(dx), int16_t(dy));
    block->SetDistance(d);
    block->SetPenalty(p);
    if (m_pBoundaryPenaltyMap) m_pBoundaryPenaltyMap[at] = int32_t(u);
  }
  return 1;
}

void MultiScaleRefinement::PropagateFromNeighbor(Block* block, BlockSet* set, int32_t x, int32_t y,
                                                 FillPoint neighbor, bool variancePenalty) {
  FillPoint o{};
  if (!NeighborOffset(set, x, y, neighbor, o)) return;

  uint32_t extra = 0;
  if (variancePenalty && (!block->pReference || CurrentSourceExcluded(block, x, y))) {
    const uint32_t t = (m_nFillPass == 2 && m_pVarianceThresholdMap)
                           ? m_pVarianceThresholdMap[int64_t(y) * m_nStride + x]
                           : uint32_t(uint16_t(m_nVarianceThreshold));
    const FillPoint c = neighbor + o;
    if (InPass(c.x, c.y)) {
      uint8_t* planes[3];
      const int64_t v = GetBlockVariance(refinement::PlanesAt(set, c.x, c.y, planes),
                                         MaskWindow(m_pMask, c.x, c.y).data, set->m_nStride, m_nStride);
      // The shift puts the variance excess on the scale of a 256-pixel sum: weight 2, variance 130
      // and threshold 100 give 512 * 30 = 15360. The difference is signed 64-bit, so a variance
      // below the threshold adds nothing.
      extra = (uint32_t(RefinementSetting::nVariancePenaltyWeight(m_stFillParameter)) << 8) *
              uint32_t(std::max<int64_t>(0, v - t));
    }
  }
  UpdateReferenceBlock(block, set, x, y, o.x, o.y, extra);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
