#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "GraphCutTestKit.h"
#include "ScriptedClock.h"
#include "engutil/segmentation/MaxFlowProcessor.h"
#include "engutil/memory/MemoryManager.h"

namespace {

using graphcut_test::Grid;
using engutil::MaxFlowProcessor;
using engutil::Node;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Field by field, capacities bit for bit (NaN included).
bool SameNode(const Node& a, const Node& b) {
  return a.nParent == b.nParent && a.nParentDirection == b.nParentDirection &&
         std::memcmp(a.fCapacity, b.fCapacity, sizeof(a.fCapacity)) == 0 &&
         std::memcmp(a.nNeighbor, b.nNeighbor, sizeof(a.nNeighbor)) == 0 && a.nTimestamp == b.nTimestamp &&
         a.nDistance == b.nDistance && a.nTree == b.nTree &&
         std::memcmp(&a.fTerminal, &b.fTerminal, sizeof(float)) == 0 && a.bActive == b.bActive;
}
void ExpectSameNodes(const Grid& expected, const Grid& actual) {
  for (size_t i = 0; i < expected.nodes.size(); ++i)
    EXPECT_TRUE(SameNode(expected.nodes[i], actual.nodes[i])) << "node " << i;
}

bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Every queued node in the order it is served.
std::vector<int> Drain(MaxFlowProcessor& solver) {
  std::vector<int> served;
  for (int node; (node = solver.GetActiveNode()) >= 0;) served.push_back(node);
  return served;
}

// Makes `node` a tree node with `parent` (an index, or -1 for a root),
// reached in `direction` from it.
void Link(Grid& grid, int node, int tree, int parent, int direction) {
  Node& n = grid.nodes[size_t(node)];
  n.nTree = tree;
  n.nParent = parent;
  n.nParentDirection = direction;
}

TEST(MaxFlowProcessor, NewAndPreparedStates) {
  MaxFlowProcessor solver;
  EXPECT_EQ(solver.m_nTime, 0);
  EXPECT_EQ(solver.m_pNodes, nullptr);
  EXPECT_EQ(solver.m_fFlow, 0.0f);
  EXPECT_EQ(solver.m_nPushQueue, 1);
  EXPECT_EQ(solver.m_nPopQueue, 0);
  EXPECT_EQ(solver.m_nBridgeNode, -1);
  EXPECT_EQ(solver.m_nBridgeArc, -1);
  EXPECT_EQ(solver.m_nStartTime, 0u);
  EXPECT_EQ(solver.m_nRemainTime, 2147483647);

  Grid grid(5, 3);
  grid.nodes[4].fTerminal = 2;
  const Grid before = grid;
  solver.Initialize(grid.nodes.data(), 5, 3);
  grid.Seed(solver);
  solver.m_nTime = 9;
  solver.m_fFlow = 4;
  solver.SetRemainTime(7);
  solver.Initialize(grid.nodes.data(), 5, 3);
  EXPECT_EQ(solver.m_nWidth, 5);
  EXPECT_EQ(solver.m_nHeight, 3);
  EXPECT_EQ(solver.m_nStride, 5);
  EXPECT_EQ(solver.m_nTime, 0);
  EXPECT_EQ(solver.m_fFlow, 0.0f);
  EXPECT_EQ(solver.m_nRemainTime, 2147483647);
  EXPECT_EQ(solver.GetActiveNode(), -1);
  // Neither Initialize nor Prepare touches a node: the seeded one keeps its
  // mark, so seeding it again does not queue it.
  EXPECT_TRUE(grid.nodes[4].bActive);
  solver.SetActiveNode(4);
  EXPECT_EQ(solver.GetActiveNode(), -1);
  grid.nodes[4].bActive = false;
  grid.nodes[4].nParent = grid.nodes[4].nParentDirection = engutil::kFreeParent;
  grid.nodes[4].nTree = engutil::kSinkTree;
  ExpectSameNodes(before, grid);
}

TEST(MaxFlowProcessor, ActiveQueuesServeInQueuingOrder) {
  Grid grid(6, 1);
  for (Node& node : grid.nodes) node.nParent = engutil::kTerminalParent;
  MaxFlowProcessor solver;
  solver.Initialize(grid.nodes.data(), 6, 1);
  for (int node : {3, 1, 4, 1}) solver.SetActiveNode(node);  // the second 1 is waiting already
  EXPECT_EQ(solver.GetActiveNode(), 3);
  EXPECT_FALSE(grid.nodes[3].bActive);
  // Queued while others wait: served after them, whichever queue it joined.
  solver.SetActiveNode(5);
  solver.SetActiveNode(0);
  // Set free while it waited: dropped, its mark cleared.
  grid.nodes[4].nParent = engutil::kFreeParent;
  EXPECT_EQ(Drain(solver), (std::vector<int>{1, 5, 0}));
  for (const Node& node : grid.nodes) EXPECT_FALSE(node.bActive);
  solver.SetActiveNode(2);
  EXPECT_EQ(Drain(solver), (std::vector<int>{2}));
}

// Two nodes, source +5 and sink -3, and the arc 0 -> 1 (direction 3).
struct PairCase {
  float capacity;
  float flow;
  int segment0, segment1;
};

TEST(MaxFlowProcessor, KnownFlowsOfTwoNodes) {
  const PairCase cases[] = {
      // The sink side is spent, node 1 is set free and grown into the
      // source tree through the arc's residual 1.
      {4, 3, 0, 0},
      // The arc is spent; node 1 keeps sink capacity 1.
      {2, 2, 0, 1},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    Grid grid(2, 1);
    grid.SetArc(0, 0, 3, c.capacity, 0);
    grid.nodes[0].fTerminal = 5;
    grid.nodes[1].fTerminal = -3;
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 2, 1);
    grid.Seed(solver);
    EXPECT_EQ(solver.CalculateMaxFlow(), c.flow);
    EXPECT_EQ(solver.m_fFlow, c.flow);
    EXPECT_EQ(grid.Segment(0), c.segment0);
    EXPECT_EQ(grid.Segment(1), c.segment1);
    EXPECT_EQ(grid.nodes[0].fCapacity[3], c.capacity - c.flow);
    EXPECT_EQ(grid.nodes[1].fCapacity[7], c.flow);
    EXPECT_EQ(grid.nodes[0].fTerminal, 5 - c.flow);
    EXPECT_EQ(grid.nodes[1].fTerminal, -3 + c.flow);
    // One growth step for each node taken from the queue, one more for
    // node 0 after its augmentation, whether or not it joined the trees.
    EXPECT_EQ(solver.m_nTime, 3);
    EXPECT_TRUE(solver.m_orphanQueue.IsEmpty());
  }
}

