// The version-4 segmenter's construction, workers and job hand-off: no
// thread until the first Initialize, which makes one dedicated worker per
// suggested thread for the object's life; a job sets the selector and runs
// one round of every worker.
#include <climits>
#include <new>

#include "photo/detection/Grabcut/Grabcut.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

Grabcut::Grabcut() = default;

Grabcut::~Grabcut() {
  // The threads end before anything they read goes.
  m_workers.Close();
  ReleaseTables();
  delete m_pForegroundGmm;
  delete m_pBackgroundGmm;
  ReleaseBuffers();
}

void Grabcut::InitialThread() {
  if (m_nThreadCount != 0) return;
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  m_workers.Make(
      count,
      [this](GrabcutThreadParam& p, int32_t i) { FillGrabcutThreadParam(p, i, this); },
      [](GrabcutThreadParam& p) { GrabcutMultiCore(&p); });
  m_nThreadCount = m_workers.Count();
}

void Grabcut::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  m_graph.SetThreadPool(pool);
}

void Grabcut::Initialize(ImageInfo* info, GrabcutMode mode) {
  InitializeBuffers(info, mode);
  ComputeBeta();
  InitialThread();
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_workers[i].components.assign(size_t(m_nWidth), 0);
  RunTask(GRABCUT_TASK_EDGE_ENERGY);

  PAutoLock lock(m_lock);
  m_nTimeLimitMs = INT_MAX;
}

void Grabcut::RunTask(int32_t task) {
  m_nTaskCode = task;
  // A job that failed otherwise than for memory (a worker without its
  // thread) leaves rows undone: the caller sees it as a resource failure.
  if (!m_workers.RunRound()) throw std::bad_alloc();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
