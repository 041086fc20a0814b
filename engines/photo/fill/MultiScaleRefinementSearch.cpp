// The refinement's job scheduling and band passes: the failure mark of a
// job, the job table the worker entry runs, the row jobs, the wavefront scheduler of the ready-list jobs, the
// boundary random and fast passes, the band variance refresh and the ordered
// local search (the worker entry and the random-match and propagation passes
// are in MultiScaleRefinementWave.cpp, the job runner in
// RefinementWorkers.h).
//
// Ready-list jobs (2, 4, 6). A block may be processed once the neighbours it
// propagates from are finished or absent. The starter seeds the list with
// the blocks that are ready at once; a worker that finishes a block keeps the
// first successor that became ready for itself (no lock, no semaphore) and
// appends the second to the list. The job ends for every worker once all T
// blocks are claimed: the claim of the last one, and every claim after it,
// passes one wake-up on.
//
// Failure. A worker that throws (an allocation, mostly) marks the job failed
// and wakes every worker, which then stop; the starter, after waiting for
// all, throws std::bad_alloc on its own thread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/fill/MultiScaleRefinement.h"
#include "photo/fill/RefinementSettings.h"
#include "photo/fill/RefinementWorkers.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr FillPoint kNoPoint{-1, -1};

bool HasPoint(FillPoint p) { return p.x != -1 || p.y != -1; }

}  // namespace

// ---- failure, the job table and the row jobs ----

void MultiScaleRefinement::FailJob() {
  // The other workers of a ready-list job may wait for a block the failed
  // one held: wake each of them once; they see the mark and stop.
  m_bJobFailed.store(true, std::memory_order_release);
  if (m_pQueueSemaphore) ReleaseSemaphore(m_pQueueSemaphore, m_nThreadNumber, nullptr);
}

void MultiScaleRefinement::RunWorkerJob(RefinementThreadParameter& record) {
  BlockSet* set = record.pBlockSet;
  const int32_t w = record.nThreadIndex;
  switch (m_nTaskMode) {
    case kTaskUpdateVariance: UpdateVarianceThreadKernel(set, record.nJobStart, record.nJobEnd, record.nJobStep); break;
    case kTaskBoundaryRandom: PatchMatchByRandomInBoundaryThreadKernel(set, record.nScanOrder, w); break;
    case kTaskFastBoundary:
      PatchMatchByMVFastInBoundaryKernel(set, record.nJobStart, record.nJobEnd, record.nJobStep);
      break;
    case kTaskPropagate: PatchPropagateMVThreadKernel(set, record.nScanOrder, w); break;
    case kTaskRefreshCost: UpdateVarianceSADThreadKernel(set, w, m_nUsedThreadNumber); break;
    case kTaskRandomMatch:
      PatchRandomMatchThreadKernel(record.ppImage, set, record.nScanOrder, record.bJobFlag, w);
      break;
    case kTaskMeanShift:
      UpdateByMeanShiftThreadKernel(record.ppImage, set, record.bJobFlag2, record.nJobStart, record.nJobStep);
      break;
    case kTaskMotionBoundary:
      SmoothMotionBoundaryThreadKernel(record.ppImage, set, record.nJobStart, record.nJobStep);
      break;
    case kTaskLocalSearch: LocalSearchBestMVKernel(record.ppImage, set, 0, record.nJobEnd, record.pVisited); break;
    case kTaskThinAirThreshold:
      PrepareAvoidOutOfThinAirKernel(refinement::JobValues(record), record.nJobStart, record.nJobStep);
      break;
    default: break;
  }
}

void MultiScaleRefinement::RunRowJob(int32_t mode, uint8_t* const planes[3], BlockSet* set, bool flag) {
  const int32_t used = m_nUsedThreadNumber;
  RunWorkers(mode, [&](RefinementThreadParameter& record, int32_t i) {
    record.ppImage = const_cast<uint8_t**>(planes);
    record.bJobFlag2 = flag;
    record.pBlockSet = set;
    record.nJobStart = i;
    record.nJobStep = used;
  });
}

// ---- the ready list ----

