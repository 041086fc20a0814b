// The inpaint and refine passes on small textured levels: the degenerate
// fill, which loops run and how often (the pass counters), what a finer
// level settles, and which smoothing runs at full resolution.
#include <gtest/gtest.h>

#include <vector>

#include "refinement_hierarchy_fixture.h"
#include "engutil/memory/MemoryManager.h"
#include "refinement_search_pool.h"

namespace {

using hierarchy_test::kPad;
using hierarchy_test::Picture;
using photo::MultiScaleRefinement;

// Creates the block set over the picture's hole and runs one pass.
void RunPass(MultiScaleRefinement& r, Picture& p, int pass, bool inpaint, bool create = true) {
  uint8_t* inner[3] = {p.Inner(0), p.Inner(1), p.Inner(2)};
  // A refine pass after an inpaint passes create as false: it starts from the offsets the earlier
  // pass left in the blocks, and a new set would lose them. Otherwise the old set is released
  // first, because one refinement object serves several pictures in a test.
  if (create) {
    r.m_BlockSet.ReleaseBlockSet();
    r.m_BlockSet.CreateBlockSet(inner, p.w, p.h, p.stride, p.InnerHole(), p.stride);
  }
  r.m_nFillPass = pass;
  r.m_bPropagateAll = inpaint;
  r.m_pExcludedSourceMap = p.InnerExcluded();
  std::vector<uint8_t*> planes = p.Planes();
  // The block set was built from pointers to the first picture pixel, but this call takes the
  // whole padded buffers together with the width of the padding.
  r.FillImage(planes.data(), p.w, p.h, p.stride, p.hole.data(), p.stride, kPad);
  // The map belongs to the picture, which may go out of scope before the refinement object does,
  // so the pointer is not left behind. The block set stays, because the tests read its offsets
  // after the pass.
  r.m_pExcludedSourceMap = nullptr;
  r.m_bPropagateAll = false;
}

struct PassTest : ::testing::Test {
  // Declared before r so that it is destroyed after it: the workers' pool outlives the refinement
  // that uses it.
  search_test::Pool pool;
  MultiScaleRefinement r;
  void SetUp() override { search_test::UseWorkers(r, pool.pool, 2); }
  void TearDown() override { r.m_BlockSet.ReleaseBlockSet(); }
};

// Every pixel but the first column is hole: the dilated hole covers the
// level, so each hole pixel copies a known pixel of column 0.
TEST_F(PassTest, LevelWhollyCoveredByBlocksGetsTheDegenerateFill) {
  auto run = [&](int seed, std::vector<uint8_t>& bytes) {
    Picture p(24, 20);
    for (int y = 0; y < p.h; ++y) {
      // Plane 0 differs in each row (0, 10, up to 190), so the bytes of the filled picture tell
      // which row each hole pixel was copied from.
      p.Px(0, 0, y) = uint8_t(10 * y), p.Px(1, 0, y) = uint8_t(200 - 5 * y), p.Px(2, 0, y) = 3;
      for (int x = 1; x < p.w; ++x) p.Hole(x, y) = 255;
    }
    r.SetFillSeed(seed);
    RunPass(r, p, 2, true);
    // The hole starts at column 1 and its dilation by 2 takes in column 0 as well, so all 480
    // pixels carry a block and no block-free source is left.
    EXPECT_EQ(r.m_BlockSet.m_nBlockCount, p.w * p.h);
    EXPECT_EQ(r.m_PassCount.nDegenerate, 1);
    EXPECT_EQ(r.m_PassCount.nPropagate + r.m_PassCount.nRandom + r.m_PassCount.nBoundaryFast, 0);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const photo::FillPoint o = r.m_BlockSet.GetBlock(x, y)->GetOffset();
        // Column 0 is known although it carries blocks. Its offset must stay zero, so these pixels
        // keep their own values.
        if (x == 0) {
          EXPECT_TRUE(o.x == 0 && o.y == 0);
          continue;
        }
        ASSERT_EQ(x + o.x, 0) << x << "," << y;
        // An assertion that ends the run, since the row is used as an index just below.
        ASSERT_TRUE(y + o.y >= 0 && y + o.y < p.h);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p.Px(c, x, y), p.Px(c, 0, y + o.y));
      }
    // Copied out because the picture ends with this call, while the runs are compared after all
    // three are done.
    bytes = p.plane[0];
  };
  std::vector<uint8_t> first, again, other;
  run(7, first);
  run(7, again);
  run(8, other);
  EXPECT_EQ(again, first) << "the same seed gives the same choices";
  EXPECT_NE(other, first);
}

