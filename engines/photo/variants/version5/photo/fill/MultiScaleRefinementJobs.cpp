// Version 5's worker entry and its two wave passes. The entry runs the job
// the job kind names (1 to 10, the shared job table) on a worker's record; a job that cannot have
// its work buffer (or fails in any other way) marks the job failed, wakes
// the workers of a ready-list job and returns, and the starter throws
// std::bad_alloc on its own thread once every worker has joined.
//
// The random-match pass refreshes every block (job 5), sets its random-
// search threshold, seeds the ready list with every block and runs job 6
// (or, with bMultiThreadRandomMatch clear, the same loop on the calling
// thread); the propagation pass seeds the selected blocks only and runs job
// 4. A pass whose block total is 0 ends without starting a worker. Version
// 5 has no sub-sampled offsets: the subsample arguments are ignored, and
// the threshold switch arrives as useThreshold (bRandomSearchThreshold).
#include <cstdint>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementBlockRefresh.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWorkers.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// ---- the worker entry ----

void* MultiScaleRefinement::MultiscaleInpaintMultiCore(void* param) {
  auto* record = static_cast<RefinementThreadParameter*>(param);
  if (!record || !record->pRefinement) return nullptr;
  MultiScaleRefinement* self = record->pRefinement;
  if (self->m_bCancel.load(std::memory_order_relaxed)) return nullptr;
  if (self->m_nTaskMode < kTaskUpdateVariance || self->m_nTaskMode > kTaskThinAirThreshold) return nullptr;
  try {
    self->RunWorkerJob(*record);
  } catch (...) {
    self->FailJob();
  }
  return nullptr;
}

// ---- worker loops of the two passes ----

void MultiScaleRefinement::PatchPropagateMVThreadKernel(BlockSet* set, FillScanOrder order, int32_t worker) {
  const bool withBias = RefinementSetting::bPropagateOption(m_stFillParameter) &&
                        !(RefinementSetting::bAvoidOutOfThinAir(m_stFillParameter) && m_nFillPass != 2);
  FillPoint p;
  while (TakeReadyBlock(worker, p)) {
    Block* block = set->GetBlock(p.x, p.y);
    refinement::RefreshBlock(*this, set, block, p.x, p.y);
    PropagateNotWait(block, set, p.x, p.y, order, withBias);
    SetFinished(block);
    CheckNeighborAvailable(set, p.x, p.y, order, worker);
  }
}

void MultiScaleRefinement::PatchRandomMatchThreadKernel(uint8_t**, BlockSet* set, FillScanOrder order,
                                                        bool useThreshold, int32_t worker) {
  FillPoint p;
  while (TakeReadyBlock(worker, p)) {
    Block* block = set->GetBlock(p.x, p.y);
    Propagate(block, set, p.x, p.y, order);
    if (!useThreshold || m_bPropagateAll || double(block->nDistance()) > m_dTotalDistance)
      AssignRandomVectorPositionControl(block, set, p.x, p.y);
    SetFinished(block);
    CheckNeighborAvailable(set, p.x, p.y, order, worker);
  }
}

// ---- the passes ----

void MultiScaleRefinement::PatchPropagateMV(uint8_t** planes, BlockSet* set, FillScanOrder order, bool) {
  m_nTaskMode = kTaskPropagate;
  OpenQueue();
  // Every block finished, then the selected ones pending and seeded;
  // neighbours that are absent or finished count as done.
  InitializeAvailablePointQueueUnfriendlyPosition(set, order);
  RunReadyList(kTaskPropagate, true, planes, set, order, false);
}

void MultiScaleRefinement::PatchRandomMatch(uint8_t** planes, BlockSet* set, FillScanOrder order, bool useThreshold,
                                            bool) {
  m_nRandomSeedBase = int32_t(m_RandomGenerator.GetRandomNumber());
  RunWorkers(kTaskRefreshCost, [set](RefinementThreadParameter& record, int32_t) { record.pBlockSet = set; });

  // Every block of the level mask sets the threshold; a level whose blocks
  // all propagate has none.
  RunRandomMatchWave(planes, set, order, useThreshold, useThreshold && !m_bPropagateAll,
                     [](const Block*) { return true; });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
