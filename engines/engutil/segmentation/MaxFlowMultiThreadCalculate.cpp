/*
 * Drives a block-parallel solve from the calling thread, which waits for each phase to end before
 * it prepares the next. Blocks are cut apart before phase 0 because each solver sees the whole
 * array, and only the missing links keep its trees inside one block. The start time taken first is
 * the one the workers' budget checks measure against.
 */
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"
#include "engutil/segmentation/TickClock.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

bool MaxFlowMultiThreadProcessor::HaveTime() const { return HaveBudgetTime(m_nStartTime, m_nRemainTime); }

// Without a budget no time is ever spent: the whole of it is left.
int MaxFlowMultiThreadProcessor::GetRemainTime() const {
  if constexpr (!settings::kSegmentationTimeBudget) return kUnlimitedTime;
  return RemainingBudget(m_nStartTime, m_nRemainTime);
}

void MaxFlowMultiThreadProcessor::InitializeNodes() {
  Node* const end = m_pNodes + size_t(m_nStride) * size_t(m_nHeight);
  for (Node* node = m_pNodes; node != end; ++node) {
    if (node->fTerminal != 0) LinkToTerminal(*node);
  }
}

void MaxFlowMultiThreadProcessor::SetSubGraphDisjointed() {
  auto cut = [](Node& node, int32_t d0, int32_t d1, int32_t d2) {
    node.nNeighbor[d0] = kNoNeighbor;
    node.nNeighbor[d1] = kNoNeighbor;
    node.nNeighbor[d2] = kNoNeighbor;
  };
  for (int32_t b = 0; b < m_nBlockCount; ++b) {
    const BlockInfo& block = m_pBlocks[b];
    Node* first = m_pNodes + size_t(block.nY0) * size_t(m_nStride);
    Node* last = m_pNodes + size_t(block.nY1 - 1) * size_t(m_nStride);
    // Directions run clockwise from 0 at the upper left to 7 at the left, so 0, 1, 2 leave through
    // the top row and 4, 5, 6 through the bottom one.
    for (int32_t x = block.nX0; x < block.nX1; ++x) {
      cut(first[x], 0, 1, 2);
      cut(last[x], 4, 5, 6);
    }
    for (int32_t y = block.nY0; y < block.nY1; ++y) {
      Node* row = m_pNodes + size_t(y) * size_t(m_nStride);
      cut(row[block.nX0], 0, 6, 7);
      cut(row[block.nX1 - 1], 2, 3, 4);
    }
  }
}

// Needs a fresh Initialize for each solve: the group table is reset there, not here, and Union on
// blocks already joined would make a root its own parent, on which FindRoot never ends.
float MaxFlowMultiThreadProcessor::CalculateMaxFlow() {
  m_nStartTime = GetTickMilliseconds();
  if (!HaveTime()) return 0.0f;
  m_fFlow = 0;
  m_bWorkerFailed.store(false);
  InitializeNodes();
  SetSubGraphDisjointed();
  if (!HaveTime()) return 0.0f;
  m_nNextBlock = -1;
  RunPhase(0);
  if (!HaveTime()) return 0.0f;
  m_boundaryQueue.clear();
  for (int32_t i = 0; i < m_nBoundaryCount; ++i) m_boundaryQueue.push_back(i);
  RunPhase(1);
  PAutoLock lock(m_flowLock);
  return m_fFlow;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