TEST_F(PassTest, FullyExcludedSourcesGiveTheDegenerateFillInBothPasses) {
  for (bool inpaint : {true, false}) {
    Picture p(48, 40);
    p.Cut(20, 16, 26, 22);
    // The picture has plenty of known pixels, but none is allowed as a source. The degenerate fill
    // ignores the exclusion and still copies known pixels, which the loop below checks.
    std::fill(p.excluded.begin(), p.excluded.end(), uint8_t(255));
    RunPass(r, p, inpaint ? 2 : 3, inpaint);
    EXPECT_EQ(r.m_PassCount.nDegenerate, 1) << inpaint;
    EXPECT_EQ(r.m_PassCount.nLocalSearch + r.m_PassCount.nRandom + r.m_PassCount.nRefine, 0);
    for (int y = 16; y < 22; ++y)
      for (int x = 20; x < 26; ++x) {
        const photo::FillPoint o = r.m_BlockSet.GetBlock(x, y)->GetOffset();
        ASSERT_EQ(p.Hole(x + o.x, y + o.y), 0) << "a known pixel is copied";
        EXPECT_EQ(p.Px(0, x, y), p.Px(0, x + o.x, y + o.y));
      }
  }
}

TEST_F(PassTest, WorkingLevelWithDefaultsRunsEveryInpaintStage) {
  Picture p(64, 56);
  p.Cut(26, 22, 38, 32);
  RunPass(r, p, 2, true);
  const auto& n = r.m_PassCount;
  EXPECT_EQ(n.nDegenerate, 0);
  EXPECT_EQ(n.nBoundaryRandom, 18);
  EXPECT_EQ(n.nBoundaryFast, 1);
  // Propagation and the random stage are held to a range, as their number of rounds is not fixed
  // here; the boundary and final stages must run an exact number of times.
  EXPECT_GE(n.nPropagate, 20);
  EXPECT_LE(n.nPropagate, 255);
  EXPECT_GE(n.nRandom, 1);
  EXPECT_LE(n.nRandom, 100);
  EXPECT_EQ(n.nFinal, 10);
  EXPECT_EQ(n.nPlainRandom, 0);
  EXPECT_EQ(n.nMotionSmooth + n.nBoundarySmooth + n.nMaskSmooth, 0) << "the inpaint pass does not smooth";
  // What the pass leaves behind.
  EXPECT_EQ(r.m_pReferenceMask, nullptr);
  EXPECT_EQ(r.m_pPendingMask, nullptr);
  EXPECT_EQ(r.m_pPaddedMask, nullptr);
  EXPECT_TRUE(r.m_vBoundaryPoint.empty());
  EXPECT_NE(r.m_pVarianceThresholdMap, nullptr) << "kept until a refine pass";
  EXPECT_FALSE(r.m_bSkipBlockVariance || r.m_bInteriorBlockDistance);
  // The hole no longer shows its marker colour.
  int marked = 0;
  for (int y = 22; y < 32; ++y)
    for (int x = 26; x < 38; ++x) marked += p.Px(0, x, y) == 250 && p.Px(1, x, y) == 250;
  EXPECT_EQ(marked, 0);
}

