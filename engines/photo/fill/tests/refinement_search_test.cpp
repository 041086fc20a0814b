// The refinement's search steps on small levels: a guided block ends with
// its guide whatever step runs; propagation offers the preceding neighbours
// of the scan order; the small-diamond descent from the block itself and
// from a start whose neighbours are all used up; the descents reach the
// nearest repeat of a periodic texture; the local search's improvement
// check; the re-anchoring of flat band blocks; the local search's worker
// body; and searches that must return on a level where nothing qualifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "refinement_search_fixture.h"

namespace {

using photo::Block;
using photo::FillPoint;
using photo::FillScanOrder;
using photo::MultiScaleRefinement;
using photo::VisitedHandler;
using refinement_test::Level;

constexpr uint32_t kNoMatch = 99878400u;

void ExpectOffset(const Block* block, int dx, int dy) {
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->nOffsetX(), dx);
  EXPECT_EQ(block->nOffsetY(), dy);
}

TEST(RefinementSearch, GuidedBlockEndsWithItsGuide) {
  using Step = std::function<void(MultiScaleRefinement&, Block*, VisitedHandler*)>;
  const FillPoint p{20, 20};
  const struct {
    const char* name;
    Step step;
  } steps[] = {
      {"random", [&](MultiScaleRefinement& r, Block* b, VisitedHandler*) {
         r.AssignRandomVectorPositionControl(b, &r.m_BlockSet, p.x, p.y);
       }},
      {"random around the best", [&](MultiScaleRefinement& r, Block* b, VisitedHandler*) {
         r.AssignRandomVector2PositionControl(b, &r.m_BlockSet, p.x, p.y);
       }},
      {"small diamond", [&](MultiScaleRefinement& r, Block* b, VisitedHandler* v) {
         r.AssignMVFast(b, &r.m_BlockSet, p, p, v);
       }},
      {"local", [&](MultiScaleRefinement& r, Block* b, VisitedHandler* v) {
         r.LocalPredictSearch(b, &r.m_BlockSet, p, FillPoint{-3, 4}, v);
       }},
      {"boundary", [&](MultiScaleRefinement& r, Block* b, VisitedHandler* v) {
         r.BoundaryPredictSearch(b, &r.m_BlockSet, p, FillPoint{-3, 4}, v);
       }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Level level(40, 40);
    std::mt19937 rng(3);
    level.Noise(rng, 200);
    search_test::Prepare(level);
    MultiScaleRefinement& r = level.r;
    r.m_pExcludedSourceMap = &level.Hole(0, 0);  // nothing excluded inside the level
    r.m_stFillParameter.nLocalSearchRange = 6;
    VisitedHandler visited;
    visited.Initialize(101, 101);
    Block* guide = level.At(30, 30);
    guide->SetOffset(5, 3), guide->SetDistance(1234), guide->SetPenalty(56);
    Block* block = level.At(p.x, p.y);
    block->pReference = guide;
    block->SetOffset(-3, 4);
    r.UpdateBlockSAD(&r.m_BlockSet, p.x, p.y);
    s.step(r, block, &visited);
    ExpectOffset(block, 5, 3);
    EXPECT_EQ(block->nDistance(), 1234u);
    EXPECT_EQ(block->nPenalty(), 56u);
  }
}

TEST(RefinementSearch, PropagationOffersThePrecedingNeighbours) {
  // Every block copies from Q = (6, 5); a neighbour's offset taken at the
  // block points next to Q on the neighbour's side, and on a flat level the
  // first offer wins.
  constexpr int kW = 12, kH = 10, kQx = 6, kQy = 5;
  struct Case {
    FillPoint at;
    FillScanOrder order;
    FillPoint want;  // the source taken, or the block itself when nothing was offered
  };
  const Case cases[] = {
      {{0, 0}, photo::FILL_SCAN_FORWARD, {0, 0}},              // the rectangle's top-left
      {{4, 0}, photo::FILL_SCAN_FORWARD, {kQx + 1, kQy}},      // top row: the left one
      {{0, 3}, photo::FILL_SCAN_FORWARD, {kQx, kQy + 1}},      // left column: the upper one
      {{4, 3}, photo::FILL_SCAN_FORWARD, {kQx, kQy + 1}},      // the upper one first
      {{11, 9}, photo::FILL_SCAN_BACKWARD, {11, 9}},           // the bottom-right
      {{4, 9}, photo::FILL_SCAN_BACKWARD, {kQx - 1, kQy}},     // bottom row: the right one
      {{4, 3}, photo::FILL_SCAN_BACKWARD, {kQx, kQy - 1}},     // the lower one first
  };
  for (int variant = 0; variant < 3; ++variant)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << " at " << c.at.x << "," << c.at.y << " order "
                                      << c.order);
      Level level(kW, kH);
      search_test::Prepare(level);
      MultiScaleRefinement& r = level.r;
      r.m_bPropagateAll = true;  // the blocks lie outside the hole
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) level.At(x, y)->SetOffset(int16_t(kQx - x), int16_t(kQy - y));
      r.m_BlockSet.ResetFinishFlag(0);
      Block* block = level.At(c.at.x, c.at.y);
      block->SetOffset(0, 0), block->SetDistance(0xFFFFFFFFu), block->SetPenalty(0xFFFFFFFFu);
      if (variant == 0) r.Propagate(block, &r.m_BlockSet, c.at.x, c.at.y, c.order);
      if (variant == 1) r.PropagateNotWait(block, &r.m_BlockSet, c.at.x, c.at.y, c.order, false);
      if (variant == 2) r.PropagateWait(block, &r.m_BlockSet, c.at.x, c.at.y, c.order);
      ExpectOffset(block, c.want.x - c.at.x, c.want.y - c.at.y);
    }
}