void MultiScaleRefinement::OpenQueue() {
  CloseQueue();
  m_pQueueSemaphore = CreateSemaphore(nullptr, 0, std::numeric_limits<int64_t>::max(), nullptr);
  if (!m_pQueueSemaphore) throw std::bad_alloc();
  m_nQueueTaken.store(0, std::memory_order_relaxed);
  m_nQueueAdded.store(0, std::memory_order_relaxed);
  m_qAvailablePoint.clear();
  m_nAvailablePointTotal = 0;
  m_bJobFailed.store(false, std::memory_order_relaxed);
}

void MultiScaleRefinement::CloseQueue() {
  if (m_pQueueSemaphore) CloseHandle(m_pQueueSemaphore);
  m_pQueueSemaphore = nullptr;
}

bool MultiScaleRefinement::TakeReadyBlock(int32_t worker, FillPoint& point) {
  RefinementThreadParameter& record = m_pThreadParameter[worker];
  const int64_t total = m_nAvailablePointTotal;
  if (m_bJobFailed.load(std::memory_order_acquire)) return false;
  if (HasPoint(record.ptCurrent)) {
    const int64_t a = m_nQueueTaken.fetch_add(1, std::memory_order_acq_rel);
    if (a == total - 1) ReleaseSemaphore(m_pQueueSemaphore, 1, nullptr);
    point = record.ptCurrent;
    record.ptCurrent = kNoPoint;
    return true;
  }
  WaitForPSemaphore(m_pQueueSemaphore, -1);
  if (m_bJobFailed.load(std::memory_order_acquire)) return false;
  const int64_t a = m_nQueueTaken.fetch_add(1, std::memory_order_acq_rel);
  if (a >= total - 1) ReleaseSemaphore(m_pQueueSemaphore, 1, nullptr);
  if (a >= total) return false;
  const int64_t b = m_nQueueAdded.fetch_add(1, std::memory_order_acq_rel);
  PAutoLock lock(m_QueueLock);
  point = m_qAvailablePoint[size_t(b)];
  return true;
}

void MultiScaleRefinement::CheckNeighborAvailable(BlockSet* set, int32_t x, int32_t y, FillScanOrder order,
                                                  int32_t worker) {
  const RECT r = set->GetBoundingRect();
  RefinementThreadParameter& record = m_pThreadParameter[worker];
  auto hand = [&](int32_t nx, int32_t ny, void (*clear)(Block*)) {
    Block* block = set->GetBlock(nx, ny);
    if (!block || IsFinished(block)) return;
    clear(block);
    if (!IsReadyAndSetInQueue(block)) return;
    const FillPoint p{int16_t(nx), int16_t(ny)};
    if (!HasPoint(record.ptCurrent)) {
      record.ptCurrent = p;
      return;
    }
    {
      PAutoLock lock(m_QueueLock);
      m_qAvailablePoint.push_back(p);
    }
    ReleaseSemaphore(m_pQueueSemaphore, 1, nullptr);
  };
  if (order == FILL_SCAN_FORWARD) {
    if (x < r.right - 1) hand(x + 1, y, SetLeftDone);
    if (y < r.bottom - 1) hand(x, y + 1, SetUpDone);
  } else {
    if (x > r.left) hand(x - 1, y, SetRightDone);
    if (y > r.top) hand(x, y - 1, SetBottomDone);
  }
}

void MultiScaleRefinement::RunReadyList(int32_t mode, bool threaded, uint8_t** planes, BlockSet* set,
                                        FillScanOrder order, bool flag) {
  struct Close {
    MultiScaleRefinement* self;
    ~Close() { self->CloseQueue(); }
  } close{this};
  m_nTaskMode = mode;
  if (m_nAvailablePointTotal <= 0) return;
  if (threaded) {
    // A worker for every kReadyBlocksPerWorker blocks of the job: a block
    // takes a few microseconds, and below some thousands of blocks the
    // hand-overs between workers cost more than the wavefront gains (a
    // 2 MP picture's hole runs on one). However many take part, each block
    // is processed once after the neighbours it reads.
    constexpr int64_t kReadyBlocksPerWorker = 8192;
    const int32_t workers = int32_t(std::min<int64_t>(m_nAvailablePointTotal / kReadyBlocksPerWorker + 1, INT32_MAX));
    RunWorkers(
        mode,
        [&](RefinementThreadParameter& record, int32_t) {
          record.ppImage = planes;
          record.pBlockSet = set;
          record.nScanOrder = order;
          record.bJobFlag = flag;
        },
        workers);
    return;
  }
  // One worker on this thread over the same list, in the same order.
  m_bJobFailed.store(false, std::memory_order_relaxed);
  RefinementThreadParameter& record = m_pThreadParameter[0];
  struct Reset {
    RefinementThreadParameter& record;
    ~Reset() { refinement::ResetRecord(record); }
  } reset{record};
  refinement::ResetRecord(record);
  record.ppImage = planes, record.pBlockSet = set, record.nScanOrder = order, record.bJobFlag = flag;
  RunWorkerJob(record);
}

