// One, two and eight workers paint the same structure map: each paints its
// own rows and reads the units, whose lengths are all in place before the
// painting starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "photo/fill/StructureEstimator.h"
#include "engutil/host/CpuCount.h"
#include "structure_fixture.h"

namespace {

using structure_test::Estimate;
using structure_test::EstimateLevel;
using structure_test::Level;

Estimate EstimateWith(int workers, const Level& level) {
  multiscale_test::ThreadNumber count(workers);
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  photo::StructureEstimator e;
  EXPECT_EQ(e.workerCount, workers);
  return EstimateLevel(level, e, &pool);
}

TEST(StructureEstimatorWorkers, OneTwoAndEightWorkersPaintTheSameMaps) {
  const Level level = structure_test::StructuredLevel(90, 70);
  const Estimate one = EstimateWith(1, level);
  // Something to paint inside the holes and to draw.
  ASSERT_GT(one.units.size(), 10u);
  int painted = 0;
  for (int y = 0; y < level.h; ++y)
    for (int x = 0; x < level.w; ++x) painted += level.InHole(x, y) && one.map[size_t(y) * level.stride + x] > 0;
  EXPECT_GT(painted, 100);
  EXPECT_TRUE(one.drawn);
  for (const int workers : {2, 8}) {
    const Estimate other = EstimateWith(workers, level);
    EXPECT_TRUE(other.map == one.map) << workers;
    EXPECT_TRUE(other.connected == one.connected) << workers;
    EXPECT_EQ(other.units.size(), one.units.size()) << workers;
  }
}

}  // namespace