TEST(RefinementSearch, PropagationSkipsNeighboursWithoutABlock) {
  // Blocks around (4, 4) and (8, 8) only: the block at (6, 7) has an upper
  // neighbour but none to its left, and no neighbour is waited for that
  // does not exist. Only the upper one (finished) is offered.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Level level(14, 14);
    std::fill(level.all.begin(), level.all.end(), uint8_t(0));
    level.all[size_t(4 * 14 + 4)] = level.all[size_t(8 * 14 + 8)] = 255;
    search_test::Prepare(level);
    MultiScaleRefinement& r = level.r;
    r.m_bPropagateAll = true;
    ASSERT_EQ(level.At(5, 7), nullptr);
    ASSERT_NE(level.At(6, 6), nullptr);
    r.m_BlockSet.ResetFinishFlag(0);
    level.At(6, 6)->SetOffset(3, 2);
    Block* block = level.At(6, 7);
    block->SetDistance(0xFFFFFFFFu), block->SetPenalty(0xFFFFFFFFu);
    search_test::WithinSeconds(20, [&] {
      if (variant == 0) r.Propagate(block, &r.m_BlockSet, 6, 7, photo::FILL_SCAN_FORWARD);
      if (variant == 1) r.PropagateNotWait(block, &r.m_BlockSet, 6, 7, photo::FILL_SCAN_FORWARD, false);
      if (variant == 2) r.PropagateWait(block, &r.m_BlockSet, 6, 7, photo::FILL_SCAN_FORWARD);
    });
    ExpectOffset(block, 3, 2);
  }
}

