// Node arrays for the max-flow tests: an 8-connected grid laid out as the
// grab-cut graph lays out its nodes, seeding as its single-threaded solve
// seeds them, a plain reference flow of the same network, and the
// capacity of the cut that the nodes' labels give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/MaxFlowProcessor.h"
#include "engutil/segmentation/Node.h"

namespace graphcut_test {

using engutil::Node;

// The pixel offset of each direction, 0 up-left clockwise to 7 left.
inline constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
inline constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

struct Grid {
  // Fresh nodes: free (nParent and nParentDirection -3), sink tree, no
  // capacity, timestamp and distance 0, not active, neighbours linked
  // inside the picture and -4 past its border.
  Grid(int width, int height);

  int Index(int x, int y) const { return y * w + x; }
  Node& At(int x, int y) { return nodes[size_t(Index(x, y))]; }
  // The arc from (x, y) in `direction` and its reverse.
  void SetArc(int x, int y, int direction, float capacity, float reverse);
  // Cuts every arc whose ends lie in different cells of a grid of
  // `cellWidth` x `cellHeight` (links -4 both ways, capacities kept).
  void CutCells(int cellWidth, int cellHeight);
  // Links the seeded nodes of the rectangle (x0, y0)-(x1, y1), right and
  // bottom exclusive, to their terminals and activates them in `solver`.
  void Seed(engutil::MaxFlowProcessor& solver, int x0, int y0, int x1, int y1);
  void Seed(engutil::MaxFlowProcessor& solver) { Seed(solver, 0, 0, w, h); }
  // 0 for the source side: in the source tree and not free.
  int Segment(int index) const;

  int w, h;
  std::vector<Node> nodes;
};

// Random capacities: each arc and each reverse arc an integer 0 ... 10, and
// the terminal an integer -10 ... 10 except on about a tenth of the nodes,
// which get none.
void FillRandom(Grid& grid, uint32_t seed);

// The maximum flow of the network the grid's capacities describe (arcs
// whose link is cut do not count), by shortest augmenting paths in double
// precision (Dinic's phases).
double ReferenceMaxFlow(const Grid& grid);

// The capacity, in `original`, of the cut between the nodes `solved`
// labels source side and the rest.
double CutCapacity(const Grid& original, const Grid& solved);

// The grid's capacities as a grab-cut sets them: terminal weights from the
// sign of fTerminal, and directions 0 to 3 of every node with a neighbour.
// The graph is initialised to the grid's size first.
void Load(engutil::ImageGraph& graph, const Grid& grid);
// A grid holding the graph's nodes (the same size).
Grid Nodes(const engutil::ImageGraph& graph);

// The suggested thread count of the photo engines' forms (environment
// variable ThreadNumber, probed again; ThreadNumberScope.cpp) for the
// lifetime of the object; objects made meanwhile take it.
class ThreadNumberScope {
 public:
  explicit ThreadNumberScope(int threads);
  ~ThreadNumberScope();
  ThreadNumberScope(const ThreadNumberScope&) = delete;
  ThreadNumberScope& operator=(const ThreadNumberScope&) = delete;

 private:
  bool m_bHadValue = false;
  std::string m_oldValue;
};

}  // namespace graphcut_test
