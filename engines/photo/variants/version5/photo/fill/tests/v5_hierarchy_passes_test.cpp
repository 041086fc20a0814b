// Version 5's level passes: a level without a known pixel to search, or
// one whose blocks cover it whole, is searched like any other (version 6
// would fill it by the degenerate fill), every loop runs and returns, and
// the known pixels stay as they were.
#include <gtest/gtest.h>

#include <vector>

#include "refinement_hierarchy_fixture.h"
#include "refinement_search_fixture.h"
#include "refinement_search_pool.h"

namespace {

using hierarchy_test::kPad;
using hierarchy_test::KnownPixels;
using hierarchy_test::Picture;
using photo::MultiScaleRefinement;

struct V5Pass : ::testing::Test {
  search_test::Pool pool;
  MultiScaleRefinement r;
  void SetUp() override { search_test::UseWorkers(r, pool.pool, 2); }
  void TearDown() override { r.m_BlockSet.ReleaseBlockSet(); }
  // Creates the block set over the picture's hole and runs one pass.
  void Run(Picture& p, int pass, bool inpaint) {
    uint8_t* inner[3] = {p.Inner(0), p.Inner(1), p.Inner(2)};
    r.m_BlockSet.ReleaseBlockSet();
    r.m_BlockSet.CreateBlockSet(inner, p.w, p.h, p.stride, p.InnerHole(), p.stride);
    r.m_nFillPass = pass;
    r.m_bPropagateAll = inpaint;
    r.m_pExcludedSourceMap = p.InnerExcluded();
    std::vector<uint8_t*> planes = p.Planes();
    search_test::WithinSeconds(60, [&] { r.FillImage(planes.data(), p.w, p.h, p.stride, p.hole.data(), p.stride, kPad); });
    r.m_pExcludedSourceMap = nullptr;
    r.m_bPropagateAll = false;
  }
};

TEST_F(V5Pass, LevelsWithoutASearchableSourceAreSearchedAsAnyOther) {
  struct Case {
    const char* what;
    bool excludeAll;  // every known pixel excluded as a source
    bool wholeLevel;  // the hole's band covers the level
  };
  const Case cases[] = {{"all sources excluded", true, false}, {"blocks over the whole level", false, true}};
  for (const Case& c : cases)
    for (bool inpaint : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (inpaint ? ", inpaint" : ", refine"));
      Picture p(48, 40);
      if (c.wholeLevel) {
        for (int y = 0; y < p.h; ++y)
          for (int x = 1; x < p.w; ++x) p.Hole(x, y) = 255;
      } else {
        p.Cut(20, 16, 26, 22);
      }
      if (c.excludeAll) std::fill(p.excluded.begin(), p.excluded.end(), uint8_t(255));
      const std::vector<uint8_t> known = KnownPixels(p);
      Run(p, inpaint ? 2 : 3, inpaint);
      EXPECT_EQ(r.m_PassCount.nDegenerate, 0);
      if (inpaint)
        EXPECT_EQ(r.m_PassCount.nFinal, r.m_stFillParameter.nRandomMatchIteration);
      else
        EXPECT_EQ(r.m_PassCount.nRefine, r.m_stFillParameter.nRefineIteration);
      EXPECT_EQ(KnownPixels(p), known);
    }
}

}  // namespace

namespace {

// The refine pass gives a block a random search only when its cost is above
// the random-search threshold, which version 5's tuning switches on: at full
// resolution the threshold is the no-match cost, so blocks that hold a
// usable source keep it; one level up it is a quarter of the hole's mean
// cost, and blocks above it search. Every other step that could move an
// offset is switched off, and the propagated offsets equal the blocks' own.
TEST_F(V5Pass, RefineSearchesOnlyBlocksAboveTheThreshold) {
  struct Case {
    int pass;
    bool offsetsKept;
  };
  const Case cases[] = {{4, true}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass);
    Picture p(64, 48);
    uint32_t noise = 12345;
    for (int y = -kPad; y < p.h + kPad; ++y)
      for (int x = -kPad; x < p.w + kPad; ++x)
        for (int k = 0; k < 3; ++k) {
          noise = noise * 1103515245u + 12345u;
          p.Px(k, x, y) = uint8_t(noise >> 24);
        }
    p.Cut(30, 18, 38, 26);
    r.m_stFillParameter.nLocalSearchMode = 0;
    r.m_stFillParameter.bRefineBoundaryMV = false;
    r.m_stFillParameter.bSmoothMaskBoundary = false;
    r.m_stFillParameter.nBoundarySmoothMode = 0;
    uint8_t* inner[3] = {p.Inner(0), p.Inner(1), p.Inner(2)};
    r.m_BlockSet.ReleaseBlockSet();
    r.m_BlockSet.CreateBlockSet(inner, p.w, p.h, p.stride, p.InnerHole(), p.stride);
    const RECT b = r.m_BlockSet.GetBoundingRect();
    for (int64_t y = b.top; y < b.bottom; ++y)
      for (int64_t x = b.left; x < b.right; ++x)
        if (auto* block = r.m_BlockSet.GetBlock(int32_t(x), int32_t(y))) block->SetOffset(-20, 0);
    r.m_nFillPass = c.pass;
    r.m_bPropagateAll = false;
    r.m_pExcludedSourceMap = p.InnerExcluded();
    std::vector<uint8_t*> planes = p.Planes();
    search_test::WithinSeconds(60, [&] { r.FillImage(planes.data(), p.w, p.h, p.stride, p.hole.data(), p.stride, kPad); });
    r.m_pExcludedSourceMap = nullptr;
    int moved = 0;
    for (int64_t y = b.top; y < b.bottom; ++y)
      for (int64_t x = b.left; x < b.right; ++x)
        if (const auto* block = r.m_BlockSet.GetBlock(int32_t(x), int32_t(y))) {
          const auto o = block->GetOffset();
          moved += o.x != -20 || o.y != 0;
        }
    EXPECT_EQ(r.m_PassCount.nRefine, r.m_stFillParameter.nRefineIteration);
    if (c.offsetsKept)
      EXPECT_EQ(moved, 0);
    else
      EXPECT_GT(moved, 0);
  }
}

}  // namespace