TEST_F(PassTest, WithoutBoundaryMatchingOnlyFourRandomMatchesPrecedeTheRandomStages) {
  Picture p(64, 56);
  p.Cut(26, 22, 38, 32);
  r.m_stFillParameter.bBoundaryFastMatch = false;
  r.m_stFillParameter.bBoundaryRandomMatch = false;
  RunPass(r, p, 2, true);
  const auto& n = r.m_PassCount;
  EXPECT_EQ(n.nPlainRandom, 4);
  // With both kinds of boundary matching off, propagation must not run either, and the four plain
  // random matches stand in for them. The final stage keeps its 10 rounds.
  EXPECT_EQ(n.nBoundaryRandom + n.nBoundaryFast + n.nPropagate, 0);
  EXPECT_EQ(r.m_pVarianceThresholdMap, nullptr) << "no variance limits";
  EXPECT_EQ(n.nFinal, 10);
}

TEST_F(PassTest, FinerLevelClearsWhatItSettledInItsMasks) {
  Picture p(64, 56);
  p.Cut(24, 20, 40, 34);
  std::vector<uint8_t> structure(size_t(p.h) * size_t(p.stride), 0);
  // These two maps start at pixel (0, 0) and are indexed by y * stride + x, unlike the hole and
  // excluded maps, which are indexed through At.
  std::vector<uint8_t> selected(size_t(p.h) * size_t(p.stride), 0);
  for (int y = 20; y < 34; ++y)
    for (int x = 24; x < 30; ++x) selected[size_t(y * p.stride + x)] = 255;
  r.m_pStructureMap = structure.data();
  // The low level is given this level's own size, so a pixel and its entry in the structure map
  // have the same coordinates.
  r.m_nLowWidth = p.w, r.m_nLowHeight = p.h, r.m_nLowStride = p.stride;
  r.m_pSelectedMap = selected.data();
  // The pass clears settled pixels in the picture's own hole mask, so the state before it has to
  // be kept for comparison.
  std::vector<uint8_t> holeBefore = p.hole;
  RunPass(r, p, 1, true);
  r.m_pStructureMap = nullptr;
  r.m_pSelectedMap = nullptr;
  int cleared = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const size_t at = p.At(x, y);
      if (holeBefore[at] && !p.hole[at]) {
        ++cleared;
        EXPECT_TRUE(selected[size_t(y * p.stride + x)]) << x << "," << y << " settled outside the selection";
      }
      EXPECT_EQ(p.excluded[at], 0);
    }
  // Without this the check inside the loop would pass even if the pass settled nothing.
  EXPECT_GT(cleared, 0);
  for (int y = 20; y < 34; ++y)
    for (int x = 30; x < 40; ++x) EXPECT_EQ(p.Hole(x, y), 255) << "unselected hole stays";
  EXPECT_EQ(r.m_pDilatedSelectedMap, nullptr);
}

// An excluded pixel that the finer level settles becomes a source too.
TEST_F(PassTest, FinerLevelClearsSettledPixelsInTheExcludedMap) {
  Picture p(64, 56);
  p.Cut(24, 20, 40, 34);
  for (int y = 20; y < 34; ++y)
    for (int x = 24; x < 40; ++x) p.excluded[p.At(x, y)] = 255;
  std::vector<uint8_t> structure(size_t(p.h) * size_t(p.stride), 0), selected = structure;
  for (int y = 20; y < 34; ++y)
    for (int x = 24; x < 40; ++x) selected[size_t(y * p.stride + x)] = 255;
  r.m_pStructureMap = structure.data();
  r.m_nLowWidth = p.w, r.m_nLowHeight = p.h, r.m_nLowStride = p.stride;
  r.m_pSelectedMap = selected.data();
  RunPass(r, p, 1, true);
  r.m_pStructureMap = nullptr;
  r.m_pSelectedMap = nullptr;
  int cleared = 0;
  for (int y = 20; y < 34; ++y)
    for (int x = 24; x < 40; ++x) {
      // Checks both directions: a settled pixel is cleared in both maps, and an unsettled one
      // stays set in both. How many settle is left open, apart from at least one.
      EXPECT_EQ(p.Hole(x, y) == 0, p.excluded[p.At(x, y)] == 0) << x << "," << y;
      cleared += p.Hole(x, y) == 0;
    }
  EXPECT_GT(cleared, 0);
}

