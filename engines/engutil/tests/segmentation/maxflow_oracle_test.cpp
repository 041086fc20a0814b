/*
 * Checks the single-threaded max-flow solver against an independently computed reference flow on
 * random grids. A run fills a grid, keeps an untouched copy, binds the solver to the nodes, seeds
 * it and solves in place; the flow and the capacity of the resulting cut are then compared with
 * the reference. The same solver is also rerun to watch its memory use, and run on several threads
 * over disjoint blocks of one array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "GraphCutTestKit.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"
#include "engutil/segmentation/MaxFlowProcessor.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using graphcut_test::Grid;
using engutil::MaxFlowProcessor;
using engutil::Node;

void ExpectClose(double expected, double actual, const std::string& what) {
  // The tolerance is relative with an absolute floor: an expected flow of 2000 allows 0.2, while
  // 0.5 still allows 1e-4.
  EXPECT_LE(std::fabs(expected - actual), 1e-4 * std::max(1.0, std::fabs(expected)))
      << what << ": expected " << expected << ", got " << actual;
}

// A finished run: nothing waits, every node is in a tree or free.
void ExpectFinished(MaxFlowProcessor& solver, const Grid& grid) {
  EXPECT_EQ(solver.GetActiveNode(), -1);
  EXPECT_TRUE(solver.m_orphanQueue.IsEmpty());
  for (const Node& node : grid.nodes) {
    EXPECT_GE(node.nParent, -3);
    EXPECT_NE(node.nParent, -2);
  }
}

struct Size {
  int w, h;
};

TEST(MaxFlowOracle, RandomGridsAgreeWithTheReferenceFlow) {
  const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {8, 8}, {17, 13}, {33, 20}, {64, 48}};
  uint32_t seed = 1;
  for (const Size& size : sizes) {
    // The seed runs on across sizes, so 1 x 1 gets seeds 1 to 3 and 1 x 9 gets 4 to 6.
    for (int round = 0; round < 3; ++round, ++seed) {
      const std::string name =
          std::to_string(size.w) + " x " + std::to_string(size.h) + " seed " + std::to_string(seed);
      Grid grid(size.w, size.h);
      graphcut_test::FillRandom(grid, seed);
      // Solving alters capacities in the nodes, so the reference flow and the cut need this copy
      // from before the run.
      const Grid original = grid;
      const double expected = graphcut_test::ReferenceMaxFlow(original);
      MaxFlowProcessor solver;
      solver.Initialize(grid.nodes.data(), size.w, size.h);
      grid.Seed(solver);
      const float flow = solver.CalculateMaxFlow();
      ExpectClose(expected, flow, name + " flow");
      ExpectClose(expected, graphcut_test::CutCapacity(original, grid), name + " cut");
      ExpectFinished(solver, grid);
    }
  }
}

TEST(MaxFlowOracle, AnotherRunReusesTheQueuesChunks) {
  Grid fresh(64, 48);
  graphcut_test::FillRandom(fresh, 99);
  MaxFlowProcessor solver;
  auto run = [&] {
    // Each run needs a fresh copy, since the previous solve left its residuals in the nodes.
    Grid grid = fresh;
    solver.Initialize(grid.nodes.data(), grid.w, grid.h);
    grid.Seed(solver);
    return solver.CalculateMaxFlow();
  };
  const float first = run();
  // Blocks in use are the total less the spares; a second run that took more chunks would raise
  // this number.
  const size_t blocks = engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount();
  EXPECT_EQ(run(), first);
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount() - engutil::g_memory_manager.GetSpareCount(), blocks);
}

// The blocks of the block-parallel driver's grid, cut apart and solved at
// once on several threads, each thread with its own solver over the whole
// array, taking blocks from a shared counter.
TEST(MaxFlowOracle, BlocksSolvedInParallelAgreeWithTheReferenceFlow) {
  for (const Size& size : {Size{64, 48}, Size{17, 23}}) {
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    Grid grid(size.w, size.h);
    graphcut_test::FillRandom(grid, uint32_t(size.w * 1000 + size.h));
    engutil::MaxFlowMultiThreadProcessor driver;
    driver.Initialize(grid.nodes.data(), size.w, size.h);
    grid.CutCells(driver.m_nBlockWidth, driver.m_nBlockHeight);
    // Copied after the cutting, so the reference also lacks the arcs between blocks and equals the
    // sum of the separate block flows.
    const Grid original = grid;

    std::atomic<int> nextBlock{-1};
    // A block that no worker solved keeps -1 and fails the check for non-negative flows below.
    std::vector<float> flows(engutil::MaxFlowMultiThreadProcessor::kBlockCount, -1);
    auto worker = [&] {
      MaxFlowProcessor solver;
      solver.Initialize(grid.nodes.data(), size.w, size.h);
      // The atomic increment from -1 hands out 0 first and each index once, so no two threads
      // share a block or a flows entry.
      for (int b; (b = ++nextBlock) < engutil::MaxFlowMultiThreadProcessor::kBlockCount;) {
        const engutil::BlockInfo& block = driver.m_pBlocks[b];
        solver.Prepare();
        grid.Seed(solver, block.nX0, block.nY0, block.nX1, block.nY1);
        flows[size_t(b)] = solver.CalculateMaxFlow();
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
    for (std::thread& thread : threads) thread.join();

    double total = 0;
    for (float flow : flows) {
      EXPECT_GE(flow, 0.0f);
      total += flow;
    }
    ExpectClose(graphcut_test::ReferenceMaxFlow(original), total, "flow");
    ExpectClose(graphcut_test::ReferenceMaxFlow(original), graphcut_test::CutCapacity(original, grid), "cut");
  }
}

}  // namespace
