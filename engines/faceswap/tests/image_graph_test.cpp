// The seam cut's graph and max flow in the engine's form of the utility
// library: the solver choice by size and host threads, the 4 x 4 blocks,
// flows of random grids against a plain reference flow (Dinic's phases in
// double precision), where the arcs land, no budget, refused sizes and
// allocations that fail on the node block, in a solve and while the workers
// are made, and the workers' lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FailingAlloc.h"
#include "FailingNew.h"
#include "FakeHost.h"
#include "GraphCutTestKit.h"
#include "ThreadsKit.h"
#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

namespace {

using engutil::ImageGraph;
using engutil::MAXFLOW_MULTI_THREAD;
using engutil::MAXFLOW_SINGLE_THREAD;
using engutil::MaxFlowAlgorithm;
using engutil::MaxFlowMultiThreadProcessor;
using engutil::Node;
using fakehost::FakeHost;
using graphcut_test::Grid;

FakeHost HostThreads(int threads) { return FakeHost({{"machdep.cpu.thread_count", threads}}); }

// The arcs a parallel solve leaves cut: the two diagonals across each inner
// corner of the 4 x 4 blocks, at both ends, as (node, direction).
std::vector<std::pair<int, int>> CornerDiagonals(int w, int h) {
  const int bw = (w + 3) / 4, bh = (h + 3) / 4;
  std::vector<std::pair<int, int>> cut;
  for (int cy = bh; cy < h && cy < 4 * bh; cy += bh)
    for (int cx = bw; cx < w && cx < 4 * bw; cx += bw) {
      cut.push_back({(cy - 1) * w + cx - 1, 4});
      cut.push_back({cy * w + cx, 0});
      cut.push_back({(cy - 1) * w + cx, 6});
      cut.push_back({cy * w + cx - 1, 2});
    }
  std::sort(cut.begin(), cut.end());
  return cut;
}

// Where the solved graph's neighbour table differs from a fresh grid's.
std::vector<std::pair<int, int>> ChangedLinks(const ImageGraph& graph) {
  const Grid fresh(graph.m_nWidth, graph.m_nHeight);
  std::vector<std::pair<int, int>> changed;
  for (size_t i = 0; i < fresh.nodes.size(); ++i)
    for (int d = 0; d < 8; ++d)
      if (graph.m_pNodes[i].nNeighbor[d] != fresh.nodes[i].nNeighbor[d]) changed.push_back({int(i), d});
  return changed;
}

// The network a solve saw: the grid's capacities over the graph's links.
Grid SolvedNetwork(const Grid& grid, const ImageGraph& graph) {
  Grid seen = grid;
  for (size_t i = 0; i < seen.nodes.size(); ++i)
    std::memcpy(seen.nodes[i].nNeighbor, graph.m_pNodes[i].nNeighbor, sizeof seen.nodes[i].nNeighbor);
  return seen;
}

// A random grid's graph, solved once on `threads` host threads.
struct Solve {
  float flow;
  int64_t parallelSolves;
  double reference;  // of the network the solve saw (corner diagonals cut after a parallel solve)
  double cut;        // of the labels, in that network
  std::vector<std::pair<int, int>> changedLinks;
};

Solve SolveRandom(int w, int h, uint32_t seed, int threads, MaxFlowAlgorithm algorithm) {
  FakeHost host = HostThreads(threads);
  Grid grid(w, h);
  graphcut_test::FillRandom(grid, seed);
  ImageGraph graph;
  graphcut_test::Load(graph, grid);
  Solve s{graph.CalculateMaxFlow(algorithm), graph.m_nParallelSolves, 0, 0, ChangedLinks(graph)};
  const Grid seen = SolvedNetwork(grid, graph);
  s.reference = graphcut_test::ReferenceMaxFlow(seen);
  s.cut = graphcut_test::CutCapacity(seen, graphcut_test::Nodes(graph));
  return s;
}

TEST(FaceSwapImageGraph, SolverChoiceAndBlocks) {
  struct Case {
    int w, h, threads;
    MaxFlowAlgorithm algorithm;
    bool parallel;
  } cases[] = {{16, 40, 4, MAXFLOW_MULTI_THREAD, false}, {40, 16, 4, MAXFLOW_MULTI_THREAD, false},
               {17, 17, 1, MAXFLOW_MULTI_THREAD, false}, {17, 17, 0, MAXFLOW_MULTI_THREAD, false},
               {40, 40, 4, MAXFLOW_SINGLE_THREAD, false}, {17, 17, 4, MAXFLOW_MULTI_THREAD, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.threads << " algorithm " << c.algorithm);
    const Solve s = SolveRandom(c.w, c.h, 5, c.threads, c.algorithm);
    EXPECT_EQ(s.parallelSolves, c.parallel ? 1 : 0);
    EXPECT_EQ(s.changedLinks.empty(), !c.parallel);
  }
  // An algorithm value of neither kind is solved by the single-thread solver,
  // not answered with the weights' accumulated flow.
  {
    const Solve s = SolveRandom(40, 40, 5, 4, MaxFlowAlgorithm(2));
    EXPECT_EQ(s.parallelSolves, 0);
    EXPECT_TRUE(s.changedLinks.empty());
    EXPECT_NEAR(s.flow, s.reference, 1e-4 * s.reference);
    EXPECT_NEAR(s.cut, s.reference, 1e-4 * s.reference);
  }
  // 17 x 17: blocks of 5 x 5, the last column 2 wide and the last row 2 high.
  FakeHost host = HostThreads(4);
  ImageGraph graph;
  ASSERT_TRUE(graph.Initialize(17, 17));
  graph.SetNodeWeight(0, 0, 1.0f, 0.0f);
  graph.SetNodeWeight(16, 16, 0.0f, 1.0f);
  EXPECT_EQ(graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD), 0.0f);
  for (int b = 0; b < 16; ++b) {
    const engutil::BlockInfo& block = graph.m_parallelSolver.m_pBlocks[b];
    const int col = b % 4, row = b / 4;
    EXPECT_EQ(block.nX0, 5 * col) << b;
    EXPECT_EQ(block.nY0, 5 * row) << b;
    EXPECT_EQ(block.nX1 - block.nX0, col == 3 ? 2 : 5) << b;
    EXPECT_EQ(block.nY1 - block.nY0, row == 3 ? 2 : 5) << b;
  }
}

