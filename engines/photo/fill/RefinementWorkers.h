// The job runner of the refinement's worker jobs, for the source files that
// start jobs: the record reset, RunWorkers and the random-match wave every
// version's pass runs.
#pragma once

#include <cstdint>
#include <limits>
#include <new>

#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace refinement {

// The float values a job hands its workers: pScratch in the later
// versions' record, pValues in version 4's.
template <typename Record>
auto JobValues(Record& record, int) -> decltype((record.pScratch)) {
  return record.pScratch;
}
template <typename Record>
auto JobValues(Record& record, long) -> decltype((record.pValues)) {
  return record.pValues;
}
template <typename Record>
auto& JobValues(Record& record) {
  return JobValues(record, 0);
}

// Clears what a job wrote into a worker's record; the index and the owner stay.
inline void ResetRecord(RefinementThreadParameter& record) {
  record.ppImage = nullptr;
  record.pBlockSet = nullptr;
  record.pVisited = nullptr;
  JobValues(record) = nullptr;
  record.bJobFlag = record.bJobFlag2 = false;
  record.nJobStart = record.nJobEnd = record.nJobStep = record.nJobValue = 0;
  record.nScanOrder = FILL_SCAN_FORWARD;
  record.ptCurrent = FillPoint{-1, -1};
}

}  // namespace refinement

template <typename Fill>
void MultiScaleRefinement::RunWorkers(int32_t mode, Fill&& fill, int32_t workers) {
  const int32_t used = workers > 0 && workers < m_nUsedThreadNumber ? workers : m_nUsedThreadNumber;
  m_nTaskMode = mode;
  m_bJobFailed.store(false, std::memory_order_relaxed);
  struct Reset {
    RefinementThreadParameter* records;
    int32_t count;
    ~Reset() {
      for (int32_t i = 0; i < count; ++i) refinement::ResetRecord(records[i]);
    }
  } reset{m_pThreadParameter.get(), used};
  for (int32_t i = 0; i < used; ++i) {
    refinement::ResetRecord(m_pThreadParameter[i]);
    fill(m_pThreadParameter[i], i);
  }
  // One worker's share is run here, with no hand-over. What it throws has
  // marked the job failed (the worker entry's catch), as on a pool worker.
  if (used == 1) {
    try {
      MultiscaleInpaintMultiCore(&m_pThreadParameter[0]);
    } catch (...) {
      m_bJobFailed.store(true, std::memory_order_release);
    }
    if (m_bJobFailed.load(std::memory_order_acquire)) throw std::bad_alloc();
    return;
  }
  // A share the pool could not run is run here (ForkJoinShares); in a
  // ready-list job it finds every block claimed and returns.
  ForkJoinShares(m_pThreadShell.get(), used,
                 [this](int32_t i) { MultiscaleInpaintMultiCore(&m_pThreadParameter[i]); });
  if (m_bJobFailed.load(std::memory_order_acquire)) throw std::bad_alloc();
}

template <typename Counts>
void MultiScaleRefinement::RunRandomMatchWave(uint8_t** planes, BlockSet* set, FillScanOrder order,
                                              bool useThreshold, bool threshold, Counts&& counts) {
  m_nDistanceCount = 0;
  if (!threshold) {
    m_dTotalDistance = 0.0;
  } else if (m_nFillPass == 4) {
    m_dTotalDistance = 99878400.0;
  } else {
    double sum = 0.0;
    const auto r = m_BlockSet.GetBoundingRect();
    for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); ++y)
      for (int32_t x = int32_t(r.left); x < int32_t(r.right); ++x) {
        const auto* block = m_BlockSet.GetBlock(x, y);
        if (!block || !counts(block) || !m_pMask[int64_t(y) * m_nStride + x]) continue;
        ++m_nDistanceCount;
        sum += double(block->nDistance());
      }
    // Without a block that counts there is no mean, and no block is given
    // a random search by its cost.
    m_dTotalDistance = m_nDistanceCount > 0 ? sum / double(m_nDistanceCount) * 0.25
                                            : std::numeric_limits<double>::infinity();
  }

  // The flags of the set the pass scans are reset too when it is not the
  // refiner's own: a set left finished by an earlier job would queue
  // nothing and leave the workers waiting.
  m_BlockSet.ResetFinishFlag(kBlockAllPending);
  if (set != &m_BlockSet) set->ResetFinishFlag(kBlockAllPending);
  OpenQueue();
  InitializeAvailablePointQueue(set, order);
  RunReadyList(kTaskRandomMatch, RefinementSetting::bMultiThreadRandomMatch(m_stFillParameter), planes, set, order,
               useThreshold);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
