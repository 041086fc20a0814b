// The small-diamond descent as the version-5 engine compiles it (the same
// source as version 4's, against the later refinement class): what the walk
// finds is what it offers to the candidate test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"

namespace {

using namespace photo;

// A flat 64 x 64 level (pad 16, stride 96) with one block at (20, 20).
struct FlatLevel {
  static constexpr int32_t kW = 64, kH = 64, kPad = 16, kStride = 96, kRange = 5;
  std::vector<uint8_t> plane[3], hole, exclude, blocks;
  uint8_t* origin[3];
  BlockSet set;
  MultiScaleRefinement r;
  VisitedHandler visited;

  FlatLevel() {
    for (auto& p : plane) p.assign(kStride * kStride, 100);
    for (auto* m : {&hole, &exclude, &blocks}) m->assign(kStride * kStride, 0);
    for (int c = 0; c < 3; ++c) origin[c] = At(plane[c]);
    At(blocks)[20 * kStride + 20] = 255;
    set.CreateBlockSet(origin, kW, kH, kStride, At(blocks), kStride);
    r.m_nWidth = kW;
    r.m_nHeight = kH;
    r.m_nStride = kStride;
    r.m_pMask = At(hole);
    r.m_pReferenceMask = At(exclude);
    r.m_stFillParameter.nLocalSearchRange = kRange;
    visited.Initialize(2 * kRange + 1, 2 * kRange + 1);
    visited.Clean();
    visited.SetVisited(kRange, kRange);
  }
  ~FlatLevel() { set.ReleaseBlockSet(); }
  static uint8_t* At(std::vector<uint8_t>& v) { return v.data() + kPad * kStride + kPad; }
};

TEST(V4RefinementSharedDescent, FlatLevelAdoptsTheFirstDiamondPoint) {
  FlatLevel level;
  Block* block = level.set.GetBlock(20, 20);
  ASSERT_NE(block, nullptr);
  block->nVariance = 0;
  const FillPoint p{20, 20};
  level.r.AssignMVFast(block, &level.set, p, p, &level.visited);
  // Every source costs 0; the first point of the first round, (0, +1), keeps
  // the place.
  EXPECT_EQ(block->GetOffset().x, 0);
  EXPECT_EQ(block->GetOffset().y, 1);
  EXPECT_EQ(block->nDistance(), 0u);
}

TEST(V4RefinementSharedDescent, NothingInTheWindowOffersTheRefusedZeroOffset) {
  FlatLevel level;
  level.r.m_nWidth = 1;  // the window [15, 1) holds no column
  Block* block = level.set.GetBlock(20, 20);
  ASSERT_NE(block, nullptr);
  block->SetOffset(3, 2);
  block->SetDistance(777);
  const FillPoint p{20, 20};
  level.r.AssignMVFast(block, &level.set, p, p, &level.visited);
  EXPECT_EQ(block->GetOffset().x, 3);
  EXPECT_EQ(block->GetOffset().y, 2);
  EXPECT_EQ(block->nDistance(), 777u);
}

}  // namespace
