// The version-4 detector's construction and its dedicated workers: none at
// construction, T made by the first Initialize and kept for the detector's
// life, each job handed out as one round.
#include "photo/detection/roi/ROIDetector.h"

#include <new>

#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

ROIDetector::ROIDetector() {
  m_grabcut.SetRefinementMode(m_parameter.nGrabcutMode);
  m_nGrabcutIterations = m_parameter.nGrabcutIteration;
}

ROIDetector::~ROIDetector() {
  // The threads end before the records and buffers they use go.
  m_workers.Close();
  m_faceDetector.FreeResources();
  FreeBuffers();
}

void ROIDetector::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_grabcut.SetThreadPool(pool);
  m_faceDetector.SetThreadPool(pool);
}

void ROIDetector::InitialThread() {
  if (m_nThreadCount != 0) return;
  m_workers.Make(
      engutil::g_cpu_count.GetSuggestedThreadNumber(),
      [this](ThreadParam& p, int32_t i) {
        p = ThreadParam{};
        p.nIndex = i;
        p.pOwner = this;
      },
      [](ThreadParam& p) { ROIDetectMultiCore(&p); });
  m_nThreadCount = m_workers.Count();
}

void* ROIDetector::ROIDetectMultiCore(void* record) {
  auto* param = static_cast<ThreadParam*>(record);
  if (!param) return nullptr;
  ROIDetector* owner = param->pOwner;
  // Jobs 0 and 1; any other selector does nothing.
  if (owner->m_nThreadMode == 0 || owner->m_nThreadMode == 1) owner->RunWorker(*param);
  return nullptr;
}

void ROIDetector::RunStage() {
  // A job that failed otherwise than for memory (a worker without its
  // thread) leaves rows undone: the caller sees it as a resource failure.
  if (!m_workers.RunRound()) throw std::bad_alloc();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
