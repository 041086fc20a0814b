#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "FailingAlloc.h"
#include "GraphCutTestKit.h"
#include "ScriptedClock.h"
#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"
#include "engutil/memory/MemoryManager.h"
#include "engutil/threads/PThreadTool.h"

namespace {

using graphcut_test::Grid;
using graphcut_test::ThreadNumberScope;
using engutil::ImageGraph;
using engutil::MaxFlowMultiThreadProcessor;
using engutil::Node;

int Index(int x, int y) { return y * 20 + x; }

// Boundary 0 of a 20 x 20 grid (blocks of 5 x 5) lies between columns 4
// and 5, rows 0 to 4. Per row: the straight pair, the diagonal down to the
// right, the diagonal from the right node down to the left, each pair
// queued left node first when their trees differ or when one of them is
// free: (4, 2) is free with nTree 0 beside the source-tree node (5, 2).
TEST(BlockParallelMaxFlow, JoiningABoundaryRelinksItAndActivatesDifferentTrees) {
  Grid grid(20, 20);
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(grid.nodes.data(), 20, 20);
  driver.SetSubGraphDisjointed();
  const int left[5] = {0, 1, 0, 1, 1}, right[5] = {1, 1, 0, 1, 0};
  for (int y = 0; y < 5; ++y) {
    grid.At(4, y).nTree = left[y];
    grid.At(4, y).nParent = -1;
    grid.At(5, y).nTree = right[y];
    grid.At(5, y).nParent = -1;
  }
  grid.At(4, 2).nParent = -3;
  for (int y = 0; y < 5; ++y) EXPECT_EQ(grid.At(4, y).nNeighbor[3], -4);
  driver.SetBlockBoundaryActive(0);
  const int expected[][2] = {{4, 0}, {5, 0}, {4, 0}, {5, 1}, {4, 1}, {5, 2}, {4, 2}, {5, 1}, {4, 2},
                             {5, 2}, {4, 2}, {5, 3}, {4, 3}, {5, 2}, {4, 3}, {5, 4}, {4, 4}, {5, 4}};
  for (const auto& node : expected) {
    int value = -1;
    ASSERT_TRUE(driver.m_pBoundaries[0].activeNodes.Pop(&value));
    EXPECT_EQ(value, Index(node[0], node[1]));
  }
  EXPECT_TRUE(driver.m_pBoundaries[0].activeNodes.IsEmpty());
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(grid.At(4, y).nNeighbor[3], Index(5, y));
    EXPECT_EQ(grid.At(5, y).nNeighbor[7], Index(4, y));
  }
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(grid.At(4, y).nNeighbor[4], Index(5, y + 1));
    EXPECT_EQ(grid.At(5, y + 1).nNeighbor[0], Index(4, y));
    EXPECT_EQ(grid.At(4, y + 1).nNeighbor[2], Index(5, y));
    EXPECT_EQ(grid.At(5, y).nNeighbor[6], Index(4, y + 1));
  }
  // The diagonals across the corner of four blocks stay cut, and so does
  // the boundary below.
  EXPECT_EQ(grid.At(4, 4).nNeighbor[4], -4);
  EXPECT_EQ(grid.At(5, 4).nNeighbor[6], -4);
  EXPECT_EQ(grid.At(4, 5).nNeighbor[3], -4);
  // Horizontal boundary 12 (blocks 0 and 4, row 5, columns 0 to 4).
  driver.SetBlockBoundaryActive(12);
  EXPECT_EQ(grid.At(2, 4).nNeighbor[5], Index(2, 5));
  EXPECT_EQ(grid.At(2, 4).nNeighbor[4], Index(3, 5));
  EXPECT_EQ(grid.At(3, 4).nNeighbor[6], Index(2, 5));
  EXPECT_EQ(grid.At(4, 4).nNeighbor[4], -4);
}

