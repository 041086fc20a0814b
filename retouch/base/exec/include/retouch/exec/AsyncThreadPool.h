// The asynchronous pool: hands one function to a worker thread and returns at
// once; the caller and the function exchange signals of their own. Workers
// are made on demand, reused (the one that became idle last first) and
// joined when the pool is destroyed.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/exec/CoreEvent.h"
#include "imaging/exec/CoreMutex.h"
#include "imaging/exec/CoreThread.h"
#include "platform/VxResult.h"

namespace vxretouch {

class CAsyncThreadPool;

using PFN_ASYNC_TASK = void (*)(void* pContext, int32_t* pResult);

struct ThreadTaskData {
  PFN_ASYNC_TASK pfnTask = nullptr;
  void* pContext = nullptr;
  int32_t* pResult = nullptr;
  CAsyncThreadPool* pPool = nullptr;
};

class CAsyncCoworkerThread {
 public:
  CAsyncCoworkerThread();
  ~CAsyncCoworkerThread();
  CAsyncCoworkerThread(const CAsyncCoworkerThread&) = delete;
  CAsyncCoworkerThread& operator=(const CAsyncCoworkerThread&) = delete;

  HRESULT Initialize();
  // Waits for a running task to end, then joins the thread.
  HRESULT UnInitialize();
  HRESULT StartThread();
  HRESULT StopThread();
  HRESULT AddTaskData(const ThreadTaskData& data);
  uint64_t GetKey() const { return m_ullKey; }

  static void* WorkerThead(void* pParam);

 private:
  const uint64_t m_ullKey;
  std::atomic<bool> m_bExit{false};
  CoreThreadHandle m_pThread;
  KEvent m_evRun{0};
  KEvent m_evExit{0};
  PFN_ASYNC_TASK m_pfnTask = nullptr;
  void* m_pContext = nullptr;
  int32_t* m_pResult = nullptr;
  CAsyncThreadPool* m_pPool = nullptr;
};

class CAsyncThreadPool {
 public:
  CAsyncThreadPool() = default;
  ~CAsyncThreadPool();
  CAsyncThreadPool(const CAsyncThreadPool&) = delete;
  CAsyncThreadPool& operator=(const CAsyncThreadPool&) = delete;

  // S_OK once a worker has the task; E_OUTOFMEMORY or E_FAIL when no worker
  // could be made (the task then never runs).
  HRESULT AssignTask(PFN_ASYNC_TASK pfnTask, void* pContext, int32_t* pResult);
  // A worker that finished its task reports itself idle.
  HRESULT UpdateThreadStatus(uint64_t ullKey);
  HRESULT m_fnCreateThread(CAsyncCoworkerThread*& pThread);

  size_t GetIdleCount();
  size_t GetBusyCount();

 private:
  std::vector<CAsyncCoworkerThread*> m_vecIdle;
  std::vector<CAsyncCoworkerThread*> m_vecBusy;
  CRecursiveMutex m_lock;
};

}  // namespace vxretouch
