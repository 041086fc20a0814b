// The refinement's cost model: the offset penalty, patch variances, the
// table exponential, execution times, the distance refresh, acceptance of
// candidates (guide, exclusion, saturated costs), propagation with its one
// hop and its variance threshold, the choice of boundary offsets, the
// thin-air thresholds and the pass masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engutil/memory/MemoryManager.h"
#include "refinement_distance_fixture.h"

namespace {

using photo::Block;
using photo::BlockSet;
using photo::FillPoint;
using photo::MultiScaleRefinement;
using refinement_test::kPad;
using refinement_test::Level;

constexpr uint32_t kSat = 49939200u, kNoMatch = 99878400u;

TEST(RefinementCost, OffsetPenalty) {
  MultiScaleRefinement r;
  struct Case {
    int dx, dy;
    uint32_t d, want;
  };
  const Case cases[] = {
      {1, 0, 0, 0},                                                        // identical patches
      {1, -1, 5, kSat},         {0, -1, 1, kSat},  {-1, 1, 90000, kSat},  // self or a direct neighbour
      {2, 0, 1000, uint32_t(std::lround(1000 * 0.1 * std::pow(1.6, -2)))},
      {0, -2, 1000, 39},        {3, -4, 100000, 954},                      // 0.1 x 1.6^-5
      {2, 0, 1, 0},                                                        // below 1 rounds to nothing
      {49, 0, 5000000, 0},      {0, 60, 5000000, 0}, {-70, 3, 5000000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.GetPropagatePenalty(7, 9, c.dx, c.dy, c.d), c.want) << c.dx << "," << c.dy << " d " << c.d;
}

TEST(RefinementCost, PatchVariance) {
  Level level;
  auto at = [&](int x, int y) { return level.PatchOf(x, y); };
  // Flat: 0; rows alternating 0 and 100 in one plane: 2500.
  for (int c = 0; c < 3; ++c) level.FillPatch(c, 10, 10, 77);
  EXPECT_EQ(MultiScaleRefinement::GetBlockVariance(at(10, 10).p, level.RefAt(10, 10), level.PS, level.MS), 0);
  level.FillPatch(0, 30, 30, 100, true);
  EXPECT_EQ(MultiScaleRefinement::GetBlockVariance(at(30, 30).p, level.RefAt(30, 30), level.PS, level.MS), 2500);
  EXPECT_EQ(MultiScaleRefinement::GetNoMaskBlockVariance(at(30, 30).p, level.PS, 0), 2500);
  // Masking the rows at 0 leaves a flat window; masking all leaves none.
  for (int y = 22; y < 38; y += 2)
    for (int x = 22; x < 38; ++x) level.Ref(x, y + 1) = 255;
  EXPECT_EQ(MultiScaleRefinement::GetBlockVariance(at(30, 30).p, level.RefAt(30, 30), level.PS, level.MS), 0);
  for (int y = 22; y < 38; ++y)
    for (int x = 22; x < 38; ++x) level.Ref(x, y) = 255;
  EXPECT_EQ(MultiScaleRefinement::GetBlockVariance(at(30, 30).p, level.RefAt(30, 30), level.PS, level.MS), -1);
  EXPECT_EQ(MultiScaleRefinement::GetNoMaskBlockVariance(at(30, 30).p, level.PS, 0), 2500);

  // The block forms: the unknown mask, or 0 when variances are skipped; the
  // boundary form reads the hole and ignores the skip.
  level.Bind();
  MultiScaleRefinement& r = level.r;
  r.UpdateBlockVariance(&r.m_BlockSet, 30, 30);
  EXPECT_EQ(level.At(30, 30)->nVariance, -1);
  r.UpdateBlockVarianceInRefineBoundaryMV(&r.m_BlockSet, 30, 30);
  EXPECT_EQ(level.At(30, 30)->nVariance, 2500);
  r.m_bSkipBlockVariance = true;
  r.UpdateBlockVariance(&r.m_BlockSet, 30, 30);
  EXPECT_EQ(level.At(30, 30)->nVariance, 0);
  r.UpdateBlockVarianceInRefineBoundaryMV(&r.m_BlockSet, 30, 30);
  EXPECT_EQ(level.At(30, 30)->nVariance, 2500);
}

TEST(RefinementCost, TableExponential) {
  MultiScaleRefinement r;
  const float last = r.m_fExpTable[1999];
  EXPECT_EQ(r.GetApproximateExpf(0.0f), 1.0f);
  EXPECT_EQ(r.GetApproximateExpf(-20.0f), 0.0f);
  EXPECT_EQ(r.GetApproximateExpf(-35.0f), 0.0f);
  EXPECT_EQ(r.GetApproximateExpf(-3.0e8f), 0.0f);  // far beyond 32-bit table indices
  EXPECT_NEAR(r.GetApproximateExpf(-19.995f), last * 0.5f, last * 1e-3f);
  EXPECT_NEAR(r.GetApproximateExpf(-19.999f), last * 0.1f, last * 1e-3f);
  EXPECT_NEAR(r.GetApproximateExpf(-19.99f), last, last * 1e-3f);
  for (const float x : {-0.005f, -0.5f, -1.234f, -7.0f, -12.5f})
    EXPECT_NEAR(r.GetApproximateExpf(x), std::exp(x), std::exp(x) * 1e-4f) << x;
}

TEST(RefinementCost, ExecutionTimes) {
  photo::PerformanceMeasure m;
  const int modes[] = {0, 1, 2, 3, 4, -1};
  for (const int mode : modes) m.SetExecutionTime(photo::ExecutionTimeMode(mode), 10 + mode);
  int a = -1, b = -1, c = -1;
  m.GetExecutionTime(&a, &b, &c);
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 12);
  EXPECT_EQ(c, 13);
  photo::PerformanceMeasure fresh;
  for (const int mode : {0, 4, 99}) fresh.SetExecutionTime(photo::ExecutionTimeMode(mode), 5);
  fresh.GetExecutionTime(&a, &b, &c);
  EXPECT_EQ(a + b + c, 0);
  m.Reset();
  m.GetExecutionTime(&a, &b, &c);
  EXPECT_EQ(a + b + c, 0);
}

// A textured 40 x 40 level whose patch of (10, 10) is a copy of the one of
// (30, 30), every block with its variance.
struct Textured : Level {
  Textured() {
    std::mt19937 rng(5);
    Noise(rng, 255);
    CopyPatch(30, 30, 10, 10);
    Bind();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) r.UpdateBlockVariance(&r.m_BlockSet, x, y);
  }
  BlockSet* set() { return &r.m_BlockSet; }
  uint32_t Distance(int x, int y, int dx, int dy, uint32_t bound = kNoMatch) {
    return r.GetBlockDistance(set(), x, y, dx, dy, photo::BLOCK_SAD_VARIANCE, bound);
  }
};