// ---- the passes ----

void MultiScaleRefinement::PatchMatchByRandomInBoundary(uint8_t** planes, BlockSet* set, FillScanOrder order) {
  m_nRandomSeedBase = int32_t(m_RandomGenerator.GetRandomNumber());
  set->ResetFinishFlag(0);
  for (const FillPoint& p : m_vBoundaryPoint)
    if (Block* block = set->GetBlock(p.x, p.y)) block->nDoneFlags.store(kBlockAllPending, std::memory_order_relaxed);
  OpenQueue();
  InitializeAvailablePointQueueBoundaryPosition(set, order);
  RunReadyList(kTaskBoundaryRandom, RefinementSetting::bMultiThreadBoundaryMatch(m_stFillParameter), planes, set, order,
               false);
}

void MultiScaleRefinement::RunOverBand(int32_t mode, BlockSet* set) {
  const int32_t count = int32_t(m_vBoundaryPoint.size()), used = m_nUsedThreadNumber;
  RunWorkers(mode, [&](RefinementThreadParameter& record, int32_t i) {
    record.pBlockSet = set;
    record.nJobStart = i, record.nJobEnd = count, record.nJobStep = used;
  });
}

void MultiScaleRefinement::PatchMatchByMVFastInBoundary(uint8_t**, BlockSet* set) {
  RunOverBand(kTaskFastBoundary, set);
}

void MultiScaleRefinement::UpdateVarianceThreadKernel(BlockSet* set, int32_t start, int32_t end, int32_t step) {
  const int64_t last = std::min<int64_t>(end, int64_t(m_vBoundaryPoint.size()));
  for (int64_t i = start; i < last; i += std::max(step, 1)) {
    const FillPoint p = m_vBoundaryPoint[size_t(i)];
    UpdateBlockVariance(set, p.x, p.y);
  }
}

void MultiScaleRefinement::UpdateVariance(BlockSet* set) { RunOverBand(kTaskUpdateVariance, set); }

// ---- the ordered local search ----