TEST(BlockParallelMaxFlow, QueueSortsByScoreWithSwaps) {
  struct Case {
    std::vector<int> scores, order;
  } cases[] = {
      {{2, 1, 1, 3}, {3, 0, 2, 1}},
      {{1, 3, 2, 3, 0}, {1, 3, 2, 0, 4}},
      {{0, 0, 0}, {0, 1, 2}},
      {{4}, {0}},
  };
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(nullptr, 20, 20);
  for (const Case& c : cases) {
    driver.m_boundaryQueue.clear();
    for (size_t i = 0; i < c.scores.size(); ++i) {
      driver.m_pBoundaries[i].nScore = c.scores[i];
      driver.m_boundaryQueue.push_back(int(i));
    }
    driver.SortBlockBoundaryQueue();
    EXPECT_EQ(std::vector<int>(driver.m_boundaryQueue.begin(), driver.m_boundaryQueue.end()), c.order);
  }
}

TEST(BlockParallelMaxFlow, ScoresCountCrossingPairsOfDifferentTrees) {
  Grid grid(20, 20);
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(grid.nodes.data(), 20, 20);
  grid.At(4, 0).nTree = 0;    // boundary 0: straight and one diagonal
  grid.At(5, 7).nTree = 0;    // boundary 3 (rows 5 to 9): straight, two diagonals
  grid.At(19, 15).nTree = 0;  // boundary 23 (row 15, columns 15 to 19): straight, one diagonal
  driver.m_boundaryQueue = {0, 3, 23, 1};
  driver.UpdateBlockBoundaryActiveQueue();
  EXPECT_EQ(driver.m_pBoundaries[0].nScore, 2);
  EXPECT_EQ(driver.m_pBoundaries[3].nScore, 3);
  EXPECT_EQ(driver.m_pBoundaries[23].nScore, 2);
  EXPECT_EQ(driver.m_pBoundaries[1].nScore, 0);
}

TEST(BlockParallelMaxFlow, SelectionMergesIdleRegionsOnly) {
  Grid grid(20, 20);  // one tree everywhere: every score 0
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(grid.nodes.data(), 20, 20);
  for (int i = 0; i < 24; ++i) driver.m_boundaryQueue.push_back(i);
  int root = -5;
  EXPECT_EQ(driver.GetBlockBoundarySet(root), std::vector<int>{0});
  EXPECT_EQ(root, 0);
  EXPECT_EQ(driver.m_pSetParent[1], 0);
  EXPECT_EQ(driver.LockRelatedBlock(0), 0x3u);
  // Boundary 1 touches the busy block 1 and waits at the back.
  EXPECT_EQ(driver.GetBlockBoundarySet(root), std::vector<int>{2});
  EXPECT_EQ(root, 2);
  EXPECT_EQ(driver.m_boundaryQueue.front(), 1);
  EXPECT_EQ(driver.m_boundaryQueue.size(), 22u);
  EXPECT_EQ(driver.UnlockRelatedBlock(0), 0x3u);
  EXPECT_FALSE(driver.m_pBlocks[1].bBusy);

  // Regions {0, 1} and {4, 5}: joining 0 and 4 takes boundary 13 (1 and 5)
  // with it, and the root takes the larger clock.
  driver.m_pSetParent[5] = 4;
  driver.m_pBlocks[0].nTimestamp = 3;
  driver.m_pBlocks[4].nTimestamp = 7;
  driver.m_boundaryQueue = {12, 14, 13};
  EXPECT_EQ(driver.GetBlockBoundarySet(root), (std::vector<int>{12, 13}));
  EXPECT_EQ(root, 0);
  EXPECT_EQ(driver.m_pBlocks[0].nTimestamp, 7);
  EXPECT_EQ(driver.FindRoot(5), 0);
  EXPECT_EQ(driver.m_boundaryQueue, std::deque<int32_t>{14});
  EXPECT_EQ(driver.LockRelatedBlock(0), 0x33u);
  for (const int b : {0, 1, 4, 5}) EXPECT_TRUE(driver.m_pBlocks[b].bBusy) << b;
  EXPECT_FALSE(driver.m_pBlocks[2].bBusy);
  // With every boundary's blocks busy nothing is taken.
  driver.m_boundaryQueue = {13};
  EXPECT_TRUE(driver.GetBlockBoundarySet(root).empty());
  EXPECT_EQ(root, -1);
  EXPECT_EQ(driver.m_boundaryQueue.size(), 1u);
}