TEST(RefinementCost, DistanceRefresh) {
  Textured level;
  MultiScaleRefinement& r = level.r;
  Block* b = level.At(10, 10);
  b->SetOffset(20, 20);
  r.UpdateBlockSAD(level.set(), 10, 10);
  EXPECT_EQ(b->nDistance(), 0u);
  EXPECT_EQ(b->nPenalty(), 0u);
  b->SetOffset(-7, 5);
  r.UpdateBlockSAD(level.set(), 10, 10);
  const uint32_t d = level.Distance(10, 10, -7, 5);
  EXPECT_GT(d, 0u);
  EXPECT_EQ(b->nDistance(), d);
  EXPECT_EQ(b->nPenalty(), r.GetPropagatePenalty(10, 10, -7, 5, d));
  // A guided block: the no-match cost and no penalty; offset (0, 0): untouched.
  b->pReference = level.At(11, 10);
  r.UpdateBlockSAD(level.set(), 10, 10);
  EXPECT_EQ(b->nDistance(), kNoMatch);
  EXPECT_EQ(b->nPenalty(), 0u);
  Block* still = level.At(5, 5);
  r.UpdateBlockSAD(level.set(), 5, 5);
  EXPECT_EQ(still->nDistance(), photo::kBlockNoCost);

  // The worker kernel: interleaved shares give what one pass gives. The
  // offsets keep every source inside the level.
  auto Off = [](int x, int y) {
    return FillPoint{int16_t(x < 20 ? 3 + x % 5 : -3 - x % 5), int16_t(y < 20 ? 4 + y % 3 : -4 - y % 3)};
  };
  Textured one, two;
  for (Textured* t : {&one, &two})
    for (int y = 0; y < refinement_test::kH; ++y)
      for (int x = 0; x < refinement_test::kW; ++x) t->At(x, y)->SetOffset(Off(x, y).x, Off(x, y).y);
  one.r.UpdateVarianceSADThreadKernel(one.set(), 0, 1);
  two.r.UpdateVarianceSADThreadKernel(two.set(), 1, 2);
  two.r.UpdateVarianceSADThreadKernel(two.set(), 0, 2);
  for (int y = 0; y < refinement_test::kH; ++y)
    for (int x = 0; x < refinement_test::kW; ++x) {
      ASSERT_EQ(one.At(x, y)->nVariance, two.At(x, y)->nVariance);
      ASSERT_EQ(one.At(x, y)->nDistance(), two.At(x, y)->nDistance());
      ASSERT_EQ(one.At(x, y)->nPenalty(), two.At(x, y)->nPenalty());
    }
  EXPECT_EQ(one.At(9, 9)->nDistance(), one.Distance(9, 9, Off(9, 9).x, Off(9, 9).y));
  EXPECT_GT(one.At(9, 9)->nDistance(), 0u);
}

