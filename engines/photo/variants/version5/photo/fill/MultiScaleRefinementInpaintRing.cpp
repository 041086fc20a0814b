// The version-5 worker of the ring's random match (job 2). For each ring
// position it takes (TakeReadyBlock: the worker's hand-off slot first, else
// the ready queue behind the semaphore), it offers the motion of the
// preceding neighbours in the scan order, each chained once through the
// hole block it lands on, then runs a shrinking random search of known
// pixels around the block's source whose every candidate pays a distance
// penalty (not clamped), and finishes the block.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "photo/fill/MultiScaleRefinement.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr uint32_t kNoBest = 2147483647u;
// The penalty of a candidate within one pixel of its block: the largest
// distance two 16 x 16 three-channel patches can have (255^2 x 768).
constexpr uint64_t kNeighbourPenalty = 49939200u;

}  // namespace

uint64_t MultiScaleRefinement::RingCandidateCost(uint32_t distance, int32_t dx, int32_t dy) const {
  if (distance == 0) return 0;
  const int32_t ax = std::abs(dx), ay = std::abs(dy);
  if (ax <= 1 && ay <= 1) return uint64_t(distance) + kNeighbourPenalty;
  const float weight = m_fDistancePenalty[std::min(ay, 49)][std::min(ax, 49)];
  return uint64_t(distance) + uint64_t(std::llround(double(distance) * double(weight)));
}

void MultiScaleRefinement::OfferRingNeighbours(Block* block, BlockSet* set, int32_t x, int32_t y,
                                               FillScanOrder order) {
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
  const bool inHole = m_pMask[int64_t(y) * m_nStride + x] != 0;
  for (int32_t i = 0; i < count; ++i) {
    const Block* neighbour = set->GetBlock(from[i].x, from[i].y);
    if (!neighbour || !(m_bPropagateAll || inHole)) continue;
    FillPoint m = neighbour->GetOffset();
    const int32_t tx = x + m.x, ty = y + m.y;
    if (InPass(tx, ty) && m_pMask[int64_t(ty) * m_nStride + tx])
      if (const Block* landing = set->GetBlock(tx, ty)) {
        const FillPoint n = landing->GetOffset();
        m = FillPoint{int16_t(m.x + n.x), int16_t(m.y + n.y)};
      }
    UpdateReferenceBlock(block, set, x, y, m.x, m.y, 0);
  }
}

void MultiScaleRefinement::SearchRingRandom(Block* block, BlockSet* set, int32_t x, int32_t y) {
  engutil::RandomGenerator generator;
  generator.SetRandomSeed(uint32_t(x) + uint32_t(m_nRandomSeedBase) + uint32_t(y) * uint32_t(m_nStride));
  const FillPoint o = block->GetOffset();
  int32_t cx = x + o.x, cy = y + o.y;
  uint32_t best = kNoBest;
  FillPoint bestOffset = o;
  auto known = [&](int32_t sx, int32_t sy) {
    return InPass(sx, sy) && m_pExcludedSourceMap && m_pExcludedSourceMap[int64_t(sy) * m_nStride + sx] == 0;
  };
  for (int32_t radius = std::max(m_nWidth, m_nHeight); radius > 0; radius = 2 * radius / 3) {
    const int32_t left = std::max(0, cx - radius), right = std::min(m_nWidth - 1, cx + radius);
    const int32_t top = std::max(0, cy - radius), bottom = std::min(m_nHeight - 1, cy + radius);
    if (right < left || bottom < top) break;
    // A window without a known pixel is not searched: the redraws are
    // bounded, and the windows after it lie inside it.
    int32_t sx = 0, sy = 0;
    bool drawn = false;
    for (int32_t draws = 0; draws < kRandomDrawLimit && !drawn; ++draws) {
      const uint32_t r1 = generator.GetRandomNumber(), r2 = generator.GetRandomNumber();
      sx = left + int32_t(r1 % uint32_t(right - left + 1));
      sy = top + int32_t(r2 % uint32_t(bottom - top + 1));
      drawn = !(sx == x && sy == y) && known(sx, sy);
    }
    if (!drawn) break;
    const int32_t dx = sx - x, dy = sy - y;
    const uint32_t distance = GetBlockDistance(set, x, y, dx, dy, BLOCK_SAD_VARIANCE, best);
    const uint64_t total = RingCandidateCost(distance, dx, dy);
    if (total < best) {
      best = uint32_t(total);
      bestOffset = FillPoint{int16_t(dx), int16_t(dy)};
      cx = sx, cy = sy;
    }
  }
  UpdateReferenceBlock(block, set, x, y, bestOffset.x, bestOffset.y, 0);
}

void MultiScaleRefinement::PatchMatchByRandomInBoundaryThreadKernel(BlockSet* set, FillScanOrder order,
                                                                    int32_t worker) {
  FillPoint p;
  while (TakeReadyBlock(worker, p)) {
    Block* block = set->GetBlock(p.x, p.y);
    OfferRingNeighbours(block, set, p.x, p.y, order);
    SearchRingRandom(block, set, p.x, p.y);
    SetFinished(block);
    CheckNeighborAvailable(set, p.x, p.y, order, worker);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
