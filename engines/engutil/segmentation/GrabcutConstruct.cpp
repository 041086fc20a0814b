// The segmenter's construction, worker set-up and job hand-off, on the
// workers of the form the settings choose (SegmentationWorkers.h): work
// items of the engine's pool made with the object, or dedicated threads
// made by the first Initialize.
#include <climits>

#include "engutil/segmentation/Grabcut.h"
#include "engutil/segmentation/SegmentationSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

Grabcut::Grabcut() {
  if constexpr (!Workers::kMadeOnFirstInitialize) InitialThread();
}

Grabcut::~Grabcut() {
  // The workers end before anything they read goes.
  m_workers.Close();
  ReleaseTables();
  delete m_pForegroundGmm;
  delete m_pBackgroundGmm;
  ReleaseBuffers();
}

void Grabcut::InitialThread() {
  if (m_nThreadCount != 0) return;
  m_workers.Make(SegmentationThreadCount(), &Grabcut::GrabcutMultiCore,
                 [this](GrabcutThreadParam& p, int32_t i) { FillGrabcutThreadParam(p, i, this); });
  m_nThreadCount = m_workers.Count();
}

void Grabcut::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_graph.SetThreadPool(pool);
  m_workers.SetThreadPool(pool);
}

void Grabcut::AssignComponentRows() {
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_workers[i].components.assign(size_t(m_nWidth), 0);
}

void Grabcut::Initialize(const SegmentationPicture& picture, GrabcutMode mode) {
  InitializeBuffers(picture, mode);
  if constexpr (!Workers::kMadeOnFirstInitialize) AssignComponentRows();
  ComputeBeta();
  if constexpr (Workers::kMadeOnFirstInitialize) {
    InitialThread();
    AssignComponentRows();
  }
  RunTask(GRABCUT_TASK_EDGE_ENERGY);

  PAutoLock lock(m_lock);
  m_nTimeLimitMs = INT_MAX;
}

void Grabcut::Prepare() {
  if (!m_pMask) return;
  ResetLabelsAndModels();
  ComputeBeta();
  RunTask(GRABCUT_TASK_EDGE_ENERGY);
}

void Grabcut::RunTask(int32_t task) {
  m_nTaskCode = task;
  m_workers.Run([this](int32_t i) { RunWorker(m_workers[i]); });
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
