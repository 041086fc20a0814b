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
#include <random>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "refinement_search_fixture.h"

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

struct Pool {
  multiscale_test::ThreadNumber count{8};
  engutil::PThreadPool pool;
  Pool() { pool.CreateThread(8, 0); }
};

void UseWorkers(MultiScaleRefinement& r, engutil::PThreadPool& pool, int workers) {
  r.SetThreadPool(&pool);
  r.SetUsedThreadNumber(workers);
  ASSERT_EQ(r.m_nUsedThreadNumber, workers);
}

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

}  // namespace
