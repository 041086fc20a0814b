// The small-diamond descent of one block's source, shared by the version-5
// and version-4 refinements (each compiles MultiScaleRefinementDescent.cpp
// against its own form of MultiScaleRefinement).
//
// The walk starts at a predicted source, costs the four diamond neighbours
// of its centre that lie in the search window and are not yet visited, and
// moves to the cheapest of them; it runs at least 52 rounds (unless no
// neighbour is left to cost) and then only while a round improves the best
// cost. Visited cells live in a (2R + 1)^2 handler whose cell (R, R) is the
// block's own position; the window is clipped to the handler, so any
// prediction stays inside it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "photo/fill/FillRecords.h"
#include "photo/fill/RefinementDistance.h"
#include "photo/fill/RefinementVisitedWindow.h"
#include "photo/fill/VisitedHandler.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A search pattern: `nCount` steps at `pPoints`.
struct SearchPattern {
  int32_t nCount;
  const FillPoint* pPoints;
};

// The small diamond, (0, 1), (-1, 0), (1, 0), (0, -1) as (x, y) in this
// order of trial, and its pattern.
extern const FillPoint small_diamond[4];
extern const SearchPattern SDSP;

namespace refinement {

inline constexpr uint32_t kDescentStartCost = 2147483647u;
// Rounds the walk runs before a round that does not improve ends it.
inline constexpr int32_t kDescentMinimumRounds = 52;

// The offset penalty of distance d for offset (dx, dy): 0 for d = 0, the
// saturation cost within one pixel, else round(d * weight[|dy|][|dx|]) (both
// clamped to 49) in single precision.
inline uint32_t OffsetPenalty(const float (&weight)[50][50], int32_t dx, int32_t dy, uint32_t d) {
  if (d == 0) return 0;
  const int32_t ax = std::abs(dx), ay = std::abs(dy);
  if (ax <= 1 && ay <= 1) return kSaturationCost;
  return uint32_t(std::nearbyint(float(d) * weight[std::min(ay, 49)][std::min(ax, 49)]));
}

struct DescentResult {
  FillPoint best;       // the source to offer (the prediction when nothing beat it)
  int32_t nRounds;      // rounds that costed at least one neighbour
};

// The walk itself: `cost`(source, bound) gives a candidate's cost (sums in
// unsigned 32 bits). `visited` holds the current stamp with the cells the
// caller marked; the walk marks every source it costs.
template <typename Cost>
DescentResult SmallDiamondDescent(FillPoint position, FillPoint prediction, int32_t range, int32_t width,
                                  int32_t height, VisitedHandler* visited, const SearchPattern& pattern, Cost&& cost) {
  VisitedWindow cells{visited, position.x - range, position.y - range};
  const int32_t xmin = std::max(prediction.x - range, 0), xmax = std::min(prediction.x + range, width);
  const int32_t ymin = std::max(prediction.y - range, 0), ymax = std::min(prediction.y + range, height);
  const auto inWindow = [&](FillPoint p) { return p.x >= xmin && p.x < xmax && p.y >= ymin && p.y < ymax; };

  FillPoint best = prediction;
  uint32_t bestCost = kDescentStartCost;  // the zero offset is never costed
  if (prediction.x != position.x || prediction.y != position.y) {
    cells.Mark(prediction.x, prediction.y);
    bestCost = cost(prediction, kDescentStartCost);
  }
  FillPoint centre = prediction;
  int32_t rounds = 0;
  for (;; ++rounds) {
    uint32_t roundCost = kDescentStartCost;
    FillPoint roundBest = centre;
    for (int32_t k = 0; k < pattern.nCount; ++k) {
      const FillPoint p = centre + pattern.pPoints[k];
      if (!inWindow(p) || cells.Visited(p.x, p.y)) continue;
      cells.Mark(p.x, p.y);
      const uint32_t c = cost(p, roundCost);
      if (c < roundCost) roundCost = c, roundBest = p;
    }
    if (roundCost == kDescentStartCost) break;
    const uint32_t previous = bestCost;
    if (roundCost < bestCost) bestCost = roundCost, best = roundBest;
    if (bestCost == previous && rounds + 1 >= kDescentMinimumRounds) {
      ++rounds;
      break;
    }
    centre = roundBest;
  }
  return DescentResult{best, rounds};
}

}  // namespace refinement
}  // namespace VX_PHOTO_NS
}  // namespace photo
