// The refinement's pixel synthesis: vote weights, the weighted mean shift
// and its settled marks, the packed votes' moments against the plain
// ones, the direct copy, the mask-boundary ramp, the seam
// correction's robust mean, the edge-driven blend window and its two
// clusters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engutil/memory/MemoryManager.h"
#include "photo/fill/RefinementVotes.h"
#include "refinement_distance_fixture.h"

namespace {

using photo::Block;
using photo::FillPoint;
using refinement_test::Level;

// Every block offset `o`, weight `w`.
void SetAll(Level& level, FillPoint o, float w) {
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      level.At(x, y)->SetOffset(o.x, o.y);
      level.At(x, y)->fWeight = w;
    }
}

void Paint(Level& level, int x0, int y0, int x1, int y1, int value) {
  for (int c = 0; c < 3; ++c)
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) level.Px(c, x, y) = uint8_t(value);
}

uint8_t* const* Planes(Level& level, uint8_t* (&p)[3]) {
  for (int c = 0; c < 3; ++c) p[c] = level.Origin(c);
  return p;
}

// A 3 x 3 vote window around (10, 10); the blocks of the window vote for
// the colours `colour`[i] (raster order), each from its own source pixel
// in column 30 + i.
struct VoteCase {
  const char* name;
  int colour[9];
  float weight;
  bool keep;
  bool propagateAll;
  int expected;  // plane value written at (10, 10); 7 = unchanged
  int mark;      // reference-mask entry afterwards (starts at 99)
  bool result;
};

TEST(RefinementSynthesis, MeanShiftVotes) {
  const VoteCase cases[] = {
      {"zero weights kept count equally", {100, 100, 100, 100, 100, 100, 100, 100, 100}, 0.0f, true, true, 100, 0,
       false},
      {"zero weights dropped leave the pixel", {100, 100, 100, 100, 100, 100, 100, 100, 100}, 0.0f, false, true, 7,
       99, false},
      {"one colour is taken and settles", {60, 60, 60, 60, 60, 60, 60, 60, 60}, 1.0f, false, true, 60, 0, false},
      {"the dominant colour wins over the mean", {200, 200, 20, 200, 200, 20, 200, 200, 20}, 1.0f, false, true, 200,
       0, false},
      {"no marks without propagate-all", {60, 60, 60, 60, 60, 60, 60, 60, 60}, 1.0f, false, false, 60, 99, false},
  };
  for (const VoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Level level(48, 24);
    level.Bind();
    level.r.m_stFillParameter.nMeanShiftWindow = 3;
    level.r.m_bPropagateAll = c.propagateAll;
    SetAll(level, FillPoint{0, 20}, 0.0f);  // row 30: outside, no vote
    Paint(level, 0, 0, 48, 24, 7);
    int i = 0;
    for (int y = 9; y <= 11; ++y)
      for (int x = 9; x <= 11; ++x, ++i) {
        Block* b = level.At(x, y);
        b->SetOffset(int16_t(20 + i), 5);
        b->fWeight = c.weight;
        Paint(level, 30 + i, 15, 31 + i, 16, c.colour[i]);
      }
    level.Ref(10, 10) = 99;
    std::vector<float> scratch(size_t(photo::MultiScaleRefinement::VoteScratchFloats(1)));
    uint8_t* p[3];
    EXPECT_EQ(level.r.UpdatePixelByMeanShift(Planes(level, p), &level.r.m_BlockSet, 10, 10, c.keep, scratch.data()),
              c.result);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(level.Px(k, 10, 10), c.expected);
    EXPECT_EQ(level.Ref(10, 10), c.mark);
  }
}

TEST(RefinementSynthesis, WindowOfOneCopiesEachHolePixelsSource) {
  Level level(32, 32);
  level.Bind();
  level.r.m_stFillParameter.nMeanShiftWindow = 1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) level.Px(c, x, y) = uint8_t(x * 7 + y * 3 + c);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) {
      level.Hole(x, y) = 255;
      level.At(x, y)->SetOffset(int16_t(12 - x / 2), int16_t(10));
    }
  std::vector<uint8_t> original(level.plane[0]);
  uint8_t* p[3];
  level.r.UpdateByMeanShift(Planes(level, p), &level.r.m_BlockSet, false);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool hole = x >= 8 && x < 16 && y >= 8 && y < 16;
      const int sx = hole ? x + 12 - x / 2 : x, sy = hole ? y + 10 : y;
      EXPECT_EQ(level.Px(0, x, y), original[size_t((sy + 8) * level.PS + sx + 8)]) << x << "," << y;
    }
}

