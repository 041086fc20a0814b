// The refinement's settings, progress stages, constant tables and level
// geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"

namespace {

using photo::MultiScaleRefinement;
using photo::RefinementLevelSize;

// Pins down the state a refinement object holds before and between runs, and the arithmetic that
// sizes its levels. The tests read the object's members directly after calling its setters, and
// those that need an object build their own, so none depends on another. Progress is the one
// stateful sequence here: a query both reports and advances the percentage, so the order of
// queries and stage changes matters. The level sizes come from a static function and need no
// object.
TEST(RefinementState, ConstructionDefaultsAndWorkers) {
  auto r = std::make_unique<MultiScaleRefinement>();
  EXPECT_EQ(r->m_nProgressStage.load(), 1);
  EXPECT_EQ(r->m_nCurrentLevel, -1);
  EXPECT_FALSE(r->m_bCancel.load());
  EXPECT_EQ(r->m_stFillParameter.nFillAlgorithm, photo::FILL_ALGORITHM_SELECTIVE);
  EXPECT_TRUE(r->m_stFillParameter.bRegionSelect);
  EXPECT_EQ(r->m_stFillParameter.nBoundaryMVPercent, 30);
  ASSERT_GE(r->m_nThreadNumber, 1);
  EXPECT_EQ(r->m_nUsedThreadNumber, r->m_nThreadNumber);
  for (int i = 0; i < r->m_nThreadNumber; ++i) {
    const auto& p = r->m_pThreadParameter[i];
    EXPECT_EQ(p.nThreadIndex, i);
    EXPECT_EQ(p.pRefinement, r.get());
    EXPECT_EQ(p.ptCurrent.x, -1);
    EXPECT_EQ(p.ptCurrent.y, -1);
    EXPECT_EQ(p.pBlockSet, nullptr);
    const auto& v = r->m_pVisitedHandler[i];
    EXPECT_EQ(v.m_nWidth, 101);
    EXPECT_EQ(v.m_nHeight, 101);
    ASSERT_NE(v.m_pStamp, nullptr);
    EXPECT_FALSE(v.IsVisited(50, 50));
  }
}

TEST(RefinementState, Settings) {
  MultiScaleRefinement r;
  const int suggested = r.m_nThreadNumber;
  struct Case { int asked, used; };
  // The request is clamped to the range from 1 to the count chosen at construction: 0 and -5 both
  // give 1, and seven above the count gives the count itself.
  for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{suggested, suggested},
                       Case{suggested + 7, suggested}}) {
    r.SetUsedThreadNumber(c.asked);
    EXPECT_EQ(r.m_nUsedThreadNumber, c.used) << c.asked;
  }

  r.SetFillAlgorithm(photo::FILL_ALGORITHM_GLOBAL);
  EXPECT_EQ(r.m_stFillParameter.nFillAlgorithm, photo::FILL_ALGORITHM_GLOBAL);
  FillInternalParameter record;
  record.nFillAlgorithm = photo::FILL_ALGORITHM_BOUNDED_SCALE;
  record.nMeanShiftWindow = 7;
  // The record replaces the whole parameter set, including the algorithm set just before, and must
  // reach the block set's own copy as well, or the two would work with different windows.
  r.SetFillInternalParameter(record);
  EXPECT_EQ(r.m_stFillParameter.nFillAlgorithm, photo::FILL_ALGORITHM_BOUNDED_SCALE);
  EXPECT_EQ(r.m_stFillParameter.nMeanShiftWindow, 7);
  EXPECT_EQ(r.m_BlockSet.m_stFillParameter.nMeanShiftWindow, 7);

  r.SetCancelState(true);
  EXPECT_TRUE(r.m_bCancel.load());
  r.SetCancelState(false);
  EXPECT_FALSE(r.m_bCancel.load());

  RECT rect{1, 2, 3, 4};
  r.SetProtectedRectangle(&rect, 1);
  EXPECT_EQ(r.m_pProtectedRect, nullptr);
  EXPECT_EQ(r.m_nProtectedRectNumber, 0);
  r.SetInitialTime(12345u);
  EXPECT_EQ(r.m_nInitialTime, 12345u);
}

TEST(RefinementState, ProgressClimbsInsideEachStageAndRestartsAtItsBase) {
  MultiScaleRefinement r;
  struct Stage { int stage, base, ceiling; };
  for (const Stage s : {Stage{1, 0, 4}, Stage{2, 5, 29}, Stage{3, 30, 44}, Stage{4, 45, 69}, Stage{5, 70, 99}}) {
    r.m_nProgressStage = s.stage;
    // Thirty queries are enough to reach the ceiling of the longest stage: stage 5 goes from 70 to
    // 99 on the last one. Stage 3 reaches 44 at query 14 and must then hold there instead of
    // running into stage 4's range.
    for (int i = 0; i < 30; ++i) {
      int percent = -1;
      r.QueryProgress(percent);
      EXPECT_EQ(percent, std::min(s.base + i, s.ceiling)) << "stage " << s.stage << " query " << i;
    }
  }
  r.SetFillProgressFinish();
  int percent = -1;
  // 100 is reported only after the explicit finish call, since stage 5 stops at 99.
  r.QueryProgress(percent);
  EXPECT_EQ(percent, 100);
  r.ResetProgress();
  r.QueryProgress(percent);
  EXPECT_EQ(percent, 0);
  r.QueryProgress(percent);
  EXPECT_EQ(percent, 1);
}