// Refine passes after an inpaint of the same level: which steps run.
TEST_F(PassTest, RefineStepsByIterationCountPassAndSmoothMode) {
  struct Case {
    int refineIterations, pass, smoothMode;
    bool maskSmooth;
    // Expected counts. On pass 4, modes 1 and 2 give one motion smoothing, mode 3 one seam
    // smoothing, and modes 0 and 5 neither; the mask smoothing follows maskSmooth alone. So {1, 4,
    // 3, true} expects one refine iteration, no motion, one seam and one mask smoothing.
    int refine, motion, seam, mask;
  };
  const Case cases[] = {
      {2, 3, 2, true, 2, 0, 0, 0},  // above full resolution: no smoothing
      {2, 4, 2, true, 2, 1, 0, 1},  // defaults at full resolution
      {0, 4, 2, true, 0, 1, 0, 1},  // no iterations: search, boundary, smoothing only
      {0, 3, 2, true, 0, 0, 0, 0},
      {1, 4, 0, true, 1, 0, 0, 1},  // mask-boundary smoothing only
      {1, 4, 1, false, 1, 1, 0, 0},
      {1, 4, 3, true, 1, 0, 1, 1},
      {1, 4, 5, false, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.refineIterations << " " << c.pass << " " << c.smoothMode);
    Picture p(64, 56);
    p.Cut(26, 22, 38, 32);
    // The refinement object is shared by all cases, so the parameters are put back to their
    // defaults before each inpaint; otherwise the previous case's settings would carry over.
    r.m_stFillParameter = FillInternalParameter{};
    r.m_stFillParameter.nRandomMatchIteration = 1;
    RunPass(r, p, 2, true);
    r.m_stFillParameter.nRefineIteration = c.refineIterations;
    r.m_stFillParameter.nBoundarySmoothMode = c.smoothMode;
    r.m_stFillParameter.bSmoothMaskBoundary = c.maskSmooth;
    // Keeps the block set, so the refine pass works on the offsets the inpaint has just found.
    RunPass(r, p, c.pass, false, false);
    const auto& n = r.m_PassCount;
    EXPECT_EQ(n.nDegenerate, 0);
    EXPECT_EQ(n.nLocalSearch, 1);
    EXPECT_EQ(n.nBoundaryRefine, 1);
    EXPECT_EQ(n.nRefine, c.refine);
    EXPECT_EQ(n.nMotionSmooth, c.motion);
    EXPECT_EQ(n.nBoundarySmooth, c.seam);
    EXPECT_EQ(n.nMaskSmooth, c.mask);
    // The inpaint before this ran on the same object, so zeros here also show that the counters
    // start again with each pass.
    EXPECT_EQ(n.nPropagate + n.nRandom + n.nBoundaryFast, 0);
    EXPECT_FALSE(r.m_bSkipBlockVariance || r.m_bInteriorBlockDistance);
    EXPECT_EQ(r.m_pBoundaryRegionMap, nullptr);
    EXPECT_EQ(r.m_pBoundaryPenaltyMap, nullptr);
    EXPECT_EQ(r.m_pVarianceThresholdMap, nullptr);
    EXPECT_EQ(r.m_pBoundarySmoothEdgeMap, nullptr);
    EXPECT_EQ(r.m_pReferenceMask, nullptr);
  }
}