TEST(RefinementSynthesis, WeightTable) {
  Level level(4, 4);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.bSubtractVariance = true;
  Block* a = level.At(1, 1);
  Block* b = level.At(2, 1);
  ASSERT_TRUE(a && b);
  a->SetDistance(800u << 8);
  a->nVariance = 0;
  a->nBoundaryRank = 0;
  b->SetDistance(1100u << 8);
  b->nVariance = 300;
  b->nBoundaryRank = 1;
  r.PrepareWeightTable(&r.m_BlockSet);
  EXPECT_NEAR(a->fWeight, std::exp(-1.0) / 1.3, 1e-6);
  EXPECT_NEAR(b->fWeight, std::exp(-1.0) / (1.3 * 1.3), 1e-6);

  // Propagate-all: the scale from the upper quartile of the settled costs;
  // unsettled blocks weigh 0.
  r.m_bPropagateAll = true;
  r.m_stFillParameter.bSubtractVariance = false;
  const uint32_t costs[4] = {10u << 8, 20u << 8, 30u << 8, 40u << 8};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      level.At(x, y)->nBoundaryRank = 0;
      level.Ref(x, y) = y == 0 ? 0 : 255;
      if (y == 0) level.At(x, y)->SetDistance(costs[3 - x]);
    }
  r.PrepareWeightTable(&r.m_BlockSet);
  // q = 40 << 8, s = 40: weight exp(-d / 3200) / 1.3.
  EXPECT_NEAR(level.At(2, 0)->fWeight, std::exp(-20.0 / 3200.0) / 1.3, 1e-6);
  EXPECT_EQ(level.At(1, 1)->fWeight, 0.0f);

  // No settled block: the weights stay.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) level.Ref(x, y) = 255, level.At(x, y)->fWeight = 0.5f;
  r.PrepareWeightTable(&r.m_BlockSet);
  EXPECT_EQ(level.At(0, 0)->fWeight, 0.5f);
  EXPECT_EQ(level.At(3, 3)->fWeight, 0.5f);
}

// A 20 x 20 hole at (10, 10) in a level of 120; every block borrows from
// 32 columns to the right, where the colour is 80, so each known contour
// pixel's synthesised estimate is 40 below its own value.
TEST(RefinementSynthesis, MaskBoundaryRampFollowsTheDistance) {
  Level level(64, 40);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nMeanShiftWindow = 3;
  r.m_stFillParameter.nMaskBoundarySmoothSize = 5;
  Paint(level, 0, 0, 64, 40, 120);
  Paint(level, 40, 0, 64, 40, 80);
  Paint(level, 10, 10, 30, 30, 50);
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 30; ++x) level.Hole(x, y) = 255;
  SetAll(level, FillPoint{32, 0}, 1.0f);
  photo::FillRegion region;
  std::vector<FillPoint> ring;
  for (int x = 9; x <= 30; ++x) ring.push_back(FillPoint{int16_t(x), 9});
  for (int y = 10; y <= 30; ++y) ring.push_back(FillPoint{30, int16_t(y)});
  for (int x = 29; x >= 9; --x) ring.push_back(FillPoint{int16_t(x), 30});
  for (int y = 29; y >= 10; --y) ring.push_back(FillPoint{9, int16_t(y)});
  region.contours.push_back(ring);
  region.contours.push_back({FillPoint{20, 20}, FillPoint{21, 20}});  // too short: skipped
  r.m_pFillRegion = &region;
  uint8_t* p[3];
  r.SmoothMaskBoundary(Planes(level, p), &r.m_BlockSet);
  // Distance t from the known pixels: 50 + 40 (a / 5)^1.6 with a = 6 - t.
  const int expected[] = {90, 78, 68, 59, 50, 50, 50};
  for (int t = 1; t <= 7; ++t) {
    EXPECT_EQ(level.Px(0, 9 + t, 20), expected[t - 1]) << "distance " << t;
    EXPECT_EQ(level.Px(2, 20, 9 + t), expected[t - 1]) << "distance " << t;
  }
  EXPECT_EQ(level.Px(1, 9, 20), 120);  // the contour keeps its colour
  EXPECT_EQ(level.Px(1, 5, 5), 120);
}