TEST(RefinementSearch, SmallDiamondFromTheBlockTakesTheFirstCostedPosition) {
  // Flat: every cost is 0, so only the first costed position improves on
  // the start cost, whatever the later moves find.
  struct Case {
    FillPoint at;
    FillPoint want;
  };
  const Case cases[] = {{{5, 5}, {0, 1}}, {{5, 9}, {-1, 0}}, {{0, 9}, {1, 0}}, {{11, 9}, {-1, 0}}};
  Level level(12, 10);
  search_test::Prepare(level);
  MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nLocalSearchRange = 4;
  for (const Case& c : cases) r.m_vBoundaryPoint.push_back(c.at);
  r.m_vBoundaryPoint.push_back(FillPoint{-5, 3});  // no block: skipped
  r.PatchMatchByMVFastInBoundaryKernel(&r.m_BlockSet, 0, int32_t(r.m_vBoundaryPoint.size()), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    ExpectOffset(level.At(c.at.x, c.at.y), c.want.x, c.want.y);
    EXPECT_EQ(level.At(c.at.x, c.at.y)->nDistance(), 0u);
  }
  // The interleaved shares of two workers leave the others alone.
  Level other(12, 10);
  search_test::Prepare(other);
  other.r.m_stFillParameter.nLocalSearchRange = 4;
  other.r.m_vBoundaryPoint = {{5, 5}, {5, 9}};
  other.r.PatchMatchByMVFastInBoundaryKernel(&other.r.m_BlockSet, 1, 2, 2);
  ExpectOffset(other.At(5, 5), 0, 0);
  ExpectOffset(other.At(5, 9), -1, 0);
}

TEST(RefinementSearch, SmallDiamondWithItsNeighboursUsedOffersTheStart) {
  Level level(12, 10);
  search_test::Prepare(level);
  MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nLocalSearchRange = 3;
  VisitedHandler visited;
  visited.Initialize(7, 7);
  visited.Clean();
  const FillPoint p{5, 5}, s{7, 5};
  // Cells are positions minus p - (3, 3): the four around s.
  for (const FillPoint n : {FillPoint{2, 1}, FillPoint{1, 0}, FillPoint{3, 0}, FillPoint{2, -1}})
    visited.SetVisited(n.x + 3, n.y + 3);
  Block* block = level.At(p.x, p.y);
  r.AssignMVFast(block, &r.m_BlockSet, p, s, &visited);
  ExpectOffset(block, 2, 0);
  // A start at the level's corner whose two inside neighbours are used.
  const FillPoint corner{0, 0}, q{1, 0};
  visited.Clean();
  for (const FillPoint n : {FillPoint{1, 1}, FillPoint{0, 0}, FillPoint{2, 0}}) visited.SetVisited(n.x + 3, n.y + 3);
  r.AssignMVFast(level.At(0, 0), &r.m_BlockSet, corner, q, &visited);
  ExpectOffset(level.At(0, 0), 1, 0);
}

TEST(RefinementSearch, DescentsReachTheNearestRepeat) {
  // From the offset (8, 1) the nearest repeat of the block's patch is
  // (10, 0): the costs fall toward it.
  enum Kind { kDiamond, kLocal, kBoundary };
  for (const Kind kind : {kDiamond, kLocal, kBoundary}) {
    SCOPED_TRACE(kind);
    Level level(48, 40);
    search_test::Periodic(level);
    search_test::Prepare(level);
    MultiScaleRefinement& r = level.r;
    r.m_stFillParameter.nLocalSearchMode = 5;
    const FillPoint p{20, 20}, m{8, 1};
    Block* block = level.At(p.x, p.y);
    block->SetOffset(m.x, m.y);
    r.UpdateBlockSAD(&r.m_BlockSet, p.x, p.y);
    ASSERT_GT(block->nDistance(), 0u);
    VisitedHandler visited;
    if (kind == kDiamond) {
      visited.Initialize(481, 481);
      r.AssignMVFast(block, &r.m_BlockSet, p, p + m, &visited);
    } else {
      visited.Initialize(101, 101);
      if (kind == kLocal) r.LocalPredictSearch(block, &r.m_BlockSet, p, m, &visited);
      if (kind == kBoundary) r.BoundaryPredictSearch(block, &r.m_BlockSet, p, m, &visited);
    }
    ExpectOffset(block, 10, 0);
    EXPECT_EQ(block->nDistance(), 0u);
  }
}

