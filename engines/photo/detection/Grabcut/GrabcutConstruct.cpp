// The segmenter's construction, worker set-up and job hand-off: work items
// of the engine's pool, made with the object, one job run per item and
// handed back when done.
#include <climits>

#include "photo/detection/Grabcut/Grabcut.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

Grabcut::Grabcut() { InitialThread(); }

Grabcut::~Grabcut() {
  // The work items go first, the last one first (delete[] runs backwards).
  m_pThreadShells.reset();
  m_pThreadParams.reset();
  ReleaseTables();
  delete m_pForegroundGmm;
  delete m_pBackgroundGmm;
  ReleaseBuffers();
}

void Grabcut::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &Grabcut::GrabcutMultiCore,
              [this](GrabcutThreadParam& p, int32_t i) { FillGrabcutThreadParam(p, i, this); }, m_pThreadParams,
              m_pThreadShells);
  m_nThreadCount = count;
  if (m_pThreadPool)
    for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShells[i].SetThreadPool(m_pThreadPool);
}

void Grabcut::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_graph.SetThreadPool(pool);
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadShells[i].SetThreadPool(pool);
}

void Grabcut::Initialize(ImageInfo* info, GrabcutMode mode) {
  InitializeBuffers(info, mode);
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pThreadParams[i].components.assign(size_t(m_nWidth), 0);

  ComputeBeta();
  RunTask(GRABCUT_TASK_EDGE_ENERGY);

  PAutoLock lock(m_lock);
  m_nTimeLimitMs = INT_MAX;
}

void Grabcut::RunTask(int32_t task) {
  m_nTaskCode = task;
  ForkJoinShares(m_pThreadShells.get(), m_nThreadCount, [this](int32_t i) { RunWorker(m_pThreadParams[i]); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