TEST(MaxFlowProcessor, EveryGrowthStepCountsOnTheClock) {
  // A source root and a chain of four free nodes to its right: five steps
  // grow it, none finds the other tree.
  Grid grid(5, 1);
  grid.nodes[0].fTerminal = 1;
  for (int x = 0; x < 4; ++x) grid.SetArc(x, 0, 3, 2, 0);
  MaxFlowProcessor solver;
  solver.Initialize(grid.nodes.data(), 5, 1);
  grid.Seed(solver);
  solver.m_nTime = 10;
  EXPECT_EQ(solver.CalculateMaxFlow(), 0.0f);
  EXPECT_EQ(solver.m_nTime, 15);
  for (int x = 1; x < 5; ++x) {
    EXPECT_EQ(grid.nodes[x].nParent, x - 1);
    EXPECT_EQ(grid.nodes[x].nParentDirection, 7);
    EXPECT_EQ(grid.nodes[x].nDistance, x);
    EXPECT_EQ(grid.Segment(x), 0);
  }
}

TEST(MaxFlowProcessor, SpentBudgetEndsBeforeTheFirstStep) {
  for (int budget : {0, -5}) {
    SCOPED_TRACE(budget);
    Grid grid(4, 4);
    graphcut_test::FillRandom(grid, 7);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 4, 4);
    grid.Seed(solver);
    const Grid seeded = grid;
    solver.SetRemainTime(budget);
    EXPECT_EQ(solver.CalculateMaxFlow(), 0.0f);
    EXPECT_FALSE(solver.HaveTime());
    ExpectSameNodes(seeded, grid);
    EXPECT_EQ(solver.m_nTime, 0);
    std::vector<int> expected;
    for (int i = 0; i < 16; ++i)
      if (grid.nodes[size_t(i)].fTerminal != 0) expected.push_back(i);
    EXPECT_EQ(Drain(solver), expected);
  }
}

