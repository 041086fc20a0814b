// The refinement's worker entry and its random-match and propagation wave
// passes: the entry runs the job the job kind names on a worker's record;
// the passes seed the ready list and run their worker loops over it. Kept
// apart from the scheduler (MultiScaleRefinementSearch.cpp) so that an
// engine can carry its own form of these operations.
#include <cstdint>
#include <limits>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWorkers.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr double kNoMatchDistance = 99878400.0;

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

  m_nDistanceCount = 0;
  if (!useThreshold) {
    m_dTotalDistance = 0.0;
  } else if (m_nFillPass == 4) {
    m_dTotalDistance = kNoMatchDistance;
  } else {
    double sum = 0.0;
    const RECT r = m_BlockSet.GetBoundingRect();
    for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
      for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x) {
        const Block* block = m_BlockSet.GetBlock(x, y);
        if (!block || block->pReference || !m_pMask[int64_t(y) * m_nStride + x]) continue;
        ++m_nDistanceCount;
        sum += double(block->nDistance());
      }
    // Without a hole block there is no mean, and no block passes the test.
    m_dTotalDistance = m_nDistanceCount > 0 ? sum / double(m_nDistanceCount) * 0.25
                                            : std::numeric_limits<double>::infinity();
  }

  // The flags of the set the pass scans are reset too: a set left finished
  // by an earlier job would queue nothing and leave the workers waiting.
  m_BlockSet.ResetFinishFlag(kBlockAllPending);
  if (set != &m_BlockSet) set->ResetFinishFlag(kBlockAllPending);
  OpenQueue();
  InitializeAvailablePointQueue(set, order);
  RunReadyList(kTaskRandomMatch, RefinementSetting::bMultiThreadRandomMatch(m_stFillParameter), planes, set, order,
               useThreshold);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
