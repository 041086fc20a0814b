#include "catalogue/DBAccessThreadMgr.h"

#include <unistd.h>

#include <ctime>
#include <exception>
#include <new>

#include "support/DebugLog.h"

namespace {
constexpr unsigned long kWaitForever = ~0UL;
}

CDBAccessThreadMgr::CDBAccessThreadMgr() : m_hThreads(), m_bStarted(), m_bTerminate(false), m_nThreadCount(0) {}

CDBAccessThreadMgr::~CDBAccessThreadMgr() {
  TerminateDBThread();
  KAutoLock lock(&m_Lock);
  m_TaskList.clear();
}

int CDBAccessThreadMgr::CreateDBThread(int nCount) {
  m_bTerminate = false;
  if (nCount < 1) nCount = 1;
  if (nCount > kMaxThreads) nCount = kMaxThreads;
  for (int i = 0; i < nCount; ++i) {
    if (m_bStarted[i]) continue;
    // The worker's idle event exists before the worker can look for it.
    KEvent* pEvent = new (std::nothrow) KEvent(false);
    if (!pEvent) break;
    {
      KAutoLock lock(&m_Lock);
      m_FreeEvents.push_front(pEvent);
    }
    if (pthread_create(&m_hThreads[i], nullptr, &CDBAccessThreadMgr::DBTaskThread, this) != 0) {
      dprintf("[CDBAccessThreadMgr] Error!! cannot create DBThread %d", i);
      break;
    }
    {
      KAutoLock lock(&m_Lock);
      m_bStarted[i] = true;
    }
    m_nThreadCount = static_cast<uint32_t>(i + 1);
    dprintf("[CDBAccessThreadMgr] Create one DBThread, ThreadID: %lu", static_cast<unsigned long>(m_hThreads[i]));
  }
  return 0;
}

namespace {
// Started workers, under the pool's lock.
uint32_t CountStarted(const bool (&bStarted)[CDBAccessThreadMgr::kMaxThreads]) {
  uint32_t n = 0;
  for (bool b : bStarted) n += b ? 1 : 0;
  return n;
}
}  // namespace

int CDBAccessThreadMgr::AddTask(DBTask& task) {
  bool bEnded;
  {
    KAutoLock lock(&m_Lock);
    bEnded = m_bTerminate && m_nExited >= CountStarted(m_bStarted);
    if (!bEnded) {
      auto it = m_TaskList.begin();
      while (it != m_TaskList.end() && (*it)->nPriority >= task.nPriority) ++it;
      m_TaskList.insert(it, &task);
      if (!m_WaitingEvents.empty()) {
        KEvent* pEvent = m_WaitingEvents.front();
        m_WaitingEvents.pop_front();
        m_FreeEvents.push_front(pEvent);
        pEvent->Set();
      }
    }
  }
  if (!bEnded) return 0;
  // Every worker has ended its loop (a call still in flight when the pool's
  // end came): nobody would run the task, so it is answered as failed at
  // once rather than left to a caller that would wait for ever.
  dprintf("[CDBAccessThreadMgr] Task(%s) after the workers ended: not run", task.szTaskName);
  task.nCode = -1;
  if (task.bSync) {
    if (task.pEvent) task.pEvent->Set();
  } else if (task.pfnComplete) {
    task.pfnComplete(reinterpret_cast<unsigned long>(&task));
  }
  return -1;
}