TEST(RefinementCost, AcceptanceRefusesInvalidCandidatesAndKeepsCheaperOffsets) {
  Textured level;
  MultiScaleRefinement& r = level.r;
  Block* b = level.At(10, 10);
  b->SetOffset(20, 20);
  r.UpdateBlockSAD(level.set(), 10, 10);  // cost 0
  std::vector<uint8_t> excluded(level.hole.size(), 0);
  auto Excluded = [&](int x, int y) -> uint8_t& { return excluded[size_t((y + kPad) * level.MS + x + kPad)]; };
  auto Unchanged = [&] {
    EXPECT_EQ(b->nOffsetX(), 20);
    EXPECT_EQ(b->nOffsetY(), 20);
    EXPECT_EQ(b->nDistance(), 0u);
    EXPECT_EQ(b->nPenalty(), 0u);
  };
  // Offset (0, 0), a source outside the pass or an excluded one: refused unseen.
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 0, 0, 0), 0);
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 30, 0, 0), 0);
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 0, -11, 0), 0);
  r.m_pExcludedSourceMap = &Excluded(0, 0);
  Excluded(15, 15) = 1;
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 5, 5, 0), 0);
  Unchanged();
  // A costlier valid candidate is costed and refused.
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 4, 5, 0), 1);
  Unchanged();
  // Unless the current source is excluded: then any valid candidate wins.
  Excluded(30, 30) = 255;
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 4, 5, 0), 1);
  EXPECT_EQ(b->nOffsetX(), 4);
  EXPECT_EQ(b->nOffsetY(), 5);
  EXPECT_EQ(b->nDistance(), level.Distance(10, 10, 4, 5, 0));  // the bound was the cost 0 left
  EXPECT_EQ(b->nPenalty(), r.GetPropagatePenalty(10, 10, 4, 5, b->nDistance()));
  r.m_pExcludedSourceMap = nullptr;

  // A cheaper candidate is taken, with its boundary cost where the region
  // map asks for it.
  std::vector<uint8_t> region(level.hole.size(), 0);
  std::vector<int32_t> penalty(level.hole.size(), 0);
  r.m_pBoundaryRegionMap = &region[size_t(kPad * level.MS + kPad)];
  r.m_pBoundaryPenaltyMap = &penalty[size_t(kPad * level.MS + kPad)];
  region[size_t((10 + kPad) * level.MS + 10 + kPad)] = 1;
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 10, 20, 20, 0), 1);
  EXPECT_EQ(b->nOffsetX(), 20);
  EXPECT_EQ(b->nDistance(), 0u);
  EXPECT_EQ(r.m_pBoundaryPenaltyMap[10 * level.MS + 10], int32_t(r.GetBoundaryPenalty(level.set(), 10, 10, 20, 20)));
}