TEST(RefinementSynthesis, BlendAdjustIsTheRobustSeamDifference) {
  Level level(40, 40);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  Paint(level, 0, 0, 40, 40, 100);
  Paint(level, 19, 19, 22, 22, 50);
  Paint(level, 30, 0, 40, 40, 90);
  for (int y = 19; y < 22; ++y)
    for (int x = 19; x < 22; ++x) level.Hole(x, y) = 255;
  int out[3] = {-1, -1, -1};
  uint8_t* p[3];
  // The ring two pixels out is known at 100 and its sources (14 to the
  // right) lie in the 90 band: every difference is 10.
  r.GetBlendAdjustValue(Planes(level, p), &r.m_BlockSet, FillPoint{20, 20}, FillPoint{14, 0}, out);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[2], 10);
  // No source inside the level: nothing recorded.
  r.GetBlendAdjustValue(Planes(level, p), &r.m_BlockSet, FillPoint{20, 20}, FillPoint{100, 0}, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
}

TEST(RefinementSynthesis, NearestOffsetPicksTheClosestSourceColour) {
  Level level(40, 40);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nMeanShiftWindow = 3;
  Paint(level, 0, 0, 40, 40, 0);
  level.Px(0, 20, 20) = level.Px(1, 20, 20) = level.Px(2, 20, 20) = 100;
  SetAll(level, FillPoint{100, 0}, 1.0f);
  uint8_t* p[3];
  EXPECT_EQ(r.FindPixelValueNearestOffset(Planes(level, p), &r.m_BlockSet, FillPoint{20, 20}).x, 0);
  level.At(19, 19)->SetOffset(5, 0);  // source colour 0
  level.At(21, 21)->SetOffset(6, 0);  // 97: nearest
  level.At(20, 21)->SetOffset(7, 0);  // 97 again: the first one stays
  level.Px(0, 26, 20) = level.Px(1, 26, 20) = level.Px(2, 26, 20) = 97;
  level.Px(0, 27, 20) = level.Px(1, 27, 20) = level.Px(2, 27, 20) = 97;
  const FillPoint o = r.FindPixelValueNearestOffset(Planes(level, p), &r.m_BlockSet, FillPoint{20, 20});
  EXPECT_EQ(o.x, 7);  // (20, 21) comes before (21, 21) in row order
  EXPECT_EQ(o.y, 0);
}

// The edge value picks the blend window: only the blocks at Chebyshev
// distance `ring` from the pixel vote (colour 80), so the pixel changes
// exactly when the window reaches that ring.
TEST(RefinementSynthesis, EdgeValueSelectsTheBlendWindow) {
  static constexpr int32_t kSides[6] = {11, 11, 9, 7, 5, 3};
  const struct {
    int edge;
    int half;
  } cases[] = {{0, 5}, {51, 5}, {52, 4}, {76, 4}, {77, 3}, {102, 3}, {103, 2}, {127, 2}, {128, 1}, {255, 1}};
  Level level(40, 40);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  Paint(level, 0, 0, 40, 40, 80);
  std::vector<uint8_t> edge(size_t(40 * level.MS), 0);
  r.m_pBoundarySmoothEdgeMap = edge.data();
  level.Hole(20, 20) = 255;
  std::vector<float> scratch(496);
  for (const auto& c : cases)
    for (int ring = 1; ring <= 5; ++ring) {
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          const int d = std::max(std::abs(x - 20), std::abs(y - 20));
          level.At(x, y)->SetOffset(d == ring ? 1 : 100, 0);
        }
      for (int k = 0; k < 3; ++k) level.Px(k, 20, 20) = 10;
      edge[size_t(20 * level.MS + 20)] = uint8_t(c.edge);
      uint8_t* p[3];
      r.SmoothMotionBoundaryPixel2(Planes(level, p), &r.m_BlockSet, 20, 20, scratch.data(), kSides);
      EXPECT_EQ(level.Px(0, 20, 20), ring <= c.half ? 80 : 10) << "edge " << c.edge << " ring " << ring;
    }
  r.m_pBoundarySmoothEdgeMap = nullptr;
}

