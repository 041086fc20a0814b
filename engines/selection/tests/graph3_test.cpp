/*
 * Runs Graph3's max flow on small hand-made networks and on random grids, then compares labels,
 * residuals and cut capacity with expected values or with Boost's result. A Net gives a cell one
 * signed terminal capacity, positive toward the source and negative toward the sink, and eight
 * directed link capacities. Load puts it into a graph, CalculateMaxFlow must run next, and only
 * then do the nodes hold the answer. The random test also keeps one graph across several networks,
 * so state left over from an earlier run shows up as a difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Graph3Grid.h"

using graph3_test::Net;
using kelto::Graph3;
using kelto::Node3;

using graph3_test::kDx;
using graph3_test::kDy;

namespace {


// Capacity in the original network of the cut the graph's labels give.
double CutCapacity(const Net& n, Graph3& g) {
  // A source-side cell pays its sink link, a sink-side cell its source link, and a neighbour link
  // counts only in the direction from source side to sink side. The sum equals the maximum flow
  // just when the labels form a minimum cut. Row {5, 0, -3} with links 3 and 4 is labelled 1, 0, 0
  // and costs 3, the link A-B.
  double c = 0;
  for (int y = 0; y < n.h; ++y)
    for (int x = 0; x < n.w; ++x) {
      if (!n.Has(x, y)) continue;
      const bool src = Graph3::IsSourceSide(*g.Nodes().CellNode(x, y));
      const float tr = n.terminal[size_t(y * n.w + x)];
      if (src && tr < 0) c -= tr;
      if (!src && tr > 0) c += tr;
      for (int k = 0; k < 8; ++k)
        if (src && n.Has(x + kDx[k], y + kDy[k]) &&
            !Graph3::IsSourceSide(*g.Nodes().CellNode(x + kDx[k], y + kDy[k])))
          c += n.cap[size_t((y * n.w + x) * 8 + k)];
    }
  return c;
}

// A row of cells linked right and left with the given capacities.
Net Row(std::vector<float> terminal, std::vector<float> links) {
  const int w = int(terminal.size());
  Net n{w, 1, terminal, std::vector<float>(size_t(w) * 8, 0.0f)};
  // Slot 3 points right and slot 7 left, so link x gets the same capacity in both directions.
  for (int x = 0; x + 1 < w; ++x) n.cap[size_t(x * 8 + 3)] = n.cap[size_t((x + 1) * 8 + 7)] = links[size_t(x)];
  return n;
}
Net Pair(float a, float b, float link) { return Row({a, b}, {link}); }

}  // namespace

TEST(Graph3, SmallGraphs) {
  struct Case {
    const char* name;
    Net net;
    std::vector<int> sourceSide;  // per cell: 1 source, 0 sink
  } cases[] = {
      {"no terminal links", Net{3, 2, std::vector<float>(6, 0.0f), std::vector<float>(48, 1.0f)}, {0, 0, 0, 0, 0, 0}},
      {"lone +1 and -1", Net{3, 1, {1.0f, NAN, -1.0f}, std::vector<float>(24, 1.0f)}, {1, 0, 0}},
      {"pair +5 -3 link 4", Pair(5.0f, -3.0f, 4.0f), {1, 1}},
      {"pair, meeting link saturates", Pair(5.0f, -6.0f, 4.0f), {1, 0}},
      // The tree link A-B saturates exactly: B is orphaned and freed.
      {"exact saturation orphans", Row({5.0f, 0.0f, -3.0f}, {3.0f, 4.0f}), {1, 0, 0}},
      // A-B keeps 1: B stays in the source tree and takes C after C's sink link empties.
      {"positive residual keeps the link", Row({5.0f, 0.0f, -3.0f}, {4.0f, 4.0f}), {1, 1, 1}},
  };
  for (auto& c : cases) {
    Graph3 g;
    graph3_test::Load(g, c.net);
    g.CalculateMaxFlow();
    for (int i = 0; i < c.net.w * c.net.h; ++i) {
      if (!c.net.Has(i % c.net.w, i / c.net.w)) continue;
      const Node3* node = g.Nodes().CellNode(i % c.net.w, i / c.net.w);
      EXPECT_EQ(Graph3::IsSourceSide(*node), c.sourceSide[size_t(i)] != 0) << c.name << " cell " << i;
      // The sink-side answer alone would not tell a free node from one in the sink tree, hence the
      // look at parent.
      if (std::string(c.name) == "no terminal links") {
        EXPECT_EQ(node->parent, Node3::kFree);
      }
    }
    EXPECT_EQ(g.Nodes().CellNode(1, 0) != nullptr, c.net.Has(1, 0)) << c.name;
  }
}

TEST(Graph3, PairResidualsAfterOneAugmentation) {
  Graph3 g;
  graph3_test::Load(g, Pair(5.0f, -3.0f, 4.0f));
  g.CalculateMaxFlow();
  const Node3* a = g.Nodes().CellNode(0, 0);
  const Node3* b = g.Nodes().CellNode(1, 0);
  // The path carries min(5, 4, 3) = 3 units: A's source link keeps 2, the link to B keeps 1 and
  // the reverse link grows to 4 + 3 = 7. B's sink link is empty, so B is taken by the source tree.
  EXPECT_EQ(a->terminalResidual, 2.0f);
  EXPECT_EQ(a->residual[3], 1.0f);
  EXPECT_EQ(b->residual[7], 7.0f);
  EXPECT_EQ(b->terminalResidual, 0.0f);
  EXPECT_EQ(b->tree, kelto::GraphCut::kSource);
  // Slots toward cells off the grid stay null.
  for (int k : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(a->neighbour[k], nullptr) << k;
}

TEST(Graph3, RandomGridsMatchBoostAndReusedGraph) {
  Graph3 reused;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const bool integers = seed % 2 == 0;
    const Net net = graph3_test::RandomNet(64, 48, seed, integers);
    std::vector<bool> boostSide;
    const double flow = graph3_test::BoostFlow(net, boostSide);
    Graph3 fresh;
    graph3_test::Load(fresh, net);
    fresh.CalculateMaxFlow();
    graph3_test::Load(reused, net);
    reused.CalculateMaxFlow();
    EXPECT_NEAR(CutCapacity(net, fresh), flow, 1e-4 * std::max(1.0, flow)) << seed;
    // Integer capacities are exact in float: the minimal source set, which
    // is unique, must then be Boost's.
    for (int i = 0; integers && i < net.w * net.h; ++i) {
      if (!net.Has(i % net.w, i / net.w)) continue;
      ASSERT_EQ(Graph3::IsSourceSide(*fresh.Nodes().CellNode(i % net.w, i / net.w)), boostSide[size_t(i)])
          << seed << " cell " << i;
    }
    for (int y = 0; y < net.h; ++y)
      for (int x = 0; x < net.w; ++x) {
        if (!net.Has(x, y)) continue;
        const Node3* f = fresh.Nodes().CellNode(x, y);
        const Node3* r = reused.Nodes().CellNode(x, y);
        // Exact equality, floats included: loading must reset the reused graph so completely that
        // the search takes the same steps as in a fresh one.
        ASSERT_EQ(f->parent, r->parent) << seed << " " << x << "," << y;
        ASSERT_EQ(f->tree, r->tree);
        ASSERT_EQ(f->terminalResidual, r->terminalResidual);
        for (int k = 0; k < 8; ++k) ASSERT_EQ(f->residual[k], r->residual[k]);
      }
  }
  EXPECT_GE(reused.Nodes().BlockCount(), size_t(2));
}