TEST(RefinementCost, AcceptanceOfAFreshBlockDespiteItsBoundaryEntry) {
  // A fresh block's distance and penalty are both 0xFFFFFFFF: with a
  // boundary entry its total must stay the highest cost, not wrap round to
  // a small one that no candidate beats.
  Textured level;
  MultiScaleRefinement& r = level.r;
  std::vector<int32_t> penalty(level.hole.size(), 5);
  r.m_pBoundaryPenaltyMap = &penalty[size_t(kPad * level.MS + kPad)];
  Block* b = level.At(10, 30);
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 10, 30, 15, -5, 0), 1);
  EXPECT_EQ(b->nOffsetX(), 15);
  EXPECT_EQ(b->nOffsetY(), -5);
  EXPECT_EQ(b->nDistance(), level.Distance(10, 30, 15, -5, 0xFFFFFFFFu));
  EXPECT_EQ(r.m_pBoundaryPenaltyMap[30 * level.MS + 10], 0);
}

TEST(RefinementCost, AcceptanceTakesAUsableGuide) {
  Textured level;
  MultiScaleRefinement& r = level.r;
  Block* b = level.At(12, 12);
  Block* guide = level.At(13, 12);
  b->pReference = guide;
  guide->SetOffset(10, 3);
  guide->SetDistance(777);
  guide->SetPenalty(55);
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 12, 12, 0, 0, 0), 1);
  EXPECT_EQ(b->nOffsetX(), 10);
  EXPECT_EQ(b->nOffsetY(), 3);
  EXPECT_EQ(b->nDistance(), 777u);
  EXPECT_EQ(b->nPenalty(), 55u);
  // A guide whose source lies in the hole (no excluded map) is not taken.
  Block* c = level.At(30, 30);
  c->pReference = guide;
  level.Hole(40 - 1, 33) = 255;
  guide->SetOffset(9, 3);
  EXPECT_EQ(r.UpdateReferenceBlock(c, level.set(), 30, 30, 0, 0, 0), 0);
  EXPECT_EQ(c->nOffsetX(), 0);
  // With a region map entry the guide's boundary cost is recorded.
  std::vector<uint8_t> region(level.hole.size(), 1);
  std::vector<int32_t> penalty(level.hole.size(), -3);
  r.m_pBoundaryRegionMap = &region[size_t(kPad * level.MS + kPad)];
  r.m_pBoundaryPenaltyMap = &penalty[size_t(kPad * level.MS + kPad)];
  guide->SetOffset(10, 3);
  EXPECT_EQ(r.UpdateReferenceBlock(b, level.set(), 12, 12, 0, 0, 0), 1);
  EXPECT_EQ(r.m_pBoundaryPenaltyMap[12 * level.MS + 12], int32_t(r.GetBoundaryPenalty(level.set(), 12, 12, 10, 3)));

  // The penalty map refresh: selected blocks only.
  std::vector<uint8_t> selection(size_t(40 * level.MS), 0);
  std::vector<int32_t> map(size_t(40 * level.MS), -1);
  selection[size_t(12 * level.MS + 12)] = 1;
  r.UpdateBoundaryPenalty(map.data(), selection.data(), 40, 40, level.MS, level.set());
  EXPECT_EQ(map[size_t(12 * level.MS + 12)], int32_t(r.GetBoundaryPenalty(level.set(), 12, 12, 10, 3)));
  EXPECT_EQ(map[size_t(12 * level.MS + 13)], -1);
}

TEST(RefinementCost, PropagationTakesOneHopThroughTheHole) {
  Textured level;
  MultiScaleRefinement& r = level.r;
  for (const auto& [x, y] : {std::pair{20, 20}, std::pair{25, 20}, std::pair{25, 32}}) level.Hole(x, y) = 255;
  level.At(19, 20)->SetOffset(5, 0);
  level.At(25, 20)->SetOffset(0, 12);
  level.At(25, 32)->SetOffset(3, 3);  // a second hop would add this
  Block* b = level.At(20, 20);
  r.PropagateFromNeighbor(b, level.set(), 20, 20, FillPoint{19, 20}, false);
  EXPECT_EQ(b->nOffsetX(), 5);
  EXPECT_EQ(b->nOffsetY(), 12);
  // No hop where the neighbour's source is known.
  level.Hole(25, 20) = 0;
  level.Hole(21, 21) = 255;
  Block* c = level.At(21, 21);
  level.At(20, 21)->SetOffset(4, 0);
  level.Hole(25, 21) = 0;
  r.PropagateFromNeighbor(c, level.set(), 21, 21, FillPoint{20, 21}, false);
  EXPECT_EQ(c->nOffsetX(), 4);
  EXPECT_EQ(c->nOffsetY(), 0);
  // A known pixel takes no part unless propagation is widened.
  Block* known = level.At(5, 5);
  level.At(4, 5)->SetOffset(9, 9);
  r.PropagateFromNeighbor(known, level.set(), 5, 5, FillPoint{4, 5}, false);
  EXPECT_EQ(known->nOffsetX(), 0);
  r.m_bPropagateAll = true;
  r.PropagateFromNeighbor(known, level.set(), 5, 5, FillPoint{4, 5}, false);
  EXPECT_EQ(known->nOffsetX(), 9);
}

