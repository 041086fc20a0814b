// The grab-cut's flow network: one node per pixel with arcs to the eight
// neighbours (Node.h), terminal capacities from the colour models and arc
// capacities from the colour differences. Per picture: Initialize,
// SetRemainTime, the weights, CalculateMaxFlow, then GetSegment for every
// pixel. The cut runs on the single solver, or above 16 x 16 nodes with
// more than one thread on the block-parallel driver. One thread at a time.
#pragma once

#include <cstdint>

#include "engutil/threads/PThreadTool.h"
#include "engutil/core/VariantSettings.h"
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"
#include "engutil/segmentation/MaxFlowProcessor.h"
#include "engutil/segmentation/Node.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

enum MaxFlowAlgorithm : int32_t {
  MAXFLOW_SINGLE_THREAD = 0,
  MAXFLOW_MULTI_THREAD = 1,
};

class ImageGraph {
 public:
  // No nodes; the thread count is the suggested one.
  ImageGraph();
  ~ImageGraph();
  ImageGraph(const ImageGraph&) = delete;
  ImageGraph& operator=(const ImageGraph&) = delete;

  // A new array of width x height fresh nodes (free, sink tree, no
  // capacity, neighbours linked inside the picture), budget unlimited; the
  // flow member is kept. Throws std::bad_alloc with the old array already
  // freed, the graph then without nodes; under kSegmentationReportsFailure
  // answers false instead, and also for a side <= 0 or more nodes than an
  // int32 index reaches (the graph then without nodes).
  bool Initialize(int width, int height);
  // Frees the nodes; the graph is empty.
  void Uninitialize();
  // fTerminal = source - sink (0 when that is not a number, as inf - inf);
  // the flow member gains min(source, sink); the node becomes valid.
  void SetNodeWeight(int x, int y, float source, float sink);
  // The arc from (x, y) in `direction` and its reverse from the neighbour.
  // Nothing is written for a direction outside 0 ... 7 or without a
  // neighbour.
  void SetArcWeight(int x, int y, int direction, float capacity, float reverseCapacity);
  // The residual of the arc from (x, y) in `direction`.
  float GetArcWeight(int x, int y, int direction) const;
  // Whether SetNodeWeight was called for (x, y) since Initialize.
  bool IsNodeValid(int x, int y) const;
  // Under kSegmentationReportsFailure (x, y) outside the grid is ignored:
  // an assertion in debug builds, nothing written or 0 read in release.
  bool Inside(int x, int y) const;
  void SetRemainTime(int milliseconds) { m_nRemainTime = milliseconds; }
  void SetThreadPool(PThreadPool* pool) { m_parallelSolver.SetThreadPool(pool); }
  // The solver's flow, also kept as the flow member: 0.0 with nothing
  // changed when the budget is spent at the start, 0.0 when a solve ran out
  // of time (the cut state reached kept). An algorithm other than the two
  // answers the flow member on a graph the parallel solver would take.
  // Under kSegmentationReportsFailure -1 (never a flow) without nodes or
  // when a solve ran out of memory, on this thread or a worker.
  float CalculateMaxFlow(MaxFlowAlgorithm algorithm);
  // 0 on the source side (source tree and in a tree), else 1.
  int GetSegment(int x, int y) const;
  bool HaveTime() const;
  int GetRemainTime() const;
  // Seeds and prepares the single solver as its solve does, without solving.
  void InitializeMaxFlow();

  Node* m_pNodes = nullptr;  // 32-byte aligned, from SegmentationMalloc
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  float m_fFlow = 0;
  int32_t m_nThreadCount = 1;
  MaxFlowProcessor m_singleSolver;
  MaxFlowMultiThreadProcessor m_parallelSolver;
  uint64_t m_nStartTime = 0;  // milliseconds (TickClock.h)
  int32_t m_nRemainTime = kUnlimitedTime;
  // Solves the block-parallel driver took, for tests of the solver choice.
  int64_t m_nParallelSolves = 0;

 private:
  float Solve(MaxFlowAlgorithm algorithm);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