TEST(MaxFlowProcessor, NothingSeededAnswersTheCurrentFlow) {
  for (float flow : {0.0f, 2.5f}) {
    Grid grid(3, 3);
    graphcut_test::FillRandom(grid, 3);
    const Grid before = grid;
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 3, 3);
    solver.m_fFlow = flow;
    EXPECT_EQ(solver.CalculateMaxFlow(), flow);
    EXPECT_EQ(solver.m_nTime, 0);
    ExpectSameNodes(before, grid);
  }
}

// A 48 x 48 grid needs more than 1000 steps. Each clock reading is 1000 ms
// after the one before: the start, then one reading before the first step
// and one after every 500.
TEST(MaxFlowProcessor, BudgetIsCheckedEvery500Steps) {
  struct Case {
    int budget;
    int steps;
  } cases[] = {{1500, 500}, {2500, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    Grid grid(48, 48);
    graphcut_test::FillRandom(grid, 11);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 48, 48);
    grid.Seed(solver);
    solver.SetRemainTime(c.budget);
    float result = -1;
    {
      scriptedclock::Script clock(1000);
      result = solver.CalculateMaxFlow();
      EXPECT_EQ(scriptedclock::Readings(), 2 + c.steps / 500);
    }
    EXPECT_EQ(result, 0.0f);
    EXPECT_GT(solver.m_fFlow, 0.0f);
    EXPECT_EQ(solver.m_nTime, c.steps);
    EXPECT_TRUE(solver.m_orphanQueue.IsEmpty());
    // Nodes still waiting keep their marks.
    int waiting = 0;
    for (const Node& node : grid.nodes) waiting += node.bActive;
    EXPECT_GT(waiting, 0);
  }
}

// Three by three, the middle node against its eight neighbours, one arc of
// capacity d + 1 in each direction d: each arc's flow must end at the
// neighbour the direction names.
TEST(MaxFlowProcessor, DirectionsOfTheGridArcByArc) {
  for (int middleTree : {engutil::kSourceTree, engutil::kSinkTree}) {
    SCOPED_TRACE(middleTree);
    Grid grid(3, 3);
    const float sign = middleTree == engutil::kSourceTree ? 1.0f : -1.0f;
    grid.At(1, 1).fTerminal = sign * 100;
    for (int d = 0; d < 8; ++d) {
      const int x = 1 + graphcut_test::kDx[d], y = 1 + graphcut_test::kDy[d];
      grid.At(x, y).fTerminal = -sign * 20;
      // Flow leaves the source-side node.
      if (middleTree == engutil::kSourceTree)
        grid.SetArc(1, 1, d, float(d + 1), 0);
      else
        grid.SetArc(1, 1, d, 0, float(d + 1));
    }
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 3, 3);
    grid.Seed(solver);
    EXPECT_EQ(solver.CalculateMaxFlow(), 36.0f);
    EXPECT_EQ(grid.At(1, 1).fTerminal, sign * 64);
    for (int d = 0; d < 8; ++d) {
      SCOPED_TRACE(d);
      const int back = engutil::OppositeDirection(d);
      Node& middle = grid.At(1, 1);
      Node& neighbour = grid.At(1 + graphcut_test::kDx[d], 1 + graphcut_test::kDy[d]);
      EXPECT_EQ(neighbour.fTerminal, -sign * float(20 - (d + 1)));
      if (middleTree == engutil::kSourceTree) {
        EXPECT_EQ(middle.fCapacity[d], 0.0f);
        EXPECT_EQ(neighbour.fCapacity[back], float(d + 1));
      } else {
        EXPECT_EQ(neighbour.fCapacity[back], 0.0f);
        EXPECT_EQ(middle.fCapacity[d], float(d + 1));
      }
    }
  }
}

// A row of six: source root 0, 1, 2 in the source tree, 3, 4 in the sink
// tree and sink root 5, joined by the arc 2 -> 3.
struct PathCase {
  const char* name;
  float arcs[5];  // 0->1, 1->2, the joining arc, 3->4, 4->5
  float source, sink;
  float flow;
  std::vector<int> orphans;
};