TEST(RefinementCost, PropagationVarianceThreshold) {
  Textured level;
  MultiScaleRefinement& r = level.r;
  level.Hole(20, 20) = 255;
  level.At(19, 20)->SetOffset(5, 0);
  // The window measured is the patch of the neighbour's source (24, 20).
  const int v = MultiScaleRefinement::GetBlockVariance(level.PatchOf(24, 20).p, level.HoleAt(24, 20), level.PS,
                                                       level.MS);
  ASSERT_GT(v, 10);
  const uint32_t d = level.Distance(20, 20, 5, 0);
  const uint32_t candidate = d + r.GetPropagatePenalty(20, 20, 5, 0, d);
  uint16_t* map = static_cast<uint16_t*>(engutil::AlignedMallocByManager(uint64_t(40 * level.MS) * 2));
  r.m_pVarianceThresholdMap = map;  // the refinement frees it
  struct Case {
    int pass, mapValue, global;
    bool penalty, guided, taken;
  };
  const Case cases[] = {
      {2, 0xFFFF, 0, true, false, true},  // no estimate: no penalty
      {2, v, 0, true, false, true},       {2, v - 1, 0, true, false, false},  // 15 x 256 x 1 > 1000
      {0, 0xFFFF, v, true, false, true},  {0, 0xFFFF, v - 1, true, false, false},
      {0, 0, 0x10000 + v - 1, true, false, false},  // the global threshold is read in 16 bits
      {2, 0, 0, false, false, true},      {2, 0, 0, true, true, true},  // no penalty asked, or a guided block
  };
  Block unusable;
  unusable.Reset();
  for (const Case& c : cases) {
    Block* b = level.At(20, 20);
    b->SetOffset(-10, 0);
    b->SetDistance(candidate + 1000);
    b->SetPenalty(0);
    b->pReference = c.guided ? &unusable : nullptr;
    r.m_nFillPass = c.pass;
    r.m_nVarianceThreshold = c.global;
    std::fill(map, map + 40 * level.MS, uint16_t(c.mapValue));
    r.PropagateFromNeighbor(b, level.set(), 20, 20, FillPoint{19, 20}, c.penalty);
    EXPECT_EQ(b->nOffsetX(), c.taken ? 5 : -10) << c.pass << " " << c.mapValue << " " << c.global;
  }
}

