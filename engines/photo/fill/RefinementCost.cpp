// The refinement's cost model: the offset penalty, the block statistics,
// the table exponential, the thin-air thresholds, the boundary penalty, the
// current cost of a block, the choice between two boundary offsets and the
// blocks' structure values (the candidate test is in RefinementCandidate.cpp,
// the cost of a guided block in RefinementGuideCost.cpp, the pass masks in
// RefinementPassMask.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWindow.h"
#include "photo/fill/RefinementWorkers.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Supplies the numbers by which candidate offsets are compared. A block's current cost is its
// stored distance, plus the offset penalty if the setting asks for it, plus its entry in the
// boundary penalty map if there is one. The thin-air step derives variance thresholds from the
// boundary points, one value for the region or, in pass 2, one per pixel, worked out by parallel
// row jobs. ChooseBoundaryMV weighs two block sets against each other and offers its pick to a
// third through UpdateReferenceBlock.
inline namespace VX_PHOTO_NS {

// ---- offset penalty and block statistics ----

uint32_t MultiScaleRefinement::GetPropagatePenalty(int32_t, int32_t, int32_t dx, int32_t dy, uint32_t distance) const {
  // A perfect match is free at any offset, so this test must precede the one for offsets of at
  // most one pixel, which cost the full saturation value.
  if (distance == 0) return 0;
  const int32_t ax = std::abs(dx), ay = std::abs(dy);
  if (ax <= 1 && ay <= 1) return refinement::kSaturationCost;
  // The table is indexed by row offset first, and offsets past 49 share its last entries: (120,
  // -3) reads [3][49].
  const float v = float(distance) * m_fDistancePenalty[std::min(ay, 49)][std::min(ax, 49)];
  const float r = std::nearbyint(v);
  return r >= 1.0f ? uint32_t(r) : 0u;
}

void MultiScaleRefinement::UpdateBlockVariance(BlockSet* set, int32_t x, int32_t y) const {
  Block* block = set->GetBlock(x, y);
  if (!block) return;
  if (m_bSkipBlockVariance) {
    block->nVariance = 0;
    return;
  }
  uint8_t* planes[3];
  block->nVariance = GetBlockVariance(refinement::PlanesAt(set, x, y, planes), MaskWindow(m_pReferenceMask, x, y).data,
                                      set->m_nStride, m_nStride);
}

// Unlike UpdateBlockVariance this reads m_pMask instead of m_pReferenceMask and computes the
// variance even when m_bSkipBlockVariance is set.
void MultiScaleRefinement::UpdateBlockVarianceInRefineBoundaryMV(BlockSet* set, int32_t x, int32_t y) const {
  Block* block = set->GetBlock(x, y);
  if (!block) return;
  uint8_t* planes[3];
  block->nVariance = GetBlockVariance(refinement::PlanesAt(set, x, y, planes), MaskWindow(m_pMask, x, y).data,
                                      set->m_nStride, m_nStride);
}

// Expects x of zero or less, since a positive one would give a negative index. The table has 100
// entries per unit: x = -0.125 gives t = 12.5, halfway between entries 12 and 13. From x = -20
// down the result is 0.
float MultiScaleRefinement::GetApproximateExpf(float x) const {
  const float t = (0.0f - x) * 100.0f;
  // Past the table before truncating: a far argument would not fit in 32 bits.
  if (!(t < 2000.0f)) return 0.0f;
  const int32_t i = int32_t(t);
  const float f = t - float(i);
  // The last entry has no successor, so it fades linearly to 0 and meets the cut-off above without
  // a jump.
  if (i == 1999) return m_fExpTable[1999] * (1.0f - f);
  return m_fExpTable[i] + (m_fExpTable[i + 1] - m_fExpTable[i]) * f;
}

// ---- thin-air thresholds ----

void MultiScaleRefinement::PrepareAvoidOutOfThinAir() {
  if (m_nFillPass != 2) {
    if (RefinementSetting::bAvoidOutOfThinAir(m_stFillParameter)) return;
    float n = 0.0f, sum = 0.0f, squares = 0.0f;
    for (const FillPoint& p : m_vBoundaryPoint) {
      const Block* block = m_BlockSet.GetBlock(p.x, p.y);
      if (!block) continue;
      UpdateBlockVariance(&m_BlockSet, p.x, p.y);
      const float v = float(block->nVariance);
      n += 1.0f, sum += v, squares += v * v;
    }
    const float mean = n > 0.0f ? sum / n : 0.0f, meanSquare = n > 0.0f ? squares / n : 0.0f;
    // Mean plus two standard deviations: variances 100 and 140 give 120 + 2 * 20 = 160. The max
    // guards the root against a slightly negative rounding result. Without boundary blocks the
    // threshold is 0.
    m_nVarianceThreshold = int32_t(std::lrintf(2.0f * std::sqrt(std::max(meanSquare - mean * mean, 0.0f)) + mean));
    return;
  }

  engutil::AlignedFreeByManager(m_pVarianceThresholdMap);
  // Cleared before the new allocation, so that one that throws leaves no dangling pointer behind.
  m_pVarianceThresholdMap = nullptr;
  const uint64_t entries = uint64_t(std::max(m_nHeight, 0)) * uint64_t(std::max(m_nStride, 0));
  m_pVarianceThresholdMap = static_cast<uint16_t*>(engutil::AlignedMallocByManager(std::max<uint64_t>(entries, 1) * 2));
  // Pixels outside the block set's rectangle are not visited by the jobs and keep this value,
  // which stands for no threshold.
  std::fill(m_pVarianceThresholdMap, m_pVarianceThresholdMap + entries, uint16_t(0xFFFF));

  float* variance = nullptr;
  engutil::AutoAlignedMallocByManager<float> hold(variance, std::max<uint64_t>(m_vBoundaryPoint.size(), 1));
  for (size_t j = 0; j < m_vBoundaryPoint.size(); ++j) {
    const FillPoint p = m_vBoundaryPoint[j];
    const Block* block = m_BlockSet.GetBlock(p.x, p.y);
    if (block) UpdateBlockVariance(&m_BlockSet, p.x, p.y);
    // Entry j must belong to boundary point j, as the kernel walks both arrays with one index; a
    // point without a block therefore still fills its slot.
    variance[j] = block ? float(block->nVariance) : 0.0f;
  }
  const int32_t top = int32_t(m_BlockSet.GetBoundingRect().top), used = m_nUsedThreadNumber;
  m_nTaskMode = kTaskThinAirThreshold;
  for (int32_t i = 0; i < used; ++i) {
    RefinementThreadParameter& record = m_pThreadParameter[i];
    record.pBlockSet = &m_BlockSet;
    refinement::JobValues(record) = variance;
    // An absolute row, unlike the start UpdateVarianceSADThreadKernel takes:
    // PrepareAvoidOutOfThinAirKernel does not add the rectangle's top itself.
    record.nJobStart = top + i;
    record.nJobStep = used;
  }
  ForkJoinShares(m_pThreadShell.get(), used,
                 [&](int32_t i) { PrepareAvoidOutOfThinAirKernel(variance, top + i, used); });
  // The variance array is released when this method returns, so no record may keep a pointer to
  // it.
  for (int32_t i = 0; i < used; ++i) {
    m_pThreadParameter[i].pBlockSet = nullptr;
    refinement::JobValues(m_pThreadParameter[i]) = nullptr;
  }
  m_nTaskMode = 0;
}

void MultiScaleRefinement::PrepareAvoidOutOfThinAirKernel(const float* variance, int32_t first, int32_t step) {
  const RECT r = m_BlockSet.GetBoundingRect();
  const float spread = float(std::max(m_nWidth, m_nHeight));
  for (int64_t y = first; y < r.bottom; y += step)
    for (int64_t x = r.left; x < r.right; ++x) {
      uint16_t entry = 0xFFFF;
      if (m_BlockSet.GetBlock(int32_t(x), int32_t(y)) && !m_vBoundaryPoint.empty()) {
        float w = 0.0f, a = 0.0f, b = 0.0f;
        for (size_t j = 0; j < m_vBoundaryPoint.size(); ++j) {
          const float ex = float(x - m_vBoundaryPoint[j].x), ey = float(y - m_vBoundaryPoint[j].y);
          // The weight falls with squared distance and reaches 0 at 20 * spread: in a pass whose
          // longer side is 500, points 100 or more pixels away (10000 / 500 = 20) have no say. If
          // that holds for every point, w stays 0 and the pixel gets no threshold.
          const float wj = GetApproximateExpf(-(ex * ex + ey * ey) / spread);
          w += wj, a += wj * variance[j], b += wj * variance[j] * variance[j];
        }
        if (w > 0.0f) {
          const float mean = a / w;
          const float threshold = mean + 3.0f * std::sqrt(std::max(b / w - mean * mean, 0.0f));
          // A threshold past 16 bits means none: no variance reaches it.
          entry = uint16_t(std::clamp<long>(std::lrintf(threshold), 0, 0xFFFF));
        }
      }
      // Jobs own separate rows, so these writes need no lock.
      m_pVarianceThresholdMap[y * m_nStride + x] = entry;
    }
}

// ---- boundary penalty ----

uint32_t MultiScaleRefinement::GetBoundaryPenalty(BlockSet* set, int32_t x, int32_t y, int32_t dx, int32_t dy) const {
  // The target window comes from m_pMask and the source window from m_pReferenceMask, the reverse
  // of the mean method in GetBlockDistance.
  uint8_t* target[3];
  uint8_t* source[3];
  return GetBoundaryPenaltyKernel(refinement::PlanesAt(set, x, y, target),
                                  refinement::PlanesAt(set, x + dx, y + dy, source), MaskWindow(m_pMask, x, y).data,
                                  MaskWindow(m_pReferenceMask, x + dx, y + dy).data, set->m_nStride);
}

void MultiScaleRefinement::UpdateBoundaryPenalty(int32_t* map, const uint8_t* selection, int32_t, int32_t,
                                                 int32_t mapStride, BlockSet* set) const {
  const RECT r = set->GetBoundingRect();
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x) {
      const Block* block = set->GetBlock(int32_t(x), int32_t(y));
      // Unselected pixels keep the value already in the map.
      if (!block || !selection[y * mapStride + x]) continue;
      const FillPoint o = block->GetOffset();
      map[y * mapStride + x] = int32_t(GetBoundaryPenalty(set, int32_t(x), int32_t(y), o.x, o.y));
    }
}