// Both solvers find the maximum flow of the network they solve, and the
// labels are a minimum cut of it; a parallel solve leaves exactly the inner
// corners' diagonals cut.
TEST(FaceSwapImageGraph, FlowsOfRandomGrids) {
  struct Case {
    int w, h;
  } sizes[] = {{1, 1}, {5, 3}, {17, 17}, {18, 31}, {40, 24}, {64, 48}};
  for (const Case& size : sizes)
    for (uint32_t seed = 1; seed <= 3; ++seed)
      for (const int threads : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " seed " << seed << " on " << threads);
        const Solve s = SolveRandom(size.w, size.h, seed, threads, MAXFLOW_MULTI_THREAD);
        const double tolerance = 1e-4 * std::max(1.0, s.reference);
        EXPECT_NEAR(s.flow, s.reference, tolerance);
        EXPECT_NEAR(s.cut, s.reference, tolerance);
        if (s.parallelSolves == 1) {
          EXPECT_EQ(s.changedLinks, CornerDiagonals(size.w, size.h));
        } else {
          EXPECT_TRUE(s.changedLinks.empty());
        }
      }
}

TEST(FaceSwapImageGraph, ArcsLandInTheOppositeDirectionOfTheNeighbour) {
  ImageGraph graph;
  ASSERT_TRUE(graph.Initialize(3, 3));
  for (int d = 0; d < 8; ++d) graph.SetArcWeight(1, 1, d, float(d + 1), float(10 + d));
  for (int d = 0; d < 8; ++d) {
    const int neighbour = (1 + graphcut_test::kDy[d]) * 3 + 1 + graphcut_test::kDx[d];
    EXPECT_EQ(graph.m_pNodes[4].fCapacity[d], float(d + 1)) << d;
    EXPECT_EQ(graph.m_pNodes[neighbour].fCapacity[(d + 4) & 7], float(10 + d)) << d;
    EXPECT_EQ(graph.GetArcWeight(1, 1, d), float(d + 1)) << d;
  }
}

