// The detector's construction and its workers (ROIDetector.h): work items
// of the engine's pool made with the detector, or version 4's dedicated
// threads made by the first Initialize; each run of a mode handed out as one
// share a worker.
#include "photo/detection/roi/ROIDetector.h"

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

ROIDetector::ROIDetector() {
  m_grabcut.SetRefinementMode(m_parameter.nGrabcutMode);
  m_nGrabcutIterations = m_parameter.nGrabcutIteration;
  if constexpr (!Workers::kMadeOnFirstInitialize) InitialThread();
}

ROIDetector::~ROIDetector() {
  // The workers end before the records and buffers they use go.
  m_workers.Close();
  m_faceDetector.FreeResources();
  FreeBuffers();
}

void ROIDetector::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_grabcut.SetThreadPool(pool);
  m_faceDetector.SetThreadPool(pool);
  m_workers.SetThreadPool(pool);
}

void ROIDetector::InitialThread() {
  if (m_nThreadCount != 0) return;
  m_workers.Make(engutil::g_cpu_count.GetSuggestedThreadNumber(), &ROIDetector::ROIDetectMultiCore,
                 [this](ThreadParam& p, int32_t i) {
                   p = ThreadParam{};
                   p.nIndex = i;
                   p.pOwner = this;
                 });
  m_nThreadCount = m_workers.Count();
}

void* ROIDetector::ROIDetectMultiCore(void* record) {
  auto* param = static_cast<ThreadParam*>(record);
  if (!param) return nullptr;
  ROIDetector* owner = param->pOwner;
  // A dedicated worker runs jobs 0 and 1; any other selector does nothing.
  if constexpr (settings::kRoiDedicatedWorkers)
    if (owner->m_nThreadMode != 0 && owner->m_nThreadMode != 1) return nullptr;
  owner->RunWorker(*param);
  return nullptr;
}

void ROIDetector::RunStage() {
  // A dedicated worker's job that failed otherwise than for memory (a
  // worker without its thread) leaves rows undone: the caller sees it as a
  // resource failure.
  m_workers.Run([this](int32_t i) { RunWorker(m_workers[i]); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
