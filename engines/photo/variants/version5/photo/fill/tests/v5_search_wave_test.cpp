// Version 5's wave passes on a pool of eight threads: the propagation pass
// runs exactly the selected blocks, each after the blocks it propagates
// from (an exact offset seeded at the first block of the order reaches
// every block that can take it in one pass), for 0, 1, 3 and 1,000 selected
// blocks with 1, 2 and 8 workers; the random-match pass gives the same
// offsets for the same seed whatever runs it, honours its threshold, and
// ends on an empty set or a level where no source may serve; a failed work
// buffer reaches the driver as std::bad_alloc and leaves the workers idle.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "refinement_search_fixture.h"
#include "v5_search_fixture.h"
#include "refinement_search_pool.h"

namespace {

using photo::Block;
using photo::FillPoint;
using photo::FillScanOrder;
using refinement_test::Level;
using v5_search_test::SetOffset;

constexpr FillScanOrder kOrders[] = {photo::FILL_SCAN_FORWARD, photo::FILL_SCAN_BACKWARD};

std::vector<FillPoint> Offsets(Level& level) {
  std::vector<FillPoint> out;
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) out.push_back(level.At(x, y)->GetOffset());
  return out;
}

bool Same(const std::vector<FillPoint>& a, const std::vector<FillPoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

// A selected rectangle of the level: columns [x0, x1), rows [y0, y1).
struct Selection {
  int x0, y0, x1, y1;
  int Count() const { return (x1 - x0) * (y1 - y0); }
  bool Has(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

TEST(V5Wave, PropagationRunsSelectedBlocksAfterTheirPredecessors) {
  search_test::Pool pool;
  const Selection selections[] = {{0, 0, 0, 0}, {12, 9, 13, 10}, {5, 30, 8, 31}, {0, 5, 40, 30}};
  for (const Selection& s : selections)
    for (const int workers : {1, 2, 8})
      for (const FillScanOrder order : kOrders) {
        SCOPED_TRACE(testing::Message() << s.Count() << " blocks, " << workers << " workers, order " << order);
        Level level;
        search_test::Prepare(level);
        search_test::Periodic(level);
        photo::MultiScaleRefinement& r = level.r;
        search_test::UseWorkers(r, pool.pool, workers);
        r.m_bPropagateAll = true;
        r.m_nFillPass = 4;
        std::vector<uint8_t> selected(size_t(level.H * level.MS), 0);
        for (int y = 0; y < level.H; ++y)
          for (int x = 0; x < level.W; ++x) {
            selected[size_t(y * level.MS + x)] = s.Has(x, y) ? 255 : 0;
            SetOffset(level, x, y, {3, 0});
            level.At(x, y)->nVariance = -7;
          }
        r.m_pDilatedSelectedMap = selected.data();
        // The first block of the order holds an exact offset (7 rows on);
        // every block after it can take that offset from a predecessor.
        const bool forward = order == photo::FILL_SCAN_FORWARD;
        const FillPoint seed = forward ? FillPoint{int16_t(s.x0), int16_t(s.y0)}
                                       : FillPoint{int16_t(s.x1 - 1), int16_t(s.y1 - 1)};
        const FillPoint exact{0, int16_t(forward ? 7 : -7)};
        if (s.Count() > 0) SetOffset(level, seed.x, seed.y, exact);
        search_test::WithinSeconds(10, [&] { r.PatchPropagateMV(nullptr, &r.m_BlockSet, order, false); });
        int wrong = 0, ran = 0, strayed = 0;
        for (int y = 0; y < level.H; ++y)
          for (int x = 0; x < level.W; ++x) {
            const Block* b = level.At(x, y);
            if (!s.Has(x, y)) {
              strayed += b->nVariance != -7 || b->nOffsetX() != 3;
              continue;
            }
            ran += b->nVariance == 0;
            const bool reachable = forward ? y + 7 < level.H : y - 7 >= 0;
            if (reachable) wrong += b->nOffsetX() != exact.x || b->nOffsetY() != exact.y || b->nDistance() != 0;
          }
        EXPECT_EQ(ran, s.Count());
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(strayed, 0);
        // Each record is reset after its join.
        for (int i = 0; i < workers; ++i) {
          const photo::RefinementThreadParameter& record = r.m_pThreadParameter[i];
          EXPECT_EQ(record.pBlockSet, nullptr);
          EXPECT_EQ(record.ppImage, nullptr);
          EXPECT_EQ(record.ptCurrent.x, -1);
          EXPECT_EQ(record.ptCurrent.y, -1);
          EXPECT_EQ(record.nThreadIndex, i);
        }
        r.m_pDilatedSelectedMap = nullptr;
      }
}

// The random-match pass over a periodic level from one seed: the same
// offsets from the calling thread, one worker and eight, every block
// finished; a different seed gives other offsets.
TEST(V5Wave, RandomMatchSameSeedSameOffsets) {
  search_test::Pool pool;
  struct Run {
    int workers;
    bool threaded;
    uint32_t seed;
  };
  const Run runs[] = {{1, false, 5}, {1, true, 5}, {8, true, 5}, {8, false, 5}, {8, true, 6}};
  std::vector<std::vector<FillPoint>> results;
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << run.workers << " workers, threaded " << run.threaded << " seed " << run.seed);
    Level level;
    search_test::Prepare(level);
    search_test::Periodic(level);
    photo::MultiScaleRefinement& r = level.r;
    search_test::UseWorkers(r, pool.pool, run.workers);
    r.m_bPropagateAll = true;
    r.m_nFillPass = 2;
    V5_SETTING(r, bMultiThreadRandomMatch, bRandomMatchSwitch2) = run.threaded;
    r.m_RandomGenerator.SetRandomSeed(run.seed);
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) SetOffset(level, x, y, {3, 1});
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    search_test::WithinSeconds(20, [&] { r.PatchRandomMatch(planes, &r.m_BlockSet, kOrders[0], false, false); });
    int unfinished = 0, moved = 0;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) {
        unfinished += !photo::IsFinished(level.At(x, y));
        moved += level.At(x, y)->nOffsetX() != 3 || level.At(x, y)->nOffsetY() != 1;
      }
    EXPECT_EQ(unfinished, 0);
    EXPECT_GT(moved, level.W * level.H / 2);
    results.push_back(Offsets(level));
  }
  for (size_t i = 1; i + 1 < results.size(); ++i) EXPECT_TRUE(Same(results[0], results[i])) << "run " << i;
  EXPECT_FALSE(Same(results[0], results.back()));
}

