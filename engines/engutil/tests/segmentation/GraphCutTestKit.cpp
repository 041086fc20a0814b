/*
 * Builds pixel grids with known capacities and checks a max-flow solver against an independent
 * answer. A grid is filled by SetArc or FillRandom, then either seeded straight into a
 * MaxFlowProcessor or copied into an ImageGraph with Load and read back with Nodes.
 * ReferenceMaxFlow computes the flow from the untouched capacities, and CutCapacity prices the
 * solver's labels on those same capacities. For a correct solve the two numbers agree, since the
 * maximum flow equals the minimum cut.
 */
#include "GraphCutTestKit.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace graphcut_test {

Grid::Grid(int width, int height) : w(width), h(height), nodes(size_t(width) * size_t(height)) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Node& node = At(x, y);
      node.nParent = engutil::kFreeParent;
      node.nParentDirection = engutil::kFreeParent;
      node.nTree = engutil::kSinkTree;
      for (int d = 0; d < 8; ++d) {
        const int nx = x + kDx[d], ny = y + kDy[d];
        node.nNeighbor[d] = nx >= 0 && ny >= 0 && nx < w && ny < h ? Index(nx, ny) : engutil::kNoNeighbor;
      }
    }
  }
}

// The neighbour in this direction must exist: a negative link cast to size_t would index far
// outside the array.
void Grid::SetArc(int x, int y, int direction, float capacity, float reverse) {
  Node& node = At(x, y);
  node.fCapacity[direction] = capacity;
  nodes[size_t(node.nNeighbor[direction])].fCapacity[engutil::OppositeDirection(direction)] = reverse;
}

void Grid::CutCells(int cellWidth, int cellHeight) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int d = 0; d < 8; ++d) {
        const int nx = x + kDx[d], ny = y + kDy[d];
        // The link test comes first because -1 / cellWidth truncates to 0 and would pass for the
        // first cell. The comparison is symmetric, so the visit to the other end removes the
        // opposite link.
        if (At(x, y).nNeighbor[d] >= 0 && (nx / cellWidth != x / cellWidth || ny / cellHeight != y / cellHeight))
          At(x, y).nNeighbor[d] = engutil::kNoNeighbor;
      }
}

void Grid::Seed(engutil::MaxFlowProcessor& solver, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Node& node = At(x, y);
      // A node without terminal capacity stays free and inactive, for the solver to reach through
      // its neighbours.
      if (node.fTerminal == 0) continue;
      node.nTree = node.fTerminal > 0 ? engutil::kSourceTree : engutil::kSinkTree;
      node.nParent = engutil::kTerminalParent;
      node.nParentDirection = engutil::kTerminalParent;
      node.nDistance = 0;
      node.nTimestamp = 0;
      solver.SetActiveNode(Index(x, y));
    }
}

int Grid::Segment(int index) const {
  const Node& node = nodes[size_t(index)];
  // A free node counts as sink side even if nTree still names the source tree.
  return node.nTree == engutil::kSinkTree || node.nParent == engutil::kFreeParent ? 1 : 0;
}

void FillRandom(Grid& grid, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> capacity(0, 10), terminal(-10, 10), tenth(0, 9);
  for (Node& node : grid.nodes) {
    // Unlinked directions draw no number, so cutting cells before the fill changes the whole
    // sequence for the same seed.
    for (int d = 0; d < 8; ++d) node.fCapacity[d] = node.nNeighbor[d] >= 0 ? float(capacity(random)) : 0.0f;
    // The terminal draw can itself give 0, so about one node in seven ends up without a terminal.
    node.fTerminal = tenth(random) == 0 ? 0.0f : float(terminal(random));
  }
}