TEST(MaxFlowProcessor, AugmentationOrphansInPathOrder) {
  const PathCase cases[] = {
      {"all equal", {2, 2, 2, 2, 2}, 2, 2, 2, {2, 1, 0, 3, 4, 5}},
      {"some equal", {2, 3, 2, 5, 2}, 4, 2, 2, {1, 4, 5}},
      {"source root only", {6, 6, 6, 6, 6}, 1, 3, 1, {0}},
      // min(u, w) is u only when u < w: a NaN joining arc gives way to the
      // next capacity on the path, and is left NaN.
      {"NaN joining arc", {2, 3, kNaN, 5, 4}, 6, 6, 2, {1}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(6, 1);
    for (int x = 0; x < 5; ++x) grid.SetArc(x, 0, 3, c.arcs[x], 0.5f);
    grid.nodes[0].fTerminal = c.source;
    grid.nodes[5].fTerminal = -c.sink;
    Link(grid, 0, 0, -1, -1);
    Link(grid, 1, 0, 0, 7);
    Link(grid, 2, 0, 1, 7);
    Link(grid, 3, 1, 4, 3);
    Link(grid, 4, 1, 5, 3);
    Link(grid, 5, 1, -1, -1);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 6, 1);
    solver.m_fFlow = 1;
    solver.m_nBridgeNode = 2;
    solver.m_nBridgeArc = 3;
    EXPECT_EQ(solver.DoAugmentStage(), 1 + c.flow);
    std::vector<int> orphans;
    for (int orphan; solver.m_orphanQueue.Pop(&orphan);) {
      orphans.push_back(orphan);
      EXPECT_EQ(grid.nodes[size_t(orphan)].nParent, -2);
      EXPECT_EQ(grid.nodes[size_t(orphan)].nParentDirection, -2);
    }
    EXPECT_EQ(orphans, c.orphans);
    for (int x = 0; x < 5; ++x) {
      EXPECT_TRUE(SameFloat(grid.nodes[size_t(x)].fCapacity[3], c.arcs[x] - c.flow)) << x;
      EXPECT_EQ(grid.nodes[size_t(x) + 1].fCapacity[7], 0.5f + c.flow) << x;
    }
    EXPECT_EQ(grid.nodes[0].fTerminal, c.source - c.flow);
    EXPECT_EQ(grid.nodes[5].fTerminal, -(c.sink - c.flow));
  }
}

// A 3 x 3 grid around the orphan in the middle (index 4), stamped in clock
// period 7. Each candidate is a neighbour with `distance` arcs to its root
// along the grid's border, or a root itself.
struct AdoptionCase {
  const char* name;
  int tree;
  std::vector<int> candidates;  // neighbours of the middle that may adopt it
  std::vector<int> roots;       // the candidates that are roots
  int parent, direction;        // the expected choice
  int distance;                 // and the middle's new distance
};

TEST(MaxFlowProcessor, AdoptionTakesTheNearestLowestDirection) {
  // Indices of the border and the direction from the middle to each.
  const int directionTo[9] = {0, 1, 2, 7, -1, 3, 6, 5, 4};
  const AdoptionCase cases[] = {
      {"equal roots, source", 0, {5, 1, 3}, {5, 1, 3}, 1, 1, 2},
      {"equal roots, sink", 1, {7, 3}, {7, 3}, 7, 5, 2},
      {"nearer in a higher direction", 0, {1, 5}, {2, 5}, 5, 3, 2},
      {"nearer in a higher direction, sink", 1, {0, 8}, {8, 1}, 8, 4, 2},
  };
  for (const AdoptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(3, 3);
    // Every border node a root except those whose root is a border
    // neighbour: 0 <- 1 (via direction 3), 1 <- 2, 2 -> 5.
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) Link(grid, i, c.tree, -1, -1);
    auto isRoot = [&](int i) {
      for (int r : c.roots)
        if (r == i) return true;
      return false;
    };
    if (!isRoot(0)) Link(grid, 0, c.tree, 1, 3);
    if (!isRoot(1)) Link(grid, 1, c.tree, 2, 3);
    if (!isRoot(2)) Link(grid, 2, c.tree, 5, 5);
    if (!isRoot(8)) Link(grid, 8, c.tree, 5, 1);
    for (int i : c.candidates) {
      const int d = directionTo[i];
      if (c.tree == engutil::kSourceTree)
        grid.nodes[size_t(i)].fCapacity[engutil::OppositeDirection(d)] = 1;
      else
        grid.nodes[4].fCapacity[d] = 1;
    }
    Link(grid, 4, c.tree, -2, -2);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 3, 3);
    solver.m_nTime = 7;
    if (c.tree == engutil::kSourceTree)
      solver.ProcessOrphanSource(4);
    else
      solver.ProcessOrphanSink(4);
    EXPECT_EQ(grid.nodes[4].nParent, c.parent);
    EXPECT_EQ(grid.nodes[4].nParentDirection, c.direction);
    EXPECT_EQ(grid.nodes[4].nDistance, c.distance);
    EXPECT_EQ(grid.nodes[4].nTimestamp, 7);
    EXPECT_EQ(solver.GetActiveNode(), -1);
  }
}