TEST(RefinementState, ConstantTables) {
  MultiScaleRefinement r;
  EXPECT_EQ(r.m_fExpTable[0], 1.0f);
  EXPECT_NEAR(r.m_fExpTable[100], std::exp(-1.0f), 1e-7f);
  // Entry i holds exp(-i / 100), so the last one checked is about 2e-9. The tolerance has to be
  // far smaller than that, or a zero entry would pass.
  EXPECT_NEAR(r.m_fExpTable[1999], std::exp(-19.99f), 1e-12f);
  EXPECT_FLOAT_EQ(r.m_fDistancePenalty[0][0], 0.1f);
  // The penalty is 0.1 times 1.6 to the minus Euclidean distance: offsets 3 and 4 give distance 5,
  // about 0.0095.
  EXPECT_FLOAT_EQ(r.m_fDistancePenalty[3][4], float(0.1 * std::pow(1.6, -5.0)));
  EXPECT_FLOAT_EQ(r.m_fDistancePenalty[4][3], r.m_fDistancePenalty[3][4]);
  EXPECT_GT(r.m_fDistancePenalty[48][48], 0.0f);
  // Index 49 is a zero border in both directions, while 48 still carries a small positive penalty.
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(r.m_fDistancePenalty[49][k], 0.0f);
    EXPECT_EQ(r.m_fDistancePenalty[k][49], 0.0f);
  }
  EXPECT_FLOAT_EQ(r.m_fCornerDistance[0][0], float(std::sqrt(242.0)));
  // Both values fit the distance to (11, 11): 11 and 11 away gives sqrt(242), 1 and 3 away gives
  // sqrt(10).
  EXPECT_FLOAT_EQ(r.m_fCornerDistance[10][8], float(std::sqrt(10.0)));
  // The order is part of the check: the four edge neighbours come first, then the four diagonals.
  const int expected[8][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.m_ptNeighborOffset[i].x, expected[i][0]);
    EXPECT_EQ(r.m_ptNeighborOffset[i].y, expected[i][1]);
  }
}

TEST(RefinementState, LevelRule) {
  struct Case {
    int w, h, lowW, lowH;
    double scale;
    int maxLevel;
    std::vector<std::pair<int, int>> sizes;
  };
  const Case cases[] = {
      {1000, 800, 300, 240, 0.3, MultiScaleRefinement::kNoLevelLimit, {{1000, 800}, {500, 400}, {300, 240}}},
      {1000, 800, 1000, 800, 1.0, MultiScaleRefinement::kNoLevelLimit, {{1000, 800}}},
      {1000, 800, 250, 200, 0.25, MultiScaleRefinement::kNoLevelLimit, {{1000, 800}, {500, 400}, {250, 200}}},
      // s_i = max(s, 2^-i), halves to even: 101 x 0.5 = 50.5 -> 50, 27 x 0.5 = 13.5 -> 14.
      {101, 27, 13, 4, 0.12, MultiScaleRefinement::kNoLevelLimit,
       {{101, 27}, {50, 14}, {25, 7}, {13, 3}, {13, 4}}},
      // The level limit keeps maxLevel + 1 levels, the last the working size.
      {1000, 800, 300, 240, 0.3, 1, {{1000, 800}, {300, 240}}},
  };
  for (const Case& c : cases) {
    // Halving stops once the scale is reached, and the last level takes the given working size
    // rather than a rounded product: 27 x 0.12 = 3.24 would round to 3, yet the last height is 4.
    const std::vector<RefinementLevelSize> got =
        MultiScaleRefinement::LevelSizes(c.w, c.h, c.lowW, c.lowH, 16, c.scale, c.maxLevel);
    // A wrong count must end the test here, because the loop indexes the expected sizes by the
    // returned count.
    ASSERT_EQ(got.size(), c.sizes.size()) << c.scale << " " << c.maxLevel;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].nWidth, c.sizes[i].first) << i;
      EXPECT_EQ(got[i].nHeight, c.sizes[i].second) << i;
      // The width is rounded up to a multiple of 16 and 32 is added: 300 gives 304 + 32 = 336.
      EXPECT_EQ(got[i].nStride, ((got[i].nWidth + 15) & ~15) + 32) << i;
    }
  }
}

}  // namespace
