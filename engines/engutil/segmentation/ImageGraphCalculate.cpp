#include <new>

#include "engutil/segmentation/ImageGraph.h"
#include "engutil/segmentation/SegmentationSettings.h"
#include "engutil/segmentation/TickClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {
// Above this many nodes in both directions a graph may be cut block-parallel.
constexpr int32_t kSingleBlockLimit = 16;
}  // namespace

void ImageGraph::InitializeMaxFlow() {
  m_singleSolver.Initialize(m_pNodes, m_nWidth, m_nHeight);
  m_singleSolver.Prepare();
  const int32_t count = m_nStride * m_nHeight;
  for (int32_t i = 0; i < count; ++i) {
    Node& node = m_pNodes[i];
    if (node.fTerminal == 0) continue;
    LinkToTerminal(node);
    m_singleSolver.SetActiveNode(i);
  }
  m_singleSolver.m_nTime = 0;
}

float ImageGraph::CalculateMaxFlow(MaxFlowAlgorithm algorithm) {
  if constexpr (settings::kSegmentationReportsFailure) {
    // No nodes (a failed or missing Initialize): no cut to read.
    if (!m_pNodes) return -1.0f;
    try {
      return Solve(algorithm);
    } catch (const std::bad_alloc&) {
      // The trees are half built; the caller drops this cut.
      m_fFlow = -1.0f;
      return -1.0f;
    }
  } else {
    return Solve(algorithm);
  }
}

float ImageGraph::Solve(MaxFlowAlgorithm algorithm) {
  m_nStartTime = GetTickMilliseconds();
  if (!HaveTime()) return 0.0f;
  float result = 0;
  const bool parallelAsked = settings::kMaxFlowOtherAlgorithmSolvesSingle ? algorithm == MAXFLOW_MULTI_THREAD
                                                                           : algorithm != MAXFLOW_SINGLE_THREAD;
  if (m_nWidth > kSingleBlockLimit && m_nHeight > kSingleBlockLimit && parallelAsked && m_nThreadCount != 1) {
    if (algorithm != MAXFLOW_MULTI_THREAD) return m_fFlow;
    ++m_nParallelSolves;
    m_parallelSolver.Initialize(m_pNodes, m_nWidth, m_nHeight);
    m_parallelSolver.SetRemainTime(GetRemainTime());
    result = m_parallelSolver.CalculateMaxFlow();
  } else {
    InitializeMaxFlow();
    m_singleSolver.SetRemainTime(GetRemainTime());
    result = m_singleSolver.CalculateMaxFlow();
  }
  m_fFlow = result;
  return result;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
