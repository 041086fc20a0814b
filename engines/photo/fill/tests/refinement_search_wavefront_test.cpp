// The wavefront of the ready-list jobs: with 1, 2 and 8 workers every
// selected block is taken exactly once and only after the neighbours it
// waits for are finished, in both scan orders, for 1, 3 and 1000 blocks; a
// failed worker releases the others. Through the pool: a pass whose total is
// 0 is not started, the passes process every block, a cancel returns every
// worker, and a visited map that cannot be had arrives as std::bad_alloc on
// the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "refinement_search_fixture.h"
#include "refinement_search_pool.h"

namespace {

using photo::Block;
using photo::FillPoint;
using photo::FillScanOrder;
using photo::MultiScaleRefinement;
using refinement_test::Level;

constexpr FillScanOrder kOrders[] = {photo::FILL_SCAN_FORWARD, photo::FILL_SCAN_BACKWARD};

// A selection of `count` blocks of a 40 x 40 level: a run along one row for
// 1 and 3, else whole rows from the top.
std::vector<uint8_t> Selection(const Level& level, int count) {
  std::vector<uint8_t> map(size_t(level.H * level.MS), 0);
  for (int i = 0; i < count; ++i) {
    const int x = count < level.W ? 10 + i : i % level.W, y = count < level.W ? 17 : i / level.W;
    map[size_t(y * level.MS + x)] = 255;
  }
  return map;
}

// The blocks a block of the order waits for.
std::vector<FillPoint> Predecessors(FillPoint p, FillScanOrder order) {
  const int s = order == photo::FILL_SCAN_FORWARD ? -1 : 1;
  return {FillPoint{p.x, int16_t(p.y + s)}, FillPoint{int16_t(p.x + s), p.y}};
}

struct Wavefront {
  std::vector<std::atomic<int>> taken;
  std::atomic<int> early{0};  // blocks taken before a predecessor finished
  std::atomic<bool> failed{false};
  explicit Wavefront(size_t n) : taken(n) {}
};

// Seeds the selection and runs `workers` threads over the ready list as the
// ready-list jobs do; `failAfterFirst` makes the worker that takes the
// first block give up holding it.
void RunWavefront(Level& level, int workers, FillScanOrder order, Wavefront& w, bool failAfterFirst = false) {
  MultiScaleRefinement& r = level.r;
  r.m_pQueueSemaphore = photo::CreateSemaphore(nullptr, 0, INT64_MAX, nullptr);
  r.m_nQueueTaken = 0, r.m_nQueueAdded = 0;
  r.m_bJobFailed = false;
  r.InitializeAvailablePointQueueUnfriendlyPosition(&r.m_BlockSet, order);
  std::vector<std::thread> threads;
  for (int k = 0; k < workers; ++k) {
    r.m_pThreadParameter[k].ptCurrent = FillPoint{-1, -1};
    threads.emplace_back([&, k] {
      FillPoint p;
      while (r.TakeReadyBlock(k, p)) {
        for (const FillPoint& q : Predecessors(p, order)) {
          const Block* b = r.m_BlockSet.GetBlock(q.x, q.y);
          if (b && !photo::IsFinished(b)) ++w.early;
        }
        ++w.taken[size_t(p.y * level.W + p.x)];
        if (failAfterFirst && !w.failed.exchange(true)) {
          r.FailJob();
          return;
        }
        photo::SetFinished(r.m_BlockSet.GetBlock(p.x, p.y));
        r.CheckNeighborAvailable(&r.m_BlockSet, p.x, p.y, order, k);
      }
    });
  }
  for (auto& t : threads) t.join();
  photo::CloseHandle(r.m_pQueueSemaphore);
  r.m_pQueueSemaphore = nullptr;
}

TEST(RefinementWavefront, EveryBlockOnceAfterItsPredecessors) {
  multiscale_test::ThreadNumber threads(8);
  for (const int total : {1, 3, 1000})
    for (const int workers : {1, 2, 8})
      for (const FillScanOrder order : kOrders) {
        SCOPED_TRACE(testing::Message() << total << " blocks, " << workers << " workers, order " << order);
        Level level(40, 40);
        search_test::Prepare(level);
        const std::vector<uint8_t> selection = Selection(level, total);
        level.r.m_pDilatedSelectedMap = const_cast<uint8_t*>(selection.data());
        Wavefront w(size_t(level.W * level.H));
        search_test::WithinSeconds(20, [&] { RunWavefront(level, workers, order, w); });
        EXPECT_EQ(level.r.m_nAvailablePointTotal, total);
        EXPECT_EQ(w.early.load(), 0);
        int wrong = 0;
        for (int y = 0; y < level.H; ++y)
          for (int x = 0; x < level.W; ++x)
            wrong += w.taken[size_t(y * level.W + x)] != (selection[size_t(y * level.MS + x)] ? 1 : 0);
        EXPECT_EQ(wrong, 0);
        level.r.m_pDilatedSelectedMap = nullptr;
      }
}

TEST(RefinementWavefront, FailedWorkerReleasesTheOthers) {
  multiscale_test::ThreadNumber threads(8);
  for (const int workers : {2, 8}) {
    Level level(40, 40);
    search_test::Prepare(level);
    Wavefront w(size_t(level.W * level.H));
    search_test::WithinSeconds(20, [&] { RunWavefront(level, workers, photo::FILL_SCAN_FORWARD, w, true); });
    EXPECT_TRUE(level.r.m_bJobFailed.load());
  }
}

// ---- the passes on the pool ----

using search_test::Pool;
using search_test::UseWorkers;

// A noise level whose refinement runs `workers` workers of the pool.
void NoiseOnPool(Level& level, unsigned seed, engutil::PThreadPool& pool, int workers) {
  std::mt19937 rng(seed);
  level.Noise(rng, 70);
  search_test::Prepare(level);
  UseWorkers(level.r, pool, workers);
}

// Marks every block with a variance no refresh gives.
void MarkVariance(Level& level) {
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) level.At(x, y)->nVariance = -77;
}

