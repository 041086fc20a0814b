#include "face/clustering/FaceRecogShare.h"


namespace face {
inline namespace VX_FACE_NS {

namespace distance_detail {

int StartWithControl(engutil::PThreadControl& control, engutil::PThreadFunction body, void* record, int32_t) {
  return control.CreateThreadRun(body, record);
}

}  // namespace distance_detail

void CFaceDistanceCalculator::Setup(CBottomTriangleMatrix<float>* lbpMatrix, CBottomTriangleMatrix<float>* siftMatrix,
                                    int32_t threadCount, int32_t priority) {
  m_pLBPMatrix = lbpMatrix;
  m_pSIFTMatrix = siftMatrix;
  m_nThreadCount = threadCount;
  m_nPriority = priority;
}

void CFaceDistanceCalculator::Clear() {
  m_lbpList.clear();
  m_siftList.clear();
  m_pLBPMatrix = nullptr;
  m_pSIFTMatrix = nullptr;
}

void CFaceDistanceCalculator::DealPairs(uint32_t n, TParam_CalcDist* records, int32_t count) {
  if (count <= 0) return;
  int32_t k = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j) {
      records[k].pairs.emplace_back(static_cast<uint16_t>(i), static_cast<uint16_t>(j));
      if (++k == count) k = 0;
    }
}

template <typename Record>
void CFaceDistanceCalculator::RunPhase(engutil::PThreadFunction body, void (*proc)(Record*), Record* records) {
  const int32_t workers = Workers();
  const StartWorkerFn start = m_fnStartWorker ? m_fnStartWorker : &distance_detail::StartWithControl;
  // Both lists are made before the first thread starts: nothing between the
  // starts and the closes may throw and leave a thread running.
  std::vector<char> running(static_cast<size_t>(workers), 0);
  // A cycle that failed counts as not run: its share is done again here.
  std::vector<char> redo(static_cast<size_t>(workers), 0);
  for (int32_t k = 0; k < workers; ++k) {
    running[k] = start(m_pControls[k], body, &records[k], k) == 0 && m_pControls[k].m_bThreadCreated;
    if (running[k]) m_pControls[k].SetPriority(m_nPriority);
  }
  for (int32_t k = 0; k < workers; ++k)
    if (running[k]) m_pControls[k].SignalStart();
  for (int32_t k = 0; k < workers; ++k) redo[k] = !running[k] || m_pControls[k].WaitCycleComplete() != 0;
  for (int32_t k = 0; k < workers; ++k) m_pControls[k].CloseThread();
  for (int32_t k = 0; k < workers; ++k)
    if (redo[k]) proc(&records[k]);
}

void CFaceDistanceCalculator::CalcDist() {
  const size_t n = m_lbpList.size();
  // A matrix missing or too small would be written through null or past
  // its storage, and more faces than 16-bit indices hold would wrap.
  if (!m_pLBPMatrix || !m_pLBPMatrix->HasStorage(n) || n > kMaxFaces) return;
  const int32_t workers = Workers();
  m_pControls.reset(new engutil::PThreadControl[workers]);
  m_pDistRecords.reset(new TParam_CalcDist[workers]);
  m_pPreProcessRecords.reset(new TParam_PreProcessLBP[workers]);
  m_pNonZeroCounts.reset(new int32_t[n > 0 ? n : 1]());
  m_ppNonZeroLists.reset(new uint16_t*[n > 0 ? n : 1]());
  struct Cleanup {
    CFaceDistanceCalculator* self;
    ~Cleanup() {
      self->m_pControls.reset();
      self->m_pDistRecords.reset();
      self->m_pPreProcessRecords.reset();
      self->m_pNonZeroCounts.reset();
      self->m_ppNonZeroLists.reset();
    }
  } cleanup{this};
  for (int32_t k = 0; k < workers; ++k) {
    m_pPreProcessRecords[k].nIndex = m_pDistRecords[k].nIndex = k;
    m_pPreProcessRecords[k].pCalculator = m_pDistRecords[k].pCalculator = this;
  }
  for (size_t f = 0; f < n; ++f) m_pPreProcessRecords[f % workers].faces.push_back(static_cast<int32_t>(f));
  RunPhase(&Thread_PreProcessLBP, &Proc_PreProcessLBP, m_pPreProcessRecords.get());
  DealPairs(static_cast<uint32_t>(n), m_pDistRecords.get(), workers);
  RunPhase(&Thread_CalcDistance, &Proc_CalcDistance, m_pDistRecords.get());
}

void CFaceDistanceCalculator::CalcSIFTDist() {
  const size_t n = m_siftList.size();
  // A matrix missing or too small would be written through null or past
  // its storage, and more faces than 16-bit indices hold would wrap.
  if (!m_pSIFTMatrix || !m_pSIFTMatrix->HasStorage(n) || n > kMaxFaces) return;
  // (A face the holder gave no feature has none to transform or free.)
  for (FaceSIFT* feature : m_siftList)
    if (feature) feature->Transform();
  const int32_t workers = Workers();
  struct Cleanup {
    CFaceDistanceCalculator* self;
    ~Cleanup() {
      self->m_pControls.reset();
      self->m_pDistRecords.reset();
      for (FaceSIFT* feature : self->m_siftList)
        if (feature) feature->FreeMemory();
    }
  } cleanup{this};
  m_pControls.reset(new engutil::PThreadControl[workers]);
  m_pDistRecords.reset(new TParam_CalcDist[workers]);
  for (int32_t k = 0; k < workers; ++k) {
    m_pDistRecords[k].nIndex = k;
    m_pDistRecords[k].pCalculator = this;
  }
  DealPairs(static_cast<uint32_t>(n), m_pDistRecords.get(), workers);
  RunPhase(&Thread_CalcSIFTDistance, &Proc_CalcSIFTDistance, m_pDistRecords.get());
}

// ---- the worker bodies ----

namespace distance_detail {

template <typename Record, void (*kProc)(Record*)>
void* WorkerLoop(void* param) {
  Record* record = static_cast<Record*>(param);
  engutil::PThreadControl& control = record->pCalculator->m_pControls[record->nIndex];
  while (control.WaitForStart()) {
    kProc(record);
    control.SignalComplete();
  }
  return nullptr;
}

}  // namespace distance_detail

void* CFaceDistanceCalculator::Thread_PreProcessLBP(void* record) {
  return distance_detail::WorkerLoop<TParam_PreProcessLBP, &Proc_PreProcessLBP>(record);
}

void* CFaceDistanceCalculator::Thread_CalcDistance(void* record) {
  return distance_detail::WorkerLoop<TParam_CalcDist, &Proc_CalcDistance>(record);
}

void* CFaceDistanceCalculator::Thread_CalcSIFTDistance(void* record) {
  return distance_detail::WorkerLoop<TParam_CalcDist, &Proc_CalcSIFTDistance>(record);
}

void CFaceDistanceCalculator::Proc_PreProcessLBP(TParam_PreProcessLBP* record) {
  CFaceDistanceCalculator& calc = *record->pCalculator;
  IndexMemoryManager& store = record->store;
  for (const int32_t f : record->faces) {
    if (store.m_nUsed > kBlockFillLimit) store.NewBlock();
    uint16_t* list = store.m_blocks.back().get() + store.m_nUsed;
    const CLBP* lbp = calc.m_lbpList[f];
    int32_t count = 0;
    // A face without a histogram has no bins to read through null; one
    // larger than a 96 x 96 face's, or fuller, would write its positions
    // past the block's room (kBlockFillLimit keeps room for one face only).
    if (lbp && lbp->histogram) {
      const int32_t bytes = lbp->histogramSize < kFaceLBPBytes ? lbp->histogramSize : kFaceLBPBytes;
      for (int32_t p = 0; p < bytes; ++p)
        if (lbp->histogram[p] != 0 && count < kLBPTotalCount) list[count++] = static_cast<uint16_t>(p);
    }
    store.IncreaseElementCount(count);
    calc.m_ppNonZeroLists[f] = list;
    calc.m_pNonZeroCounts[f] = count;
  }
}

void CFaceDistanceCalculator::Proc_CalcDistance(TParam_CalcDist* record) {
  CFaceDistanceCalculator& calc = *record->pCalculator;
  for (const auto& [i, j] : record->pairs) {
    const uint16_t sparse = calc.m_pNonZeroCounts[i] < calc.m_pNonZeroCounts[j] ? i : j;
    const uint16_t other = sparse == i ? j : i;
    calc.m_pLBPMatrix->Set(j, i,
                           CLBP::LBP_Distance_Fast(*calc.m_lbpList[sparse], *calc.m_lbpList[other],
                                                   calc.m_pNonZeroCounts[sparse], calc.m_ppNonZeroLists[sparse]));
  }
}

void CFaceDistanceCalculator::Proc_CalcSIFTDistance(TParam_CalcDist* record) {
  CFaceDistanceCalculator& calc = *record->pCalculator;
  // Every feature was transformed before the workers started; a feature
  // without records stays as it is, so the workers only read.
  for (const auto& [i, j] : record->pairs)
    calc.m_pSIFTMatrix->Set(j, i, FaceSIFT::TransformedSIFTDistance(*calc.m_siftList[i], *calc.m_siftList[j]));
}

}  // namespace VX_FACE_NS
}  // namespace face
