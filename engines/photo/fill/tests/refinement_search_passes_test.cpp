// The search passes on a 200 x 150 texture of 16 x 16 tiles with a 40 x 30
// hole: propagation and random search lead nearly every hole block to an
// exact repeat of its patch (1 and 8 workers), one worker repeats its
// offsets, the random pass's distance threshold, the variance-threshold job
// through the worker entry, and the local search's closeness order with and
// without the structure weighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "refinement_search_fixture.h"
#include "refinement_search_pool.h"

namespace {

using photo::Block;
using photo::FillPoint;
using photo::MultiScaleRefinement;
using refinement_test::kPad;
using refinement_test::Level;

constexpr int kW = 200, kH = 150, kHoleX = 80, kHoleY = 60, kHoleW = 40, kHoleH = 30;

bool InHole(int x, int y) { return x >= kHoleX && x < kHoleX + kHoleW && y >= kHoleY && y < kHoleY + kHoleH; }

// What the unknown pixels of the patch of (x, y) cost whatever the source.
uint32_t UnknownCost(int x, int y) {
  uint32_t n = 0;
  for (int j = -8; j < 8; ++j)
    for (int i = -8; i < 8; ++i) n += InHole(x + i, y + j);
  return std::min<uint32_t>(n * 195075u, 49939200u);
}

// The tiled level: the hole's pixels are grey and unknown, sources whose
// patch meets the hole are excluded, and the blocks cover the hole dilated
// by 2, each starting 70 columns to the left (not a repeat).
struct Tiled {
  Level level{kW, kH};
  std::vector<uint8_t> excluded;
  uint8_t* planes[3];

  explicit Tiled(unsigned seed = 11) {
    std::mt19937 rng(seed);
    uint8_t tile[3][16][16];
    for (auto& plane : tile)
      for (auto& row : plane)
        for (auto& v : row) v = uint8_t(rng() & 255);
    for (int c = 0; c < 3; ++c)
      for (int y = -kPad; y < kH + kPad; ++y)
        for (int x = -kPad; x < kW + kPad; ++x)
          level.Px(c, x, y) = InHole(x, y) ? 128 : tile[c][(y + 160) % 16][(x + 160) % 16];
    excluded.assign(level.hole.size(), 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        level.Hole(x, y) = level.Ref(x, y) = InHole(x, y) ? 255 : 0;
        const bool meets = x + 7 >= kHoleX && x - 8 < kHoleX + kHoleW && y + 7 >= kHoleY && y - 8 < kHoleY + kHoleH;
        excluded[size_t((y + kPad) * level.MS + x + kPad)] = meets ? 255 : 0;
      }
    MultiScaleRefinement& r = level.r;
    for (int c = 0; c < 3; ++c) planes[c] = level.Origin(c);
    r.m_BlockSet.CreateBlockSet(planes, kW, kH, level.PS, &level.Hole(0, 0), level.MS);
    r.m_nWidth = kW, r.m_nHeight = kH, r.m_nStride = level.MS;
    r.m_pMask = &level.Hole(0, 0);
    r.m_pReferenceMask = &level.Ref(0, 0);
    r.m_pExcludedSourceMap = excluded.data() + kPad * level.MS + kPad;
    r.m_bSkipBlockVariance = true;
    ForEachBlock([](int, int, Block* b) { b->SetOffset(-70, 0); });
  }
  ~Tiled() { level.r.m_pExcludedSourceMap = nullptr; }