int CDBAccessThreadMgr::HandleDBTask() {
  m_Lock.Lock();
  if (!m_TaskList.empty()) {
    PrintQueueInfo();
    DBTask* pTask = m_TaskList.front();
    m_TaskList.pop_front();
    m_Lock.Unlock();
    if (pTask->pfnTask) {
      int nCode = 0;
      try {
        nCode = pTask->pfnTask(pTask->ulParam);
      } catch (const std::exception& e) {
        dprintf("[DBTaskThread] Task(%s) threw: %s", pTask->szTaskName, e.what());
        nCode = -1;
      } catch (...) {
        nCode = -1;
      }
      if (nCode != 0) dprintf("[DBTaskThread] Task(%s) fail, error code(0x%x)", pTask->szTaskName, nCode);
      pTask->nCode = nCode;
    }
    if (pTask->bSync) {
      // The waiting thread owns the task from the moment the event is set.
      if (KEvent* pEvent = pTask->pEvent) {
        dprintf("[DBTaskThread] Task(%s) Done, SetEvent(0x%lx)", pTask->szTaskName,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pEvent)));
        pEvent->Set();
      }
    } else if (pTask->pfnComplete) {
      try {
        pTask->pfnComplete(reinterpret_cast<unsigned long>(pTask));
      } catch (...) {
        dprintf("[DBTaskThread] completion of a task threw");
      }
    }
    return 0;
  }
  if (m_FreeEvents.empty()) {
    m_Lock.Unlock();
    return 1;
  }
  KEvent* pEvent = m_FreeEvents.front();
  m_FreeEvents.pop_front();
  m_WaitingEvents.push_front(pEvent);
  m_Lock.Unlock();
  // Moved under the lock before waiting, and auto-reset: a task added in
  // between still wakes this worker at once.
  if (!m_bTerminate) pEvent->Wait(kWaitForever);
  return 1;
}

void* CDBAccessThreadMgr::DBTaskThread(void* pPool) {
  dprintf("[DBTaskThread] DBTaskThread enter");
  auto* self = static_cast<CDBAccessThreadMgr*>(pPool);
  if (!self) return nullptr;
  // Ends only on a step that began with the stop already set and found the
  // queue empty: a worker woken from its park by the stop, or by a task added
  // just before it, looks at the queue once more.
  // The last look at the queue and the count of ended workers are one step
  // under the lock, so a task added meanwhile is either seen here or refused
  // by AddTask.
  for (;;) {
    const bool bStopping = self->m_bTerminate;
    if (self->HandleDBTask() == 1 && bStopping) {
      KAutoLock lock(&self->m_Lock);
      if (self->m_TaskList.empty()) {
        ++self->m_nExited;
        break;
      }
    }
  }
  dprintf("[DBTaskThread] DBTaskThread Exit");
  return nullptr;
}

void CDBAccessThreadMgr::PrintQueueInfo() const {
  KAutoLock lock(&m_Lock);
  if (m_TaskList.empty()) return;
  dprintf("[CDBAccessThreadMgr] ************ Task Queue (Front) ************");
  for (const DBTask* pTask : m_TaskList)
    dprintf("[CDBAccessThreadMgr] [%s][P:%d] TaskName - %s", pTask->bSync ? "S" : "A", pTask->nPriority,
            pTask->szTaskName);
  dprintf("[CDBAccessThreadMgr] ************ Task Queue (End) ************");
}

int CDBAccessThreadMgr::TerminateDBThread() {
  m_bTerminate = true;
  uint32_t nStarted = 0;
  {
    KAutoLock lock(&m_Lock);
    nStarted = CountStarted(m_bStarted);
  }
  // Two workers can park on one event (it went back to the free list when
  // a task woke the first); so every event is set again until every worker
  // has ended its loop, and only then are they joined (a plain join, which
  // the thread checker follows).
  for (;;) {
    {
      KAutoLock lock(&m_Lock);
      if (m_nExited >= nStarted) break;
      for (KEvent* pEvent : m_WaitingEvents) pEvent->Set();
      for (KEvent* pEvent : m_FreeEvents) pEvent->Set();
    }
    usleep(1000);
  }
  for (int i = 0; i < kMaxThreads; ++i) {
    if (!m_bStarted[i]) continue;
    pthread_join(m_hThreads[i], nullptr);
  }
  KAutoLock lock(&m_Lock);
  for (bool& bStarted : m_bStarted) bStarted = false;
  for (KEvent* pEvent : m_FreeEvents) delete pEvent;
  for (KEvent* pEvent : m_WaitingEvents) delete pEvent;
  m_FreeEvents.clear();
  m_WaitingEvents.clear();
  m_nThreadCount = 0;
  m_nExited = 0;
  return 0;
}

std::vector<pthread_t> CDBAccessThreadMgr::Workers() const {
  std::vector<pthread_t> workers;
  for (int i = 0; i < kMaxThreads; ++i)
    if (m_bStarted[i]) workers.push_back(m_hThreads[i]);
  return workers;
}

