// The augmenting-path max-flow solver of the grab-cut graph: a source tree
// and a sink tree grow from the terminal-linked nodes, an arc joining them
// closes a path, the bottleneck is pushed along it, and the nodes cut off
// by saturated arcs are adopted into their tree again or set free. The
// trees live in the nodes (Node.h), so a later run continues from them.
//
// A run: Initialize (once per node array), Prepare, SetActiveNode for
// every node the caller linked to its terminal (nParent and
// nParentDirection -1, nTree from the terminal's sign, timestamp and
// distance 0), optionally m_nTime, SetRemainTime, CalculateMaxFlow. No
// argument is checked: the array must hold the graph's invariants (every
// nNeighbor is -4 or a node of the array, neighbours point back, a tree
// node's parent is its neighbour in nParentDirection).
//
// One thread at a time; no lock. Queue growth throws std::bad_alloc.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/Node.h"
#include "engutil/segmentation/NodeQueue.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

inline constexpr int32_t kUnlimitedTime = 2147483647;

class MaxFlowProcessor {
 public:
  MaxFlowProcessor() = default;
  ~MaxFlowProcessor() = default;
  MaxFlowProcessor(const MaxFlowProcessor&) = delete;
  MaxFlowProcessor& operator=(const MaxFlowProcessor&) = delete;

  // Binds the array (not owned) and resets as Prepare does; reads no node.
  void Initialize(Node* nodes, int width, int height);
  // Step clock and flow 0, both active queues empty, budget unlimited.
  void Prepare();
  // Queues the node unless its bActive is set already.
  void SetActiveNode(int node);
  void SetRemainTime(int milliseconds) { m_nRemainTime = milliseconds; }
  // The milliseconds since m_nStartTime, as int32, are below the budget.
  bool HaveTime() const;
  // The oldest queued node that is still in a tree (its bActive cleared),
  // or -1 when both active queues are empty.
  int GetActiveNode();
  // One node's growth; the joining arc found, or -1 and -1, goes to
  // m_nBridgeNode and m_nBridgeArc.
  void DoGrowthStage(int node);
  // Pushes the bottleneck through the recorded joining arc, queues the
  // orphans it makes and answers the new total flow.
  float DoAugmentStage();
  void ProcessOrphanSource(int orphan);
  void ProcessOrphanSink(int orphan);
  void DoAdoptionStage();
  // The total flow once no active node is left; 0.0 when the budget ran
  // out first (checked before the first step and after every 500 steps),
  // the partial trees, the flow pushed so far (m_fFlow) and the queued
  // nodes with their bActive kept.
  float CalculateMaxFlow();

  int32_t m_nTime = 0;  // step clock: one per growth step; the caller may set it
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  Node* m_pNodes = nullptr;
  float m_fFlow = 0;
  int32_t m_nPushQueue = 1;
  int32_t m_nPopQueue = 0;
  // Two queues so that new nodes go behind all waiting ones: together they
  // serve strictly in the order of queuing.
  NodeQueue m_activeQueue[2];
  NodeQueue m_orphanQueue;
  // The source-tree end of the joining arc and the direction to the sink
  // tree.
  int32_t m_nBridgeNode = -1;
  int32_t m_nBridgeArc = -1;
  uint64_t m_nStartTime = 0;  // milliseconds (TickClock.h)
  int32_t m_nRemainTime = kUnlimitedTime;

 private:
  // nParent and nParentDirection -2, queued for adoption.
  void MakeOrphan(int node);
  template <int32_t kTree>
  void GrowTree(int node);
  template <int32_t kTree>
  void AdoptOrphan(int orphan);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
