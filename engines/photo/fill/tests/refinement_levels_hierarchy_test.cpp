// The level hierarchy of a run: how many levels are filled and where the
// result goes, the regenerated coarse mask, the offset scaling of the
// descent and the ascent, the C library's generator left alone, and cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engutil/memory/MemoryManager.h"
#include "refinement_hierarchy_fixture.h"
#include "refinement_search_pool.h"

namespace {

using hierarchy_test::kPad;
using hierarchy_test::Picture;
using photo::MultiScaleRefinement;
using hierarchy_test::HierarchyTest;
using hierarchy_test::Inner;
using hierarchy_test::KnownPixels;
using hierarchy_test::Marked;
using hierarchy_test::RunHierarchy;
using hierarchy_test::Working;

TEST_F(HierarchyTest, ScaleOneFillsOneLevelAsTheWorkingLevel) {
  for (bool upward : {true, false}) {
    SCOPED_TRACE(upward);
    Picture p(64, 56);
    p.Cut(26, 22, 38, 32);
    Working work(p, 1.0);
    const std::vector<uint8_t> known = KnownPixels(p), before = Inner(p);
    RunHierarchy(r, p, work, 1.0, upward);
    EXPECT_EQ(r.m_nLevelNumber, 1);
    EXPECT_EQ(r.m_nFilledLevels, 1u);
    EXPECT_EQ(Marked(work.low, 26, 22, 38, 32), 0) << "the working planes hold the filled level";
    EXPECT_EQ(KnownPixels(work.low), known);
    if (upward) {
      EXPECT_EQ(Marked(p, 26, 22, 38, 32), 0) << "refined at full resolution directly";
      EXPECT_EQ(KnownPixels(p), known);
      EXPECT_EQ(r.m_nFillPass, 4);
      EXPECT_EQ(r.m_pStructureMap, nullptr) << "the ascent frees the working maps";
    } else {
      EXPECT_EQ(Inner(p), before) << "without the ascent the image is only read";
      EXPECT_NE(r.m_pStructureMap, nullptr) << "kept until the next descent";
    }
    EXPECT_EQ(r.m_ppLevelImage[0], nullptr);
    EXPECT_EQ(r.m_ppLevelMVX, nullptr);
    EXPECT_EQ(r.m_nProgressStage.load(), 0);
    int t[3] = {-1, -1, -1};
    r.GetExecutionTime(&t[0], &t[1], &t[2]);
    for (int v : t) EXPECT_GE(v, 0);
  }
}

TEST_F(HierarchyTest, ThreeLevelsAtScalePointThreeFillOnlyTheWorkingLevelWithoutSelection) {
  Picture p(1000, 800);
  p.Cut(480, 380, 520, 410);
  r.m_stFillParameter.nFillAlgorithm = photo::FILL_ALGORITHM_GLOBAL;
  Working work(p, 0.3);
  ASSERT_EQ(work.low.w, 300);
  const std::vector<uint8_t> known = KnownPixels(p);
  RunHierarchy(r, p, work, 0.3, true);
  EXPECT_EQ(r.m_nLevelNumber, 3);
  EXPECT_EQ(r.m_nFilledLevels, 4u) << "level 2 only";
  EXPECT_EQ(r.m_nCurrentLevel, 0) << "the ascent reached full resolution";
  EXPECT_EQ(Marked(p, 480, 380, 520, 410), 0);
  EXPECT_EQ(KnownPixels(p), known);
}

TEST_F(HierarchyTest, SelectiveAlgorithmNeverFillsALevelWhoseShortSideIsAtLeast1200) {
  Picture p(2600, 1300);
  p.Cut(1280, 600, 1330, 640);
  r.m_stFillParameter.nFillAlgorithm = photo::FILL_ALGORITHM_SELECTIVE;
  Working work(p, 0.3);
  RunHierarchy(r, p, work, 0.3, false);
  EXPECT_EQ(r.m_nLevelNumber, 3);
  EXPECT_EQ(r.m_nFilledLevels & 1u, 0u) << "2600 x 1300 is never filled in the descent";
  EXPECT_TRUE(r.m_nFilledLevels & 4u);
}

// Without a hole the selection paints nothing, so the finer level is not
// filled; the working level's pass finds no block and changes nothing.
TEST_F(HierarchyTest, SelectiveFinerLevelIsNotFilledWhenNothingIsSelected) {
  Picture p(96, 80);
  r.m_stFillParameter.nFillAlgorithm = photo::FILL_ALGORITHM_SELECTIVE;
  Working work(p, 0.5);
  const std::vector<uint8_t> before = Inner(p);
  RunHierarchy(r, p, work, 0.5, true);
  EXPECT_EQ(r.m_nLevelNumber, 2);
  EXPECT_EQ(r.m_nFilledLevels, 2u) << "the working level only";
  EXPECT_EQ(Inner(p), before);
  EXPECT_EQ(r.m_nProgressStage.load(), 0);
}

// One known pixel in every 4 x 4 cell: the extended halving marks the whole
// coarse level as hole, and the regeneration gives the known pixels back.
TEST_F(HierarchyTest, CoarseMaskCoveringItsLevelIsRegenerated) {
  Picture p(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (x % 4 != 1 || y % 4 != 1) p.Hole(x, y) = 255;
  Working work(p, 0.5);
  std::vector<uint8_t*> image = p.Planes(), low = work.low.Planes();
  r.HierarchicalHighToLow(image.data(), p.w, p.h, p.stride, p.hole.data(), p.excluded.data(), low.data(),
                          work.low.w, work.low.h, work.low.stride, work.low.hole.data(), work.low.excluded.data(),
                          kPad, 0.5, true);
  ASSERT_EQ(r.m_nLevelNumber, 2);
  const int s = work.low.stride;
  int known = 0, knownFill = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      known += r.m_ppLevelHoleMask[1][(y + kPad) * s + x + kPad] == 0;
      knownFill += r.m_ppLevelFillMask[1][(y + kPad) * s + x + kPad] == 0;
    }
  EXPECT_EQ(known, 16 * 16) << "one known pixel per 2 x 2 cell of the coarse level";
  EXPECT_EQ(knownFill, 16 * 16);
  r.HierarchicalLowToHigh(image.data(), p.w, p.h, p.stride, p.hole.data(), p.excluded.data(), low.data(),
                          work.low.w, work.low.h, work.low.stride, work.low.hole.data(), work.low.excluded.data(),
                          kPad, 0.5, true);
  EXPECT_EQ(r.m_ppLevelHoleMask, nullptr);
}

TEST(RefinementLevelsOffsets, DescentScalesBothAxesByTheWidthRatio) {
  struct Case {
    int width, previous, x, y, wantX, wantY;
  };
  const Case cases[] = {
      {50, 100, 7, -7, 3, -3},    // truncated toward zero
      {30, 100, 10, -10, 3, -3},  // the height plays no part
      {64, 128, -1, 1, 0, 0},
      {100, 100, 9, -4, 9, -4},
  };
  for (const Case& c : cases) {
    // One row of the level's width: entry 0 valid, entry 1 not.
    std::vector<int16_t> mvx(size_t(c.width), int16_t(c.x)), mvy(size_t(c.width), int16_t(c.y));
    std::vector<uint8_t> valid(size_t(c.width), 0);
    valid[0] = 255;
    MultiScaleRefinement::ScaleDescentOffsets(mvx.data(), mvy.data(), valid.data(), c.width, 1, c.width, c.previous);
    EXPECT_EQ(mvx[0], c.wantX) << c.width << "/" << c.previous;
    EXPECT_EQ(mvy[0], c.wantY) << c.width << "/" << c.previous;
    EXPECT_EQ(mvx[1], c.x) << "invalid entries stay";
    EXPECT_EQ(mvy[1], c.y);
  }
}

// The ascent: coarser offsets (constant, so the resampling plays no part)
// scaled per axis; (0, 0) keeps the level's own entry; an offset landing
// in the hole continues with the level's own offset there; a target
// outside the level is pulled to its edge.
TEST(RefinementLevelsOffsets, AscentScalesPerAxisAndChainsThroughTheHole) {
  constexpr int lw = 5, lh = 4, w = 10, h = 12, s = 16;
  std::vector<int16_t> lowX(size_t(lh * 8), 2), lowY(size_t(lh * 8), -1);
  std::vector<int16_t> mvx(size_t(h * s), 0), mvy(size_t(h * s), 0);
  std::vector<uint8_t> fill(size_t(h * s), 0), hole(size_t(h * s), 0);
  auto at = [](int x, int y) { return size_t(y * s + x); };
  fill[at(1, 5)] = 255;
  hole[at(5, 2)] = 255;  // (1, 5) + (4, -3)
  mvx[at(5, 2)] = -2, mvy[at(5, 2)] = 1;
  fill[at(2, 8)] = 255;  // lands on (6, 5), not hole: no chaining
  mvx[at(6, 5)] = 7;
  MultiScaleRefinement::CarryOffsetsUp(lowX.data(), lowY.data(), lw, lh, 8, mvx.data(), mvy.data(), fill.data(),
                                       hole.data(), w, h, s);
  // 2 * 10 / 5 = 4 and -1 * 12 / 4 = -3.
  EXPECT_EQ(mvx[at(1, 5)], 4 - 2);
  EXPECT_EQ(mvy[at(1, 5)], -3 + 1);
  EXPECT_EQ(mvx[at(2, 8)], 4);
  EXPECT_EQ(mvy[at(2, 8)], -3);
  EXPECT_EQ(mvx[at(4, 6)], 4);
  EXPECT_EQ(mvy[at(4, 6)], -3);
  EXPECT_EQ(mvx[at(9, 0)], 0) << "target (13, -3) pulled to (9, 0)";
  EXPECT_EQ(mvy[at(9, 0)], 0);
  EXPECT_EQ(mvx[at(8, 1)], 1);
  EXPECT_EQ(mvy[at(8, 1)], -1);

  std::fill(lowX.begin(), lowX.end(), int16_t(0));
  std::fill(lowY.begin(), lowY.end(), int16_t(0));
  mvx[at(3, 3)] = 5, mvy[at(3, 3)] = -2;
  MultiScaleRefinement::CarryOffsetsUp(lowX.data(), lowY.data(), lw, lh, 8, mvx.data(), mvy.data(), fill.data(),
                                       hole.data(), w, h, s);
  EXPECT_EQ(mvx[at(3, 3)], 5) << "(0, 0) from below keeps the level's entry";
  EXPECT_EQ(mvy[at(3, 3)], -2);
}

// Nothing in a run draws from or seeds the C library's generator, so a
// sequence another part of the process started goes on undisturbed.
TEST_F(HierarchyTest, RunLeavesTheCLibraryGeneratorAlone) {
  std::srand(77);
  const int a = std::rand(), b = std::rand();
  std::srand(77);
  (void)std::rand();
  Picture p(64, 56);
  p.Cut(26, 22, 38, 32);
  Working work(p, 1.0);
  r.SetFillSeed(12345);
  RunHierarchy(r, p, work, 1.0, true);
  EXPECT_EQ(std::rand(), b);
  (void)a;
}

TEST_F(HierarchyTest, SameSeedGivesTheSameResult) {
  std::vector<uint8_t> first;
  for (int round = 0; round < 2; ++round) {
    Picture p(64, 56);
    p.Cut(26, 22, 38, 32);
    Working work(p, 0.5);
    r.SetFillSeed(99);
    search_test::UseWorkers(r, pool.pool, 1);
    RunHierarchy(r, p, work, 0.5, true);
    if (round == 0)
      first = Inner(p);
    else
      EXPECT_EQ(Inner(p), first);
  }
}

TEST_F(HierarchyTest, CancelBeforeTheRunFillsNothingAndStillCleansUp) {
  Picture p(64, 56);
  p.Cut(26, 22, 38, 32);
  Working work(p, 0.5);
  const std::vector<uint8_t> before = Inner(p), lowBefore = Inner(work.low);
  r.SetCancelState(true);
  RunHierarchy(r, p, work, 0.5, true);
  EXPECT_EQ(r.m_nFilledLevels, 0u);
  EXPECT_EQ(Inner(p), before);
  EXPECT_EQ(Inner(work.low), lowBefore);
  EXPECT_EQ(r.m_ppLevelImage[0], nullptr);
  EXPECT_EQ(r.m_pStructureMap, nullptr);
  EXPECT_EQ(r.m_nProgressStage.load(), 0);
}

}  // namespace
namespace {

// A texture that repeats every 10 columns and 7 rows is rebuilt in the
// hole at every depth of the pyramid, with one worker and with three.
TEST_F(HierarchyTest, RepeatingTextureIsRebuiltThroughEveryDepth) {
  for (int workers : {1, 3})
    for (double scale : {1.0, 0.5, 0.3}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, scale " << scale);
      search_test::UseWorkers(r, pool.pool, workers);
      Picture p(200, 160), truth(200, 160);
      p.Cut(80, 60, 120, 100);
      Working work(p, scale);
      RunHierarchy(r, p, work, scale, true);
      int exact = 0;
      for (int y = 60; y < 100; ++y)
        for (int x = 80; x < 120; ++x) {
          bool same = true;
          for (int c = 0; c < 3; ++c) same = same && p.Px(c, x, y) == truth.Px(c, x, y);
          exact += same;
        }
      EXPECT_GE(exact, 1600 * 95 / 100) << "of 1600 hole pixels";
      truth.hole = p.hole;
      EXPECT_EQ(KnownPixels(p), KnownPixels(truth));
    }
}

// A run without an ascent keeps the working level's maps for the next one;
// the refinement returns them, and everything else, when it goes.
TEST(RefinementLevelsMemory, RefinementReturnsTheBlocksARunKept) {
  auto inUse = [] { return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(); };
  search_test::Pool pool;
  Picture p(96, 80);
  p.Cut(36, 30, 60, 50);
  Working work(p, 0.5);
  const size_t before = inUse();
  {
    MultiScaleRefinement r;
    search_test::UseWorkers(r, pool.pool, 2);
    RunHierarchy(r, p, work, 0.5, false);
    EXPECT_NE(r.m_pStructureMap, nullptr);
  }
  EXPECT_EQ(inUse(), before);
}

}  // namespace
