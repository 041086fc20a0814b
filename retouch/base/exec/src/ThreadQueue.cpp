/*
 * Keeps tasks in first-in, first-out order under a lock and tells registered observers when a task
 * arrives or the sender goes away. A push on the observable queue stores the task first and then
 * notifies, so a worker started by the notice can find it. The queue's own lock is not held while
 * a task runs.
 */
#include "retouch/exec/ThreadQueue.h"

#include <mutex>

#include "retouch/exec/Observer.h"

namespace vxretouch {

// The result is stored before the completion hook runs, so the hook can already read it. The
// caller gets the hook's answer, not the task's.
HRESULT CThreadTask::TaskExecute() {
  const HRESULT hr = m_fnTaskExecute();
  m_lResult = hr;
  return m_fnOnTaskComplete(m_ulParam, hr);
}

CThreadQueue::~CThreadQueue() { ClearAllTasks(); }

HRESULT CThreadQueue::PushTask(const std::shared_ptr<CThreadTask>& pTask) {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  m_queTasks.push_back(pTask);
  return S_OK;
}

// Hands the queue's reference over to the caller; on an empty queue pTask is left as it was.
bool CThreadQueue::GetNext(std::shared_ptr<CThreadTask>& pTask) {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  if (m_queTasks.empty()) return false;
  pTask = std::move(m_queTasks.front());
  m_queTasks.pop_front();
  return true;
}

bool CThreadQueue::HasNext() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  return !m_queTasks.empty();
}

int32_t CThreadQueue::GetTaskCount() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  return static_cast<int32_t>(m_queTasks.size());
}

HRESULT CThreadQueue::ClearAllTasks() {
  std::deque<std::shared_ptr<CThreadTask>> dropped;
  {
    std::lock_guard<CRecursiveMutex> guard(m_lock);
    dropped.swap(m_queTasks);
  }
  // Tasks whose last reference was the queue's end here, outside the lock.
  return S_OK;
}

CObservable::CObservable() : m_llSender(reinterpret_cast<int64_t>(this)) {}

CObservable::~CObservable() {
  NotifyObservers(OBSERVER_EVENT_GOING_AWAY, nullptr);
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  for (auto& entry : m_mapObservers)
    for (CObserver*& pObserver : entry.second) pObserver = nullptr;
}

// Duplicates are kept: an observer registered twice for an event is told twice, and each
// UnRegisterObserver call removes one entry.
bool CObservable::RegisterObserver(uint64_t ullEvent, CObserver* pObserver) {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  m_mapObservers[ullEvent].push_back(pObserver);
  return true;
}

bool CObservable::UnRegisterObserver(uint64_t ullEvent, CObserver* pObserver) {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  auto found = m_mapObservers.find(ullEvent);
  if (found == m_mapObservers.end()) return false;
  for (auto it = found->second.begin(); it != found->second.end(); ++it) {
    if (*it == pObserver) {
      found->second.erase(it);
      return true;
    }
  }
  return false;
}

bool CObservable::NotifyObservers(uint64_t ullEvent, void* pParam) {
  // Held through the callbacks, so an observer unregistering on another thread waits until the
  // round is over; being recursive, it lets a callback unregister on this one.
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  auto found = m_mapObservers.find(ullEvent);
  if (found == m_mapObservers.end()) return true;
  // An observer may unregister itself while it is told: walk a copy.
  const std::list<CObserver*> observers = found->second;
  for (CObserver* pObserver : observers)
    if (pObserver) pObserver->m_fnCopy(ullEvent, m_llSender, pParam);
  return true;
}

bool CObservable::NotifyObservers(uint64_t ullEvent) {
  return NotifyObservers(ullEvent, m_fnGetNotifyParams());
}

// The base destructor announces the same event again, so observers must accept it more than once.
CObservableThreadQueue::~CObservableThreadQueue() {
  CObservable::NotifyObservers(OBSERVER_EVENT_GOING_AWAY);
}

HRESULT CObservableThreadQueue::PushTask(const std::shared_ptr<CThreadTask>& pTask) {
  CThreadQueue::PushTask(pTask);  // releases the queue's lock before telling
  CObservable::NotifyObservers(OBSERVER_EVENT_TASK_QUEUED);
  return S_OK;
}

}  // namespace vxretouch