void MultiScaleRefinement::LocalSearchBestMV(uint8_t** planes, BlockSet* set) {
  struct Release {
    std::vector<FillSkinPriorityUnit>& units;
    ~Release() { std::vector<FillSkinPriorityUnit>().swap(units); }
  } release{m_vSearchUnit};
  const uint64_t entries = uint64_t(std::max(m_nHeight, 0)) * uint64_t(std::max(m_nStride, 0));

  // Closeness to the known region: larger nearer the edge of the hole.
  int16_t* closeness = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> holdCloseness(closeness, std::max<uint64_t>(entries, 1));
  m_Morphology.Initialize(m_nWidth, m_nHeight);
  int32_t maximum = 0, minimum = 0;
  m_Morphology.GradientMap(m_pMask, m_nStride, closeness, m_nStride, &maximum, &minimum);

  if (RefinementSetting::bLocalSearchGradient(m_stFillParameter) && m_pStructureMap) {
    uint8_t* structure = nullptr;
    engutil::AutoAlignedMallocByManager<uint8_t> holdStructure(structure, std::max<uint64_t>(entries, 1));
    bool weighted = true;
    if (m_nLowWidth == m_nWidth && m_nLowHeight == m_nHeight) {
      for (int32_t y = 0; y < m_nHeight; ++y)
        std::memcpy(structure + int64_t(y) * m_nStride, m_pStructureMap + int64_t(y) * m_nLowStride,
                    size_t(std::max(m_nWidth, 0)));
    } else {
      const IppiRect from{0, 0, m_nLowWidth, m_nLowHeight}, to{0, 0, m_nWidth, m_nHeight};
      int bytes = 0;
      weighted = ippiResizeGetBufSize(from, to, 1, IPPI_INTER_LINEAR, &bytes) == ippStsNoErr;
      if (weighted) {
        uint8_t* scratch = nullptr;
        engutil::AutoAlignedMallocByManager<uint8_t> holdScratch(scratch, uint64_t(std::max(bytes, 1)));
        ippiResizeSqrPixel_8u_C1R(m_pStructureMap, IppiSize{m_nLowWidth, m_nLowHeight}, m_nLowStride, from,
                                  structure, m_nStride, to, double(m_nWidth) / double(m_nLowWidth),
                                  double(m_nHeight) / double(m_nLowHeight), 0.0, 0.0, IPPI_INTER_LINEAR, scratch);
      }
    }
    if (weighted) CombineGradientMapAndStructureMap(m_pMask, structure, closeness, m_nWidth, m_nHeight, m_nStride);
  }

  // Closer pixels first; among equals the raster order.
  m_vSearchUnit.clear();
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      const int64_t at = int64_t(y) * m_nStride + x;
      if (m_pMask[at]) m_vSearchUnit.push_back(FillSkinPriorityUnit{FillPoint{int16_t(x), int16_t(y)}, closeness[at]});
    }
  std::stable_sort(
      m_vSearchUnit.begin(), m_vSearchUnit.end(),
      [](const FillSkinPriorityUnit& a, const FillSkinPriorityUnit& b) { return a.nPriority > b.nPriority; });

  if (m_pReferenceMask && m_pReferenceMask != m_pMask) std::memcpy(m_pReferenceMask, m_pMask, size_t(entries));

  const size_t n = m_vSearchUnit.size();
  std::vector<int64_t> copyFrom(n, -1);
  struct Unbind {
    int64_t*& pointer;
    ~Unbind() { pointer = nullptr; }
  } unbind{m_pSearchCopyFrom = copyFrom.data()};
  for (size_t s = 0; s < n;) {
    if (m_bCancel.load(std::memory_order_relaxed)) break;
    size_t e = s + 1;
    while (e < n && m_vSearchUnit[e].nPriority == m_vSearchUnit[s].nPriority) ++e;
    m_nSearchUnitNext.store(int64_t(s), std::memory_order_relaxed);
    // A worker for every kSearchUnitsPerWorker units of the run: a ring of a
    // small hole is searched in less time than waking a worker takes.
    constexpr size_t kSearchUnitsPerWorker = 64;
    const int32_t workers = int32_t(std::min<size_t>((e - s) / kSearchUnitsPerWorker + 1, size_t(INT32_MAX)));
    RunWorkers(
        kTaskLocalSearch,
        [&](RefinementThreadParameter& record, int32_t i) {
          record.ppImage = planes;
          record.pBlockSet = set;
          record.nJobStart = int32_t(s), record.nJobEnd = int32_t(e);
          record.pVisited = &m_pVisitedHandler[i];
        },
        workers);
    // The run's pixel copies, now that no worker reads the planes.
    for (size_t k = s; k < e; ++k) {
      if (copyFrom[k] < 0) continue;
      const FillPoint p = m_vSearchUnit[k].pt;
      const int64_t to = int64_t(p.y) * set->m_nStride + p.x;
      for (int c = 0; c < 3; ++c) planes[c][to] = planes[c][copyFrom[k]];
    }
    if (m_pReferenceMask && m_pReferenceMask != m_pMask)
      for (size_t k = s; k < e; ++k) UnsetMask(m_vSearchUnit[k].pt.x, m_vSearchUnit[k].pt.y);
    s = e;
  }
}

bool MultiScaleRefinement::NeighborOffset(BlockSet* set, int32_t x, int32_t y, FillPoint neighbor,
                                          FillPoint& offset) const {
  if (!m_bPropagateAll && m_pMask[int64_t(y) * m_nStride + x] == 0) return false;
  const Block* from = set->GetBlock(neighbor.x, neighbor.y);
  if (!from) return false;
  // Read relaxed: another worker may be writing the blocks' offsets.
  offset = from->GetOffset();
  const int32_t hx = x + offset.x, hy = y + offset.y;
  if (InPass(hx, hy) && m_pMask[int64_t(hy) * m_nStride + hx] == 255)
    if (const Block* hop = set->GetBlock(hx, hy)) offset = offset + hop->GetOffset();
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
