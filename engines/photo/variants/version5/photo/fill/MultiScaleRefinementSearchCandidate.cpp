// Version 5's candidate test and the per-block steps built on it: the
// acceptance of a candidate offset, propagation from a neighbour with the
// chained offset and the variance bias (the shared Propagate forms offer
// the two preceding neighbours through it), the shrinking random search,
// the refresh of variances and distances (job 5) and the local best-offset
// job (job 9).
//
// Costs are unsigned 32-bit values compared as the sums they stand for:
// the totals are formed in 64 bits so that a large bias cannot wrap a
// candidate into a winner. Version 5 keeps no guide blocks and no
// sub-sampled offsets.
#include <algorithm>
#include <cstdint>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBlockRefresh.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWindow.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using refinement::RandomWindow;
using refinement::Source;

namespace {

constexpr uint32_t kNoMatch = 99878400u;

uint8_t* const* CornerPlanes(const BlockSet* set, int32_t left, int32_t top, uint8_t* out[3]) {
  const int64_t at = int64_t(top) * set->m_nStride + left;
  for (int c = 0; c < 3; ++c) out[c] = set->m_ppPlane[c] + at;
  return out;
}

}  // namespace

namespace refinement {

// Variance and, for a nonzero offset, distance and penalty of one block.
void RefreshBlock(const MultiScaleRefinement& r, BlockSet* set, Block* block, int32_t x, int32_t y) {
  r.UpdateBlockVariance(set, x, y);
  const FillPoint o = block->GetOffset();
  if (o.x == 0 && o.y == 0) return;
  const uint32_t d = r.GetBlockDistance(
      set, x, y, o.x, o.y, BlockSADMethod(RefinementSetting::nBlockSADMethod(r.m_stFillParameter)), kNoMatch);
  block->SetDistance(d);
  block->SetPenalty(r.GetPropagatePenalty(x, y, o.x, o.y, d));
}

}  // namespace refinement

using refinement::RefreshBlock;

// ---- the candidate test ----

int MultiScaleRefinement::UpdateReferenceBlock(Block* block, BlockSet* set, int32_t x, int32_t y, int32_t dx,
                                               int32_t dy, uint32_t bias) {
  const int32_t sx = x + dx, sy = y + dy;
  if ((dx == 0 && dy == 0) || !InPass(sx, sy)) return 0;
  if (m_pExcludedSourceMap && m_pExcludedSourceMap[int64_t(sy) * m_nStride + sx]) return 0;

  const int64_t at = int64_t(y) * m_nStride + x;
  const bool motionPenalty = RefinementSetting::bDistancePenalty(m_stFillParameter);
  const bool boundaryPenalty = m_bVersion5BoundaryPenalty;
  uint32_t current = block->nDistance();
  if (motionPenalty) current += block->nPenalty();
  if (boundaryPenalty && m_pBoundaryPenaltyMap) current += uint32_t(m_pBoundaryPenaltyMap[at]);

  const uint32_t d = GetBlockDistance(
      set, x, y, dx, dy, BlockSADMethod(RefinementSetting::nBlockSADMethod(m_stFillParameter)), current - bias);
  const uint32_t p = GetPropagatePenalty(x, y, dx, dy, d);
  const uint32_t q =
      boundaryPenalty && m_pBoundaryRegionMap && m_pBoundaryRegionMap[at] ? GetBoundaryPenalty(set, x, y, dx, dy) : 0u;
  const uint64_t total = uint64_t(d) + (motionPenalty ? p : 0u) + (boundaryPenalty ? q : 0u) + bias;
  // A present source in the level source mask (or outside the level) may
  // not serve: any measured candidate replaces it.
  if (uint64_t(current) > total || CurrentSourceExcluded(block, x, y)) {
    block->SetOffset(int16_t(dx), int16_t(dy));
    block->SetDistance(d);
    block->SetPenalty(p);
    if (boundaryPenalty && m_pBoundaryPenaltyMap) m_pBoundaryPenaltyMap[at] = int32_t(q);
  }
  return 1;
}