  template <typename F>
  void ForEachBlock(F&& f) {
    const RECT rc = level.r.m_BlockSet.GetBoundingRect();
    for (int y = int(rc.top); y < int(rc.bottom); ++y)
      for (int x = int(rc.left); x < int(rc.right); ++x)
        if (Block* b = level.r.m_BlockSet.GetBlock(x, y)) f(x, y, b);
  }
  std::vector<uint32_t> Offsets() {
    std::vector<uint32_t> out;
    ForEachBlock([&](int, int, Block* b) { out.push_back(b->m_nOffset.load()); });
    return out;
  }
};

using search_test::Pool;
using search_test::UseWorkers;

// Propagation, then random passes in alternating orders.
void Search(Tiled& t, int rounds) {
  MultiScaleRefinement& r = t.level.r;
  r.PatchPropagateMV(t.planes, &r.m_BlockSet, photo::FILL_SCAN_FORWARD, false);
  for (int i = 0; i < rounds; ++i)
    r.PatchRandomMatch(t.planes, &r.m_BlockSet, i % 2 ? photo::FILL_SCAN_BACKWARD : photo::FILL_SCAN_FORWARD, false,
                       false);
}

TEST(RefinementSearchPasses, HoleBlocksFindTheRepeatOfTheirTexture) {
  Pool pool;
  for (const int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    Tiled t;
    UseWorkers(t.level.r, pool.pool, workers);
    search_test::WithinSeconds(60, [&] { Search(t, 4); });
    // A hole block on an exact repeat: an offset of whole tiles, and a
    // distance of only its patch's unknown pixels (255^2 a plane each).
    // Blocks whose patch has no known pixel cost the same anywhere.
    int hole = 0, exact = 0;
    t.ForEachBlock([&](int x, int y, Block* b) {
      if (!InHole(x, y) || UnknownCost(x, y) == 49939200u) return;
      ++hole;
      exact += b->nOffsetX() % 16 == 0 && b->nOffsetY() % 16 == 0 && b->nDistance() == UnknownCost(x, y);
    });
    std::printf("%d workers: %d of %d hole blocks with known pixels on an exact repeat\n", workers, exact, hole);
    EXPECT_GE(exact * 100, hole * 95);
  }
}

TEST(RefinementSearchPasses, OneWorkerRepeatsItsOffsets) {
  Pool pool;
  std::vector<uint32_t> first;
  for (int run = 0; run < 2; ++run) {
    Tiled t;
    UseWorkers(t.level.r, pool.pool, 1);
    search_test::WithinSeconds(60, [&] { Search(t, 2); });
    if (run == 0)
      first = t.Offsets();
    else
      EXPECT_TRUE(t.Offsets() == first);
  }
}

// ---- the random pass's distance threshold ----

// A 40 x 40 level of a linear ramp, 2 x + 2 y + 40 (+ 5 a plane), so that an
// offset (dx, dy) costs 768 (2 dx + 2 dy)^2 at every block: the upper 20
// rows take (0, 2) (12288), the lower ones (0, -20) (1228800). All pixels
// count as hole (mask value 1: no hop through the hole's offsets), none is
// unknown.
struct Ramp {
  Level level{40, 40};
  std::vector<uint8_t> excluded;
  uint8_t* planes[3];

  Ramp() {
    for (int c = 0; c < 3; ++c)
      for (int y = -kPad; y < 40 + kPad; ++y)
        for (int x = -kPad; x < 40 + kPad; ++x) level.Px(c, x, y) = uint8_t(2 * x + 2 * y + 40 + 5 * c);
    search_test::Prepare(level);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) level.Hole(x, y) = 1;
    excluded.assign(level.hole.size(), 0);
    level.r.m_pExcludedSourceMap = excluded.data() + kPad * level.MS + kPad;
    for (int c = 0; c < 3; ++c) planes[c] = level.Origin(c);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) level.At(x, y)->SetOffset(0, int16_t(y < 20 ? 2 : -20));
  }
  ~Ramp() { level.r.m_pExcludedSourceMap = nullptr; }

  // Blocks of the upper and the lower half whose offset is not where they
  // started.
  void Moved(int& upper, int& lower) {
    upper = lower = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const Block* b = level.At(x, y);
        const bool start = b->nOffsetX() == 0 && b->nOffsetY() == (y < 20 ? 2 : -20);
        (y < 20 ? upper : lower) += !start;
      }
  }
};

TEST(RefinementSearchPasses, RandomPassThreshold) {
  Pool pool;
  const double quarterMean = 0.25 * (12288.0 + 1228800.0) / 2.0;
  const struct {
    const char* name;
    bool useThreshold;
    int fillPass;
    double total;
    bool upperSearches, lowerSearches, holeless;
  } cases[] = {
      {"no threshold", false, 2, 0.0, true, true, false},
      {"quarter of the mean", true, 2, quarterMean, false, true, false},
      {"fill pass 4", true, 4, 99878400.0, false, false, false},
      // No hole block, no mean: no block searches.
      {"no hole block", true, 2, std::numeric_limits<double>::infinity(), false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ramp ramp;
    MultiScaleRefinement& r = ramp.level.r;
    UseWorkers(r, pool.pool, 2);
    r.m_nFillPass = c.fillPass;
    if (c.holeless)
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ramp.level.Hole(x, y) = 0;
    search_test::WithinSeconds(
        30, [&] { r.PatchRandomMatch(ramp.planes, &r.m_BlockSet, photo::FILL_SCAN_FORWARD, c.useThreshold, false); });
    EXPECT_DOUBLE_EQ(r.m_dTotalDistance, c.total);
    int upper, lower;
    ramp.Moved(upper, lower);
    // The upper half only waits for upper blocks: a block that does not
    // search is offered its own offset again.
    EXPECT_EQ(upper > 0, c.upperSearches) << upper;
    if (c.lowerSearches) {
      EXPECT_GT(lower, 400);
    } else {
      // Only propagation: the upper offset comes down from row 19.
      int drawn = 0;
      for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          const Block* b = ramp.level.At(x, y);
          drawn += b->nOffsetX() != 0 || (b->nOffsetY() != 2 && b->nOffsetY() != -20);
        }
      EXPECT_EQ(drawn, 0);
    }
  }
}

