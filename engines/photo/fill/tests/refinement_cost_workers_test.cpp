// One and eight workers give the same per-pixel thin-air thresholds: each
// worker writes its own interleaved rows of the map.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../multiscale/tests/ThreadNumber.h"
#include "refinement_distance_fixture.h"

namespace {

using photo::FillPoint;

std::vector<uint16_t> Thresholds(int workers) {
  multiscale_test::ThreadNumber count(workers);
  engutil::PThreadPool pool;
  pool.CreateThread(3, 0);
  refinement_test::Level level(56, 48);
  std::mt19937 rng(9);
  level.Noise(rng, 120);
  level.Bind();
  photo::MultiScaleRefinement& r = level.r;
  EXPECT_EQ(r.m_nThreadNumber, workers);
  r.SetThreadPool(&pool);
  r.m_nFillPass = 2;
  for (int x = 4; x < 52; x += 3) r.m_vBoundaryPoint.push_back(FillPoint{int16_t(x), int16_t(10 + x % 7)});
  r.PrepareAvoidOutOfThinAir();
  return std::vector<uint16_t>(r.m_pVarianceThresholdMap, r.m_pVarianceThresholdMap + 48 * level.MS);
}

TEST(RefinementCostWorkers, OneAndEightWorkersWriteTheSameThresholds) {
  const std::vector<uint16_t> one = Thresholds(1);
  int set = 0;
  for (uint16_t v : one) set += v != 0xFFFF;
  EXPECT_GT(set, 56 * 20);  // most pixels lie near enough to a boundary point
  EXPECT_EQ(Thresholds(8), one);
}

}  // namespace
