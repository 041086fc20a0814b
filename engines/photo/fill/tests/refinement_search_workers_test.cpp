// The random searches draw from per-block generators: with the same pass
// seed, 1, 3 and 8 workers leave every block with the same offset and cost.
// The small-diamond pass through the worker entry gives the one-thread
// result, and a visited map that cannot be had on a pool thread arrives as
// std::bad_alloc on the calling thread, also when the job's one worker runs
// on the calling thread itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "FailingAlloc.h"
#include "engutil/memory/MemoryManager.h"
#include "refinement_search_fixture.h"

namespace {

using photo::Block;
using photo::FillPoint;
using photo::MultiScaleRefinement;
using refinement_test::Level;

struct Result {
  uint32_t offset, distance, penalty;
  bool operator==(const Result& o) const {
    return offset == o.offset && distance == o.distance && penalty == o.penalty;
  }
};

std::vector<Result> Snapshot(Level& level) {
  std::vector<Result> out;
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      const Block* b = level.At(x, y);
      out.push_back(Result{b->m_nOffset.load(), b->nDistance(), b->nPenalty()});
    }
  return out;
}

void MakeLevel(Level& level, std::vector<uint8_t>& excluded) {
  std::mt19937 rng(21);
  level.Noise(rng, 90);
  search_test::Prepare(level);
  excluded.assign(level.hole.size(), 0);
  level.r.m_pExcludedSourceMap = excluded.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      if ((x + y) % 5 == 0) level.r.m_pExcludedSourceMap[y * level.MS + x] = 255;
      level.At(x, y)->SetOffset(int16_t(x < level.W / 2 ? 7 : -7), 1);
    }
}

// Every block searched by `workers` threads, rows interleaved.
std::vector<Result> RandomPass(int workers, int seed, bool second) {
  Level level(40, 32);
  std::vector<uint8_t> excluded;
  MakeLevel(level, excluded);
  MultiScaleRefinement& r = level.r;
  r.m_nRandomSeedBase = seed;
  std::vector<std::thread> threads;
  for (int k = 0; k < workers; ++k)
    threads.emplace_back([&, k] {
      for (int y = k; y < level.H; y += workers)
        for (int x = 0; x < level.W; ++x) {
          Block* b = level.At(x, y);
          if (second)
            r.AssignRandomVector2PositionControl(b, &r.m_BlockSet, x, y);
          else
            r.AssignRandomVectorPositionControl(b, &r.m_BlockSet, x, y);
        }
    });
  for (auto& t : threads) t.join();
  std::vector<Result> out = Snapshot(level);
  r.m_pExcludedSourceMap = nullptr;
  return out;
}

TEST(RefinementSearchWorkers, RandomCandidatesDependOnlyOnSeedAndPosition) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second);
    const std::vector<Result> one = RandomPass(1, 1234, second);
    EXPECT_TRUE(RandomPass(3, 1234, second) == one);
    EXPECT_TRUE(RandomPass(8, 1234, second) == one);
    EXPECT_FALSE(RandomPass(1, 99, second) == one);  // the seed does take part
  }
}

// The small-diamond pass over the band through the worker entry.
void FastPass(MultiScaleRefinement& r) {
  const int32_t used = r.m_nUsedThreadNumber, count = int32_t(r.m_vBoundaryPoint.size());
  r.m_nTaskMode = MultiScaleRefinement::kTaskFastBoundary;
  for (int32_t i = 0; i < used; ++i) {
    photo::RefinementThreadParameter& record = r.m_pThreadParameter[i];
    record.pBlockSet = &r.m_BlockSet;
    record.nJobStart = i, record.nJobEnd = count, record.nJobStep = used;
  }
  struct Reset {
    MultiScaleRefinement& r;
    ~Reset() { r.m_nTaskMode = 0; }
  } reset{r};
  photo::ForkJoinShares(r.m_pThreadShell.get(), used, [&](int32_t i) {
    r.PatchMatchByMVFastInBoundaryKernel(&r.m_BlockSet, i, count, used);
  });
}

void MakeBand(Level& level) {
  std::mt19937 rng(5);
  level.Noise(rng, 60);
  search_test::Prepare(level);
  level.r.m_stFillParameter.nLocalSearchRange = 240;  // a 481 x 481 map per worker
  for (int x = 2; x < level.W - 2; x += 3) level.r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), 9});
}

// The band on `workers` of a pool of three, beside the one-thread result.
struct BandOnPool {
  multiscale_test::ThreadNumber count{3};
  engutil::PThreadPool pool;
  Level reference{36, 20}, level{36, 20};
  explicit BandOnPool(int32_t workers) {
    pool.CreateThread(3, 0);
    MakeBand(reference);
    reference.r.PatchMatchByMVFastInBoundaryKernel(&reference.r.m_BlockSet, 0, 1000, 1);
    MakeBand(level);
    level.r.SetThreadPool(&pool);
    level.r.SetUsedThreadNumber(workers);
  }
};

// The visited map of one worker cannot be had.
void FailOneVisitedMap() {
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(0, [](size_t size) { return size >= 481u * 481u * 2u && size < 481u * 481u * 2u + 4096u; });
}

TEST(RefinementSearchWorkers, FastPassThroughTheWorkerEntry) {
  BandOnPool band(3);
  MultiScaleRefinement& r = band.level.r;
  ASSERT_EQ(r.m_nUsedThreadNumber, 3);
  FailOneVisitedMap();
  EXPECT_THROW(FastPass(r), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(r.m_nTaskMode, 0);
  // A worker that had its map may have searched its points; a second pass
  // is whole and matches one thread.
  FastPass(r);
  EXPECT_TRUE(Snapshot(band.level) == Snapshot(band.reference));
}

// A job of one worker runs on the calling thread: its failure arrives as
// std::bad_alloc with the record reset, and a second pass is whole.
TEST(RefinementSearchWorkers, OneWorkerJobFailsAndRepeatsOnTheCallingThread) {
  BandOnPool band(1);
  MultiScaleRefinement& r = band.level.r;
  FailOneVisitedMap();
  EXPECT_THROW(r.PatchMatchByMVFastInBoundary(nullptr, &r.m_BlockSet), std::bad_alloc);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(r.m_pThreadParameter[0].pBlockSet, nullptr);
  EXPECT_EQ(r.m_pThreadParameter[0].nJobEnd, 0);
  r.PatchMatchByMVFastInBoundary(nullptr, &r.m_BlockSet);
  EXPECT_TRUE(Snapshot(band.level) == Snapshot(band.reference));
}

}  // namespace