void MultiScaleRefinement::PropagateFromNeighbor(Block* block, BlockSet* set, int32_t x, int32_t y,
                                                 FillPoint neighbor, bool variancePenalty) {
  FillPoint o{};
  if (!NeighborOffset(set, x, y, neighbor, o)) return;

  uint32_t bias = 0;
  const FillPoint c = neighbor + o;
  if (variancePenalty && InPass(c.x, c.y)) {
    // The square whose top-left corner is the neighbour's source centre,
    // moved back inside the level where it would run past its right or
    // bottom edge (the planes are padded for centred patches only).
    const int32_t left = std::max(std::min(int32_t(c.x), m_nWidth - 16), -8);
    const int32_t top = std::max(std::min(int32_t(c.y), m_nHeight - 16), -8);
    uint8_t* planes[3];
    const uint32_t v = uint32_t(GetBlockVariance(CornerPlanes(set, left, top, planes),
                                                 m_pMask + int64_t(top) * m_nStride + left, set->m_nStride,
                                                 m_nStride));
    const uint32_t threshold = (m_nFillPass == 2 && m_pVarianceThresholdMap)
                                   ? m_pVarianceThresholdMap[int64_t(y) * m_nStride + x]
                                   : uint32_t(uint16_t(m_nVarianceThreshold));
    if (v > threshold) {
      const uint64_t b =
          uint64_t(uint32_t(RefinementSetting::nVariancePenaltyWeight(m_stFillParameter))) * 256u * (v - threshold);
      bias = uint32_t(std::min<uint64_t>(b, 0xFFFFFFFFu));
    }
  }
  UpdateReferenceBlock(block, set, x, y, o.x, o.y, bias);
}

// ---- the shrinking random search ----

void MultiScaleRefinement::AssignRandomVectorPositionControl(Block* block, BlockSet* set, int32_t x, int32_t y) {
  engutil::RandomGenerator generator;
  SeedBlockGenerator(generator, x, y);
  for (int32_t r = std::max(m_nWidth, m_nHeight); r >= 1; r /= 2) {
    const FillPoint c = Source(block, x, y);
    const RandomWindow window = RandomWindow::Around(c.x, c.y, r, m_nWidth, m_nHeight);
    if (window.Empty()) return;
    // A refused draw keeps the radius; after kRandomDrawLimit of them (the
    // zero offset included) the radius halves all the same, so that a
    // window where nothing may serve cannot hold the search.
    for (int32_t draws = 0; draws < kRandomDrawLimit; ++draws) {
      const FillPoint d = window.Draw(generator, x, y);
      if (d.x == 0 && d.y == 0) continue;
      if (UpdateReferenceBlock(block, set, x, y, d.x, d.y, 0)) break;
    }
  }
}

// ---- refreshes and the local best-offset job ----

void MultiScaleRefinement::UpdateVarianceSADThreadKernel(BlockSet* set, int32_t first, int32_t step) const {
  const RECT r = set->GetBoundingRect();
  for (int64_t y = int64_t(r.top) + first; y < r.bottom; y += std::max(step, 1))
    for (int64_t x = r.left; x < r.right; ++x) {
      if (Block* block = set->GetBlock(int32_t(x), int32_t(y))) RefreshBlock(*this, set, block, int32_t(x), int32_t(y));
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
    RefreshBlock(*this, set, block, p.x, p.y);
    LocalPredictSearch(block, set, p, block->GetOffset(), visited);
    const FillPoint s = Source(block, p.x, p.y);
    if (!InPass(s.x, s.y)) continue;
    const int64_t to = int64_t(p.y) * set->m_nStride + p.x, from = int64_t(s.y) * set->m_nStride + s.x;
    // A driver that runs the entries in batches takes the copies after each
    // batch; otherwise the pixel is copied at once.
    if (m_pSearchCopyFrom)
      m_pSearchCopyFrom[i] = from;
    else
      for (int c = 0; c < 3; ++c) planes[c][to] = planes[c][from];
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