TEST(RefinementWavefront, PassesOnThePool) {
  Pool pool;
  for (const int workers : {1, 2, 8})
    for (const FillScanOrder order : kOrders) {
      SCOPED_TRACE(testing::Message() << workers << " workers, order " << order);
      Level level(40, 40);
      std::mt19937 rng(4);
      level.Noise(rng, 50);
      search_test::Prepare(level);
      MultiScaleRefinement& r = level.r;
      r.m_bSkipBlockVariance = false;
      UseWorkers(r, pool.pool, workers);
      std::vector<uint8_t> excluded(level.hole.size(), 0);
      r.m_pExcludedSourceMap = excluded.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
      for (int y = 0; y < level.H; ++y)
        for (int x = 0; x < level.W; ++x) level.At(x, y)->SetOffset(int16_t(x < 20 ? 12 : -12), int16_t(y < 20 ? 3 : -3));

      // Propagation over a selection of half the rows; a selection of none
      // is not started (a started job would wait for ever).
      std::vector<uint8_t> selection(size_t(level.H * level.MS), 0);
      r.m_pDilatedSelectedMap = selection.data();
      search_test::WithinSeconds(20, [&] { r.PatchPropagateMV(nullptr, &r.m_BlockSet, order, false); });
      for (int y = 0; y < level.H; y += 2)
        for (int x = 0; x < level.W; ++x) selection[size_t(y * level.MS + x)] = 1;
      MarkVariance(level);
      search_test::WithinSeconds(20, [&] { r.PatchPropagateMV(nullptr, &r.m_BlockSet, order, true); });
      int wrong = 0;
      for (int y = 0; y < level.H; ++y)
        for (int x = 0; x < level.W; ++x) {
          const Block* b = level.At(x, y);
          wrong += (b->nVariance != -77) != (y % 2 == 0) || !photo::IsFinished(b) || b->pReference;
        }
      EXPECT_EQ(wrong, 0);
      r.m_pDilatedSelectedMap = nullptr;

      // The random pass and the band pass finish every block they take.
      uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
      search_test::WithinSeconds(20, [&] { r.PatchRandomMatch(planes, &r.m_BlockSet, order, false, true); });
      for (int y = 0; y < level.H; ++y)
        for (int x = 0; x < level.W; ++x) wrong += !photo::IsFinished(level.At(x, y));
      for (int x = 1; x < level.W; x += 2) r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), 5});
      r.m_vBoundaryPoint.push_back(FillPoint{3, 5});  // listed twice
      search_test::WithinSeconds(20, [&] { r.PatchMatchByRandomInBoundary(planes, &r.m_BlockSet, order); });
      for (int y = 0; y < level.H; ++y)
        for (int x = 0; x < level.W; ++x) wrong += !photo::IsFinished(level.At(x, y));
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(r.m_nAvailablePointTotal, level.W / 2);
      EXPECT_EQ(r.m_pQueueSemaphore, nullptr);
      EXPECT_EQ(r.m_nTaskMode, MultiScaleRefinement::kTaskBoundaryRandom);
      for (int k = 0; k < workers; ++k) EXPECT_EQ(r.m_pThreadParameter[k].pBlockSet, nullptr);
      r.m_pExcludedSourceMap = nullptr;
    }
}