TEST(RefinementSynthesis, TwoClusterBlendKeepsTheSeamAtTheThreshold) {
  static constexpr int32_t kSides[6] = {11, 11, 9, 7, 5, 3};
  Level level(40, 40);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  std::vector<uint8_t> edge(size_t(40 * level.MS), 200);  // 3 x 3 window
  r.m_pBoundarySmoothEdgeMap = edge.data();
  level.Hole(20, 20) = 255;
  // Nine sources of widely spread colours: s and the pooled deviation are
  // far above a threshold of 1, so the pixel stays.
  for (int y = 19; y <= 21; ++y)
    for (int x = 19; x <= 21; ++x) {
      level.At(x, y)->SetOffset(int16_t(x - 10), int16_t(y - 20));  // source (x + 10, y)
      for (int k = 0; k < 3; ++k) level.Px(k, x + 10, y) = uint8_t((x * 3 + y) * 37 % 250);
    }
  for (int k = 0; k < 3; ++k) level.Px(k, 20, 20) = 10;
  r.m_stFillParameter.nMotionBoundaryThreshold = 1;
  std::vector<float> scratch(496);
  uint8_t* p[3];
  r.SmoothMotionBoundaryPixel2(Planes(level, p), &r.m_BlockSet, 20, 20, scratch.data(), kSides);
  EXPECT_EQ(level.Px(0, 20, 20), 10);
  // A known pixel is never blended.
  r.SmoothMotionBoundaryPixel2(Planes(level, p), &r.m_BlockSet, 21, 21, scratch.data(), kSides);
  EXPECT_EQ(level.Px(0, 21, 21), 0);
  r.m_pBoundarySmoothEdgeMap = nullptr;
}

}  // namespace

namespace {

// Three pending hole pixels of structure 100, 80 and 50 on one row; only a
// pixel's own block may vote for it (its neighbours have structure 0).
struct PriorityCase {
  const char* name;
  bool firstVotes;
  bool settled;
  int firstPending, secondPending, thirdPending;
  int firstStructure;
};

TEST(RefinementSynthesis, PriorityOrderStopsBelowAStarvedPixel) {
  const PriorityCase cases[] = {
      {"every pixel votes", true, true, 0, 0, 0, 100},
      {"a starved pixel lowers its priority and stops the pass", false, false, 255, 255, 255, 93},
  };
  for (const PriorityCase& c : cases) {
    SCOPED_TRACE(c.name);
    Level level(40, 24);
    level.Bind();
    photo::MultiScaleRefinement& r = level.r;
    r.m_stFillParameter.nMeanShiftWindow = 3;
    SetAll(level, FillPoint{0, 20}, 1.0f);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) level.At(x, y)->nStructure = 0;
    std::vector<uint8_t> pending(size_t(24 * level.MS), 0), order(size_t(24 * level.MS), 0);
    r.m_pPendingMask = pending.data();
    const int xs[3] = {10, 20, 30}, structure[3] = {100, 80, 50};
    for (int i = 0; i < 3; ++i) {
      level.Hole(xs[i], 10) = 255;
      pending[size_t(10 * level.MS + xs[i])] = order[size_t(10 * level.MS + xs[i])] = 255;
      level.At(xs[i], 10)->nStructure = uint8_t(structure[i]);
      level.At(xs[i], 10)->SetOffset(0, 5);
      level.At(xs[i], 10)->SetDistance(0);  // weight 1.3^-1 after the weight table
    }
    if (!c.firstVotes) level.At(10, 10)->SetOffset(0, 20);
    photo::FillPriorityQueue queue;
    queue.Initialize(&r.m_BlockSet, order.data(), level.MS);
    uint8_t* p[3];
    r.UpdateByMeanShiftWithPriority(Planes(level, p), &r.m_BlockSet, &queue, false);
    EXPECT_EQ(r.m_bMeanShiftSettled, c.settled);
    EXPECT_EQ(pending[size_t(10 * level.MS + 10)], c.firstPending);
    EXPECT_EQ(pending[size_t(10 * level.MS + 20)], c.secondPending);
    EXPECT_EQ(pending[size_t(10 * level.MS + 30)], c.thirdPending);
    EXPECT_EQ(level.At(10, 10)->nStructure, c.firstStructure);
    ASSERT_EQ(queue.GetQueueSize(), 3);
    EXPECT_EQ(queue.GetPriorityUnit(0).nPriority, c.firstVotes ? 100 : 93);
    r.m_pPendingMask = nullptr;
  }
}