// A row: the orphan at the right end, its one candidate on its left, and a
// chain of parents from the candidate leftwards to the root at 0.
struct WalkCase {
  const char* name;
  int width;
  int stamped;  // a chain node stamped in this period, or -1
  int stampedDistance;
  std::vector<int> distances;  // expected nDistance of nodes 0 ... width - 2
  std::vector<int> stamps;     // and their nTimestamp
  int orphanDistance;
};

TEST(MaxFlowProcessor, AdoptionWalkStampsTheCandidatesPath) {
  const WalkCase cases[] = {
      // The walk stops at node 2: two arcs walked plus its 10.
      {"reaches a stamped node", 6, 2, 10, {0, 0, 10, 11, 12}, {3, 3, 9, 9, 9}, 13},
      // The root counts as one arc and is stamped 1.
      {"reaches the root", 4, -1, 0, {1, 2, 3}, {9, 9, 9}, 4},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(c.width, 1);
    Link(grid, 0, 0, -1, -1);
    for (int x = 1; x + 1 < c.width; ++x) Link(grid, x, 0, x - 1, 7);
    for (int x = 0; x + 1 < c.width; ++x) grid.nodes[size_t(x)].nTimestamp = 3;
    if (c.stamped >= 0) {
      grid.nodes[size_t(c.stamped)].nTimestamp = 9;
      grid.nodes[size_t(c.stamped)].nDistance = c.stampedDistance;
    }
    const int orphan = c.width - 1;
    grid.SetArc(orphan - 1, 0, 3, 1, 0);
    Link(grid, orphan, 0, -2, -2);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), c.width, 1);
    solver.m_nTime = 9;
    solver.ProcessOrphanSource(orphan);
    EXPECT_EQ(grid.nodes[size_t(orphan)].nParent, orphan - 1);
    EXPECT_EQ(grid.nodes[size_t(orphan)].nDistance, c.orphanDistance);
    for (int x = 0; x + 1 < c.width; ++x) {
      EXPECT_EQ(grid.nodes[size_t(x)].nDistance, c.distances[size_t(x)]) << x;
      EXPECT_EQ(grid.nodes[size_t(x)].nTimestamp, c.stamps[size_t(x)]) << x;
    }
  }
}

TEST(MaxFlowProcessor, AdoptionRejectsPathsThroughOrphans) {
  // 0 root, 1 an orphan waiting in the queue, 2 its child: the orphan 3 has
  // only 2 to turn to, and 2's path is being rebuilt.
  Grid grid(4, 1);
  for (int x = 0; x < 3; ++x) grid.SetArc(x, 0, 3, 1, 1);
  Link(grid, 0, 0, -1, -1);
  Link(grid, 1, 0, -2, -2);
  Link(grid, 2, 0, 1, 7);
  Link(grid, 3, 0, -2, -2);
  MaxFlowProcessor solver;
  solver.Initialize(grid.nodes.data(), 4, 1);
  solver.m_nTime = 5;
  solver.ProcessOrphanSource(3);
  EXPECT_EQ(grid.nodes[3].nParent, engutil::kFreeParent);
  EXPECT_EQ(grid.nodes[3].nParentDirection, engutil::kFreeParent);
  EXPECT_EQ(grid.nodes[3].nTimestamp, 0);
  EXPECT_EQ(grid.nodes[3].nTree, engutil::kSourceTree);  // a free node keeps its tree
  // Node 2 can feed the freed node: it is queued to grow into it again.
  EXPECT_EQ(Drain(solver), (std::vector<int>{2}));
}