TEST(RefinementSearchPasses, SingleThreadedPassesMatchOneWorker) {
  Pool pool;
  std::vector<uint32_t> result[2];
  for (const bool threaded : {true, false}) {
    Tiled t;
    MultiScaleRefinement& r = t.level.r;
    UseWorkers(r, pool.pool, 1);
    r.m_stFillParameter.bMultiThreadRandomMatch = r.m_stFillParameter.bMultiThreadBoundaryMatch = threaded;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (r.m_BlockSet.GetBlock(x, y) && !InHole(x, y))
          r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(y)});
    search_test::WithinSeconds(60, [&] {
      r.PatchMatchByRandomInBoundary(t.planes, &r.m_BlockSet, photo::FILL_SCAN_BACKWARD);
      r.PatchRandomMatch(t.planes, &r.m_BlockSet, photo::FILL_SCAN_FORWARD, false, false);
    });
    result[threaded] = t.Offsets();
    t.ForEachBlock([](int, int, Block* b) { EXPECT_TRUE(photo::IsFinished(b)); });
  }
  EXPECT_TRUE(result[0] == result[1]);
}

// ---- the variance-threshold job through the worker entry ----

TEST(RefinementSearchPasses, VarianceThresholdJob) {
  Pool pool;
  for (const bool band : {true, false}) {
    SCOPED_TRACE(band);
    Tiled t;
    MultiScaleRefinement& r = t.level.r;
    UseWorkers(r, pool.pool, 3);
    std::vector<uint16_t> map(size_t(kH * t.level.MS), 0x1234);
    r.m_pVarianceThresholdMap = map.data();
    std::vector<float> variance;
    if (band)
      for (int x = kHoleX - 2; x < kHoleX + kHoleW + 2; ++x) {
        r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(kHoleY - 2)});
        variance.push_back(float(x % 7) * 10.0f);
      }
    const RECT rc = r.m_BlockSet.GetBoundingRect();
    r.m_nTaskMode = MultiScaleRefinement::kTaskThinAirThreshold;
    for (int i = 0; i < 3; ++i) {
      r.m_pThreadParameter[i].pScratch = variance.data();
      r.m_pThreadParameter[i].nJobStart = int32_t(rc.top) + i;
      r.m_pThreadParameter[i].nJobStep = 3;
    }
    EXPECT_TRUE(photo::ForkJoin(r.m_pThreadShell.get(), 3));
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint16_t v = map[size_t(y * t.level.MS + x)];
        const bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
        // Weighted mean plus three deviations of values 0 ... 60.
        const bool expected = !inside ? v == 0x1234 : !r.m_BlockSet.GetBlock(x, y) || !band ? v == 0xFFFF : v <= 150;
        wrong += !expected;
      }
    EXPECT_EQ(wrong, 0);
    r.m_pVarianceThresholdMap = nullptr;
    for (int i = 0; i < 3; ++i) r.m_pThreadParameter[i].pScratch = nullptr;
  }
}

// ---- the ordered local search ----

struct LocalResult {
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> planes;
  bool operator==(const LocalResult& o) const { return offsets == o.offsets && planes == o.planes; }
};

// The local search after the random passes; the structure map rises from 0
// on the left of the hole to 255 on its right.
enum StructureCase { kUnweighted, kWeighted, kSizeFails, kCancelled };
LocalResult LocalSearch(engutil::PThreadPool& pool, StructureCase which) {
  Tiled t;
  MultiScaleRefinement& r = t.level.r;
  UseWorkers(r, pool, 1);
  Search(t, 2);
  std::vector<uint8_t> structure(size_t(kH * t.level.MS), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) structure[size_t(y * t.level.MS + x)] = uint8_t(std::clamp((x - kHoleX) * 6, 0, 255));
  r.m_stFillParameter.bLocalSearchGradient = which != kUnweighted;
  r.m_pStructureMap = structure.data();
  r.m_nLowWidth = which == kSizeFails ? 0 : kW;
  r.m_nLowHeight = which == kSizeFails ? 0 : kH;
  r.m_nLowStride = t.level.MS;
  r.SetCancelState(which == kCancelled);
  r.LocalSearchBestMV(t.planes, &r.m_BlockSet);
  EXPECT_TRUE(r.m_vSearchUnit.empty());
  EXPECT_EQ(r.m_vSearchUnit.capacity(), 0u);
  int unsettled = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) unsettled += t.level.Ref(x, y) != 0;
  EXPECT_EQ(unsettled, which == kCancelled ? kHoleW * kHoleH : 0);
  r.m_pStructureMap = nullptr;
  return LocalResult{t.Offsets(), t.level.plane[0]};
}

TEST(RefinementSearchPasses, LocalSearchOrder) {
  Pool pool;
  const LocalResult unweighted = LocalSearch(pool.pool, kUnweighted);
  EXPECT_TRUE(LocalSearch(pool.pool, kSizeFails) == unweighted);
  EXPECT_FALSE(LocalSearch(pool.pool, kWeighted) == unweighted);
  // A cancelled search settles nothing and copies nothing.
  Tiled untouched;
  Search(untouched, 2);
  const LocalResult cancelled = LocalSearch(pool.pool, kCancelled);
  EXPECT_EQ(cancelled.planes, untouched.level.plane[0]);
}

}  // namespace
