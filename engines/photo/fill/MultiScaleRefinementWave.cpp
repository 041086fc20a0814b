// The refinement's worker entry and its random-match and propagation wave
// passes: the entry runs the job the job kind names on a worker's record;
// the passes seed the ready list and run their worker loops over it. Kept
// apart from the scheduler (MultiScaleRefinementSearch.cpp) so that an
// engine can carry its own form of these operations.
#include <cstdint>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWorkers.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Links the 2 x 2 guide cells for one pass when asked, and unlinks them at
// its end, an exception included.
struct GuideCells {
  BlockSet* set;
  bool on;
  GuideCells(MultiScaleRefinement* self, BlockSet* s, FillScanOrder order, bool subsample) : set(s), on(subsample) {
    if (on) self->InitializeSubsampleMV2x2(set, order);
  }
  ~GuideCells() {
    if (on) MultiScaleRefinement::UninitializeSubsampleMV(set);
  }
  GuideCells(const GuideCells&) = delete;
  GuideCells& operator=(const GuideCells&) = delete;
};

}  // namespace

void* MultiScaleRefinement::MultiscaleInpaintMultiCore(void* param) {
  auto* record = static_cast<RefinementThreadParameter*>(param);
  if (!record || !record->pRefinement) return nullptr;
  MultiScaleRefinement* self = record->pRefinement;
  if (self->m_bCancel.load(std::memory_order_relaxed)) return nullptr;
  try {
    self->RunWorkerJob(*record);
  } catch (...) {
    self->FailJob();
    throw;
  }
  return nullptr;
}

// ---- worker loops of the ready-list jobs ----

void MultiScaleRefinement::PatchPropagateMVThreadKernel(BlockSet* set, FillScanOrder order, int32_t worker) {
  const bool variancePenalty = RefinementSetting::bPropagateOption(m_stFillParameter) &&
                               !(RefinementSetting::bAvoidOutOfThinAir(m_stFillParameter) && m_nFillPass != 2);
  FillPoint p;
  while (TakeReadyBlock(worker, p)) {
    Block* block = set->GetBlock(p.x, p.y);
    UpdateBlockVariance(set, p.x, p.y);
    UpdateBlockSAD(set, p.x, p.y);
    PropagateNotWait(block, set, p.x, p.y, order, variancePenalty);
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
    const bool searches = (!block->pReference || CurrentSourceExcluded(block, p.x, p.y)) &&
                          (!useThreshold || m_dTotalDistance < double(block->nDistance()));
    if (searches) AssignRandomVectorPositionControl(block, set, p.x, p.y);
    SetFinished(block);
    CheckNeighborAvailable(set, p.x, p.y, order, worker);
  }
}

// ---- the passes ----

void MultiScaleRefinement::PatchPropagateMV(uint8_t** planes, BlockSet* set, FillScanOrder order, bool subsample) {
  OpenQueue();
  // Marks the selected blocks and seeds the list; neighbours that are
  // absent or finished count as done.
  InitializeAvailablePointQueueUnfriendlyPosition(set, order);
  GuideCells guides(this, set, order, subsample);
  RunReadyList(kTaskPropagate, true, planes, set, order, false);
}

void MultiScaleRefinement::PatchRandomMatch(uint8_t** planes, BlockSet* set, FillScanOrder order, bool useThreshold,
                                            bool subsample) {
  m_nRandomSeedBase = int32_t(m_RandomGenerator.GetRandomNumber());
  GuideCells guides(this, set, order, subsample);

  RunWorkers(kTaskRefreshCost, [set](RefinementThreadParameter& record, int32_t) { record.pBlockSet = set; });

  // Only the hole's blocks (those without a reference) set the threshold.
  RunRandomMatchWave(planes, set, order, useThreshold, useThreshold,
                     [](const Block* block) { return !block->pReference; });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
