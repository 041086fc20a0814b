// The per-pixel record of the grab-cut graph: the graph lays the array out
// and fills the capacities, and the max-flow solvers keep their search
// trees in it.
//
// Directions run clockwise from the upper left: 0 up-left, 1 up, 2
// up-right, 3 right, 4 down-right, 5 down, 6 down-left, 7 left; the opposite
// of d is (d + 4) & 7. An arc's residual capacity is stored at its tail:
// fCapacity[d] is the arc from this node to its neighbour in direction d.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// nParent values that are not node indices (nParentDirection takes the same
// value), and the nNeighbor of a missing neighbour.
inline constexpr int32_t kTerminalParent = -1;  // a tree root, linked to its terminal
inline constexpr int32_t kOrphanParent = -2;    // waiting for adoption
inline constexpr int32_t kFreeParent = -3;      // in no tree
inline constexpr int32_t kNoNeighbor = -4;      // image border, or an arc cut between blocks

inline constexpr int32_t kSourceTree = 0;
inline constexpr int32_t kSinkTree = 1;

struct Node {
  int32_t nParent;
  int32_t nParentDirection;  // from this node to its parent
  float fCapacity[8];
  int32_t nNeighbor[8];
  int32_t nTimestamp;  // the step clock when nDistance was set
  int32_t nDistance;   // arcs to the terminal, trusted while nTimestamp is current
  // 0 source tree, 1 sink tree; a free node keeps its last value. Written
  // only through SetTree: other tasks read it while a solver runs.
  int32_t nTree;
  // Positive: capacity from the source; negative: capacity to the sink.
  float fTerminal;
  bool bActive;  // waiting in an active queue, or the node being augmented from
  bool bValid;   // its terminal weights were set (ImageGraph::SetNodeWeight)
};

static_assert(offsetof(Node, nParentDirection) == 4, "Node layout");
static_assert(offsetof(Node, fCapacity) == 8, "Node layout");
static_assert(offsetof(Node, nNeighbor) == 40, "Node layout");
static_assert(offsetof(Node, nTimestamp) == 72, "Node layout");
static_assert(offsetof(Node, nTree) == 80, "Node layout");
static_assert(offsetof(Node, fTerminal) == 84, "Node layout");
static_assert(offsetof(Node, bActive) == 88, "Node layout");
static_assert(offsetof(Node, bValid) == 89, "Node layout");
static_assert(sizeof(Node) == 92, "Node layout");

inline constexpr int32_t OppositeDirection(int32_t direction) { return (direction + 4) & 7; }

// Relaxed atomics: a block-parallel solve scores block borders from other
// tasks while a solver changes the trees; a stale label only reorders
// their queue.
inline void SetTree(Node& node, int32_t tree) { __atomic_store_n(&node.nTree, tree, __ATOMIC_RELAXED); }
inline int32_t LoadTree(const Node& node) { return __atomic_load_n(&node.nTree, __ATOMIC_RELAXED); }

// A node with terminal capacity as a root of its terminal's tree, as a
// solve starts: source tree for capacity from the source, sink tree else.
inline void LinkToTerminal(Node& node) {
  SetTree(node, node.fTerminal > 0 ? kSourceTree : kSinkTree);
  node.nParent = kTerminalParent;
  node.nParentDirection = kTerminalParent;
  node.nDistance = 0;
  node.nTimestamp = 0;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