// ---- acceptance ----

bool MultiScaleRefinement::CurrentSourceExcluded(const Block* block, int32_t x, int32_t y) const {
  if (!m_pExcludedSourceMap) return false;
  const FillPoint o = block->GetOffset();
  const int32_t sx = x + o.x, sy = y + o.y;
  // A source outside the pass can never serve, so it counts as excluded
  // (and the map is not read there).
  return !InPass(sx, sy) || m_pExcludedSourceMap[int64_t(sy) * m_nStride + sx] != 0;
}

uint32_t MultiScaleRefinement::CurrentCost(const Block* block, int32_t x, int32_t y) const {
  uint64_t cost = block->nDistance();
  if (RefinementSetting::bDistancePenalty(m_stFillParameter)) cost += block->nPenalty();
  if (m_pBoundaryPenaltyMap) cost += uint32_t(m_pBoundaryPenaltyMap[int64_t(y) * m_nStride + x]);
  // Summed in 64 bits and capped, so that a very costly block cannot wrap round and look cheap.
  return uint32_t(std::min<uint64_t>(cost, 0xFFFFFFFFu));
}

// Works in two passes, because the tolerance needs the spread of the first set's distances over
// all boundary points before any point can be decided. The fresh mean distances are also stored in
// the blocks of both input sets.
void MultiScaleRefinement::ChooseBoundaryMV(BlockSet* first, BlockSet* second, BlockSet* target) {
  struct Pair {
    Block* a;
    Block* b;
    uint32_t da, db;
  };
  std::vector<Pair> pairs(m_vBoundaryPoint.size(), Pair{nullptr, nullptr, 0, 0});
  float sum = 0.0f, squares = 0.0f, n = 0.0f;
  for (size_t k = 0; k < m_vBoundaryPoint.size(); ++k) {
    const FillPoint p = m_vBoundaryPoint[k];
    Pair& e = pairs[k];
    e.a = first->GetBlock(p.x, p.y), e.b = second->GetBlock(p.x, p.y);
    // A point missing only from the second set keeps da = db = 0. With a percentage up to 100 its
    // floor is then 0, so the first offset is picked below and the null b is not touched.
    if (!e.a || !e.b) continue;
    const FillPoint oa = e.a->GetOffset(), ob = e.b->GetOffset();
    e.da = GetBlockDistance(first, p.x, p.y, oa.x, oa.y, BLOCK_SAD_MEAN, refinement::kNoMatchCost);
    e.db = GetBlockDistance(second, p.x, p.y, ob.x, ob.y, BLOCK_SAD_MEAN, refinement::kNoMatchCost);
    e.a->SetDistance(e.da);
    e.b->SetDistance(e.db);
    sum += float(e.da), squares += float(e.da) * float(e.da), n += 1.0f;
  }
  if (n == 0.0f) return;
  const float sigma = std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 0.0f));
  // The margin by which the second set must win: 50 percent and sigma 40 give 0.5 * 3 * 40 = 60.
  // With da 200 the floor is 140, so db 150 keeps the first offset and db 130 takes the second. At
  // 100 percent the margin is 0.
  const float t = (1.0f - float(RefinementSetting::nBoundaryMVPercent(m_stFillParameter)) / 100.0f) * 3.0f * sigma;
  for (size_t k = 0; k < m_vBoundaryPoint.size(); ++k) {
    const FillPoint p = m_vBoundaryPoint[k];
    const Pair& e = pairs[k];
    Block* c = target->GetBlock(p.x, p.y);
    if (!e.a || !c) continue;
    const float floor = std::nearbyint(std::max(float(e.da) - t, 0.0f));
    const FillPoint pick = float(e.db) >= floor ? e.a->GetOffset() : e.b->GetOffset();
    // Only an offer: the target block still keeps its own offset if that is no dearer.
    UpdateReferenceBlock(c, target, p.x, p.y, pick.x, pick.y, 0);
  }
}

// ---- structure ----

void MultiScaleRefinement::SetStructureToBlock(BlockSet* set, const uint8_t* structureMap, int32_t stride) {
  // The map is read at the blocks' own coordinates, so it must cover the whole bounding rectangle.
  const RECT r = set->GetBoundingRect();
  for (int64_t y = r.top; y < r.bottom; ++y)
    for (int64_t x = r.left; x < r.right; ++x)
      if (Block* block = set->GetBlock(int32_t(x), int32_t(y))) block->nStructure = structureMap[y * stride + x];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