// Sink tree, a row of three: the orphan 1 in the middle, its child 0
// (0 -> 1 -> sink) and the root 2, which is in the tree of the row's case.
struct FreedCase {
  const char* name;
  float arc10, arc12;  // the orphan's arcs to 0 and to 2
  int tree2;
  std::vector<int> woken;
};

TEST(MaxFlowProcessor, FreedOrphanOrphansItsChildrenAndWakesFeeders) {
  const FreedCase cases[] = {
      // No arc from the orphan into either: nothing wakes.
      {"no arcs out", 0, 0, engutil::kSinkTree, {}},
      // 2 would adopt it but is in the other tree; 0 can feed the freed
      // node and wakes, an orphan itself.
      {"arcs out", 1, 2, engutil::kSourceTree, {0}},
  };
  for (const FreedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(3, 1);
    grid.SetArc(0, 0, 3, 4, c.arc10);
    grid.SetArc(1, 0, 3, c.arc12, 6);
    Link(grid, 0, engutil::kSinkTree, 1, 3);
    Link(grid, 1, engutil::kSinkTree, -2, -2);
    Link(grid, 2, c.tree2, -1, -1);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 3, 1);
    solver.m_nTime = 5;
    solver.ProcessOrphanSink(1);
    EXPECT_EQ(grid.nodes[1].nParent, engutil::kFreeParent);
    EXPECT_EQ(grid.nodes[1].nTimestamp, 0);
    // 0 was its child: an orphan now, whether it woke or not.
    int orphan = -1;
    ASSERT_TRUE(solver.m_orphanQueue.Pop(&orphan));
    EXPECT_EQ(orphan, 0);
    EXPECT_TRUE(solver.m_orphanQueue.IsEmpty());
    EXPECT_EQ(grid.nodes[0].nParent, -2);
    EXPECT_EQ(Drain(solver), c.woken);
  }
}

TEST(MaxFlowProcessor, NaNArcsAreGrownThroughButNeverAdoptedThrough) {
  for (int tree : {engutil::kSourceTree, engutil::kSinkTree}) {
    SCOPED_TRACE(tree);
    // Growth: the root 0 and the free node 1, the arc between them NaN.
    Grid grid(2, 1);
    if (tree == engutil::kSourceTree)
      grid.SetArc(0, 0, 3, kNaN, 0);
    else
      grid.SetArc(0, 0, 3, 0, kNaN);
    Link(grid, 0, tree, -1, -1);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 2, 1);
    solver.DoGrowthStage(0);
    EXPECT_EQ(grid.nodes[1].nParent, 0);
    EXPECT_EQ(grid.nodes[1].nTree, tree);
    EXPECT_EQ(grid.nodes[1].nParentDirection, 7);
    EXPECT_EQ(solver.m_nBridgeNode, -1);
    EXPECT_EQ(Drain(solver), (std::vector<int>{1}));

    // Adoption: the orphan 1's only candidate, the root 0, over the same
    // arc.
    Link(grid, 1, tree, -2, -2);
    solver.m_nTime = 4;
    if (tree == engutil::kSourceTree)
      solver.ProcessOrphanSource(1);
    else
      solver.ProcessOrphanSink(1);
    EXPECT_EQ(grid.nodes[1].nParent, engutil::kFreeParent);
  }
}

TEST(MaxFlowProcessor, JoiningArcIsRecordedFromTheSourceSide) {
  // 0 in the source tree, 1 in the sink tree, arcs both ways.
  for (int grown : {0, 1}) {
    Grid grid(2, 1);
    grid.SetArc(0, 0, 3, 2, 3);
    Link(grid, 0, 0, -1, -1);
    Link(grid, 1, 1, -1, -1);
    MaxFlowProcessor solver;
    solver.Initialize(grid.nodes.data(), 2, 1);
    solver.DoGrowthStage(grown);
    EXPECT_EQ(solver.m_nBridgeNode, 0) << grown;
    EXPECT_EQ(solver.m_nBridgeArc, 3) << grown;
    // A node in neither tree grows nothing.
    grid.nodes[0].nTree = 2;
    solver.DoGrowthStage(0);
    EXPECT_EQ(solver.m_nBridgeNode, -1);
    EXPECT_EQ(solver.m_nBridgeArc, -1);
  }
}

}  // namespace