// A 3 x 3 hole at 50 in a level of 100; every block borrows from 14
// columns to the right, in a band of 90: the seam difference is 10 all
// round, and each hole pixel moves by it.
TEST(RefinementSynthesis, SeamCorrectionAddsTheMedianDifference) {
  Level level(40, 40);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nMeanShiftWindow = 3;
  Paint(level, 0, 0, 40, 40, 100);
  Paint(level, 30, 0, 40, 40, 90);
  Paint(level, 19, 19, 22, 22, 50);
  for (int y = 19; y < 22; ++y)
    for (int x = 19; x < 22; ++x) level.Hole(x, y) = 255;
  SetAll(level, FillPoint{14, 0}, 1.0f);
  uint8_t* p[3];
  r.SmoothBoundary(Planes(level, p), &r.m_BlockSet);
  for (int y = 17; y < 24; ++y)
    for (int x = 17; x < 24; ++x) {
      const bool hole = x >= 19 && x < 22 && y >= 19 && y < 22;
      EXPECT_EQ(level.Px(1, x, y), hole ? 60 : 100) << x << "," << y;
    }
}

// Hole pixels at (0, 0) and (5, 5) whose sources see a step of 25 on every
// plane: edge 150 each, then the 3 x 3 mean over the border-extended work
// image (halves up): 150 / 9 -> 17 around (5, 5); 4, 2 and 1 of the nine
// samples around the corner.
TEST(RefinementSynthesis, EdgeMapIsTheLowPassedSourceGradient) {
  Level level(16, 12);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  for (int k = 0; k < 3; ++k) level.Px(k, 7, 7) = 20, level.Px(k, 9, 7) = 45;
  level.Hole(0, 0) = level.Hole(5, 5) = 255;
  level.At(0, 0)->SetOffset(8, 6);
  level.At(5, 5)->SetOffset(3, 1);
  uint8_t* p[3];
  r.PrepareBoundarySmoothEdgeMap(Planes(level, p), &r.m_BlockSet);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      int expected = 0;
      if (std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1) expected = 17;
      if (x <= 1 && y <= 1) expected = x + y == 0 ? 67 : x + y == 1 ? 33 : 17;
      EXPECT_EQ(r.m_pBoundarySmoothEdgeMap[y * level.MS + x], expected) << x << "," << y;
    }
  // The refinement's destructor releases the edge map.
}

TEST(RefinementSynthesis, MotionBoundaryMeanOverTheNearBlocks) {
  const struct {
    const char* name;
    float w1, w2;
    int expected;
  } cases[] = {
      {"weighted mean", 1.0f, 3.0f, 175},
      {"votes below 2^-23 count for nothing", 1.0f, 1e-9f, 100},
      {"no weight: unchanged", 1e-9f, 1e-9f, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Level level(40, 40);
    level.Bind();
    photo::MultiScaleRefinement& r = level.r;
    Paint(level, 0, 0, 40, 40, 7);
    SetAll(level, FillPoint{100, 0}, 1.0f);
    level.Hole(20, 20) = 255;
    level.At(18, 18)->SetOffset(5, 0);  // within 2: votes
    level.At(18, 18)->fWeight = c.w1;
    level.At(22, 21)->SetOffset(6, 0);
    level.At(22, 21)->fWeight = c.w2;
    level.At(23, 20)->SetOffset(7, 0);  // 3 away: no vote
    Paint(level, 25, 20, 26, 21, 100);
    Paint(level, 26, 20, 27, 21, 200);
    Paint(level, 27, 20, 28, 21, 0);
    uint8_t* p[3];
    r.SmoothMotionBoundaryPixel(Planes(level, p), &r.m_BlockSet, 20, 20);
    EXPECT_EQ(level.Px(0, 20, 20), c.expected);
  }
}

}  // namespace

