// Minimum source/sink cut of a sparse 8-connected grid graph by two search
// trees (one grown from each terminal) kept between augmentations. Nodes
// come from blocks of 2048 that live as long as the graph and are reused
// pass after pass. One pass: Initialize, NodeAt for every taking part cell
// (the caller sets x, y and the terminal values), CompleteGraph, link
// capacities on both ends, CalculateMaxFlow, then read the nodes: source
// side when tree is 0 and parent is not kFree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kelto {

namespace GraphCut {
enum TerminalType : int32_t { kSource = 0, kSink = 1 };
}  // namespace GraphCut

struct Node3 {
  static constexpr int32_t kTerminal = -1;  // attached directly to its terminal
  static constexpr int32_t kOrphan = -2;
  static constexpr int32_t kFree = -3;  // in no tree

  int32_t parent;       // kTerminal, kOrphan, kFree or the slot of the parent
  float residual[8];    // toward the neighbour in slot k (0 up-left, clockwise)
  Node3* neighbour[8];  // null where the cell has no node or is off the grid
  int32_t timestamp;    // clock tick that last confirmed distance
  int32_t distance;     // tree links to the terminal, as last confirmed
  int32_t tree;         // GraphCut::TerminalType
  float terminalResidual;  // > 0 from the source, < 0 (magnitude) to the sink
  float sinkWeight;        // the builder's; not read by the solver
  bool active;             // in an active queue
  int32_t x, y;
};

// A grow-only array of T; its memory is kept until destruction.
template <typename T>
struct AutoBuffer {
  T* allocation = nullptr;
  T* data = nullptr;
  size_t count = 0;     // entries allocated
  size_t capacity = 0;  // entries usable
  size_t size = 0;      // entries in use

  AutoBuffer() = default;
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;
  ~AutoBuffer() {
    delete[] allocation;
    allocation = data = nullptr;
    count = capacity = size = 0;
  }
};

class NodeManager {
 public:
  static constexpr size_t kBlockNodes = 2048;

  NodeManager() = default;
  NodeManager(const NodeManager&) = delete;
  NodeManager& operator=(const NodeManager&) = delete;
  ~NodeManager();

  // Sizes the cell map to width x height null entries (std::bad_alloc when
  // it cannot be had; the blocks stay) and clears every block for reuse.
  void Initialize(int width, int height);
  // The cell's node, taken from the store on first request; std::bad_alloc
  // when a new block cannot be had.
  Node3* NodeAt(int x, int y);
  Node3* CellNode(int x, int y) const { return m_cells.data[size_t(y) * size_t(m_width) + size_t(x)]; }
  const std::vector<Node3*>& UsedNodes() const { return m_used; }
  size_t BlockCount() const { return m_blocks.size(); }
  void DbgDumpGraphBMP(const char* path) const;

 private:
  friend class Graph3;
  std::vector<Node3*> m_blocks;
  std::vector<Node3*> m_used;
  AutoBuffer<Node3*> m_cells;
  int m_width = 0;
  int m_height = 0;
};

class Graph3 {
 public:
  Graph3() = default;
  Graph3(const Graph3&) = delete;
  Graph3& operator=(const Graph3&) = delete;

  void Initialize(int width, int height);
  Node3* NodeAt(int x, int y) { return m_nodes.NodeAt(x, y); }
  // Links every used node to the nodes of its in-grid neighbour cells and
  // makes it free in the sink tree.
  void CompleteGraph();
  void CalculateMaxFlow();
  void Uninitialize();

  NodeManager& Nodes() { return m_nodes; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  static bool IsSourceSide(const Node3& n) { return n.tree == GraphCut::kSource && n.parent != Node3::kFree; }

  void InitializeMaxFlow();
  Node3* GetActiveNode();
  void SetActiveNode(Node3* n);
  void DoGrowthStage(Node3* n);
  void DoAugmentStage();
  void DoAdoptionStage();
  template <GraphCut::TerminalType T>
  void Adoption(Node3* o);

 private:
  NodeManager m_nodes;
  int m_width = 0;
  int m_height = 0;
  int32_t m_writeQueue = 1;
  int32_t m_readQueue = 0;
  std::deque<Node3*> m_active[2];
  std::deque<Node3*> m_orphans;
  int32_t m_clock = 0;
  Node3* m_meetNode = nullptr;
  int32_t m_meetSlot = -1;
};

}  // namespace kelto
