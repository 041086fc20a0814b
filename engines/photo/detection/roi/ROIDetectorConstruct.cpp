// The detector's construction and its workers: made with the detector, on
// the engine's pool, each run of a mode handed out as one share a worker.
#include "photo/detection/roi/ROIDetector.h"

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

ROIDetector::ROIDetector() {
  m_grabcut.SetRefinementMode(m_parameter.nGrabcutMode);
  m_nGrabcutIterations = m_parameter.nGrabcutIteration;
  InitialThread();
}

ROIDetector::~ROIDetector() {
  m_pThreadShells.reset();
  m_pThreadParams.reset();
  m_faceDetector.FreeResources();
  FreeBuffers();
}

void ROIDetector::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_grabcut.SetThreadPool(pool);
  m_faceDetector.SetThreadPool(pool);
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShells[i].SetThreadPool(pool);
}

void ROIDetector::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &ROIDetector::ROIDetectMultiCore,
              [this](ThreadParam& p, int32_t i) {
                p.nIndex = i;
                p.pOwner = this;
              },
              m_pThreadParams, m_pThreadShells);
  m_nThreadCount = count;
  if (m_pThreadPool)
    for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShells[i].SetThreadPool(m_pThreadPool);
}

void* ROIDetector::ROIDetectMultiCore(void* record) {
  auto* param = static_cast<ThreadParam*>(record);
  if (param) param->pOwner->RunWorker(*param);
  return nullptr;
}

void ROIDetector::RunStage() {
  ForkJoinShares(m_pThreadShells.get(), m_nThreadCount, [this](int32_t i) { RunWorker(m_pThreadParams[i]); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
