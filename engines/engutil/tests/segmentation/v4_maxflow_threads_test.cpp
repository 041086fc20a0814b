// The version-4 block-parallel flow's own threads: none before the first
// Initialize, one per suggested thread from it on and the same ones for
// every later grid, all ended by destruction; and every grid the graph
// hands it (wider and taller than 16 nodes) gives each block a column and a
// row.
#include <gtest/gtest.h>

#include <memory>

#include "GraphCutTestKit.h"
#include "ThreadsKit.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

namespace {

using graphcut_test::Grid;
using graphcut_test::ThreadNumberScope;
using engutil::MaxFlowMultiThreadProcessor;
using threadskit::ProcessThreads;

TEST(V4BlockParallelThreads, MadeByTheFirstInitializeAndKeptForLife) {
  for (int rounds : {0, 2}) {
    SCOPED_TRACE(testing::Message() << rounds << " solves");
    ThreadNumberScope threads(4);
    const int baseline = threadskit::BaselineThreads();
    auto driver = std::make_unique<MaxFlowMultiThreadProcessor>();
    EXPECT_EQ(driver->m_nThreadCount, 0);
    EXPECT_EQ(driver->m_nRemainTime, 2147483647);
    EXPECT_TRUE(driver->m_boundaryQueue.empty());
    EXPECT_EQ(ProcessThreads(), baseline);

    Grid grid(40, 24);
    driver->Initialize(grid.nodes.data(), 40, 24);
    ASSERT_EQ(driver->m_nThreadCount, 4);
    EXPECT_EQ(ProcessThreads(), baseline + 4);
    const engutil::MaxFlowThreadParam* first = &driver->m_workers[0];
    for (int r = 0; r < rounds; ++r) {
      Grid random(64, 48);
      graphcut_test::FillRandom(random, uint32_t(40 + r));
      driver->Initialize(random.nodes.data(), 64, 48);
      const double expected = graphcut_test::ReferenceMaxFlow(random);
      EXPECT_LE(driver->CalculateMaxFlow(), expected * (1 + 1e-3));
    }
    ThreadNumberScope more(7);
    driver->Initialize(grid.nodes.data(), 20, 20);
    EXPECT_EQ(driver->m_nThreadCount, 4);
    EXPECT_EQ(&driver->m_workers[0], first);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(driver->m_workers[i].nIndex, i);
      EXPECT_EQ(driver->m_workers[i].pProcessor, driver.get());
    }
    EXPECT_EQ(ProcessThreads(), baseline + 4);
    ASSERT_TRUE(threadskit::DestroyedInTime(driver));
    EXPECT_EQ(ProcessThreads(), baseline);
  }
}

TEST(V4BlockParallelThreads, EveryBlockOfAGraphAbove16HoldsAColumnAndARow) {
  MaxFlowMultiThreadProcessor driver;
  for (int w = 17; w <= 80; ++w)
    for (int h : {17, 18, 19, 20, 33, 61, 80}) {
      driver.Initialize(nullptr, w, h);
      for (int b = 0; b < 16; ++b) {
        const engutil::BlockInfo& block = driver.m_pBlocks[b];
        ASSERT_LT(block.nX0, block.nX1) << w << "x" << h << " block " << b;
        ASSERT_LT(block.nY0, block.nY1) << w << "x" << h << " block " << b;
      }
      // The blocks tile the graph: the last column and row end at its edges.
      ASSERT_EQ(driver.m_pBlocks[15].nX1, w);
      ASSERT_EQ(driver.m_pBlocks[15].nY1, h);
    }
}

}  // namespace