// Counts regions that were busy at once and shared a block.
struct OverlapCheck {
  std::atomic<uint32_t> busy{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> regions{0};
  static void Hook(void* context, uint32_t blocks, bool begin) {
    auto* check = static_cast<OverlapCheck*>(context);
    if (begin) {
      check->regions++;
      if (check->busy.fetch_or(blocks) & blocks) check->overlaps++;
    } else {
      check->busy.fetch_and(~blocks);
    }
  }
};

struct FlowCase {
  int threads;
  bool diagonals;
  uint32_t seed;
};

// Random 64 x 48 grids against the reference flow, on a pool of as many threads
// as tasks. Without diagonals the block-parallel flow is the maximum flow
// and the cut has its capacity; with them, it is the flow of the graph
// without the arcs across the inner block corners, at most the maximum.
TEST(BlockParallelMaxFlow, FlowsOfRandomGrids) {
  const FlowCase cases[] = {{1, false, 1}, {4, false, 2}, {15, false, 3}, {20, false, 4},
                            {1, true, 5},  {4, true, 6},  {15, true, 7}};
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, diagonals " << c.diagonals << ", seed " << c.seed);
    ThreadNumberScope threads(c.threads);
    Grid grid(64, 48);
    graphcut_test::FillRandom(grid, c.seed);
    if (!c.diagonals)
      for (Node& node : grid.nodes)
        for (int d = 0; d < 8; d += 2) node.fCapacity[d] = 0;
    const double expected = graphcut_test::ReferenceMaxFlow(grid);

    engutil::PThreadPool pool;
    pool.CreateThread(c.threads, 0);
    ImageGraph graph;
    graph.SetThreadPool(&pool);
    OverlapCheck check;
    graph.m_parallelSolver.m_pRegionHook = &OverlapCheck::Hook;
    graph.m_parallelSolver.m_pRegionHookContext = &check;
    float single = 0, parallel = 0;
    if (c.threads > 1 || c.diagonals) {
      graphcut_test::Load(graph, grid);
      single = graph.CalculateMaxFlow(engutil::MAXFLOW_SINGLE_THREAD);
      EXPECT_NEAR(single, expected, 1e-3 * expected);
      EXPECT_NEAR(graphcut_test::CutCapacity(grid, graphcut_test::Nodes(graph)), expected, 1e-3 * expected);
    }
    // One suggested thread takes the single solver; run the driver itself.
    graphcut_test::Load(graph, grid);
    if (c.threads == 1) {
      graph.m_parallelSolver.Initialize(graph.m_pNodes, 64, 48);
      parallel = graph.m_parallelSolver.CalculateMaxFlow();
    } else {
      parallel = graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD);
    }
    EXPECT_EQ(check.overlaps, 0);
    EXPECT_EQ(check.regions, 15);  // every join merges two regions
    for (int b = 0; b < 16; ++b) EXPECT_FALSE(graph.m_parallelSolver.m_pBlocks[b].bBusy) << b;
    if (!c.diagonals) {
      EXPECT_NEAR(parallel, expected, 1e-3 * expected);
      // The nodes' links are partly cut; measure on the original grid.
      EXPECT_NEAR(graphcut_test::CutCapacity(grid, graphcut_test::Nodes(graph)), expected, 1e-3 * expected);
    } else {
      EXPECT_LE(parallel, expected * (1 + 1e-3));
      // The flow of the grid without the corner diagonals.
      Grid corners = grid;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
          for (int d = 0; d < 8; d += 2)
            if (graph.m_pNodes[y * 64 + x].nNeighbor[d] == -4) corners.At(x, y).nNeighbor[d] = -4;
      const double cornerless = graphcut_test::ReferenceMaxFlow(corners);
      EXPECT_NEAR(parallel, cornerless, 1e-3 * cornerless);
    }
  }
}

