// The job runner of the refinement's worker jobs, for the source files that
// start jobs: the record reset and RunWorkers.
#pragma once

#include <new>

#include "photo/fill/MultiScaleRefinement.h"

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

}  // namespace VX_PHOTO_NS
}  // namespace photo