// No budget: every check holds and the whole time is always left.
TEST(FaceSwapImageGraph, NoBudget) {
  FakeHost host = HostThreads(4);
  ImageGraph graph;
  MaxFlowMultiThreadProcessor driver;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(graph.HaveTime());
    EXPECT_EQ(graph.GetRemainTime(), INT_MAX);
    EXPECT_TRUE(driver.HaveTime());
    EXPECT_EQ(driver.GetRemainTime(), INT_MAX);
    graph.SetRemainTime(5);
    driver.SetRemainTime(5);
  }
  // Nor is a solve cut short by it.
  Grid grid(64, 48);
  graphcut_test::FillRandom(grid, 9);
  graphcut_test::Load(graph, grid);
  graph.SetRemainTime(0);
  const double reference = graphcut_test::ReferenceMaxFlow(grid);
  EXPECT_NEAR(graph.CalculateMaxFlow(MAXFLOW_SINGLE_THREAD), reference, 1e-4 * reference);
  EXPECT_EQ(graph.GetRemainTime(), INT_MAX);
}

TEST(FaceSwapImageGraph, RefusedSizesAndCoordinatesOutside) {
  ImageGraph graph;
  for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{70000, 70000}}) {
    EXPECT_FALSE(graph.Initialize(size.first, size.second)) << size.first << " x " << size.second;
    EXPECT_EQ(graph.m_pNodes, nullptr);
    EXPECT_EQ(graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD), -1.0f);
  }
#ifdef NDEBUG
  // Release builds ignore coordinates outside the grid (debug builds assert).
  ASSERT_TRUE(graph.Initialize(4, 4));
  std::vector<Node> before(graph.m_pNodes, graph.m_pNodes + 16);
  graph.SetNodeWeight(4, 0, 1.0f, 0.0f);
  graph.SetArcWeight(-1, 2, 3, 1.0f, 1.0f);
  EXPECT_EQ(std::memcmp(before.data(), graph.m_pNodes, sizeof(Node) * 16), 0);
  EXPECT_EQ(graph.GetSegment(0, 4), 0);
  EXPECT_EQ(graph.GetArcWeight(9, 9, 1), 0.0f);
#endif
}

TEST(FaceSwapImageGraph, NodeBlockThatCannotBeHad) {
  ImageGraph graph;
  testing::internal::CaptureStdout();
  failalloc::FailAfter(0, [](size_t size) { return size >= 64 * 64 * sizeof(Node); });
  EXPECT_FALSE(graph.Initialize(64, 64));
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "memory alloc fail: 12\n");  // ENOMEM
  EXPECT_EQ(graph.m_pNodes, nullptr);
  EXPECT_EQ(graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD), -1.0f);
  EXPECT_TRUE(graph.Initialize(64, 64));
}

// Every queue block of a parallel solve failing in turn, on the caller and
// the workers of both phases: -1 with the message printed once, or the
// whole flow when the failing call never came.
TEST(FaceSwapImageGraph, QueueFailureInASolveAnswersMinusOne) {
  Grid grid(60, 48);
  graphcut_test::FillRandom(grid, 21);
  FakeHost host = HostThreads(4);
  ImageGraph graph;
  graphcut_test::Load(graph, grid);
  const float expected = graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD);
  int failures = 0;
  for (int call = 0; call < 40; ++call) {
    graphcut_test::Load(graph, grid);
    testing::internal::CaptureStdout();
    failalloc::FailAfter(call, [](size_t size) { return size < 60 * 48 * sizeof(Node); });
    const float flow = graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD);
    const bool failed = failalloc::Failed();
    failalloc::FailNone();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (failed) {
      ++failures;
      EXPECT_EQ(flow, -1.0f) << call;
      EXPECT_EQ(printed, "memory alloc fail: 12\n") << call;
    } else {
      EXPECT_NEAR(flow, expected, 1e-4 * expected) << call;
      EXPECT_EQ(printed, "") << call;
    }
  }
  EXPECT_GT(failures, 0);
}

