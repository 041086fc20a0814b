// The refinement's construction, settings and progress.
#include "photo/fill/MultiScaleRefinement.h"

#include <algorithm>
#include <cmath>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
// Builds and tears down the refinement and its workers, hands settings on to the embedded
// components, and turns the current stage into a percentage. The constructor fixes the worker
// count, which later bounds the loops over the shells and the clamp in SetUsedThreadNumber.
// Progress combines an atomic stage with a tick that advances on each query.
inline namespace VX_PHOTO_NS {

MultiScaleRefinement::MultiScaleRefinement() {
  refinement::FillRefinementTables(m_fCornerDistance, m_fDistancePenalty, m_ptNeighborOffset);
  // Entry i holds exp(-i / 100), so the table covers arguments from 0 to 19.99 in steps of 0.01;
  // entry 250 is exp(-2.5), about 0.082.
  for (int i = 0; i < 2000; ++i) m_fExpTable[i] = std::exp(-float(i) / 100.0f);

  m_nThreadNumber = std::max(engutil::g_cpu_count.GetSuggestedThreadNumber(), 1);
  m_nUsedThreadNumber = m_nThreadNumber;
  m_pVisitedHandler = std::make_unique<VisitedHandler[]>(size_t(m_nThreadNumber));
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pVisitedHandler[i].Initialize(kVisitedSide, kVisitedSide);
  MakeWorkers(
      m_nThreadNumber, &MultiscaleInpaintMultiCore,
      [this](RefinementThreadParameter& record, int32_t i) {
        record = RefinementThreadParameter{};
        record.nThreadIndex = i;
        record.pRefinement = this;
      },
      m_pThreadParameter, m_pThreadShell);
}

MultiScaleRefinement::~MultiScaleRefinement() {
  // The shells go before the parameter records they were built with, and before the buffers that
  // jobs work on.
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
  m_pVisitedHandler.reset();
  if (m_pQueueSemaphore) CloseHandle(m_pQueueSemaphore);
  m_BlockSet.ReleaseBlockSet();
  engutil::AlignedFreeByManager(m_pPaddedMask);
  engutil::AlignedFreeByManager(m_pVarianceThresholdMap);
  engutil::AlignedFreeByManager(m_pBoundarySmoothEdgeMap);
  // A run without an ascent keeps the working level's maps and frees its
  // pyramid; a failed run may leave either.
  UninitializeHierarchicalBuffers(m_nLevelNumber);
  engutil::AlignedFreeByManager(m_pStructureMap);
  engutil::AlignedFreeByManager(m_pConnectedMap);
  engutil::AlignedFreeByManager(m_pInitialMVX);
  engutil::AlignedFreeByManager(m_pInitialMVY);
}

void MultiScaleRefinement::SetFillInternalParameter(FillInternalParameter parameter) {
  m_stFillParameter = parameter;
  m_BlockSet.SetFillInternalParameter(parameter);
}

void MultiScaleRefinement::SetCancelState(bool state) {
  m_bCancel.store(state, std::memory_order_relaxed);
  m_RegionExplorer.SetCancelState(state);
  m_StructureEstimator.SetCancelState(state);
}

void MultiScaleRefinement::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // Covers all workers, not just the used ones, so a later rise of the used count finds shells
  // that already have the pool.
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
  m_StructureEstimator.SetThreadPool(pool);
  m_BoundaryEvaluator.SetThreadPool(pool);
  m_Morphology.SetThreadPool(pool);
}

// A count past the workers would post to shells past the array, and one
// below 1 would run no slice and leave the output unwritten.
void MultiScaleRefinement::SetUsedThreadNumber(int n) { m_nUsedThreadNumber = std::clamp(n, 1, m_nThreadNumber); }

void MultiScaleRefinement::SetProtectedRectangle(RECT* rects, int count) {
  (void)rects;
  (void)count;
}

void MultiScaleRefinement::ResetProtectedRectangle() {
  m_pProtectedRect = nullptr;
  m_nProtectedRectNumber = 0;
}

void MultiScaleRefinement::ResetProgress() {
  m_nProgressStage.store(1, std::memory_order_relaxed);
  // Differs from the stage just stored, so the first query sees a stage change and starts at 0
  // percent.
  m_nLastProgressStage = 0;
  m_nProgressTick = 0;
}

void MultiScaleRefinement::QueryProgress(int& percent) {
  const int32_t stage = m_nProgressStage.load(std::memory_order_relaxed);
  // A new stage restarts the count, so stage 2 reports 5, 6, 7 and so on, and holds at 29 until
  // the stage changes. The tick and last stage are plain integers, so queries must not run
  // concurrently.
  const int32_t n = stage == m_nLastProgressStage ? m_nProgressTick + 1 : 0;
  m_nProgressTick = n;
  m_nLastProgressStage = stage;
  switch (stage) {
    case 0: percent = 100; break;
    case 1: percent = std::min(n, 4); break;
    case 2: percent = std::min(n + 5, 29); break;
    case 3: percent = std::min(n + 30, 44); break;
    case 4: percent = std::min(n + 45, 69); break;
    default: percent = std::min(n + 70, 99); break;
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
