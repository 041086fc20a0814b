/*
 * Runs tasks on threads that are kept for reuse. AssignTask takes an idle worker, or makes one
 * when none is idle, hands it the task and wakes it through its run event without waiting for the
 * result. The worker loop runs the task, clears the event and reports to UpdateThreadStatus, which
 * moves the worker from the busy list to the idle one. One pool lock guards both lists, and the
 * pool grows with the number of tasks running at once, since nothing here caps it or queues a
 * task.
 */
#include "retouch/exec/AsyncThreadPool.h"

#include <mutex>
#include <new>

#include "imaging/exec/CoreThread.h"
#include "imaging/common/RetouchDebug.h"

namespace vxretouch {

namespace {
std::atomic<uint64_t> g_nextWorkerKey{1};
}

CAsyncCoworkerThread::CAsyncCoworkerThread() : m_ullKey(g_nextWorkerKey.fetch_add(1)) {}

CAsyncCoworkerThread::~CAsyncCoworkerThread() { UnInitialize(); }

HRESULT CAsyncCoworkerThread::Initialize() {
  return m_pThread.Start(&CAsyncCoworkerThread::WorkerThead, this);
}

HRESULT CAsyncCoworkerThread::UnInitialize() {
  if (!m_pThread.Exists()) return S_FALSE;
  // The flag is stored before the event is set, so a worker woken by the event finds it at the
  // check after Wait and leaves the loop. Join then waits for a task that is still running.
  m_bExit.store(true);
  if (m_pThread.IsAlive()) m_evRun.SetEvent();
  m_pThread.Join();
  return S_OK;
}

HRESULT CAsyncCoworkerThread::StartThread() {
  m_evRun.SetEvent();
  return S_OK;
}

HRESULT CAsyncCoworkerThread::StopThread() {
  m_evRun.ResetEvent();
  return S_OK;
}

HRESULT CAsyncCoworkerThread::AddTaskData(const ThreadTaskData& data) {
  m_pfnTask = data.pfnTask;
  m_pContext = data.pContext;
  m_pResult = data.pResult;
  m_pPool = data.pPool;
  return S_OK;
}

void* CAsyncCoworkerThread::WorkerThead(void* pParam) {
  auto* pThread = static_cast<CAsyncCoworkerThread*>(pParam);
  if (!pThread) {
    DebugMsg("[Assert][_ChkPtrRtn_] pParam is nullptr!");
    return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  }
  for (;;) {
    // An exit asked for while the last task ran found m_evRun set and saw it
    // cleared afterwards: look at the flag before sleeping again.
    if (pThread->m_bExit.load()) break;
    pThread->m_evRun.Wait(0);
    if (pThread->m_bExit.load()) break;
    if (pThread->m_pfnTask) {
      // An exception stops here, so the thread survives and still reports itself idle. The result
      // keeps whatever the task had written before it threw.
      try {
        pThread->m_pfnTask(pThread->m_pContext, pThread->m_pResult);
      } catch (...) {
        DebugMsg("[CAsyncCoworkerThread::WorkerThead] task ended with an exception");
      }
    }
    // Cleared before the report, so an assignment after it is never lost.
    pThread->m_evRun.ResetEvent();
    if (pThread->m_pPool) pThread->m_pPool->UpdateThreadStatus(pThread->m_ullKey);
  }
  pThread->m_evExit.SetEvent();
  pThread->m_pThread.MarkEnded();
  return nullptr;
}

CAsyncThreadPool::~CAsyncThreadPool() {
  std::vector<CAsyncCoworkerThread*> workers;
  {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    workers.swap(m_vecIdle);
    workers.insert(workers.end(), m_vecBusy.begin(), m_vecBusy.end());
    m_vecBusy.clear();
  }
  // Joined without the lock: a worker finishing its task reports in first.
  for (CAsyncCoworkerThread* pThread : workers) delete pThread;
}

HRESULT CAsyncThreadPool::m_fnCreateThread(CAsyncCoworkerThread*& pThread) {
  pThread = new (std::nothrow) CAsyncCoworkerThread();
  if (!pThread) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pThread is nullptr!");
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = pThread->Initialize();
  if (hr != S_OK) {
    delete pThread;
    pThread = nullptr;
    return hr;
  }
  return S_OK;
}

HRESULT CAsyncThreadPool::AssignTask(PFN_ASYNC_TASK pfnTask, void* pContext, int32_t* pResult) {
  // Held until the worker is listed as busy and started: a task that ends at once blocks in
  // UpdateThreadStatus until then, and so finds its worker in the busy list.
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  CAsyncCoworkerThread* pThread = nullptr;
  if (!m_vecIdle.empty()) {
    pThread = m_vecIdle.back();
    m_vecIdle.pop_back();
  } else {
    const HRESULT hr = m_fnCreateThread(pThread);
    if (hr != S_OK) return hr;
  }
  ThreadTaskData data;
  data.pfnTask = pfnTask;
  data.pContext = pContext;
  data.pResult = pResult;
  data.pPool = this;
  pThread->AddTaskData(data);
  m_vecBusy.push_back(pThread);
  pThread->StartThread();
  return S_OK;
}

HRESULT CAsyncThreadPool::UpdateThreadStatus(uint64_t ullKey) {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  // Finds the worker by key. While the pool is being destroyed both lists are already empty, so a
  // late report matches nothing and changes nothing.
  for (auto it = m_vecBusy.begin(); it != m_vecBusy.end(); ++it) {
    if ((*it)->GetKey() == ullKey) {
      m_vecIdle.push_back(*it);
      m_vecBusy.erase(it);
      break;
    }
  }
  return S_OK;
}

size_t CAsyncThreadPool::GetIdleCount() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  return m_vecIdle.size();
}

size_t CAsyncThreadPool::GetBusyCount() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  return m_vecBusy.size();
}

}  // namespace vxretouch
