// Tasks and the first-in, first-out queue a worker thread (CThreadBase)
// serves. Tasks are shared: the queue holds one reference, whoever pushed
// or took the task may hold others.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "imaging/exec/CoreMutex.h"
#include "platform/VxResult.h"

namespace vxretouch {

class CThreadTask {
 public:
  CThreadTask() = default;
  explicit CThreadTask(uint64_t ulParam) : m_ulParam(ulParam) {}
  virtual ~CThreadTask() = default;

  // Runs the work, keeps its result in m_lResult and answers what
  // m_fnOnTaskComplete makes of it.
  HRESULT TaskExecute();

  HRESULT m_lResult = E_FAIL;  // E_FAIL until the task has run
  uint64_t m_ulParam = 0;

 protected:
  virtual HRESULT m_fnTaskExecute() { return S_FALSE; }
  virtual HRESULT m_fnOnTaskComplete(uint64_t ulParam, HRESULT hrResult) = 0;

  friend class CThreadBase;
};

class CThreadQueue {
 public:
  CThreadQueue() = default;
  virtual ~CThreadQueue();
  CThreadQueue(const CThreadQueue&) = delete;
  CThreadQueue& operator=(const CThreadQueue&) = delete;

  virtual HRESULT PushTask(const std::shared_ptr<CThreadTask>& pTask);
  // Moves the front task into pTask; false when the queue is empty.
  bool GetNext(std::shared_ptr<CThreadTask>& pTask);
  bool HasNext();
  int32_t GetTaskCount();
  HRESULT ClearAllTasks();

 private:
  std::deque<std::shared_ptr<CThreadTask>> m_queTasks;
  CRecursiveMutex m_lock;
};

}  // namespace vxretouch
