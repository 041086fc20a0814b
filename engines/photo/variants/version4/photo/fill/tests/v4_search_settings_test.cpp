// The version-4 switches of the patch search: the boundary-penalty field of
// the tuning record reaches the candidate test through
// SetFillInternalParameter, and the three-argument random-match pass takes
// its threshold switch from field 27.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "photo/fill/FillInternalParameter.h"
#include "refinement_search_fixture.h"
#include "refinement_search_pool.h"
#include "v5_search_fixture.h"

namespace {

using photo::FillPoint;
using refinement_test::Level;
using v5_search_test::SetOffset;

// The present offset (10, 0) is exact but carries a large boundary penalty
// in the penalty map; the candidate (3, 0) is worse by distance alone. With
// the boundary penalty counted the candidate wins, without it the present
// offset stays.
TEST(V4SearchSettings, BoundaryPenaltyFieldReachesTheCandidateTest) {
  constexpr int kX = 20, kY = 20;
  for (const bool penalty : {true, false}) {
    SCOPED_TRACE(penalty);
    Level level;
    search_test::Prepare(level);
    search_test::Periodic(level);
    photo::MultiScaleRefinement& r = level.r;
    photo::FillInternalParameter parameter;
    parameter.bBoundaryPenalty = penalty;
    r.SetFillInternalParameter(parameter);
    r.m_bSkipBlockVariance = true;
    std::vector<int32_t> penaltyMap(size_t(level.H * level.MS), 0);
    penaltyMap[size_t(kY * level.MS + kX)] = 1000000000;
    r.m_pBoundaryPenaltyMap = penaltyMap.data();
    SetOffset(level, kX, kY, {10, 0});
    photo::Block* b = level.At(kX, kY);
    ASSERT_EQ(b->nDistance(), 0u);
    EXPECT_EQ(r.UpdateReferenceBlock(b, &r.m_BlockSet, kX, kY, 3, 0, 0), 1);
    EXPECT_EQ(b->nOffsetX(), penalty ? 3 : 10);
    r.m_pBoundaryPenaltyMap = nullptr;
  }
}

// No block lies in the level mask: with field 27 set there is no mean
// distance and no block is searched; clear, the random search moves them.
TEST(V4SearchSettings, ThresholdSwitchOfTheThreeArgumentPass) {
  search_test::Pool pool;
  for (const bool threshold : {true, false}) {
    SCOPED_TRACE(threshold);
    Level level;
    search_test::Prepare(level);
    search_test::Periodic(level);
    photo::MultiScaleRefinement& r = level.r;
    search_test::UseWorkers(r, pool.pool, 2);
    r.m_stFillParameter.bRandomMatchSwitch1 = threshold;
    r.m_nFillPass = 2;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) SetOffset(level, x, y, {3, 1});
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    search_test::WithinSeconds(20, [&] { r.PatchRandomMatch(planes, &r.m_BlockSet, photo::FILL_SCAN_BACKWARD); });
    int moved = 0;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) moved += level.At(x, y)->nOffsetX() != 3 || level.At(x, y)->nOffsetY() != 1;
    if (threshold)
      EXPECT_EQ(moved, 0);
    else
      EXPECT_GT(moved, level.W * level.H / 2);
  }
}

// The three-argument propagation pass is the shared one: an exact offset
// at the first selected block reaches the blocks after it.
TEST(V4SearchSettings, ThreeArgumentPropagation) {
  search_test::Pool pool;
  Level level;
  search_test::Prepare(level);
  search_test::Periodic(level);
  photo::MultiScaleRefinement& r = level.r;
  search_test::UseWorkers(r, pool.pool, 8);
  r.m_bPropagateAll = true;
  r.m_nFillPass = 4;
  std::vector<uint8_t> selected(size_t(level.H * level.MS), 0);
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      selected[size_t(y * level.MS + x)] = 255;
      SetOffset(level, x, y, {3, 0});
    }
  r.m_pDilatedSelectedMap = selected.data();
  SetOffset(level, 0, 0, {0, 7});
  search_test::WithinSeconds(10, [&] { r.PatchPropagateMV(nullptr, &r.m_BlockSet, photo::FILL_SCAN_FORWARD); });
  int wrong = 0;
  for (int y = 0; y + 7 < level.H; ++y)
    for (int x = 0; x < level.W; ++x) wrong += level.At(x, y)->nOffsetX() != 0 || level.At(x, y)->nOffsetY() != 7;
  EXPECT_EQ(wrong, 0);
  r.m_pDilatedSelectedMap = nullptr;
}

}  // namespace