double ReferenceMaxFlow(const Grid& grid) {
  // Nodes 0 ... n-1 are the pixels, n the source, n + 1 the sink. Arcs are
  // stored in pairs, an arc and its reverse at indices i and i ^ 1.
  const int n = int(grid.nodes.size());
  const int source = n, sink = n + 1;
  std::vector<int> head(size_t(n) + 2, -1), next, to;
  std::vector<double> residual;
  auto arc = [&](int u, int v, double capacity) {
    // The first pass files the arc under u, the second files its reverse under v with no capacity.
    // Each call adds exactly two entries, which keeps the i ^ 1 pairing valid.
    for (int k = 0; k < 2; ++k) {
      to.push_back(k ? u : v);
      residual.push_back(k ? 0.0 : capacity);
      next.push_back(head[size_t(k ? v : u)]);
      head[size_t(k ? v : u)] = int(to.size()) - 1;
    }
  };
  for (int u = 0; u < n; ++u) {
    const Node& node = grid.nodes[size_t(u)];
    for (int d = 0; d < 8; ++d)
      if (node.nNeighbor[d] >= 0 && node.fCapacity[d] > 0) arc(u, node.nNeighbor[d], node.fCapacity[d]);
    if (node.fTerminal > 0) arc(source, u, node.fTerminal);
    if (node.fTerminal < 0) arc(u, sink, -node.fTerminal);
  }
  // Dinic's phases: the breadth-first levels of the residual network, then
  // every shortest augmenting path along them; each node's cursor moves past
  // the arcs that lead to a dead end, so that a phase tries an arc once.
  double flow = 0;
  std::vector<int> level(size_t(n) + 2), cursor, frontier, path;
  frontier.reserve(size_t(n) + 2);
  for (;;) {
    std::fill(level.begin(), level.end(), -1);
    level[size_t(source)] = 0;
    frontier.assign(1, source);
    for (size_t i = 0; i < frontier.size(); ++i) {
      const int u = frontier[i];
      for (int a = head[size_t(u)]; a >= 0; a = next[size_t(a)])
        if (residual[size_t(a)] > 0 && level[size_t(to[size_t(a)])] < 0) {
          level[size_t(to[size_t(a)])] = level[size_t(u)] + 1;
          frontier.push_back(to[size_t(a)]);
        }
    }
    // With the sink out of reach no augmenting path is left, so the flow is maximal.
    if (level[size_t(sink)] < 0) return flow;
    cursor = head;
    path.clear();
    for (int u = source;;) {
      if (u == sink) {
        double bottleneck = std::numeric_limits<double>::infinity();
        for (int a : path) bottleneck = std::min(bottleneck, residual[size_t(a)]);
        for (int a : path) {
          residual[size_t(a)] -= bottleneck;
          // Capacity given to the reverse arc lets a later phase undo part of this path.
          residual[size_t(a ^ 1)] += bottleneck;
        }
        flow += bottleneck;
        path.clear();
        u = source;
        continue;
      }
      // A reference, so the advance lasts for the whole phase, including walks that restart from
      // the source after an augmentation.
      int& a = cursor[size_t(u)];
      while (a >= 0 && !(residual[size_t(a)] > 0 && level[size_t(to[size_t(a)])] == level[size_t(u)] + 1))
        a = next[size_t(a)];
      if (a >= 0) {
        path.push_back(a);
        u = to[size_t(a)];
        continue;
      }
      // The source itself has no usable arc left, so this phase is finished and the levels are
      // rebuilt.
      if (u == source) break;
      // A dead end: back to the node before it, past the arc that led here.
      u = to[size_t(path.back() ^ 1)];
      path.pop_back();
      // The cursor still points at the arc just popped, because a node's cursor stays put while
      // its arc is on the path.
      cursor[size_t(u)] = next[size_t(cursor[size_t(u)])];
    }
  }
}

// Only the labels come from `solved`. A node with fTerminal 7 adds 7 when labelled sink side and
// nothing when labelled source side; one with -3 adds 3 on the source side.
double CutCapacity(const Grid& original, const Grid& solved) {
  double cut = 0;
  for (int u = 0; u < int(original.nodes.size()); ++u) {
    const Node& node = original.nodes[size_t(u)];
    if (solved.Segment(u) == 1) {
      cut += std::max(0.0f, node.fTerminal);
      continue;
    }
    cut += std::max(0.0f, -node.fTerminal);
    // Only arcs from source side to sink side count; those running back do not add to a cut.
    for (int d = 0; d < 8; ++d)
      if (node.nNeighbor[d] >= 0 && solved.Segment(node.nNeighbor[d]) == 1) cut += node.fCapacity[d];
  }
  return cut;
}

void Load(engutil::ImageGraph& graph, const Grid& grid) {
  graph.Initialize(grid.w, grid.h);
  for (int y = 0; y < grid.h; ++y)
    for (int x = 0; x < grid.w; ++x) {
      const Node& node = grid.nodes[size_t(grid.Index(x, y))];
      graph.SetNodeWeight(x, y, std::max(node.fTerminal, 0.0f), std::max(-node.fTerminal, 0.0f));
      // Four directions are enough, since each call also passes the reverse capacity: the arc to
      // the right brings along the right neighbour's arc to the left.
      for (int d = 0; d < 4; ++d)
        if (node.nNeighbor[d] >= 0)
          graph.SetArcWeight(x, y, d, node.fCapacity[d],
                             grid.nodes[size_t(node.nNeighbor[d])].fCapacity[engutil::OppositeDirection(d)]);
    }
}

Grid Nodes(const engutil::ImageGraph& graph) {
  Grid grid(graph.m_nWidth, graph.m_nHeight);
  // Replaces everything the constructor set, links included, so the graph's nodes must lie row by
  // row without gaps.
  std::memcpy(static_cast<void*>(grid.nodes.data()), graph.m_pNodes, grid.nodes.size() * sizeof(Node));
  return grid;
}

}  // namespace graphcut_test