TEST(RefinementCost, BoundaryOffsetsKeepTheFirstUnlessTheSecondIsMuchBetter) {
  // Zero planes: the points' patches are 0 and each candidate's source
  // patch is flat, so a mean distance is the sum of its squared samples.
  Level level(72, 72);
  const int windows[][5] = {
      // centre, samples
      {40, 8, 20, 0, 0},   // 400
      {56, 8, 20, 10, 0},  // 500
      {40, 40, 17, 4, 2},  // 309
      {56, 40, 16, 6, 4},  // 308
      {24, 56, 20, 0, 0},  // 400
      {8, 40, 20, 2, 2},   // 408, later 410
  };
  for (const auto& w : windows)
    for (int c = 0; c < 3; ++c) level.FillPatch(c, w[0], w[1], w[2 + c]);
  level.Bind();
  MultiScaleRefinement& r = level.r;
  const FillPoint points[] = {{8, 8}, {9, 8}, {8, 9}, {9, 9}};
  r.m_vBoundaryPoint.assign(std::begin(points), std::end(points));
  // dA: 400, 400, 400, 500: mean 425, sigma 43.3, t = 2.1 sigma = 90.9; B
  // must come below round(dA - t): 309 and 409.
  const int a[4][2] = {{40, 8}, {40, 8}, {40, 8}, {56, 8}}, b[4][2] = {{40, 40}, {56, 40}, {24, 56}, {8, 40}};
  for (const int last : {408, 410}) {
    if (last == 410) level.FillPatch(0, 8, 40, 19), level.FillPatch(1, 8, 40, 7), level.FillPatch(2, 8, 40, 0);
    std::vector<uint8_t> mask(size_t(72 * 72), 0);
    for (const FillPoint& p : points) mask[size_t(p.y * 72 + p.x)] = 255;
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    BlockSet first, second, target;
    for (BlockSet* s : {&first, &second, &target}) s->CreateBlockSet(planes, 72, 72, level.PS, mask.data(), 72);
    for (int k = 0; k < 4; ++k) {
      const FillPoint p = points[k];
      first.GetBlock(p.x, p.y)->SetOffset(int16_t(a[k][0] - p.x), int16_t(a[k][1] - p.y));
      second.GetBlock(p.x, p.y)->SetOffset(int16_t(b[k][0] - p.x), int16_t(b[k][1] - p.y));
    }
    r.ChooseBoundaryMV(&first, &second, &target);
    EXPECT_EQ(first.GetBlock(9, 9)->nDistance(), 500u);
    EXPECT_EQ(second.GetBlock(9, 9)->nDistance(), uint32_t(last));
    const bool takesFirst[4] = {true, false, true, last == 410};
    for (int k = 0; k < 4; ++k) {
      const FillPoint p = points[k];
      const int* want = takesFirst[k] ? a[k] : b[k];
      EXPECT_EQ(target.GetBlock(p.x, p.y)->nOffsetX(), want[0] - p.x) << k << " " << last;
      EXPECT_EQ(target.GetBlock(p.x, p.y)->nOffsetY(), want[1] - p.y) << k << " " << last;
    }
    for (BlockSet* s : {&first, &second, &target}) s->ReleaseBlockSet();
  }
}

TEST(RefinementCost, GlobalThinAirThresholdIsMeanPlusTwoSigma) {
  // Patches striped 0 / a in one plane: variances 100, 400, 900 and 0.
  Level level(72, 72);
  const int stripes[][3] = {{8, 8, 20}, {24, 8, 40}, {40, 8, 60}, {56, 8, 0}};
  for (const auto& s : stripes) level.FillPatch(0, s[0], s[1], s[2], true);
  level.Bind();
  MultiScaleRefinement& r = level.r;
  for (const auto& s : stripes) r.m_vBoundaryPoint.push_back(FillPoint{int16_t(s[0]), int16_t(s[1])});
  r.m_nVarianceThreshold = 77;
  r.PrepareAvoidOutOfThinAir();  // the default skips the global estimate
  EXPECT_EQ(r.m_nVarianceThreshold, 77);
  EXPECT_EQ(level.At(24, 8)->nVariance, 0);
  r.m_stFillParameter.bAvoidOutOfThinAir = false;
  r.PrepareAvoidOutOfThinAir();
  EXPECT_EQ(level.At(24, 8)->nVariance, 400);
  EXPECT_EQ(r.m_nVarianceThreshold, 350 + 2 * 350);
  r.m_bSkipBlockVariance = true;
  r.PrepareAvoidOutOfThinAir();
  EXPECT_EQ(r.m_nVarianceThreshold, 0);
  r.m_vBoundaryPoint.clear();
  r.m_nVarianceThreshold = 5;
  r.PrepareAvoidOutOfThinAir();
  EXPECT_EQ(r.m_nVarianceThreshold, 0);
}