TEST_F(PassTest, RefineSkipsLocalSearchAndBoundaryRefinementWhenSwitchedOff) {
  Picture p(64, 56);
  p.Cut(26, 22, 38, 32);
  r.m_stFillParameter.nRandomMatchIteration = 1;
  RunPass(r, p, 2, true);
  r.m_stFillParameter.nLocalSearchMode = 0;
  r.m_stFillParameter.bRefineBoundaryMV = false;
  RunPass(r, p, 3, false, false);
  EXPECT_EQ(r.m_PassCount.nLocalSearch + r.m_PassCount.nBoundaryRefine, 0);
  // The iteration count was not changed, so the default two refine iterations still run without
  // the two steps switched off above.
  EXPECT_EQ(r.m_PassCount.nRefine, 2);
}

TEST_F(PassTest, PassWithoutBlocksChangesNothing) {
  // Nothing is cut, so the hole mask is empty and no block is created. Both kinds of pass must
  // then return without touching a pixel.
  Picture p(32, 32);
  const std::vector<uint8_t> before = p.plane[0];
  for (bool inpaint : {true, false}) {
    RunPass(r, p, inpaint ? 2 : 4, inpaint);
    EXPECT_EQ(r.m_BlockSet.m_nBlockCount, 0);
    EXPECT_EQ(r.m_PassCount.nDegenerate + r.m_PassCount.nLocalSearch + r.m_PassCount.nPropagate, 0);
    EXPECT_EQ(p.plane[0], before);
  }
}

// The maps the boundary offset refinement leaves for the refine
// iterations: 255 on the hole's outer 8 pixels and on the known band, 0
// deeper inside the hole and where no block is; a zeroed penalty map.
TEST_F(PassTest, BoundaryRefinementMarksTheHolesOuterEightPixelsAndTheBand) {
  Picture p(64, 64);
  p.Cut(17, 17, 47, 47);
  uint8_t* inner[3] = {p.Inner(0), p.Inner(1), p.Inner(2)};
  // The steps are called one by one instead of through RunPass, because a complete refine pass
  // leaves both boundary maps null and there would be nothing to inspect.
  r.m_BlockSet.CreateBlockSet(inner, p.w, p.h, p.stride, p.InnerHole(), p.stride);
  r.m_nFillPass = 3;
  r.m_pExcludedSourceMap = p.InnerExcluded();
  std::vector<uint8_t*> planes = p.Planes();
  uint8_t* origin[3];
  // Has to come before the boundary refinement, which takes the plane origins that this call fills
  // in.
  ASSERT_TRUE(r.StartPass(planes.data(), p.w, p.h, p.stride, p.hole.data(), p.stride, kPad, origin));
  r.RefineBoundaryOffsets(origin);
  EXPECT_TRUE(r.m_bInteriorBlockDistance);
  ASSERT_NE(r.m_pBoundaryRegionMap, nullptr);
  ASSERT_NE(r.m_pBoundaryPenaltyMap, nullptr);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      // The hole spans 17 to 46, so 8 pixels in from each side leaves 25 to 38. Pixel (20, 30) is
      // 3 pixels inside the left edge and reads 255, (30, 30) is deep and reads 0, and (10, 30)
      // has no block and reads 0.
      const bool deep = x >= 25 && x <= 38 && y >= 25 && y <= 38;
      const bool blocked = x >= 15 && x < 49 && y >= 15 && y < 49;  // the hole dilated by 2
      const int want = blocked && !deep ? 255 : 0;
      ASSERT_EQ(r.m_pBoundaryRegionMap[y * p.stride + x], want) << x << "," << y;
      ASSERT_EQ(r.m_pBoundaryPenaltyMap[y * p.stride + x], 0);
    }
  // The pass is not run to its end, so the test frees the maps itself, through the manager's own
  // function, and then nulls the pointers so that r does not keep freed memory.
  engutil::AlignedFreeByManager(r.m_pBoundaryRegionMap);
  engutil::AlignedFreeByManager(r.m_pBoundaryPenaltyMap);
  r.m_pBoundaryRegionMap = nullptr, r.m_pBoundaryPenaltyMap = nullptr;
  r.m_pExcludedSourceMap = nullptr;
}

}  // namespace
