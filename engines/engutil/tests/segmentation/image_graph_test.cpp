#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "GraphCutTestKit.h"
#include "ScriptedClock.h"
#include "engutil/segmentation/ImageGraph.h"

namespace {

using graphcut_test::Grid;
using graphcut_test::ThreadNumberScope;
using engutil::ImageGraph;
using engutil::MaxFlowAlgorithm;
using engutil::Node;

TEST(ImageGraph, InitializeLaysOutFreshNodesLinkedInsideThePicture) {
  ImageGraph graph;
  EXPECT_EQ(graph.m_pNodes, nullptr);
  EXPECT_EQ(graph.m_fFlow, 0.0f);
  graph.m_fFlow = 2.5f;
  graph.SetRemainTime(7);
  graph.Initialize(5, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(graph.m_pNodes) % 32, 0u);
  EXPECT_EQ(graph.m_nStride, 5);
  EXPECT_EQ(graph.m_nRemainTime, 2147483647);
  EXPECT_EQ(graph.m_fFlow, 2.5f);  // kept
  const Grid expected(5, 4);
  for (int i = 0; i < 20; ++i) {
    const Node& node = graph.m_pNodes[i];
    EXPECT_EQ(node.nParent, -3) << i;
    EXPECT_EQ(node.nParentDirection, -3) << i;
    EXPECT_EQ(node.nTree, 1) << i;
    EXPECT_EQ(node.nTimestamp, 0) << i;
    EXPECT_EQ(node.nDistance, 0) << i;
    EXPECT_EQ(node.fTerminal, 0.0f) << i;
    EXPECT_FALSE(node.bActive) << i;
    for (int d = 0; d < 8; ++d) {
      EXPECT_EQ(node.fCapacity[d], 0.0f) << i;
      EXPECT_EQ(node.nNeighbor[d], expected.nodes[size_t(i)].nNeighbor[d]) << i << " " << d;
    }
  }
  // The corner has neighbours only right, down-right and down.
  const int corner[8] = {-4, -4, -4, 1, 6, 5, -4, -4};
  for (int d = 0; d < 8; ++d) EXPECT_EQ(graph.m_pNodes[0].nNeighbor[d], corner[d]) << d;
  EXPECT_EQ(graph.m_pNodes[19].nNeighbor[0], 13);
  EXPECT_EQ(graph.m_pNodes[19].nNeighbor[4], -4);
}

TEST(ImageGraph, WeightsGoToBothEndsOfAnArc) {
  ImageGraph graph;
  graph.Initialize(4, 3);
  graph.SetArcWeight(1, 1, 2, 3.0f, 4.0f);  // up-right: node 6 to node 3
  EXPECT_EQ(graph.m_pNodes[5].fCapacity[2], 3.0f);
  EXPECT_EQ(graph.m_pNodes[2].fCapacity[6], 4.0f);
  graph.SetNodeWeight(2, 2, 5.0f, 2.0f);
  graph.SetNodeWeight(3, 2, 1.0f, 4.0f);
  EXPECT_EQ(graph.m_pNodes[10].fTerminal, 3.0f);
  EXPECT_EQ(graph.m_pNodes[11].fTerminal, -3.0f);
  EXPECT_EQ(graph.m_fFlow, 3.0f);
  // Equal weights: no terminal capacity, the whole weight in the flow; the
  // node is not seeded.
  graph.SetNodeWeight(0, 0, 6.0f, 6.0f);
  EXPECT_EQ(graph.m_pNodes[0].fTerminal, 0.0f);
  EXPECT_EQ(graph.m_fFlow, 9.0f);
  graph.InitializeMaxFlow();
  EXPECT_FALSE(graph.m_pNodes[0].bActive);
  EXPECT_EQ(graph.m_pNodes[0].nParent, -3);
  EXPECT_TRUE(graph.m_pNodes[10].bActive);
  EXPECT_EQ(graph.m_pNodes[10].nTree, 0);
  EXPECT_EQ(graph.m_pNodes[10].nParent, -1);
  EXPECT_EQ(graph.m_pNodes[11].nTree, 1);
  EXPECT_EQ(graph.m_pNodes[11].nParentDirection, -1);
  EXPECT_EQ(graph.m_singleSolver.m_pNodes, graph.m_pNodes);
  EXPECT_EQ(graph.m_singleSolver.m_nTime, 0);
}

TEST(ImageGraph, ArcsWithoutANeighbourWriteNothing) {
  struct Case {
    int x, y, direction;
  } cases[] = {{0, 0, 0}, {0, 0, 7}, {3, 2, 4}, {3, 1, 3}, {1, 0, 1}, {1, 1, -1}, {1, 1, 8}, {1, 1, -4}};
  ImageGraph graph;
  graph.Initialize(4, 3);
  std::vector<Node> before(graph.m_pNodes, graph.m_pNodes + 12);
  for (const Case& c : cases) {
    graph.SetArcWeight(c.x, c.y, c.direction, 5.0f, 6.0f);
    EXPECT_EQ(std::memcmp(before.data(), graph.m_pNodes, 12 * sizeof(Node)), 0)
        << c.x << "," << c.y << " direction " << c.direction;
  }
}

TEST(ImageGraph, SegmentsOfTreeStates) {
  struct Case {
    int tree, parent, segment;
  } cases[] = {{0, -1, 0}, {0, 7, 0}, {0, -2, 0}, {0, -3, 1}, {1, -1, 1}, {1, 7, 1}, {1, -3, 1}};
  ImageGraph graph;
  graph.Initialize(3, 3);
  for (const Case& c : cases) {
    graph.m_pNodes[4].nTree = c.tree;
    graph.m_pNodes[4].nParent = c.parent;
    EXPECT_EQ(graph.GetSegment(1, 1), c.segment) << c.tree << " " << c.parent;
  }
}

// The parallel solver is chosen only above 16 x 16 nodes, with
// MAXFLOW_MULTI_THREAD and more than one thread; it binds the nodes and
// cuts the arcs between its blocks.
TEST(ImageGraph, SolverChoice) {
  struct Case {
    int w, h, threads, algorithm;
    bool parallel;
  } cases[] = {{16, 40, 4, 1, false}, {40, 16, 4, 1, false}, {17, 17, 4, 1, true},
               {40, 40, 1, 1, false}, {40, 40, 4, 0, false}, {40, 40, 4, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << c.threads << " algorithm " << c.algorithm);
    ThreadNumberScope threads(c.threads);
    Grid grid(c.w, c.h);
    graphcut_test::FillRandom(grid, 5);
    const double expected = graphcut_test::ReferenceMaxFlow(grid);
    ImageGraph graph;
    graphcut_test::Load(graph, grid);
    const float flow = graph.CalculateMaxFlow(MaxFlowAlgorithm(c.algorithm));
    EXPECT_EQ(graph.m_parallelSolver.m_pNodes != nullptr, c.parallel);
    // The diagonal across the first inner block corner stays cut after a
    // parallel run.
    const int bw = (c.w + 3) / 4, bh = (c.h + 3) / 4;
    EXPECT_EQ(graph.m_pNodes[(bh - 1) * c.w + bw - 1].nNeighbor[4] == -4, c.parallel);
    EXPECT_EQ(graph.m_fFlow, flow);
    if (c.parallel) {
      EXPECT_LE(flow, expected * (1 + 1e-3));
    } else {
      EXPECT_NEAR(flow, expected, 1e-3 * expected);
    }
  }
}

TEST(ImageGraph, OtherAlgorithmAnswersTheStoredFlow) {
  ThreadNumberScope threads(4);
  ImageGraph graph;
  graph.Initialize(20, 20);
  graph.SetNodeWeight(3, 3, 2.0f, 7.0f);
  graph.SetNodeWeight(4, 3, 9.0f, 1.5f);
  std::vector<Node> before(graph.m_pNodes, graph.m_pNodes + 400);
  EXPECT_EQ(graph.CalculateMaxFlow(MaxFlowAlgorithm(2)), 3.5f);
  EXPECT_EQ(graph.m_fFlow, 3.5f);
  EXPECT_EQ(std::memcmp(before.data(), graph.m_pNodes, 400 * sizeof(Node)), 0);
  // A small graph takes the single solver whatever the value.
  ImageGraph small;
  small.Initialize(3, 1);
  small.SetNodeWeight(0, 0, 2.0f, 0.0f);
  small.SetNodeWeight(2, 0, 0.0f, 2.0f);
  small.SetArcWeight(0, 0, 3, 1.0f, 1.0f);
  small.SetArcWeight(1, 0, 3, 1.0f, 1.0f);
  EXPECT_EQ(small.CalculateMaxFlow(MaxFlowAlgorithm(2)), 1.0f);
}

TEST(ImageGraph, NoTimeLeftAnswersZeroAtOnce) {
  for (const int budget : {0, -5}) {
    for (const int algorithm : {0, 1}) {
      ThreadNumberScope threads(4);
      Grid grid(24, 20);
      graphcut_test::FillRandom(grid, 9);
      ImageGraph graph;
      graphcut_test::Load(graph, grid);
      graph.SetRemainTime(budget);
      const float stored = graph.m_fFlow;
      std::vector<Node> before(graph.m_pNodes, graph.m_pNodes + 480);
      EXPECT_EQ(graph.CalculateMaxFlow(MaxFlowAlgorithm(algorithm)), 0.0f);
      EXPECT_EQ(graph.m_fFlow, stored);
      EXPECT_EQ(std::memcmp(before.data(), graph.m_pNodes, 480 * sizeof(Node)), 0);
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(graph.GetSegment(x, y), 1) << budget << " " << algorithm;
    }
  }
}

TEST(ImageGraph, BudgetSpentDuringTheSolveAnswersZero) {
  ThreadNumberScope threads(1);
  Grid grid(64, 48);
  graphcut_test::FillRandom(grid, 3);
  ImageGraph graph;
  graphcut_test::Load(graph, grid);
  graph.SetRemainTime(4);
  // Start, its check, the solver's budget, the solver's start and first
  // check: 1 ms apart, so the solver is handed 2 ms and stops at its second
  // check, after 500 steps.
  scriptedclock::Script script(1);
  EXPECT_EQ(graph.CalculateMaxFlow(engutil::MAXFLOW_MULTI_THREAD), 0.0f);
  EXPECT_EQ(graph.m_fFlow, 0.0f);
  EXPECT_EQ(graph.m_singleSolver.m_nTime, 500);
}

// A terminal weight that is not a number (inf - inf) carries nothing: the
// solve ends and the node is cut as if it had no terminal.
TEST(ImageGraph, WeightsThatAreNotNumbersCarryNothing) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float weights[][2] = {{inf, inf}, {nan, 1.0f}, {1.0f, nan}};
  for (const auto& w : weights) {
    for (const int algorithm : {0, 1}) {
      SCOPED_TRACE(testing::Message() << w[0] << " " << w[1] << " algorithm " << algorithm);
      ThreadNumberScope threads(4);
      Grid grid(20, 20);
      graphcut_test::FillRandom(grid, 11);
      grid.At(6, 6).fTerminal = 0;
      const double expected = graphcut_test::ReferenceMaxFlow(grid);
      ImageGraph graph;
      graphcut_test::Load(graph, grid);
      graph.SetNodeWeight(6, 6, w[0], w[1]);
      EXPECT_EQ(graph.m_pNodes[6 * 20 + 6].fTerminal, 0.0f);
      const float flow = graph.CalculateMaxFlow(MaxFlowAlgorithm(algorithm));
      if (algorithm == 0) {
        EXPECT_NEAR(flow, expected, 1e-3 * expected);
      } else {
        EXPECT_LE(flow, expected * (1 + 1e-3));
      }
    }
  }
}

