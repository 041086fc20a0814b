// The version-4 refinement's construction (its tables and workers), its
// settings and its release.
#include "photo/fill/MultiScaleRefinement.h"

#include <algorithm>
#include <cmath>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

MultiScaleRefinement::MultiScaleRefinement() {
  m_nThreadNumber = std::max(engutil::g_cpu_count.GetSuggestedThreadNumber(), 1);
  m_nUsedThreadNumber = m_nThreadNumber;
  // Each worker's visited map: 101 x 101 zeroed cells, stamp -1.
  auto handlers = std::make_unique<VisitedHandler[]>(size_t(m_nThreadNumber));
  for (int32_t i = 0; i < m_nThreadNumber; ++i) handlers[i].Initialize(kVisitedSide, kVisitedSide);
  MakeWorkers(
      m_nThreadNumber, &MultiscaleInpaintMultiCore,
      [this](RefinementThreadParameter& record, int32_t i) {
        record = RefinementThreadParameter{};
        record.nThreadIndex = i;
        record.pRefinement = this;
      },
      m_pThreadParameter, m_pThreadShell);
  m_pVisitedHandler = std::move(handlers);

  // The tables, in double and stored as float.
  refinement::FillRefinementTables(m_fCornerDistance, m_fDistancePenalty, m_ptNeighborOffset);
  for (int i = 0; i < 2000; ++i) m_fExpTable[i] = float(std::exp(-double(i) / 100.0));
}

MultiScaleRefinement::~MultiScaleRefinement() {
  // The workers go first: nothing of theirs may run past the buffers.
  m_pThreadShell.reset();
  m_pThreadParameter.reset();
  m_pVisitedHandler.reset();
  if (m_pQueueSemaphore) CloseHandle(m_pQueueSemaphore);
  m_BlockSet.ReleaseBlockSet();
  // The buffers the object owns across levels; the maps a level's fill
  // places at their origin (hole, target-exclude, boundary, unfilled,
  // selected and candidate-check maps) are the fill pass's to release.
  for (uint8_t** buffer : {&m_pFrameMapBuffer, &m_pStructureMap, &m_pConnectedMap, &m_pExcludedSourceLevel,
                           &m_pExcludedSourcePrevLevel, &m_pMotionValidLevel, &m_pMotionValidPrevLevel}) {
    engutil::AlignedFreeByManager(*buffer);
    *buffer = nullptr;
  }
  engutil::AlignedFreeByManager(m_pVarianceThresholdMap);
  engutil::AlignedFreeByManager(m_pInitialMVX);
  engutil::AlignedFreeByManager(m_pInitialMVY);
  // The per-level tables a run left behind.
  UninitializeHierarchicalBuffers(m_nLevelNumber);
}

void MultiScaleRefinement::SetFillInternalParameter(FillInternalParameter parameter) {
  m_stFillParameter = parameter;
  m_bVersion5BoundaryPenalty = parameter.bBoundaryPenalty;
}

void MultiScaleRefinement::UninitializeHierarchicalBuffers(int32_t levels) {
  const auto release = [levels](auto**& table) {
    if (!table) return;
    for (int32_t i = 0; i < levels; ++i) engutil::AlignedFreeByManager(table[i]);
    engutil::AlignedFreeByManager(table);
    table = nullptr;
  };
  for (uint8_t**& table : m_ppLevelImage) release(table);
  release(m_ppLevelHoleMask);
  release(m_ppLevelFillMask);
  release(m_ppLevelExcludedSource);
  release(m_ppLevelMVX);
  release(m_ppLevelMVY);
  engutil::AlignedFreeByManager(m_pLevelFilled);
  m_pLevelFilled = nullptr;
}

void MultiScaleRefinement::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pool);
  m_BoundaryEvaluator.SetThreadPool(pool);
  m_Morphology.SetThreadPool(pool);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
