// The matching workers: their body, one share of a task, and the one
// dispatch every stage uses (begin all, wait for all, clear, collect), so
// that no stage writes the handshake by hand.
#include <new>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

void* PanoramaProcess::MultiThreadStart(void* param) {
  PanoramaProcessThreadParameter& worker = *static_cast<PanoramaProcessThreadParameter*>(param);
  PanoramaProcess& engine = *worker.pProcess;
  engutil::PThreadControl& control = engine.m_pWorkerThreads[worker.nThreadIndex];
  while (control.WaitForStart()) {
    // A failed share is marked and still completed, so the dispatching
    // stage never waits for a worker that gave up.
    const engutil::WorkOutcome outcome =
        engutil::RunHandedWork(engutil::GetWorkContext(), [&] { engine.Proc_DoThreadTask(worker); });
    worker.bFailed = outcome.bFailed;
    worker.bAllocationFailed = outcome.bAllocationFailed;
    control.SignalComplete();
  }
  return nullptr;
}

void PanoramaProcess::Proc_DoThreadTask(PanoramaProcessThreadParameter& worker) {
  if (worker.nTaskKind < 0 || worker.nTaskKind >= kTaskKindCount) return;
  const TaskBody body = m_pTaskBodies[worker.nTaskKind];
  if (body) body(*this, worker.pTaskParameter, worker.nThreadIndex);
}

bool PanoramaProcess::DispatchTask(int32_t kind, void* params, size_t stride) {
  auto paramOf = [params, stride](int32_t i) -> void* {
    return params ? static_cast<char*>(params) + static_cast<size_t>(i) * stride : nullptr;
  };
  bool failed = false;
  bool outOfMemory = false;
  if (m_nThreadCount <= 0) {
    // No worker runs: the one share is the caller's.
    PanoramaProcessThreadParameter share;
    share.nThreadIndex = 0;
    share.pProcess = this;
    share.pTaskParameter = paramOf(0);
    share.nTaskKind = kind;
    const engutil::WorkOutcome outcome =
        engutil::RunHandedWork(engutil::GetWorkContext(), [&] { Proc_DoThreadTask(share); });
    failed = outcome.bFailed;
    outOfMemory = outcome.bAllocationFailed;
  } else {
    for (int32_t i = 0; i < m_nThreadCount; ++i) {
      PanoramaProcessThreadParameter& worker = m_pWorkerParams[i];
      worker.pTaskParameter = paramOf(i);
      worker.nTaskKind = kind;
      worker.bFailed = worker.bAllocationFailed = false;
      m_pWorkerThreads[i].SignalStart();
    }
    for (int32_t i = 0; i < m_nThreadCount; ++i) {
      if (m_pWorkerThreads[i].WaitComplete(-1) != 0) failed = true;
    }
    for (int32_t i = 0; i < m_nThreadCount; ++i) {
      PanoramaProcessThreadParameter& worker = m_pWorkerParams[i];
      worker.pTaskParameter = nullptr;
      failed = failed || worker.bFailed;
      outOfMemory = outOfMemory || worker.bAllocationFailed;
    }
  }
  if (outOfMemory) throw std::bad_alloc();
  return !failed;
}

}  // namespace panorama