// The workers cannot be made (the thread or its record): no crash, and the
// solve either fails (-1) or finds the whole flow; a later graph solves.
TEST(FaceSwapImageGraph, WorkersThatCannotBeMade) {
  Grid grid(40, 24);
  graphcut_test::FillRandom(grid, 4);
  const double expected = graphcut_test::ReferenceMaxFlow(grid);
  FakeHost host = HostThreads(4);
  int failures = 0;
  for (int call = 0; call < 30; ++call) {
    auto graph = std::make_unique<ImageGraph>();
    graphcut_test::Load(*graph, grid);
    failnew::FailAfter(call);
    const float flow = graph->CalculateMaxFlow(MAXFLOW_MULTI_THREAD);
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (failed && flow == -1.0f) {
      ++failures;
    } else {
      EXPECT_LE(flow, expected * (1 + 1e-4)) << call;
      EXPECT_GT(flow, 0.0f) << call;
    }
    ASSERT_TRUE(threadskit::DestroyedInTime(graph)) << call;
  }
  EXPECT_GT(failures, 0);
}

// None before the first Initialize, one per host thread from it on and the
// same ones for later grids, all joined when the driver is destroyed.
TEST(FaceSwapImageGraph, WorkersMadeByTheFirstInitializeAndKeptForLife) {
  FakeHost host = HostThreads(4);
  const int baseline = threadskit::BaselineThreads();
  auto driver = std::make_unique<MaxFlowMultiThreadProcessor>();
  EXPECT_EQ(driver->m_nThreadCount, 0);
  EXPECT_EQ(threadskit::ProcessThreads(), baseline);
  Grid grid(40, 24);
  graphcut_test::FillRandom(grid, 6);
  const double expected = graphcut_test::ReferenceMaxFlow(grid);
  driver->Initialize(grid.nodes.data(), 40, 24);
  ASSERT_EQ(driver->m_nThreadCount, 4);
  EXPECT_EQ(threadskit::ProcessThreads(), baseline + 4);
  EXPECT_LE(driver->CalculateMaxFlow(), expected * (1 + 1e-4));
  FakeHost more = HostThreads(7);
  Grid other(20, 20);
  driver->Initialize(other.nodes.data(), 20, 20);
  EXPECT_EQ(driver->m_nThreadCount, 4);
  EXPECT_EQ(threadskit::ProcessThreads(), baseline + 4);
  ASSERT_TRUE(threadskit::DestroyedInTime(driver));
  EXPECT_EQ(threadskit::ProcessThreads(), baseline);
}

// Many workers on a large graph, repeated (also run under ThreadSanitizer):
// the same flow every time, that of the single solver on the network the
// blocks leave (their corner diagonals cut). The thread checker sees every
// hand-over between the workers in each solve, whichever order they take;
// there a few repeats do, and the other passes repeat it 20 times.
TEST(FaceSwapImageGraph, EightWorkersOnALargeGraph) {
#if defined(__SANITIZE_THREAD__)
  constexpr int kRepeats = 3;
#else
  constexpr int kRepeats = 20;
#endif
  Grid grid(256, 256);
  graphcut_test::FillRandom(grid, 17);
  FakeHost host = HostThreads(8);
  ImageGraph graph;
  graphcut_test::Load(graph, grid);
  const float first = graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD);
  ASSERT_EQ(graph.m_nParallelSolves, 1);
  const Grid seen = SolvedNetwork(grid, graph);
  ImageGraph single;
  graphcut_test::Load(single, seen);
  for (size_t i = 0; i < seen.nodes.size(); ++i)
    std::memcpy(single.m_pNodes[i].nNeighbor, seen.nodes[i].nNeighbor, sizeof seen.nodes[i].nNeighbor);
  EXPECT_NEAR(single.CalculateMaxFlow(MAXFLOW_SINGLE_THREAD), first, 1e-4 * first);
  for (int run = 0; run < kRepeats; ++run) {
    graphcut_test::Load(graph, grid);
    EXPECT_NEAR(graph.CalculateMaxFlow(MAXFLOW_MULTI_THREAD), first, 1e-4 * first) << run;
  }
}

}  // namespace
