// The version-5 ring kernel (job 2): the candidate penalty, the neighbours'
// motions chained once through the hole block they land on, a window
// without a known pixel left unsearched, and every worker returning for
// rings of no, one and many positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "refinement_search_fixture.h"
#include "refinement_search_pool.h"

namespace {

using photo::FillPoint;
using photo::MultiScaleRefinement;
using refinement_test::Level;

TEST(V5Ring, CandidateCostFromDistanceAndOffset) {
  MultiScaleRefinement r;
  struct Case {
    uint32_t distance;
    int dx, dy;
    uint64_t total;
  };
  // Weight of an offset (r, c): 0.1 x 1.6^-sqrt(r^2 + c^2), 0 from 49 on.
  const Case cases[] = {
      {0, 1, 0, 0},                   // a distance of 0 pays nothing
      {0, 30, 2, 0},
      {5, 1, 1, 5 + 49939200u},       // within one pixel
      {5, -1, 0, 5 + 49939200u},
      {7, 0, -1, 7 + 49939200u},
      {1000, 2, 0, 1000 + 39},        // 0.1 x 1.6^-2 = 0.0390625
      {1000, -3, 4, 1000 + 10},       // 0.1 x 1.6^-5 = 0.00954
      {1000000, 0, 7, 1000000 + 3725},  // 0.1 x 1.6^-7 = 0.0037253
      {1000, 60, 0, 1000},            // capped into column 49
      {1000, 0, -49, 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.RingCandidateCost(c.distance, c.dx, c.dy), c.total)
        << c.distance << " at (" << c.dx << ", " << c.dy << ")";
}

// A flat level (every candidate costs 0, so the first one offered wins)
// with a hole, its known pixels outside the hole, one ring position.
struct RingLevel {
  Level level{40, 40};
  std::vector<uint8_t> excluded;
  uint8_t* planes[3];
  explicit RingLevel(uint8_t excludedValue = 0) {
    search_test::Prepare(level);
    excluded.assign(level.hole.size(), excludedValue);
    for (int y = 20; y < 30; ++y)
      for (int x = 20; x < 30; ++x) {
        level.Hole(x, y) = 255;
        excluded[size_t((y + refinement_test::kPad) * level.MS + x + refinement_test::kPad)] = 255;
      }
    level.r.m_pExcludedSourceMap = excluded.data() + refinement_test::kPad * level.MS + refinement_test::kPad;
    for (int c = 0; c < 3; ++c) planes[c] = level.Origin(c);
  }
  ~RingLevel() { level.r.m_pExcludedSourceMap = nullptr; }
  void Run(photo::FillScanOrder order) {
    search_test::WithinSeconds(20, [&] { level.r.PatchMatchByRandomInBoundary(planes, &level.r.m_BlockSet, order); });
  }
};

TEST(V5Ring, NeighbourMotionIsChainedOnceThroughTheHoleBlockItLandsOn) {
  struct Case {
    photo::FillScanOrder order;
    FillPoint first, second;  // the neighbours offered, in order
  };
  const Case cases[] = {{photo::FILL_SCAN_FORWARD, {10, 9}, {9, 10}}, {photo::FILL_SCAN_BACKWARD, {10, 11}, {11, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    RingLevel ring;
    MultiScaleRefinement& r = ring.level.r;
    r.m_bPropagateAll = true;
    r.m_vBoundaryPoint = {FillPoint{10, 10}};
    // The first neighbour points into the hole at (25, 22), whose block
    // points on to (5, 17); a chain of one step, not two.
    ring.level.At(c.first.x, c.first.y)->SetOffset(15, 12);
    ring.level.At(25, 22)->SetOffset(-20, -5);
    ring.level.At(5, 17)->SetOffset(9, 9);
    ring.level.At(c.second.x, c.second.y)->SetOffset(3, 0);
    ring.Run(c.order);
    const FillPoint o = ring.level.At(10, 10)->GetOffset();
    EXPECT_EQ(o.x, -5);
    EXPECT_EQ(o.y, 7);
    EXPECT_TRUE(photo::IsFinished(ring.level.At(10, 10)));
  }
}

// Outside the hole and without the inpaint flag the neighbours are not
// offered; with no known pixel in reach the random search draws nothing:
// the block keeps its motion, and the kernel still finishes it.
TEST(V5Ring, NoKnownPixelLeavesTheMotionAsItWas) {
  RingLevel ring(255);
  MultiScaleRefinement& r = ring.level.r;
  r.m_bPropagateAll = false;
  r.m_vBoundaryPoint = {FillPoint{10, 10}};
  ring.level.At(10, 9)->SetOffset(15, 12);
  ring.level.At(10, 10)->SetOffset(4, -2);
  ring.Run(photo::FILL_SCAN_FORWARD);
  const FillPoint o = ring.level.At(10, 10)->GetOffset();
  EXPECT_EQ(o.x, 4);
  EXPECT_EQ(o.y, -2);
  EXPECT_TRUE(photo::IsFinished(ring.level.At(10, 10)));
}

// Rings of 0, 1 and more positions than workers, on 1 and 8 workers: every
// worker returns, every ring block is finished and its source is a known
// pixel of the level.
TEST(V5Ring, EveryWorkerReturnsWhateverTheRingSize) {
  search_test::Pool pool;
  for (int workers : {1, 8})
    for (int positions : {0, 1, 30}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, " << positions << " positions");
      RingLevel ring;
      MultiScaleRefinement& r = ring.level.r;
      search_test::UseWorkers(r, pool.pool, workers);
      std::mt19937 rng(5);
      ring.level.Noise(rng, 60);
      for (int k = 0; k < positions; ++k) r.m_vBoundaryPoint.push_back(FillPoint{int16_t(5 + k), int16_t(k % 2 ? 19 : 30)});
      ring.Run(photo::FILL_SCAN_FORWARD);
      for (const FillPoint& p : r.m_vBoundaryPoint) {
        const photo::Block* b = ring.level.At(p.x, p.y);
        EXPECT_TRUE(photo::IsFinished(b)) << p.x << " " << p.y;
        const FillPoint o = b->GetOffset();
        const int sx = p.x + o.x, sy = p.y + o.y;
        ASSERT_TRUE(sx >= 0 && sx < 40 && sy >= 0 && sy < 40) << p.x << " " << p.y;
        EXPECT_FALSE(sx >= 20 && sx < 30 && sy >= 20 && sy < 30) << "source in the hole for " << p.x << " " << p.y;
      }
      EXPECT_EQ(r.m_pQueueSemaphore, nullptr);
    }
}

}  // namespace
