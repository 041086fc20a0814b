// The small-diamond descent of one block: from a predicted source, the four
// diamond neighbours of the current centre are costed (distance with the
// variance term plus the offset penalty) until the walk stops improving,
// and the best source found is offered to UpdateReferenceBlock.
#include <algorithm>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementVisitedWindow.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The small diamond pattern of the fast descent, in its order of trial.
constexpr FillPoint kSmallDiamond[4] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
constexpr uint32_t kFastStartCost = 2147483647u;

bool SameOffset(FillPoint a, FillPoint b) { return a.x == b.x && a.y == b.y; }

}  // namespace

uint32_t MultiScaleRefinement::FastCost(BlockSet* set, FillPoint p, FillPoint s, uint32_t bound) const {
  const int32_t dx = s.x - p.x, dy = s.y - p.y;
  const uint32_t distance = GetBlockDistance(set, p.x, p.y, dx, dy, BLOCK_SAD_VARIANCE, bound);
  const uint64_t total = uint64_t(distance) + GetPropagatePenalty(p.x, p.y, dx, dy, distance);
  return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void MultiScaleRefinement::AssignMVFast(Block* block, BlockSet* set, FillPoint p, FillPoint s,
                                        VisitedHandler* visited) {
  const int32_t radius = RefinementSetting::nLocalSearchRange(m_stFillParameter);
  refinement::VisitedWindow window{visited, p.x - radius, p.y - radius};
  const int32_t umin = std::max(s.x - radius, 0), umax = std::min(s.x + radius, m_nWidth);
  const int32_t vmin = std::max(s.y - radius, 0), vmax = std::min(s.y + radius, m_nHeight);
  const auto inArea = [&](int32_t u, int32_t v) { return u >= umin && u < umax && v >= vmin && v < vmax; };

  uint32_t best = kFastStartCost;
  FillPoint bestAt = s;
  if (!SameOffset(s, p)) {
    window.Mark(s.x, s.y);
    best = FastCost(set, p, s, kFastStartCost);
  }
  FillPoint centre = s;
  for (int32_t iteration = 0;; ++iteration) {
    uint32_t roundBest = kFastStartCost;
    FillPoint roundAt = centre;
    bool costed = false;
    for (const FillPoint& step : kSmallDiamond) {
      const FillPoint n = centre + step;
      if (!inArea(n.x, n.y) || window.Visited(n.x, n.y)) continue;
      window.Mark(n.x, n.y);
      const uint32_t cost = FastCost(set, p, n, roundBest);
      if (!costed || cost < roundBest) roundBest = cost, roundAt = n;
      costed = true;
    }
    if (!costed) break;
    const bool improved = roundBest < best;
    if (improved) best = roundBest, bestAt = roundAt;
    if (!improved && iteration > 50) break;
    centre = roundAt;
  }
  UpdateReferenceBlock(block, set, p.x, p.y, bestAt.x - p.x, bestAt.y - p.y, 0);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
