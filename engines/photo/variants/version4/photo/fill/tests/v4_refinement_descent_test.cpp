// The small-diamond descent on synthetic costs: its pattern, the rounds it
// runs, its ties, the caller's visited cells, the window at the level's
// border and a prediction away from the block, which stays inside the
// visited map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "photo/fill/MultiScaleRefinementDescent.h"

namespace {

using namespace photo;
using refinement::SmallDiamondDescent;

// A visited map of (2R + 1)^2 cells as the callers prepare it: a fresh
// stamp, the block's own cell (R, R) marked.
struct Handler {
  VisitedHandler map;
  explicit Handler(int32_t range) {
    map.Initialize(2 * range + 1, 2 * range + 1);
    map.Clean();
    map.SetVisited(range, range);
  }
};

uint32_t SquaredDistance(FillPoint a, FillPoint b) {
  const int32_t dx = a.x - b.x, dy = a.y - b.y;
  return uint32_t(dx * dx + dy * dy);
}

TEST(V4RefinementDescent, PatternIsTheSmallDiamond) {
  ASSERT_EQ(SDSP.nCount, 4);
  ASSERT_EQ(SDSP.pPoints, small_diamond);
  const FillPoint expected[4] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(small_diamond[k].x, expected[k].x) << k;
    EXPECT_EQ(small_diamond[k].y, expected[k].y) << k;
  }
}

TEST(V4RefinementDescent, RoundsAndBestByCostShape) {
  // A bowl around `minimum`: the walk reaches it and, past round 51, stops
  // at the first round that does not improve.
  struct Case {
    const char* name;
    FillPoint minimum;
    int32_t range;
    int32_t rounds;
  };
  const FillPoint position{100, 100};
  const Case cases[] = {
      {"near minimum: at least 52 rounds", {105, 103}, 50, 52},
      {"far minimum: rounds while improving", {180, 100}, 100, 81},
      {"minimum beyond the window: stops at its edge", {100, 170}, 50, 52},
  };
  for (const Case& c : cases) {
    Handler h(c.range);
    int32_t costed = 0;
    const auto cost = [&](FillPoint p, uint32_t) {
      ++costed;
      return SquaredDistance(p, c.minimum) + 1;
    };
    const auto found = SmallDiamondDescent(position, position, c.range, 400, 400, &h.map, SDSP, cost);
    EXPECT_EQ(found.nRounds, c.rounds) << c.name;
    const FillPoint reach{c.minimum.x, int16_t(std::min<int32_t>(c.minimum.y, position.y + c.range - 1))};
    EXPECT_EQ(found.best.x, reach.x) << c.name;
    EXPECT_EQ(found.best.y, reach.y) << c.name;
    EXPECT_GT(costed, 0) << c.name;
  }
}

TEST(V4RefinementDescent, EqualCostsKeepTheEarlierPointAndTheCentreMoves) {
  Handler h(60);
  const FillPoint position{100, 100};
  std::vector<FillPoint> costed;
  const auto flat = [&](FillPoint p, uint32_t) {
    costed.push_back(p);
    return 5u;
  };
  const auto found = SmallDiamondDescent(position, position, 60, 400, 400, &h.map, SDSP, flat);
  EXPECT_EQ(found.best.x, 100);  // the first point of round 0: (0, +1)
  EXPECT_EQ(found.best.y, 101);
  EXPECT_EQ(found.nRounds, 52);
  // Every round moved on to its first unvisited diamond point.
  ASSERT_GE(costed.size(), 8u);
  EXPECT_EQ(costed[0].y, 101);
  EXPECT_EQ(costed[4].y, 102);  // round 1 from (100, 101): its (0, +1) first
}

TEST(V4RefinementDescent, NothingToCostOffersTheBlockItself) {
  struct Case {
    const char* name;
    int32_t range, width, height;
    bool markNeighbours;
  };
  const Case cases[] = {
      {"one-pixel level", 5, 1, 1, false},
      {"zero range", 0, 64, 64, false},
      {"neighbours visited by the caller", 5, 64, 64, true},
  };
  for (const Case& c : cases) {
    const FillPoint position{0, 0};
    Handler h(c.range);
    if (c.markNeighbours)
      for (const FillPoint& s : small_diamond)
        if (position.x + s.x >= 0 && position.y + s.y >= 0)
          h.map.SetVisited(c.range + s.x, c.range + s.y);
    int32_t costed = 0;
    const auto cost = [&](FillPoint, uint32_t) { return ++costed, 1u; };
    const auto found = SmallDiamondDescent(position, position, c.range, c.width, c.height, &h.map, SDSP, cost);
    EXPECT_EQ(costed, 0) << c.name;
    EXPECT_EQ(found.nRounds, 0) << c.name;
    // The zero offset, which the candidate test refuses.
    EXPECT_EQ(found.best.x, position.x) << c.name;
    EXPECT_EQ(found.best.y, position.y) << c.name;
  }
}

TEST(V4RefinementDescent, PredictionAwayFromTheBlockStaysInsideTheVisitedMap) {
  constexpr int32_t kRange = 3;
  const FillPoint position{50, 50};
  const FillPoint predictions[] = {{52, 50}, {60, 50}, {50, 45}, {47, 53}, {200, 200}};
  for (const FillPoint q : predictions) {
    Handler h(kRange);
    std::vector<FillPoint> costed;
    const auto cost = [&](FillPoint p, uint32_t) {
      costed.push_back(p);
      return SquaredDistance(p, FillPoint{60, 60});
    };
    const auto found = SmallDiamondDescent(position, q, kRange, 400, 400, &h.map, SDSP, cost);
    // The prediction itself is costed first; every later point lies on the
    // map (cells 0 ... 2R around the block).
    ASSERT_FALSE(costed.empty());
    EXPECT_EQ(costed[0].x, q.x);
    EXPECT_EQ(costed[0].y, q.y);
    for (size_t i = 1; i < costed.size(); ++i) {
      EXPECT_LE(std::abs(costed[i].x - position.x), kRange) << q.x << "," << q.y;
      EXPECT_LE(std::abs(costed[i].y - position.y), kRange) << q.x << "," << q.y;
    }
    EXPECT_TRUE(found.best.x == q.x || std::abs(found.best.x - position.x) <= kRange);
  }
}

TEST(V4RefinementDescent, BoundIsTheRoundsBestSoFar) {
  Handler h(10);
  const FillPoint position{30, 30};
  std::vector<uint32_t> bounds;
  const uint32_t values[] = {40, 30, 50, 20};  // round 0: the four diamond points in order
  size_t n = 0;
  const auto cost = [&](FillPoint p, uint32_t bound) {
    bounds.push_back(bound);
    return n < 4 ? values[n++] : 1000u + SquaredDistance(p, position);
  };
  SmallDiamondDescent(position, position, 10, 64, 64, &h.map, SDSP, cost);
  ASSERT_GE(bounds.size(), 4u);
  EXPECT_EQ(bounds[0], 2147483647u);
  EXPECT_EQ(bounds[1], 40u);
  EXPECT_EQ(bounds[2], 30u);
  EXPECT_EQ(bounds[3], 30u);
}

}  // namespace
