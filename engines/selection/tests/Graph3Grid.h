// Grid networks for the max-flow graph: random 8-connected grids, loading
// them into a Graph3 and Boost.Graph's boykov_kolmogorov_max_flow on the
// same network (the reference of the tests and the benchmark).
#pragma once

// Boost.Graph's own iterators trip this warning at -O3.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <cmath>
#include <cstdint>
#include <vector>

#include "selection/graphcut/Graph3.h"

namespace graph3_test {

using kelto::Graph3;
using kelto::Node3;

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

inline void Load(Graph3& g, const Net& n) {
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

inline Net RandomNet(int w, int h, uint32_t seed, bool integers) {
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
inline double BoostFlow(const Net& n, std::vector<bool>& sourceSide) {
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

}  // namespace graph3_test