TEST(BlockParallelMaxFlow, BudgetSpentInPhaseZeroLeavesTheBlocksCut) {
  ThreadNumberScope threads(4);
  Grid grid(64, 48);
  graphcut_test::FillRandom(grid, 21);
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(grid.nodes.data(), 64, 48);
  driver.SetRemainTime(6);
  {
    // Every reading 1 ms after the one before: the two checks before the
    // phase pass, the workers' checks run the budget out.
    scriptedclock::Script script(1);
    EXPECT_EQ(driver.CalculateMaxFlow(), 0.0f);
  }
  int linked = 0;
  for (int y = 0; y < 48; ++y) {
    linked += grid.At(15, y).nNeighbor[3] != -4;
    linked += grid.At(31, y).nNeighbor[3] != -4;
  }
  for (int x = 0; x < 64; ++x) linked += grid.At(x, 11).nNeighbor[5] != -4;
  EXPECT_EQ(linked, 0);
}

// Time runs out as the first join starts: the answer is the blocks' flows,
// the flow of the grid cut into its 16 blocks, and only the joined
// boundary is linked again.
TEST(BlockParallelMaxFlow, BudgetSpentInPhaseOneAnswersTheFlowSoFar) {
  ThreadNumberScope threads(1);
  Grid grid(64, 48);
  graphcut_test::FillRandom(grid, 22);
  Grid cut = grid;
  cut.CutCells(16, 12);
  const double blocks = graphcut_test::ReferenceMaxFlow(cut);
  MaxFlowMultiThreadProcessor driver;
  driver.Initialize(grid.nodes.data(), 64, 48);
  driver.SetRemainTime(1000);
  driver.m_pRegionHook = [](void*, uint32_t, bool begin) {
    if (begin) scriptedclock::Start(int64_t(1) << 20);
  };
  scriptedclock::Script script(0);  // time stands still until the first join
  const float flow = driver.CalculateMaxFlow();
  scriptedclock::Stop();
  EXPECT_NEAR(flow, blocks, 1e-3 * blocks);
  int linkedBoundaries = 0;
  for (int i = 0; i < 24; ++i) {
    const engutil::BlockBoundary& b = driver.m_pBoundaries[i];
    const int x = b.bVertical ? b.nX0 - 1 : b.nX0, y = b.bVertical ? b.nY0 : b.nY0 - 1;
    linkedBoundaries += grid.At(x, y).nNeighbor[b.bVertical ? 3 : 5] != -4;
  }
  EXPECT_EQ(linkedBoundaries, 1);
  EXPECT_EQ(driver.m_boundaryQueue.size(), 23u);
}

bool ChunkOrLarger(size_t size) { return size >= sizeof(int32_t) * engutil::NodeQueue::kChunkValues; }

// A queue that cannot grow on a worker: the solve throws std::bad_alloc on
// the caller once every task ended, no block stays busy, and the next
// solve runs whole.
TEST(BlockParallelMaxFlow, WorkerOutOfMemoryThrowsOnTheCaller) {
  for (const int phase : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    ThreadNumberScope threads(phase == 0 ? 4 : 1);
    Grid grid(64, 48);
    graphcut_test::FillRandom(grid, 30);
    const Grid original = grid;
    MaxFlowMultiThreadProcessor driver;
    driver.Initialize(grid.nodes.data(), 64, 48);
    engutil::g_memory_manager.FreeUnused();
    if (phase == 0) {
      failalloc::FailAfter(0, &ChunkOrLarger);
    } else {
      driver.m_pRegionHook = [](void*, uint32_t, bool begin) {
        if (!begin) return;
        engutil::g_memory_manager.FreeUnused();
        failalloc::FailAfter(0, &ChunkOrLarger);
      };
    }
    EXPECT_THROW(driver.CalculateMaxFlow(), std::bad_alloc);
    EXPECT_TRUE(failalloc::Failed());
    failalloc::FailNone();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    for (int b = 0; b < 16; ++b) EXPECT_FALSE(driver.m_pBlocks[b].bBusy) << b;

    driver.m_pRegionHook = nullptr;
    grid = original;
    driver.Initialize(grid.nodes.data(), 64, 48);
    const float flow = driver.CalculateMaxFlow();
    Grid corners = original;
    for (size_t i = 0; i < grid.nodes.size(); ++i)
      for (int d = 0; d < 8; d += 2)
        if (grid.nodes[i].nNeighbor[d] == -4) corners.nodes[i].nNeighbor[d] = -4;
    const double expected = graphcut_test::ReferenceMaxFlow(corners);
    EXPECT_NEAR(flow, expected, 1e-3 * expected);
  }
}

}  // namespace