TEST(RefinementSearch, LocalSearchWithoutIterationsOnlyChecksTheGain) {
  // With no iteration the distance cannot fall: a block of distance 1667 or
  // more (0.03 % of it rounds to 1 or more) is reset and re-offered its
  // start, which then carries its fresh cost (0 at a repeat).
  struct Case {
    uint32_t entry, want;
  };
  const Case cases[] = {{1666, 1666}, {1667, 0}, {50000, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Level level(48, 40);
    search_test::Periodic(level);
    search_test::Prepare(level);
    MultiScaleRefinement& r = level.r;
    r.m_stFillParameter.nLocalSearchMode = 0;
    Block* block = level.At(20, 20);
    block->SetOffset(10, 0), block->SetDistance(c.entry), block->SetPenalty(0);
    VisitedHandler visited;
    visited.Initialize(101, 101);
    r.LocalPredictSearch(block, &r.m_BlockSet, FillPoint{20, 20}, FillPoint{10, 0}, &visited);
    ExpectOffset(block, 10, 0);
    EXPECT_EQ(block->nDistance(), c.want);
  }
}

TEST(RefinementSearch, FlatBandBlocksAreReanchoredOnTheRing) {
  // A 4 x 4 mask at (50, 50): its ring at Chebyshev distance 10 runs along
  // column 40 and row 40 (and the level's last row and column).
  Level level(64, 64);
  search_test::Prepare(level);
  MultiScaleRefinement& r = level.r;
  level.FillPatch(0, 25, 28, 100, true);  // a textured block near the ring
  std::vector<uint8_t> padded(level.ref.size(), 0);
  uint8_t* mask = padded.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
  for (int y = 50; y < 54; ++y)
    for (int x = 50; x < 54; ++x) mask[y * level.MS + x] = 255;
  struct Case {
    FillPoint at;
    FillPoint want;  // offset afterwards
  };
  const Case cases[] = {
      {{10, 10}, {1, 2}},    // no ring pixel within 16: left alone
      {{25, 45}, {15, -1}},  // nearest ring pixel (40, 45); its upper neighbour is offered first
      {{25, 28}, {1, 2}},    // textured: left alone
      {{51, 51}, {1, 2}},    // in the mask: not processed
  };
  for (const Case& c : cases) {
    Block* block = level.At(c.at.x, c.at.y);
    block->SetOffset(1, 2), block->SetDistance(0xFFFFFFFFu), block->SetPenalty(0xFFFFFFFFu);
  }
  uint8_t* const unknown = r.m_pReferenceMask;
  r.RefineLowToHighBoundaryMV(nullptr, mask, 64, 64, level.MS, &r.m_BlockSet);
  EXPECT_EQ(r.m_pReferenceMask, unknown);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    ExpectOffset(level.At(c.at.x, c.at.y), c.want.x, c.want.y);
  }
  EXPECT_GE(level.At(25, 28)->nVariance, 10);
  EXPECT_EQ(level.At(25, 45)->nVariance, 0);
  EXPECT_EQ(level.At(25, 45)->nDistance(), 0u);
}

TEST(RefinementSearch, LocalSearchKernelCopiesTheChosenPixels) {
  Level level(48, 40);
  search_test::Periodic(level);
  search_test::Prepare(level);
  MultiScaleRefinement& r = level.r;
  r.m_stFillParameter.nLocalSearchMode = 5;
  const FillPoint points[] = {{20, 20}, {30, 12}, {14, 25}};
  for (const FillPoint p : points) {
    r.m_vSearchUnit.push_back(photo::FillSkinPriorityUnit{p, 0});
    level.At(p.x, p.y)->SetOffset(8, 1);
    for (int c = 0; c < 3; ++c) level.Px(c, p.x, p.y) = 250;  // the block's own pixel, overwritten
  }
  r.m_vSearchUnit.push_back(photo::FillSkinPriorityUnit{FillPoint{-9, 0}, 0});  // no block
  VisitedHandler visited;
  visited.Initialize(101, 101);
  uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
  r.m_bCancel = true;
  r.LocalSearchBestMVKernel(planes, &r.m_BlockSet, 0, 4, &visited);
  EXPECT_EQ(r.m_nSearchUnitNext.load(), 0);
  ExpectOffset(level.At(20, 20), 8, 1);
  r.m_bCancel = false;
  r.LocalSearchBestMVKernel(planes, &r.m_BlockSet, 0, 2, &visited);  // the first two points only
  ExpectOffset(level.At(14, 25), 8, 1);
  EXPECT_EQ(level.Px(0, 14, 25), 250);
  for (const FillPoint p : {points[0], points[1]}) {
    const Block* block = level.At(p.x, p.y);
    const int sx = p.x + block->nOffsetX(), sy = p.y + block->nOffsetY();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(level.Px(c, p.x, p.y), level.Px(c, sx, sy)) << p.x;
    EXPECT_NE(level.Px(0, p.x, p.y), 250);
  }
}

