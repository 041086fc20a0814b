/*
 * Spreads queued units of work over worker threads that are created on first need and then sleep
 * between runs. A run wakes workers through their start events. Each pulls contexts from the one
 * shared queue and stores a result in them until nothing is left, then raises its done event. The
 * driving thread waits for those events, runs any leftovers itself, reads the combined result and
 * empties the queue. Duplicated units must outlive that whole sequence.
 */
#include "panorama/hdr/HdrThreadPool.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/VxEntryGuard.h"

namespace panorama {
namespace {

// What a throw of the pool's own work answers.
const vxplatform::GuardAnswers<HRESULT> kPoolAnswers{E_OUTOFMEMORY, E_FAIL};

}  // namespace

HRESULT CThread::Initialize() {
  const HRESULT hr = m_hThread.Start(&CThread::WorkingThread, this, &m_nCreateResult);
  return hr < 0 ? E_FAIL : S_OK;
}

HRESULT CThread::UnInitialize() {
  if (!m_hThread.Exists()) return S_OK;
  // The flag goes up before the wake, so that the woken body finds it set and ends instead of
  // looking for work.
  m_bStop.store(1);
  m_evDone.PulseEvent();
  m_evStart.SetEvent();
  m_hThread.Join();
  return S_OK;
}

HRESULT CThread::StartThread() {
  // Done is cleared before start is set: in the other order a quick worker could finish in
  // between, its mark would be wiped and WaitThread would block.
  m_evDone.PulseEvent();
  m_evStart.SetEvent();
  return S_OK;
}

HRESULT CThread::StopThread() {
  m_evStart.PulseEvent();
  m_evDone.SetEvent();
  return S_OK;
}

HRESULT CThread::WaitThread() {
  m_evDone.Wait();
  return S_OK;
}

HRESULT CThread::Body() {
  if (!m_pThreadContextHook) return E_POINTER;
  for (;;) {
    // The start mark has to stay set across this wait, since the loop passes here again after each
    // unit.
    m_evStart.Wait();
    if (m_bStop.load()) {
      m_evDone.SetEvent();
      m_evExit.SetEvent();
      return S_OK;
    }
    if (ThreadContext* pContext = m_pThreadContextHook->GetNext()) {
      if (pContext->pProc) pContext->lResult = vxretouch::ExecGuarded(pContext->pProc);
      continue;
    }
    // Start is cleared before done is raised, because the owner may begin the next run as soon as
    // it wakes and that new start mark must survive.
    m_evStart.PulseEvent();
    m_evDone.SetEvent();
  }
}

void* CThread::WorkingThread(void* pParam) {
  auto* pThread = static_cast<CThread*>(pParam);
  if (!pThread) return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  // A throw answers E_FAIL, lack of memory included. The events are set by
  // then or the body never waited: a caller waiting on the done mark must
  // still wake.
  const HRESULT hr = vxplatform::GuardCall(
      vxplatform::GuardAnswers<HRESULT>{E_FAIL, E_FAIL}, [pThread] { return pThread->Body(); },
      [pThread](const std::exception*, HRESULT answer) noexcept {
        pThread->m_evDone.SetEvent();
        return answer;
      });
  return reinterpret_cast<void*>(static_cast<intptr_t>(hr));
}

HdrThreadPool::HdrThreadPool() {
  const int32_t n = vxretouch::ReadProcessorCount();
  // The upper limit equals the number of slots in m_pThreads, which keeps every loop up to
  // m_nThreadCount in bounds.
  m_nThreadCount = std::clamp(n, 1, kMaxThreads);
}

HdrThreadPool::~HdrThreadPool() {
  // Workers are joined before the queue is cleared, as they take contexts from it.
  for (int i = 0; i < m_nThreadCount; ++i) {
    if (!m_pThreads[i]) continue;
    m_pThreads[i]->UnInitialize();
    delete m_pThreads[i];
    m_pThreads[i] = nullptr;
  }
  m_hook.ClearAllTasks();
}

HRESULT HdrThreadPool::SetEnable(signed char bEnable) {
  m_bEnable = bEnable;
  return S_OK;
}

HRESULT HdrThreadPool::AddThreadTask(ThreadProc* pThreadProc) {
  return vxplatform::GuardCall(kPoolAnswers, [&] { return m_hook.AddTask(pThreadProc); });
}

int32_t HdrThreadPool::GetWorkerCount() const {
  int32_t n = 0;
  for (const CThread* p : m_pThreads) n += p != nullptr;
  return n;
}

HRESULT HdrThreadPool::m_fnCreateThread(CThread*& pSlot, ThreadContextHook* pHook) {
  if (pSlot) return S_OK;
  CThread* pThread = new (std::nothrow) CThread(pHook);
  if (!pThread) return E_OUTOFMEMORY;
  if (pThread->Initialize() < 0) {
    delete pThread;
    return E_FAIL;
  }
  pSlot = pThread;
  return S_OK;
}

HRESULT HdrThreadPool::RunThreadTasks(ThreadProc* pThreadProc, int nStep) {
  if (!pThreadProc) return E_POINTER;
  if (!m_bEnable) return vxretouch::ExecGuarded(pThreadProc);
  std::vector<ThreadProc*> copies;
  HRESULT hr = vxplatform::GuardCall(kPoolAnswers, [&]() -> HRESULT {
    // Reserving first means push_back cannot throw and lose a copy just made.
    copies.reserve(static_cast<size_t>(m_nThreadCount));
    // With 4 threads and nStep 2 the copies get (0, 8), (2, 8), (4, 8) and (6, 8).
    const int nCount = m_nThreadCount * nStep;
    for (int k = 0; k < m_nThreadCount; ++k)
      if (ThreadProc* pCopy = pThreadProc->m_fnDuplicate(k * nStep, nCount)) copies.push_back(pCopy);
    for (ThreadProc* pCopy : copies) {
      const HRESULT hrAdd = m_hook.AddTask(pCopy);
      if (hrAdd < 0) return hrAdd;
    }
    return S_OK;
  });
  if (hr >= 0)
    hr = RunThreadTasks();
  else
    m_hook.ClearAllTasks();
  // By now the queue has been cleared on either path, so it keeps no pointer to a deleted copy.
  for (ThreadProc* pCopy : copies) delete pCopy;
  return hr;
}

HRESULT HdrThreadPool::RunThreadTasks() {
  HRESULT hr = S_OK;
  if (m_bEnable) {
    // No more workers wake than there are units: 2 units on 4 threads start 2.
    const int m = std::min(m_nThreadCount, m_hook.GetContextsCount());
    for (int i = 0; i < m; ++i) {
      if (!m_pThreads[i]) m_fnCreateThread(m_pThreads[i], &m_hook);
      if (m_pThreads[i]) m_pThreads[i]->StartThread();
    }
    for (int i = 0; i < m; ++i)
      if (m_pThreads[i]) m_pThreads[i]->WaitThread();
    // No worker could be started: the calling thread runs what is left, so
    // that no queued unit passes as done.
    while (ThreadContext* pContext = m_hook.GetNext())
      if (pContext->pProc) pContext->lResult = vxretouch::ExecGuarded(pContext->pProc);
    hr = m_hook.GetCompleteResult();
  } else {
    bool bFirst = true;
    while (ThreadContext* pContext = m_hook.GetNext()) {
      // After a non-zero result, positive codes included, the remaining contexts are taken but not
      // run.
      if (!bFirst && hr != 0) continue;
      const HRESULT hrTask = pContext->pProc ? vxretouch::ExecGuarded(pContext->pProc) : S_OK;
      pContext->lResult = hrTask;
      if (bFirst || hrTask != 0) hr = hrTask;
      bFirst = false;
    }
  }
  // Clearing comes after the results are read from the contexts.
  m_hook.ClearAllTasks();
  return hr;
}

}  // namespace panorama