namespace {

// The structure-aware vote at (10, 10), own structure 50: a block votes
// only when its source is settled (reference mask 0) and its structure is
// at least the pixel's. Three voters: colour 60 (structure 50), 120
// (structure 49), 200 (structure 80, its source unsettled unless noted).
TEST(RefinementSynthesis, StructureVoteFiltersBySourceAndStructure) {
  const struct {
    const char* name;
    bool hole;
    bool thirdSettled;
    int expected;
  } cases[] = {
      {"a known pixel is left alone", false, false, 7},
      {"only the first voter qualifies", true, false, 60},
      {"the settled third joins (dominant of 60, 200, 200)", true, true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Level level(48, 24);
    level.Bind();
    photo::MultiScaleRefinement& r = level.r;
    r.m_stFillParameter.nMeanShiftWindow = 3;
    SetAll(level, FillPoint{0, 20}, 1.0f);
    Paint(level, 0, 0, 48, 24, 7);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 48; ++x) level.At(x, y)->nStructure = 0;
    if (c.hole) level.Hole(10, 10) = 255;
    const struct {
      int x, y, structure, colour;
    } voters[] = {{10, 10, 50, 60}, {9, 9, 49, 120}, {11, 11, 80, 200}, {11, 9, 80, 200}};
    for (int i = 0; i < 4; ++i) {
      level.At(voters[i].x, voters[i].y)->nStructure = uint8_t(voters[i].structure);
      level.At(voters[i].x, voters[i].y)->SetOffset(int16_t(20 + i), 5);
      Paint(level, 30 + i, 15, 31 + i, 16, voters[i].colour);
    }
    level.Ref(32, 15) = level.Ref(33, 15) = c.thirdSettled ? 0 : 255;
    std::vector<float> scratch(size_t(photo::MultiScaleRefinement::VoteScratchFloats(1)));
    uint8_t* p[3];
    r.UpdatePixelByMeanShiftWithStructure(Planes(level, p), &r.m_BlockSet, 10, 10, false, scratch.data());
    EXPECT_EQ(level.Px(0, 10, 10), c.expected);
  }
}

// In the selective pass (fill pass 1) job 7 writes the selected pixels of
// the hole only.
TEST(RefinementSynthesis, SelectivePassWritesTheSelectedMap) {
  Level level(32, 32);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nMeanShiftWindow = 1;
  r.m_nFillPass = 1;
  Paint(level, 0, 0, 32, 32, 90);
  Paint(level, 8, 8, 16, 16, 10);
  std::vector<uint8_t> selected(size_t(32 * level.MS), 0);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) {
      level.Hole(x, y) = 255;
      level.At(x, y)->SetOffset(12, 0);
      if (x < 12) selected[size_t(y * level.MS + x)] = 255;
    }
  r.m_pSelectedMap = selected.data();
  uint8_t* p[3];
  r.UpdateByMeanShift(Planes(level, p), &r.m_BlockSet, false);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) EXPECT_EQ(level.Px(2, x, y), x < 12 ? 90 : 10) << x << "," << y;
  r.m_pSelectedMap = nullptr;
}

}  // namespace