// A set other than the refinement's own, left finished by an earlier job:
// the random pass still takes every block.
TEST(RefinementWavefront, RandomPassOnAnotherSet) {
  Pool pool;
  Level level(30, 20);
  MultiScaleRefinement& r = level.r;
  NoiseOnPool(level, 3, pool.pool, 2);
  photo::BlockSet other;
  uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
  other.CreateBlockSet(planes, level.W, level.H, level.PS, level.all.data(), level.W);
  other.ResetFinishFlag(0);
  search_test::WithinSeconds(20, [&] { r.PatchRandomMatch(planes, &other, photo::FILL_SCAN_FORWARD, false, false); });
  int unfinished = 0;
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) unfinished += !photo::IsFinished(other.GetBlock(x, y));
  EXPECT_EQ(unfinished, 0);
  other.ReleaseBlockSet();
}

TEST(RefinementWavefront, CancelReturnsEveryWorker) {
  Pool pool;
  Level level(120, 90);
  MultiScaleRefinement& r = level.r;
  NoiseOnPool(level, 8, pool.pool, 8);
  std::vector<uint8_t> excluded(level.hole.size(), 0);
  r.m_pExcludedSourceMap = excluded.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(y)});
  uint8_t* planes[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};

  // Set before the job: every worker returns at once, no block is taken.
  r.SetCancelState(true);
  const auto band = [&] { r.PatchMatchByRandomInBoundary(planes, &r.m_BlockSet, photo::FILL_SCAN_FORWARD); };
  search_test::WithinSeconds(20, band);
  EXPECT_FALSE(photo::IsFinished(level.At(0, 0)));
  // Set while the job runs.
  r.SetCancelState(false);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r.SetCancelState(true);
  });
  search_test::WithinSeconds(30, band);
  canceller.join();
  r.m_pExcludedSourceMap = nullptr;
}

TEST(RefinementWavefront, FastBandWindowFailureOnTheCallingThread) {
  Pool pool;
  Level level(36, 20);
  MultiScaleRefinement& r = level.r;
  NoiseOnPool(level, 5, pool.pool, 3);
  r.m_stFillParameter.nLocalSearchRange = 240;  // a 481 x 481 map per worker
  for (int x = 2; x < level.W - 2; x += 3) r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), 9});
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(0, [](size_t size) { return size >= 481u * 481u * 2u && size < 481u * 481u * 2u + 4096u; });
  search_test::WithinSeconds(
      20, [&] { EXPECT_THROW(r.PatchMatchByMVFastInBoundary(nullptr, &r.m_BlockSet), std::bad_alloc); });
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(r.m_pThreadParameter[k].pBlockSet, nullptr);
  // The next job runs whole.
  search_test::WithinSeconds(20, [&] { r.PatchMatchByMVFastInBoundary(nullptr, &r.m_BlockSet); });
  EXPECT_FALSE(r.m_bJobFailed.load());
}

}  // namespace