TEST(RefinementSearch, RandomSearchesReturnWhereNothingQualifies) {
  // One pixel: the only position of every window is the block itself.
  for (const bool excluded : {false, true}) {
    Level level(1, 1);
    search_test::Prepare(level);
    MultiScaleRefinement& r = level.r;
    if (excluded) r.m_pExcludedSourceMap = &level.Hole(0, 0);
    Block* block = level.At(0, 0);
    search_test::WithinSeconds(20, [&] {
      r.AssignRandomVectorPositionControl(block, &r.m_BlockSet, 0, 0);
      r.AssignRandomVector2PositionControl(block, &r.m_BlockSet, 0, 0);
    });
    ExpectOffset(block, 0, 0);
  }
  // Around the best without an exclusion map no draw qualifies: the current
  // offset is offered again (and costed).
  Level level(12, 10);
  search_test::Prepare(level);
  MultiScaleRefinement& r = level.r;
  Block* block = level.At(4, 4);
  block->SetOffset(3, 2);
  search_test::WithinSeconds(20, [&] { r.AssignRandomVector2PositionControl(block, &r.m_BlockSet, 4, 4); });
  ExpectOffset(block, 3, 2);
  EXPECT_EQ(block->nDistance(), 0u);
  // Everything excluded but the block's own source: the plain search keeps it.
  std::vector<uint8_t> all(level.hole.size(), 255);
  r.m_pExcludedSourceMap = all.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
  r.m_pExcludedSourceMap[6 * level.MS + 7] = 0;
  search_test::WithinSeconds(20, [&] { r.AssignRandomVectorPositionControl(block, &r.m_BlockSet, 4, 4); });
  ExpectOffset(block, 3, 2);
  r.m_pExcludedSourceMap = nullptr;
}

TEST(RefinementSearch, RandomSearchFindsARepeatAndKeepsQualifyingSources) {
  // Both searches on a periodic level: the result is never worse than the
  // start, never (0, 0), and its source is never excluded.
  Level level(48, 40);
  search_test::Periodic(level);
  search_test::Prepare(level);
  MultiScaleRefinement& r = level.r;
  std::vector<uint8_t> excluded(level.hole.size(), 0);
  r.m_pExcludedSourceMap = excluded.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; x += 2) r.m_pExcludedSourceMap[y * level.MS + x] = 255;  // even columns
  r.m_nRandomSeedBase = 77;
  for (int second = 0; second < 2; ++second)
    for (int y = 10; y < 30; y += 3)
      for (int x = 10; x < 40; x += 5) {
        Block* block = level.At(x, y);
        block->SetOffset(int16_t(x % 2 == 0 ? 1 : 2), 1);  // an odd source column
        r.UpdateBlockSAD(&r.m_BlockSet, x, y);
        const uint64_t before = uint64_t(block->nDistance()) + block->nPenalty();
        if (second)
          r.AssignRandomVector2PositionControl(block, &r.m_BlockSet, x, y);
        else
          r.AssignRandomVectorPositionControl(block, &r.m_BlockSet, x, y);
        const FillPoint o = block->GetOffset();
        EXPECT_FALSE(o.x == 0 && o.y == 0);
        EXPECT_EQ(r.m_pExcludedSourceMap[(y + o.y) * level.MS + x + o.x], 0) << x << "," << y;
        EXPECT_LE(uint64_t(block->nDistance()) + block->nPenalty(), before) << x << "," << y;
      }
  r.m_pExcludedSourceMap = nullptr;
}

}  // namespace
