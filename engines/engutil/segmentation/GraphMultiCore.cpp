/*
 * Gives one worker its share of a solve: the phase number picks between solving blocks alone and
 * merging them across their boundaries. In both loops a local solver is bound to the whole node
 * array, so what passes from one run to the next is the tree state in the nodes and the clock in
 * the block records. Work is claimed from shared state, so a single worker can finish a phase if
 * the others get nothing.
 */
#include "engutil/segmentation/MaxFlowMultiThreadProcessor.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

void* MaxFlowMultiThreadProcessor::GraphMultiCore(void* param) {
  MaxFlowMultiThreadProcessor& driver = *static_cast<MaxFlowThreadParam*>(param)->pProcessor;
  if (driver.m_nPhase == 0)
    driver.SolveBlocks();
  else
    driver.JoinBlocks();
  return nullptr;
}

void MaxFlowMultiThreadProcessor::SetSubGraphActive(const BlockInfo& block, MaxFlowProcessor* solver) {
  for (int32_t y = block.nY0; y < block.nY1; ++y) {
    const int32_t row = y * m_nStride;
    for (int32_t x = block.nX0; x < block.nX1; ++x)
      if (m_pNodes[row + x].fTerminal != 0) solver->SetActiveNode(row + x);
  }
}

void MaxFlowMultiThreadProcessor::SolveBlocks() {
  MaxFlowProcessor solver;
  solver.Initialize(m_pNodes, m_nWidth, m_nHeight);
  // The counter starts at -1, so the first increment claims block 0; with 16 blocks, a worker that
  // draws 16 or more is done.
  for (int64_t b = ++m_nNextBlock; b < m_nBlockCount; b = ++m_nNextBlock) {
    if (!HaveTime()) break;
    solver.Prepare();
    solver.SetRemainTime(GetRemainTime());
    BlockInfo& block = m_pBlocks[b];
    SetSubGraphActive(block, &solver);
    const float flow = solver.CalculateMaxFlow();
    // A later join resumes from this clock. No lock is needed: this worker alone claimed the
    // block, and joins start only after phase 0 has ended.
    block.nTimestamp = solver.m_nTime;
    PAutoLock lock(m_flowLock);
    UpdateMaxFlow(flow);
  }
}

void MaxFlowMultiThreadProcessor::JoinBlocks() {
  MaxFlowProcessor solver;
  solver.Initialize(m_pNodes, m_nWidth, m_nHeight);
  for (;;) {
    if (!HaveTime() || m_bWorkerFailed.load()) return;
    int32_t root = -1;
    std::vector<int32_t> set;
    uint32_t region = 0;
    {
      PAutoLock lock(m_blockLock);
      // Read under the lock that the failed worker takes to release its
      // region, so that region is never taken after the failure.
      if (m_bWorkerFailed.load()) return;
      set = GetBlockBoundarySet(root);
      // Empty means that the queue is used up or that each boundary left touches a busy region.
      // Leaving is enough, because the worker holding such a region looks at the queue again after
      // releasing it.
      if (set.empty()) return;
      region = LockRelatedBlock(root);
    }
    float flow = 0;
    try {
      if (m_pRegionHook) m_pRegionHook(m_pRegionHookContext, region, true);
      solver.Prepare();
      // The set can hold several boundaries: with blocks 0 and 1 joined and 4 and 5 joined, taking
      // 0-4 brings 1-5 along. The busy mark keeps other workers out of these nodes, so no lock is
      // held here.
      for (const int32_t b : set) {
        NodeQueue& activeNodes = m_pBoundaries[b].activeNodes;
        activeNodes.Clear();
        SetBlockBoundaryActive(b);
        for (int32_t node = -1; activeNodes.Pop(&node);) solver.SetActiveNode(node);
      }
      solver.SetRemainTime(GetRemainTime());
      // The root holds the largest clock of the regions just merged.
      solver.m_nTime = m_pBlocks[root].nTimestamp;
      flow = solver.CalculateMaxFlow();
      m_pBlocks[root].nTimestamp = solver.m_nTime;
      if (m_pRegionHook) m_pRegionHook(m_pRegionHookContext, region, false);
    } catch (...) {
      // The region goes back idle; the solve answers for the failure once
      // every worker ended.
      m_bWorkerFailed.store(true);
      PAutoLock lock(m_blockLock);
      UnlockRelatedBlock(root);
      throw;
    }
    {
      PAutoLock lock(m_flowLock);
      UpdateMaxFlow(flow);
    }
    PAutoLock lock(m_blockLock);
    UnlockRelatedBlock(root);
  }
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
