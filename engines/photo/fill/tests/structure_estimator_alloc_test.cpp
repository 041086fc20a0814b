// Failed pooled allocations in a whole estimate: whichever block cannot be
// had (a smoothed plane, a gradient map, a mask copy, the morphology's
// buffers), std::bad_alloc leaves the call with every block of it back, and
// the next estimate paints the maps of one that never failed. (The
// program's own posix_memalign fails one chosen call.)
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "photo/fill/StructureEstimator.h"
#include "engutil/memory/MemoryManager.h"
#include "structure_fixture.h"

namespace {

using structure_test::Estimate;
using structure_test::EstimateLevel;

size_t BlocksInUse() { return engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(); }

TEST(StructureEstimatorAllocation, EveryBlockGoesBackAndTheNextEstimatePaints) {
  engutil::PThreadPool pool;
  pool.CreateThread(2, 0);
  const structure_test::Level level = structure_test::StructuredLevel(72, 56);
  Estimate expected;
  {
    photo::StructureEstimator e;
    expected = EstimateLevel(level, e, &pool);
  }
  ASSERT_FALSE(expected.units.empty());
  int failures = 0;
  for (int failAt = 0; failAt < 200; ++failAt) {
    SCOPED_TRACE(failAt);
    photo::StructureEstimator e;
    engutil::g_memory_manager.FreeUnused();
    const size_t before = BlocksInUse();
    bool threw = false;
    failalloc::FailAfter(failAt);
    Estimate got;
    try {
      got = EstimateLevel(level, e, &pool);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    EXPECT_TRUE(failed || !threw);
    if (!failed) {
      EXPECT_TRUE(got.map == expected.map);
      EXPECT_TRUE(got.connected == expected.connected);
      break;
    }
    if (!threw) continue;
    ++failures;
    EXPECT_EQ(BlocksInUse(), before);
    const Estimate again = EstimateLevel(level, e, &pool);
    EXPECT_TRUE(again.map == expected.map);
    EXPECT_TRUE(again.connected == expected.connected);
  }
  // Five planes and maps, two mask copies and the morphology's buffers.
  EXPECT_GE(failures, 7);
}

}  // namespace