namespace {

// Nine weighted votes whose search keeps shifting: twenty iterations end
// it with the scale still at about 0.17 (another two would settle it
// below 0.1). The mean of the twentieth, 125, is written and the pixel is
// marked unsettled. (The steps worked through apart from the code: the radius checks
// and shifts all clear their bounds by at least 1 %.)
TEST(RefinementSynthesis, MeanShiftStopsAtTwentyIterationsAndWritesItsMean) {
  const int colour[9] = {125, 74, 161, 81, 201, 239, 219, 223, 190};
  const float weight[9] = {64, 16, 2, 8, 16, 4, 4, 32, 8};
  Level level(48, 24);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nMeanShiftWindow = 3;
  r.m_bPropagateAll = true;
  SetAll(level, FillPoint{0, 20}, 0.0f);
  Paint(level, 0, 0, 48, 24, 7);
  int i = 0;
  for (int y = 9; y <= 11; ++y)
    for (int x = 9; x <= 11; ++x, ++i) {
      level.At(x, y)->SetOffset(int16_t(20 + i), 5);
      level.At(x, y)->fWeight = weight[i];
      Paint(level, 30 + i, 15, 31 + i, 16, colour[i]);
    }
  std::vector<float> scratch(size_t(photo::MultiScaleRefinement::VoteScratchFloats(1)));
  uint8_t* p[3];
  EXPECT_TRUE(r.UpdatePixelByMeanShift(Planes(level, p), &r.m_BlockSet, 10, 10, false, scratch.data()));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(level.Px(k, 10, 10), 125);
  EXPECT_EQ(level.Ref(10, 10), 255);
}

// The packed votes' moments are the plain ones bit for bit: vote counts
// around whole groups and past the packed form's most, weights of 0 (whole
// groups of them too) and all equal, no centre, a centre whose radius
// takes none, some or all of the votes, a vote on the radius.
TEST(RefinementSynthesis, PackedVoteMomentsAreThePlainOnesBitForBit) {
  using photo::refinement_votes::PackedVotes;
  using photo::refinement_votes::Votes;
  struct Case {
    int32_t count;
    int zeroEvery;  // every n-th vote of weight 0 (0: none)
    bool equal;     // all weights 0.001
  };
  const Case cases[] = {{1, 0, false},   {3, 2, false},   {4, 0, true},     {77, 3, false},
                        {121, 0, false}, {121, 1, false}, {128, 5, false},  {129, 4, false}};
  const float radii[] = {0.0f, 25.0f, 900.0f, 4000.0f, 1e9f};
  auto bits = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  for (const Case& c : cases) {
    std::vector<float> scratch(16 * size_t((c.count + 3) / 4));
    Votes votes{scratch.data()};
    std::mt19937 random(uint32_t(c.count * 7 + c.zeroEvery));
    for (int32_t i = 0; i < c.count; ++i) {
      float w = c.equal ? 0.001f : std::exp(-float(random() % 4000) / 800.0f) * std::pow(1.3f, -float(random() % 5));
      // Zero weights in whole groups (the second and fifth) and spread.
      if ((c.zeroEvery && i % c.zeroEvery == 0) || (c.count > 20 && (i / 4 == 1 || i / 4 == 4))) w = 0.0f;
      votes.Add(float(random() % 256), float(random() % 256), float(random() % 256), w);
    }
    votes.Close();
    const PackedVotes packed(votes);
    // 5 from the third vote (if there is one): on the radius for radius2 25.
    const float* g0 = votes.Group(0);
    const float centre[3] = {g0[2] + 3.0f, g0[6] + 4.0f, g0[10]};
    for (int k = -1; k < int(sizeof radii / sizeof radii[0]); ++k) {
      const float* at = k < 0 ? nullptr : centre;
      const float r2 = k < 0 ? 0.0f : radii[k];
      float m1[3] = {-1, -1, -1}, s1[3] = {-1, -1, -1}, m2[3] = {-1, -1, -1}, s2[3] = {-1, -1, -1};
      const float w1 = votes.Moments(at, r2, m1, s1), w2 = packed.Moments(at, r2, m2, s2);
      SCOPED_TRACE(testing::Message() << c.count << " votes, radius2 " << r2 << (at ? "" : " (no centre)"));
      EXPECT_EQ(bits(w1), bits(w2));
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bits(m1[i]), bits(m2[i])) << i;
        EXPECT_EQ(bits(s1[i]), bits(s2[i])) << i;
      }
      float m3[3] = {-1, -1, -1};
      EXPECT_EQ(bits(packed.Moments(at, r2, m3, nullptr)), bits(w1));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(m3[i]), bits(m1[i])) << i;
    }
  }
}

}  // namespace