// With the threshold switch set and no block inside the level mask there
// is no mean distance: no block is searched. Clear, every block is.
TEST(V5Wave, ThresholdWithoutHoleBlocksSearchesNothing) {
  search_test::Pool pool;
  for (const bool useThreshold : {true, false}) {
    SCOPED_TRACE(useThreshold);
    Level level;
    search_test::Prepare(level);
    search_test::Periodic(level);
    photo::MultiScaleRefinement& r = level.r;
    search_test::UseWorkers(r, pool.pool, 2);
    r.m_nFillPass = 2;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x) SetOffset(level, x, y, {3, 1});
    const std::vector<FillPoint> before = Offsets(level);
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    search_test::WithinSeconds(20, [&] { r.PatchRandomMatch(planes, &r.m_BlockSet, kOrders[1], useThreshold, false); });
    EXPECT_EQ(Same(before, Offsets(level)), useThreshold);
  }
}

// An empty block set ends both passes at once; a level where every source
// position is in the level source mask ends the random search.
TEST(V5Wave, EmptySetsAndUnservableLevelsEnd) {
  search_test::Pool pool;
  for (const int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    Level level;
    search_test::Prepare(level);
    photo::MultiScaleRefinement& r = level.r;
    search_test::UseWorkers(r, pool.pool, workers);
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    r.m_BlockSet.ReleaseBlockSet();
    std::vector<uint8_t> none(size_t(level.W * level.H), 0);
    r.m_BlockSet.CreateBlockSet(planes, level.W, level.H, level.PS, none.data(), level.W);
    ASSERT_EQ(r.m_BlockSet.m_nBlockCount, 0);
    search_test::WithinSeconds(10, [&] {
      r.PatchRandomMatch(planes, &r.m_BlockSet, kOrders[0], true, false);
      r.PatchPropagateMV(planes, &r.m_BlockSet, kOrders[1], false);
    });

    Level full;
    search_test::Prepare(full);
    search_test::Periodic(full);
    photo::MultiScaleRefinement& f = full.r;
    search_test::UseWorkers(f, pool.pool, workers);
    f.m_bPropagateAll = true;
    std::vector<uint8_t> excluded(full.hole.size(), 255);
    f.m_pExcludedSourceMap = &excluded[size_t(refinement_test::kPad * full.MS + refinement_test::kPad)];
    for (int y = 0; y < full.H; ++y)
      for (int x = 0; x < full.W; ++x) SetOffset(full, x, y, {3, 1});
    const std::vector<FillPoint> before = Offsets(full);
    uint8_t* fp[3] = {full.Origin(0), full.Origin(1), full.Origin(2)};
    search_test::WithinSeconds(10, [&] { f.PatchRandomMatch(fp, &f.m_BlockSet, kOrders[0], false, false); });
    EXPECT_TRUE(Same(before, Offsets(full)));
    f.m_pExcludedSourceMap = nullptr;
  }
}

// Job 7 whose work buffer (496 floats for the default window of 11) cannot
// be had: the driver throws std::bad_alloc after the join, and the same
// workers then run the job to the end.
TEST(V5Wave, FailedJobBufferReachesTheDriver) {
  search_test::Pool pool;
  for (const int workers : {1, 8}) {
    SCOPED_TRACE(workers);
    Level level(56, 48);
    search_test::Prepare(level);
    search_test::Periodic(level);
    photo::MultiScaleRefinement& r = level.r;
    search_test::UseWorkers(r, pool.pool, workers);
    for (int y = 10; y < 30; ++y)
      for (int x = 10; x < 40; ++x) level.Hole(x, y) = 255;
    for (int y = 0; y < level.H; ++y)
      for (int x = 0; x < level.W; ++x)
        SetOffset(level, x, y, {int16_t(x < level.W / 2 ? 10 : -10), int16_t(y < level.H / 2 ? 7 : -7)});
    uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(0, [](size_t size) { return size == 496u * sizeof(float) + 32u; });
    search_test::WithinSeconds(10, [&] { EXPECT_THROW(r.UpdateByMeanShift(planes, &r.m_BlockSet, false), std::bad_alloc); });
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    EXPECT_FALSE(r.m_ppVoteSource[0]);
    search_test::WithinSeconds(10, [&] { r.UpdateByMeanShift(planes, &r.m_BlockSet, false); });
  }
}

}  // namespace
