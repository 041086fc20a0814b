// The observer pattern of the core's execution library, and a task queue
// that tells its observers when a task arrives.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "imaging/exec/CoreMutex.h"
#include "retouch/exec/ThreadQueue.h"

namespace vxretouch {

// Event identifiers sent by the observables of this library.
constexpr uint64_t OBSERVER_EVENT_TASK_QUEUED = 1;
constexpr uint64_t OBSERVER_EVENT_GOING_AWAY = 0xFFFFFF;

class CObserver {
 public:
  virtual ~CObserver() = default;
  // One notification: event, the sender's identity and the parameter.
  virtual bool m_fnCopy(uint64_t ullEvent, int64_t llSender, void* pParam) = 0;
};

class CObservable {
 public:
  CObservable();
  virtual ~CObservable();
  CObservable(const CObservable&) = delete;
  CObservable& operator=(const CObservable&) = delete;

  // The same observer may be registered twice; each entry is told.
  bool RegisterObserver(uint64_t ullEvent, CObserver* pObserver);
  // Removes the first entry of the observer; false when it has none.
  bool UnRegisterObserver(uint64_t ullEvent, CObserver* pObserver);
  // Observers run with the observable's lock held: they must not wait for a
  // thread that needs it.
  bool NotifyObservers(uint64_t ullEvent, void* pParam);
  bool NotifyObservers(uint64_t ullEvent);

 protected:
  virtual void* m_fnGetNotifyParams() { return nullptr; }

  int64_t m_llSender;  // this object's address

 private:
  std::map<uint64_t, std::list<CObserver*>> m_mapObservers;
  CRecursiveMutex m_lock;
};

class CObservableThreadQueue : public CThreadQueue, public CObservable {
 public:
  CObservableThreadQueue() = default;
  // Observers hear "going away" from here and once more from CObservable.
  ~CObservableThreadQueue() override;

  HRESULT PushTask(const std::shared_ptr<CThreadTask>& pTask) override;
};

}  // namespace vxretouch
