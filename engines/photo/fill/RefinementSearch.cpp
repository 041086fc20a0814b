// The refinement's per-block search steps: the random search that keeps
// its best draw, propagation from the preceding neighbours, the small-
// diamond descent of the boundary band, the local and boundary predictive
// searches, and the re-anchoring of flat band blocks after a level's
// offsets were carried up (the shrinking random search and the local
// search's worker body are in RefinementRandomSearch.cpp).
//
// Every step ends in UpdateReferenceBlock (the guide rule, then the
// acceptance rule); the random searches draw from a generator seeded by the
// pass seed and the block's position, so a block's candidates do not depend
// on which worker runs it.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "engutil/memory/MemoryManager.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBuffers.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementVisitedWindow.h"
#include "photo/fill/RefinementWindow.h"

namespace photo {
// Each step here tries to lower the cost of one block by offering it new offsets, where an offset
// is the displacement from the block's own position to its source. The random search scores its
// draws itself and offers only the winner, while propagation hands each neighbour to
// PropagateFromNeighbor. The local, boundary and re-anchoring searches share PredictDescent, which
// walks from a start source through a visited map that the caller supplies. The re-anchoring pass
// swaps a member mask while it runs, and the last method rebuilds two member maps, so neither can
// overlap other work that reads them.
inline namespace VX_PHOTO_NS {

namespace {

// The largest signed 32-bit value. A candidate whose cost and penalty together reach it never
// replaces the starting source.
constexpr uint32_t kSearchStartCost = 2147483647u;
constexpr int32_t kPredictSide = MultiScaleRefinement::kVisitedSide;
constexpr int32_t kPredictHalf = kPredictSide / 2;  // 50
// A round moves the source by at most one neighbour step, so 50 rounds stay within the 50 pixels
// of kPredictHalf.
constexpr int32_t kBoundaryMoveLimit = 50;

bool SameFillOffset(FillPoint a, FillPoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void MultiScaleRefinement::SeedBlockGenerator(engutil::RandomGenerator& generator, int32_t x, int32_t y) const {
  // The sum is unsigned, so it may wrap without harm. With a stride of 100, block (3, 2) adds 203
  // to the base seed, and positions within one level get different seeds as long as x stays below
  // the stride.
  generator.SetRandomSeed(uint32_t(x) + uint32_t(m_nRandomSeedBase) + uint32_t(y) * uint32_t(m_nStride));
}

// ---- random searches ----

void MultiScaleRefinement::AssignRandomVector2PositionControl(Block* block, BlockSet* set, int32_t x, int32_t y) {
  engutil::RandomGenerator generator;
  SeedBlockGenerator(generator, x, y);
  // The best cost is tracked here and not in the block, which stays untouched until the single
  // update at the end.
  uint32_t best = kSearchStartCost;
  FillPoint centre = refinement::Source(block, x, y);
  // The radius shrinks to two thirds, rounded down: 100, 66, 44, 29, 19, 12, 8, 5, 3, 2, 1, then 0
  // ends the loop after eleven scored draws.
  for (int32_t r = std::max(m_nWidth, m_nHeight); r > 0;) {
    const refinement::RandomWindow window =
        refinement::RandomWindow::Around(centre.x, centre.y, r, m_nWidth, m_nHeight);
    if (window.Empty()) break;
    bool drawn = false;
    FillPoint d{0, 0};
    for (int32_t draws = 0; draws < kRandomDrawLimit && !drawn; ++draws) {
      d = window.Draw(generator, x, y);
      const int32_t sx = x + d.x, sy = y + d.y;
      // InPass is tested before the map is indexed, so the map is read only at accepted positions.
      // With a null map no draw qualifies and the search stops in its first round.
      drawn = (d.x != 0 || d.y != 0) && InPass(sx, sy) && m_pExcludedSourceMap &&
              m_pExcludedSourceMap[int64_t(sy) * m_nStride + sx] == 0;
    }
    if (!drawn) break;
    const uint32_t distance = GetBlockDistance(set, x, y, d.x, d.y, BLOCK_SAD_VARIANCE, best);
    // Added in 64 bits, because a large distance plus its penalty could wrap in 32 bits and look
    // like a good match.
    const uint64_t total = uint64_t(distance) + GetPropagatePenalty(x, y, d.x, d.y, distance);
    r = 2 * r / 3;
    if (total < best) {
      best = uint32_t(total);
      // The next, smaller window is laid around this new best source.
      centre = FillPoint{int16_t(x + d.x), int16_t(y + d.y)};
    }
  }
  // If no draw won, the centre is still the original source and the block is offered its own
  // offset again.
  UpdateReferenceBlock(block, set, x, y, centre.x - x, centre.y - y, 0);
}

// ---- propagation ----

void MultiScaleRefinement::PropagateInOrder(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                                            PropagateVariant variant, bool variancePenalty) {
  // The neighbours taken are those the scan has already passed: above and left going forward,
  // below and right going backward. The right and bottom edges are exclusive, and the first block
  // of a scan at a corner has none.
  const RECT r = set->GetBoundingRect();
  FillPoint from[2];
  int32_t count = 0;
  if (order == FILL_SCAN_FORWARD) {
    if (y > r.top) from[count++] = FillPoint{int16_t(x), int16_t(y - 1)};
    if (x > r.left) from[count++] = FillPoint{int16_t(x - 1), int16_t(y)};
  } else {
    if (y < r.bottom - 1) from[count++] = FillPoint{int16_t(x), int16_t(y + 1)};
    if (x < r.right - 1) from[count++] = FillPoint{int16_t(x + 1), int16_t(y)};
  }
  for (int32_t i = 0; i < count; ++i) {
    const Block* neighbour = set->GetBlock(from[i].x, from[i].y);
    // Only PROPAGATE_ANY passes a neighbour without a block on to PropagateFromNeighbor.
    if (variant != PROPAGATE_ANY && !neighbour) continue;
    // This polls until the neighbour is finished, so some other worker must be sure to finish it;
    // a cyclic wait would never end.
    if (variant == PROPAGATE_WAIT)
      while (!IsFinished(neighbour)) std::this_thread::sleep_for(std::chrono::nanoseconds(0));
    PropagateFromNeighbor(block, set, x, y, from[i], variant == PROPAGATE_PRESENT && variancePenalty);
  }
}

void MultiScaleRefinement::Propagate(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order) {
  PropagateInOrder(block, set, x, y, order, PROPAGATE_ANY, false);
}

void MultiScaleRefinement::PropagateNotWait(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                                            bool variancePenalty) {
  PropagateInOrder(block, set, x, y, order, PROPAGATE_PRESENT, variancePenalty);
}

void MultiScaleRefinement::PropagateWait(Block* block, BlockSet* set, int32_t x, int32_t y, FillScanOrder order) {
  PropagateInOrder(block, set, x, y, order, PROPAGATE_WAIT, false);
}

// Handles every step-th boundary point from first, so workers can interleave: first 1 and step 4
// take points 1, 5, 9 and so on. The visited map is local to the call, and a step below 1 counts
// as 1 to keep the loop moving.
void MultiScaleRefinement::PatchMatchByMVFastInBoundaryKernel(BlockSet* set, int32_t first, int32_t end,
                                                              int32_t step) {
  const int32_t radius = RefinementSetting::nLocalSearchRange(m_stFillParameter);
  VisitedHandler visited;
  visited.Initialize(2 * radius + 1, 2 * radius + 1);
  const int64_t last = std::min<int64_t>(end, int64_t(m_vBoundaryPoint.size()));
  for (int64_t i = first; i < last; i += std::max(step, 1)) {
    const FillPoint p = m_vBoundaryPoint[size_t(i)];
    Block* block = set->GetBlock(p.x, p.y);
    if (!block) continue;
    UpdateBlockVariance(set, p.x, p.y);
    visited.Clean();
    // The centre cell stands for the start position. A radius of 5 gives an 11 by 11 map with its
    // centre at (5, 5).
    visited.SetVisited(radius, radius);
    AssignMVFast(block, set, p, p, &visited);
  }
}

// ---- predictive searches ----

void MultiScaleRefinement::PredictDescent(Block* block, BlockSet* set, FillPoint p, FillPoint start,
                                          VisitedHandler* visited, int32_t half, int32_t offsets, int32_t moves) {
  // Cell (half, half) of the map falls on the start: for a start of (40, 30) and a half of 50,
  // cell (0, 0) lies at (-10, -20). The start is marked without being offered, so only its
  // neighbours are tried.
  refinement::VisitedWindow window{visited, start.x - half, start.y - half};
  visited->Clean();
  window.Mark(start.x, start.y);
  FillPoint s = start;
  for (int32_t i = 0; i < moves; ++i) {
    const FillPoint before = block->GetOffset();
    // All candidates of a round surround the same s, even after one is accepted. The first four
    // offsets are the axis steps and the last four the diagonals.
    for (int32_t k = 0; k < offsets; ++k) {
      const FillPoint n = s + m_ptNeighborOffset[k];
      if (window.Visited(n.x, n.y)) continue;
      UpdateReferenceBlock(block, set, p.x, p.y, n.x - p.x, n.y - p.y, 0);
      window.Mark(n.x, n.y);
    }
    // An unchanged offset means no neighbour was accepted, so another round would find only
    // visited positions.
    if (SameFillOffset(block->GetOffset(), before)) break;
    s = refinement::Source(block, p.x, p.y);
  }
}

void MultiScaleRefinement::LocalPredictSearch(Block* block, BlockSet* set, FillPoint p, FillPoint m,
                                              VisitedHandler* visited) {
  // The cost must be read before the descent, which overwrites it when it finds something better.
  const uint32_t entry = block->nDistance();
  // The map is centred on the start source and reaches `iterations` cells
  // around it; positions past it are skipped.
  const int32_t iterations = std::max(RefinementSetting::nLocalSearchMode(m_stFillParameter), 0);
  PredictDescent(block, set, p, p + m, visited, iterations, 8, iterations);
  // Less than 0.03 % gained: back to the start with a fresh cost.
  const uint32_t keep = uint32_t(std::lround(double(entry) * 0.0003));
  // With an entry cost of 10000, keep is 3: a result of 9998 returns to the start, while 9997
  // stays. Adding on the right avoids an unsigned subtraction.
  if (entry < keep + block->nDistance()) {
    block->SetDistance(refinement::kNoMatchCost);
    UpdateReferenceBlock(block, set, p.x, p.y, m.x, m.y, 0);
  }
}

// Unlike LocalPredictSearch, this tries only the four axis neighbours and keeps a gain however
// small.
void MultiScaleRefinement::BoundaryPredictSearch(Block* block, BlockSet* set, FillPoint p, FillPoint m,
                                                 VisitedHandler* visited) {
  PredictDescent(block, set, p, p + m, visited, kPredictHalf, 4, kBoundaryMoveLimit);
}

// ---- boundary re-anchoring ----

void MultiScaleRefinement::RefineLowToHighBoundaryMV(uint8_t* const*, const uint8_t* mask, int32_t width,
                                                     int32_t height, int32_t maskStride, BlockSet* set) {
  const uint64_t bytes = uint64_t(std::max(height, 0)) * uint64_t(std::max(maskStride, 0));
  uint8_t *ring = nullptr, *inner = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdRing(ring, std::max<uint64_t>(bytes, 1)),
      holdInner(inner, std::max<uint64_t>(bytes, 1));
  std::memcpy(ring, mask, bytes);
  std::memcpy(inner, mask, bytes);
  {
    engutil::MorphologyTool morphology;
    morphology.Initialize(width, height);
    morphology.Dilate(ring, maskStride, 10);
    morphology.Dilate(inner, maskStride, 9);
  }
  // What remains is a thin ring, the pixels that the dilation by 10 sets and the one by 9 does
  // not.
  for (uint64_t i = 0; i < bytes; ++i)
    if (inner[i]) ring[i] = 0;

  // The given mask stands in for the unknown mask; it is only read.
  uint8_t* const saved = m_pReferenceMask;
  // The searches below see this mask through the member, and they also use the first visited map,
  // so no other search may run on this object until the member is restored.
  m_pReferenceMask = const_cast<uint8_t*>(mask);
  VisitedHandler* visited = &m_pVisitedHandler[0];
  const RECT r = set->GetBoundingRect();
  for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
    for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x) {
      Block* block = set->GetBlock(x, y);
      if (!block || mask[int64_t(y) * maskStride + x] != 0) continue;
      UpdateBlockVarianceInRefineBoundaryMV(set, x, y);
      if (block->nVariance >= 10) continue;
      // The nearest ring pixel in the window; the first in row order wins a tie.
      int64_t nearest = INT64_MAX;
      FillPoint anchor{0, 0};
      // The window reaches 16 pixels each way, clipped to the level: a block at x = 5 looks at
      // columns 0 to 21.
      for (int32_t v = std::max(y - 16, 0); v < std::min(y + 17, height); ++v)
        for (int32_t u = std::max(x - 16, 0); u < std::min(x + 17, width); ++u) {
          if (!ring[int64_t(v) * maskStride + u]) continue;
          const int64_t d = int64_t(u - x) * (u - x) + int64_t(v - y) * (v - y);
          if (d < nearest) nearest = d, anchor = FillPoint{int16_t(u), int16_t(v)};
        }
      // Without a ring pixel in reach the block keeps its offset.
      if (nearest == INT64_MAX) continue;
      PredictDescent(block, set, FillPoint{int16_t(x), int16_t(y)}, anchor, visited, kPredictHalf, 4,
                     kBoundaryMoveLimit);
    }
  m_pReferenceMask = saved;
}

void MultiScaleRefinement::PrepareBoundaryPenaltyBand(int32_t width, int32_t height) {
  const uint64_t entries = uint64_t(std::max(height, 0)) * uint64_t(std::max(m_nStride, 0));
  // The old maps are released first, since the level size may have changed since the last call.
  refinement::FreeAndClear(m_pBoundaryRegionMap);
  refinement::FreeAndClear(m_pBoundaryPenaltyMap);
  m_pBoundaryRegionMap = refinement::AllocZeroed<uint8_t>(entries);
  std::memcpy(m_pBoundaryRegionMap, m_pMask, size_t(entries));
  m_Morphology.Initialize(width, height);
  m_Morphology.Erode(m_pBoundaryRegionMap, m_nStride, 8);
  const RECT r = m_BlockSet.GetBoundingRect();
  for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
    for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x) {
      uint8_t& cell = m_pBoundaryRegionMap[int64_t(y) * m_nStride + x];
      // The inversion turns an eroded 255 into 0 and a 0 into 255, which marks blocks near the
      // mask's edge. It needs a mask of 0 and 255 only, as a 1 would become 254 and still count as
      // set.
      cell = m_BlockSet.GetBlock(x, y) ? uint8_t(~cell) : 0;
    }
  m_pBoundaryPenaltyMap = refinement::AllocZeroed<int32_t>(entries);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
