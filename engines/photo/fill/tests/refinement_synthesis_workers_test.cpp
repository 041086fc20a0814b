// Jobs 7 and 8 give the same bytes from one worker and from eight: the votes
// read a copy of the planes taken before the job, whatever rows the other
// workers write meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "engutil/memory/MemoryManager.h"
#include "refinement_distance_fixture.h"

namespace {

using photo::FillPoint;

struct Result {
  std::vector<uint8_t> planes[3];
  std::vector<uint8_t> reference;
};

// A textured level with a hole and random offsets into the known part.
Result RunJob(int workers, bool smoothing) {
  multiscale_test::ThreadNumber count(workers);
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  refinement_test::Level level(56, 48);
  std::mt19937 rng(21);
  level.Noise(rng, 200);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  EXPECT_EQ(r.m_nThreadNumber, workers);
  r.SetThreadPool(&pool);
  r.m_bPropagateAll = true;
  for (int y = 12; y < 36; ++y)
    for (int x = 14; x < 42; ++x) level.Hole(x, y) = 255;
  std::uniform_int_distribution<int> ox(-14, 14), oy(-12, 12), cost(0, 1 << 20);
  for (int y = 0; y < level.H; ++y)
    for (int x = 0; x < level.W; ++x) {
      photo::Block* b = level.At(x, y);
      if (!b) {
        ADD_FAILURE() << "no block at " << x << "," << y;
        continue;
      }
      b->SetOffset(int16_t(ox(rng)), int16_t(oy(rng)));
      b->SetDistance(uint32_t(cost(rng)));
      b->nBoundaryRank = uint8_t(x % 5);
    }
  uint8_t* p[3] = {level.Origin(0), level.Origin(1), level.Origin(2)};
  const std::vector<uint8_t> before = level.plane[1];
  if (smoothing) {
    r.m_stFillParameter.nBoundarySmoothMode = 2;
    r.PrepareBoundarySmoothEdgeMap(p, &r.m_BlockSet);
    r.SmoothMotionBoundary(p, &r.m_BlockSet);
    engutil::g_memory_manager.AlignedFree(r.m_pBoundarySmoothEdgeMap);
    r.m_pBoundarySmoothEdgeMap = nullptr;
  } else {
    r.UpdateByMeanShift(p, &r.m_BlockSet, false);
  }
  EXPECT_NE(level.plane[1], before);  // the job changed the hole
  Result out;
  for (int c = 0; c < 3; ++c) out.planes[c] = level.plane[c];
  out.reference = level.ref;
  return out;
}

TEST(RefinementSynthesisWorkers, OneAndEightWorkersWriteTheSameBytes) {
  for (const bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "job 8" : "job 7");
    const Result one = RunJob(1, smoothing);
    const Result eight = RunJob(8, smoothing);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(one.planes[c], eight.planes[c]);
    EXPECT_EQ(one.reference, eight.reference);
  }
}

}  // namespace