TEST(RefinementCost, PerPixelThinAirThresholds) {
  Level level(72, 72);
  level.Bind();
  MultiScaleRefinement& r = level.r;
  const int entries = 72 * level.MS;
  r.m_pVarianceThresholdMap = static_cast<uint16_t*>(engutil::AlignedMallocByManager(uint64_t(entries) * 2));
  auto Map = [&](int x, int y) { return r.m_pVarianceThresholdMap[y * level.MS + x]; };
  // Two points beside each other, variances 100 and 300. Weights are
  // e^(-d^2 / 72): the far corner has none and so no threshold.
  r.m_vBoundaryPoint = {FillPoint{2, 2}, FillPoint{3, 2}};
  const float two[] = {100.0f, 300.0f};
  r.PrepareAvoidOutOfThinAirKernel(two, 0, 1);
  const double w1 = std::exp(-1.0 / 72.0), mean = (100 + 300 * w1) / (1 + w1);
  const double sd = std::sqrt((100.0 * 100 + 300.0 * 300 * w1) / (1 + w1) - mean * mean);
  EXPECT_NEAR(Map(2, 2), mean + 3 * sd, 1.0);
  EXPECT_NEAR(Map(3, 2), (300 + 100 * w1) / (1 + w1) + 3 * sd, 1.0);
  EXPECT_EQ(Map(70, 70), 0xFFFF);
  EXPECT_EQ(Map(41, 2), 0xFFFF);  // d^2 / 72 >= 20 for both points
  EXPECT_NE(Map(30, 2), 0xFFFF);
  // A threshold past 16 bits is no threshold (mean 12000 + 3 x 20785).
  r.m_vBoundaryPoint = {FillPoint{2, 2}, FillPoint{2, 2}, FillPoint{2, 2}, FillPoint{2, 2}};
  const float spread[] = {48000.0f, 0.0f, 0.0f, 0.0f};
  r.PrepareAvoidOutOfThinAirKernel(spread, 0, 1);
  EXPECT_EQ(Map(2, 2), 0xFFFF);
  // No boundary point: every entry is none.
  r.m_vBoundaryPoint.clear();
  r.PrepareAvoidOutOfThinAirKernel(spread, 0, 1);
  EXPECT_EQ(Map(2, 2), 0xFFFF);
}

TEST(RefinementCost, PassMasks) {
  constexpr int w = 20, h = 12, pad = 8, stride = 48;
  for (const bool propagateAll : {false, true}) {
    std::vector<uint8_t> padded(size_t((h + 2 * pad) * stride), 7);
    auto Inner = [&](int x, int y) -> uint8_t& { return padded[size_t((y + pad) * stride + x + pad)]; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Inner(x, y) = (x >= 5 && x <= 9 && y >= 3 && y <= 7) ? 255 : 0;
    uint8_t dummy[3] = {0, 0, 0};
    uint8_t* planes[3] = {&dummy[0], &dummy[1], &dummy[2]};
    MultiScaleRefinement r;
    r.m_BlockSet.CreateBlockSet(planes, w, h, stride, &Inner(0, 0), stride);
    r.m_bPropagateAll = propagateAll;
    uint8_t* ref = r.MaskPreprocessing(&r.m_BlockSet, padded.data(), w, h, stride, pad);
    EXPECT_EQ(ref, r.m_pReferenceMask);
    EXPECT_EQ(r.m_pMask, &Inner(0, 0));
    EXPECT_EQ(r.m_nStride, stride);
    for (int y = -pad; y < h + pad; ++y)
      for (int x = -pad; x < stride - pad; ++x) {
        const bool inside = x >= 0 && x < w && y >= 0 && y < h;
        const uint8_t hole = inside ? Inner(x, y) : 0;
        ASSERT_EQ(padded[size_t((y + pad) * stride + x + pad)], inside ? hole : 255) << x << "," << y;
        ASSERT_EQ(ref[y * stride + x], inside ? (propagateAll ? hole : 0) : 255) << x << "," << y;
      }
    // Depth into the hole: 0 at known pixels, 1 on the hole's edge, 3 at its centre.
    EXPECT_EQ(r.m_BlockSet.GetBlock(4, 3)->nBoundaryRank, 0);
    EXPECT_EQ(r.m_BlockSet.GetBlock(5, 3)->nBoundaryRank, 1);
    EXPECT_EQ(r.m_BlockSet.GetBlock(6, 4)->nBoundaryRank, 2);
    EXPECT_EQ(r.m_BlockSet.GetBlock(7, 5)->nBoundaryRank, 3);

    std::vector<uint8_t> structure(size_t(h * stride));
    for (size_t i = 0; i < structure.size(); ++i) structure[i] = uint8_t(i * 3);
    r.SetStructureToBlock(&r.m_BlockSet, structure.data(), stride);
    EXPECT_EQ(r.m_BlockSet.GetBlock(7, 5)->nStructure, uint8_t((5 * stride + 7) * 3));
    r.m_BlockSet.ReleaseBlockSet();
  }
}

}  // namespace
