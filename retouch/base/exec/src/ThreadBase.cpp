/*
 * Runs queued tasks on one worker thread, which sleeps on a wake event while its queue is empty.
 * The loop in Run takes one task per pass and stops itself when none is left; the observing
 * variant registers with its queue and starts the worker when a task is queued. Where both locks
 * are needed, m_opLock is taken before m_stateLock. Ending the worker needs a fixed order: store
 * the terminate state, set the wake event, then join.
 */
#include "retouch/exec/ThreadBase.h"

#include <exception>
#include <mutex>

#include "imaging/common/RetouchAssert.h"
#include "imaging/exec/CoreThread.h"
#include "imaging/common/RetouchDebug.h"

namespace vxretouch {

CThreadBase::CThreadBase(CThreadQueue* pThreadQueue) : m_pThreadQueue(pThreadQueue) {}

// The queue pointer is cleared last because the worker goes on reading it until the join in
// m_fnUnInitialize returns.
CThreadBase::~CThreadBase() {
  m_fnWriteState(THREAD_STATE_TERMINATE);
  m_fnUnInitialize();
  m_pThreadQueue = nullptr;
}

void CThreadBase::m_fnWriteState(THREAD_STATE eState) {
  std::lock_guard<CRecursiveMutex> guard(m_stateLock);
  // A stop never undoes a terminate: the worker finding its queue empty
  // while it is being ended would otherwise clear the wake event and sleep
  // through the join.
  if (eState == THREAD_STATE_STOP && m_eState.load() == THREAD_STATE_TERMINATE) return;
  m_eState.store(eState);
  // Reset under the lock that m_fnStartThread holds while it stores RUN and sets the event. Were
  // it outside, a start could slip in between the store and the reset, leaving the state at RUN
  // with the worker asleep.
  if (eState == THREAD_STATE_STOP) m_evWake.ResetEvent();
}

HRESULT CThreadBase::SetThreadCmd(THREAD_CMD eCmd) {
  switch (eCmd) {
    case THREAD_CMD_STOP:
      return m_fnSetThreadState(THREAD_STATE_STOP);
    case THREAD_CMD_START:
      return m_fnSetThreadState(THREAD_STATE_RUN);
  }
  return E_FAIL;
}

HRESULT CThreadBase::m_fnSetThreadState(THREAD_STATE eState) {
  switch (eState) {
    case THREAD_STATE_TERMINATE:
      return m_fnTerminateThread();
    case THREAD_STATE_STOP:
      return m_fnStopThread();
    case THREAD_STATE_RUN:
      return m_fnStartThread();
    default:
      return E_FAIL;
  }
}

HRESULT CThreadBase::m_fnMakeThread() {
  // A thread that never started is reported, not kept as a handle.
  return m_pThread.Start(&CThreadBase::ProcEntry, this, &m_nCreateResult);
}

HRESULT CThreadBase::m_fnStartThread() {
  std::lock_guard<CRecursiveMutex> guard(m_stateLock);
  m_eState.store(THREAD_STATE_RUN);
  // The thread is made on the first start; later starts find it and only set the event.
  if (!m_pThread.Exists()) m_fnMakeThread();
  if (!m_pThread.Exists()) {
    DebugMsg("[Assert] m_fnInitialize() , Error! hr=%x", static_cast<unsigned>(E_FAIL));
    return E_FAIL;
  }
  m_evWake.SetEvent();
  return S_OK;
}

HRESULT CThreadBase::m_fnStopThread() {
  m_fnWriteState(THREAD_STATE_STOP);
  return S_OK;
}

HRESULT CThreadBase::m_fnTerminateThread() {
  m_fnWriteState(THREAD_STATE_TERMINATE);
  m_fnUnInitialize();
  return S_OK;
}

HRESULT CThreadBase::m_fnInitialize() {
  std::lock_guard<CRecursiveMutex> guard(m_stateLock);
  return m_fnMakeThread();
}

// Callers store TERMINATE before calling this. A worker woken in another state would find its
// queue empty, stop and wait again, and the join would not return.
HRESULT CThreadBase::m_fnUnInitialize() {
  {
    std::lock_guard<CRecursiveMutex> guard(m_stateLock);
    if (!m_pThread.Exists()) return S_FALSE;
  }
  // Joined without the state lock, which the ending thread may still need.
  if (m_pThread.IsAlive()) m_evWake.SetEvent();
  m_pThread.Join();
  return S_OK;
}

HRESULT CThreadBase::m_fnCheckNext() {
  _ChkPtrRtn_(m_pThreadQueue);
  // Makes the empty check and the stop one step against m_fnCopy, which starts the worker under
  // this lock. A task pushed after the check then has its start come after the stop, so its wake
  // is not lost.
  std::lock_guard<CRecursiveMutex> guard(m_opLock);
  if (m_pThreadQueue->HasNext()) return S_OK;
  m_fnSetThreadState(THREAD_STATE_STOP);
  return E_FAIL;
}

HRESULT CThreadBase::ExecuteNext() {
  _ChkPtrRtn_(m_pThreadQueue);
  std::shared_ptr<CThreadTask> pTask;
  if (!m_pThreadQueue->GetNext(pTask) || !pTask) return E_FAIL;
  pTask->TaskExecute();
  return S_OK;
}

HRESULT CThreadBase::Run() {
  do {
    m_evWake.Wait(0);
    // A terminate leaves the tasks still queued unexecuted. ExecuteNext's result is ignored, so a
    // failed task does not end the loop.
    if (m_eState.load() != THREAD_STATE_TERMINATE && m_fnCheckNext() == S_OK) ExecuteNext();
  } while (m_eState.load() != THREAD_STATE_TERMINATE);
  return S_OK;
}

void* CThreadBase::ProcEntry(void* pParam) {
  auto* pThread = static_cast<CThreadBase*>(pParam);
  if (!pThread) {
    DebugMsg("[Assert][_ChkPtrRtn_] pParam is nullptr!");
    return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  }
  HRESULT hr = E_FAIL;
  try {
    hr = pThread->Run();
  } catch (const std::exception& e) {
    DebugMsg("[CThreadBase::ProcEntry] exception: %s", e.what());
  } catch (...) {
    DebugMsg("[CThreadBase::ProcEntry] unknown exception");
  }
  pThread->m_pThread.MarkEnded();
  return reinterpret_cast<void*>(static_cast<intptr_t>(hr));
}

HRESULT CThreadBase::SetAffinityMask(uint64_t) { return E_NOTIMPL; }

HRESULT CThreadBase::ResetAffinityMask() { return m_hAffinity ? E_NOTIMPL : E_FAIL; }

CObservorThread::CObservorThread(CObservableThreadQueue* pQueue, signed char bAutoStart)
    : CThreadBase(pQueue), m_bAutoStart(bAutoStart), m_pObservedQueue(pQueue) {
  if (pQueue) {
    pQueue->RegisterObserver(OBSERVER_EVENT_GOING_AWAY, this);
    pQueue->RegisterObserver(OBSERVER_EVENT_TASK_QUEUED, this);
  }
}

CObservorThread::~CObservorThread() {
  // The exchange yields null once the queue has announced its end, and then its observer lists are
  // not touched.
  if (CObservableThreadQueue* pQueue = m_pObservedQueue.exchange(nullptr)) {
    pQueue->UnRegisterObserver(OBSERVER_EVENT_GOING_AWAY, this);
    pQueue->UnRegisterObserver(OBSERVER_EVENT_TASK_QUEUED, this);
  }
  // The thread calls virtual operations: it must be gone before this part of
  // the object is.
  m_fnTerminateThread();
}

bool CObservorThread::m_fnCopy(uint64_t ullEvent, int64_t, void*) {
  if (ullEvent == OBSERVER_EVENT_GOING_AWAY) {
    m_pObservedQueue.store(nullptr);
    return true;
  }
  if (ullEvent == OBSERVER_EVENT_TASK_QUEUED) {
    if (m_eState.load() != THREAD_STATE_TERMINATE && m_bAutoStart) {
      std::lock_guard<CRecursiveMutex> guard(m_opLock);
      m_fnSetThreadState(THREAD_STATE_RUN);
    }
    return true;
  }
  return false;
}

}  // namespace vxretouch
