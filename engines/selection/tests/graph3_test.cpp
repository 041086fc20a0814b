#include <gtest/gtest.h>

// Boost.Graph's own iterators trip this warning at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "selection/Graphcut/Graph3.h"

using kelto::Graph3;
using kelto::Node3;

namespace {

constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// A grid network: terminal value per cell (NaN: no node), capacity of the
// link from a cell in each slot (the reverse link is the neighbour's).
struct Net {
  int w, h;
  std::vector<float> terminal;
  std::vector<float> cap;  // (y * w + x) * 8 + k
  bool Has(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h && !std::isnan(terminal[size_t(y * w + x)]);
  }
};

void Load(Graph3& g, const Net& n) {
  g.Initialize(n.w, n.h);
  for (int y = 0; y < n.h; ++y)
    for (int x = 0; x < n.w; ++x) {
      if (!n.Has(x, y)) continue;
      Node3* node = g.NodeAt(x, y);
      node->x = x;
      node->y = y;
      node->terminalResidual = n.terminal[size_t(y * n.w + x)];
    }
  g.CompleteGraph();
  for (Node3* node : g.Nodes().UsedNodes())
    for (int k = 0; k < 8; ++k)
      if (node->neighbour[k]) node->residual[k] = n.cap[size_t((node->y * n.w + node->x) * 8 + k)];
}

Net RandomNet(int w, int h, uint32_t seed, bool integers) {
  Net n{w, h, std::vector<float>(size_t(w * h)), std::vector<float>(size_t(w * h) * 8, 0.0f)};
  uint32_t s = seed;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  auto value = [&](float range) {
    return integers ? float(next() % uint32_t(range + 1)) : float(next() % 100000u) / 100000.0f * range;
  };
  for (int i = 0; i < w * h; ++i) {
    const uint32_t r = next() % 20;
    n.terminal[size_t(i)] = r == 0 ? NAN : r == 1 ? 0.0f : value(10.0f) * (r % 2 ? 1.0f : -1.0f);
  }
  for (size_t i = 0; i < n.cap.size(); ++i) n.cap[i] = value(10.0f);
  return n;
}

// Boost's solver on the same network; returns the flow and the source side.
double BoostFlow(const Net& n, std::vector<bool>& sourceSide) {
  using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
  using G = boost::adjacency_list<
      boost::vecS, boost::vecS, boost::directedS,
      boost::property<boost::vertex_index_t, long,
                      boost::property<boost::vertex_color_t, boost::default_color_type,
                                      boost::property<boost::vertex_distance_t, long,
                                                      boost::property<boost::vertex_predecessor_t,
                                                                      Traits::edge_descriptor>>>>,
      boost::property<boost::edge_capacity_t, double,
                      boost::property<boost::edge_residual_capacity_t, double,
                                      boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
  const int cells = n.w * n.h;
  G g(size_t(cells + 2));
  auto cap = boost::get(boost::edge_capacity, g);
  auto rev = boost::get(boost::edge_reverse, g);
  auto add = [&](int a, int b, double c) {
    auto e = boost::add_edge(size_t(a), size_t(b), g).first;
    auto r = boost::add_edge(size_t(b), size_t(a), g).first;
    cap[e] = c;
    cap[r] = 0;
    rev[e] = r;
    rev[r] = e;
  };
  const int s = cells, t = cells + 1;
  for (int y = 0; y < n.h; ++y)
    for (int x = 0; x < n.w; ++x) {
      if (!n.Has(x, y)) continue;
      const int i = y * n.w + x;
      const float tr = n.terminal[size_t(i)];
      if (tr > 0) add(s, i, tr);
      if (tr < 0) add(i, t, -tr);
      for (int k = 0; k < 8; ++k)
        if (n.Has(x + kDx[k], y + kDy[k])) add(i, (y + kDy[k]) * n.w + x + kDx[k], n.cap[size_t(i * 8 + k)]);
    }
  const double flow = boost::boykov_kolmogorov_max_flow(g, size_t(s), size_t(t));
  auto colour = boost::get(boost::vertex_color, g);
  sourceSide.assign(size_t(cells), false);
  for (int i = 0; i < cells; ++i)
    sourceSide[size_t(i)] = colour[size_t(i)] == colour[size_t(s)];
  return flow;
}

// Capacity in the original network of the cut the graph's labels give.
double CutCapacity(const Net& n, Graph3& g) {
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
    Load(g, c.net);
    g.CalculateMaxFlow();
    for (int i = 0; i < c.net.w * c.net.h; ++i) {
      if (!c.net.Has(i % c.net.w, i / c.net.w)) continue;
      const Node3* node = g.Nodes().CellNode(i % c.net.w, i / c.net.w);
      EXPECT_EQ(Graph3::IsSourceSide(*node), c.sourceSide[size_t(i)] != 0) << c.name << " cell " << i;
      if (std::string(c.name) == "no terminal links") {
        EXPECT_EQ(node->parent, Node3::kFree);
      }
    }
    EXPECT_EQ(g.Nodes().CellNode(1, 0) != nullptr, c.net.Has(1, 0)) << c.name;
  }
}

TEST(Graph3, PairResidualsAfterOneAugmentation) {
  Graph3 g;
  Load(g, Pair(5.0f, -3.0f, 4.0f));
  g.CalculateMaxFlow();
  const Node3* a = g.Nodes().CellNode(0, 0);
  const Node3* b = g.Nodes().CellNode(1, 0);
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
    const Net net = RandomNet(64, 48, seed, integers);
    std::vector<bool> boostSide;
    const double flow = BoostFlow(net, boostSide);
    Graph3 fresh;
    Load(fresh, net);
    fresh.CalculateMaxFlow();
    Load(reused, net);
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
        ASSERT_EQ(f->parent, r->parent) << seed << " " << x << "," << y;
        ASSERT_EQ(f->tree, r->tree);
        ASSERT_EQ(f->terminalResidual, r->terminalResidual);
        for (int k = 0; k < 8; ++k) ASSERT_EQ(f->residual[k], r->residual[k]);
      }
  }
  EXPECT_GE(reused.Nodes().BlockCount(), size_t(2));
}