// What the graph relies on of the solver: a source-tree node cut off from
// the source is set free (-3, -3, timestamp 0) and keeps nTree 0, so it
// reads as sink side; the trees and residuals stay in the nodes. Node 0's
// terminal and its arc to node 1 saturate; the sink tree then grows into
// node 1.
TEST(ImageGraph, FreedSourceNodesKeepTheirTreeAndReadAsSinkSide) {
  ImageGraph graph;
  graph.Initialize(3, 1);
  graph.SetNodeWeight(0, 0, 1.0f, 0.0f);
  graph.SetNodeWeight(2, 0, 0.0f, 5.0f);
  graph.SetArcWeight(0, 0, 3, 1.0f, 0.0f);
  graph.SetArcWeight(1, 0, 3, 5.0f, 0.0f);
  EXPECT_EQ(graph.CalculateMaxFlow(engutil::MAXFLOW_SINGLE_THREAD), 1.0f);
  const Node& freed = graph.m_pNodes[0];
  EXPECT_EQ(freed.nParent, -3);
  EXPECT_EQ(freed.nParentDirection, -3);
  EXPECT_EQ(freed.nTimestamp, 0);
  EXPECT_EQ(freed.nTree, 0);
  EXPECT_EQ(freed.fTerminal, 0.0f);
  EXPECT_EQ(freed.fCapacity[3], 0.0f);
  EXPECT_EQ(graph.m_pNodes[1].nTree, 1);
  EXPECT_EQ(graph.m_pNodes[1].nParent, 2);
  EXPECT_EQ(graph.m_pNodes[1].fCapacity[7], 1.0f);
  EXPECT_EQ(graph.m_pNodes[1].fCapacity[3], 4.0f);
  EXPECT_EQ(graph.m_pNodes[2].fTerminal, -4.0f);
  for (int x = 0; x < 3; ++x) {
    EXPECT_FALSE(graph.m_pNodes[x].bActive) << x;
    EXPECT_EQ(graph.GetSegment(x, 0), 1) << x;
  }
}

}  // namespace
