// A worker thread that serves one task queue under a small state machine,
// and a worker that starts itself when its observed queue receives a task.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "imaging/exec/CoreEvent.h"
#include "imaging/exec/CoreMutex.h"
#include "imaging/exec/CoreThread.h"
#include "retouch/exec/Observer.h"
#include "retouch/exec/ThreadQueue.h"

namespace vxretouch {

enum THREAD_STATE : int32_t {
  THREAD_STATE_TERMINATE = -2,
  THREAD_STATE_INIT = -1,
  THREAD_STATE_RUN = 0,
  THREAD_STATE_STOP = 1,
};

enum THREAD_CMD : int32_t {
  THREAD_CMD_START = 0,
  THREAD_CMD_STOP = 1,
};

class CThreadBase {
 public:
  explicit CThreadBase(CThreadQueue* pThreadQueue);
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  HRESULT SetThreadCmd(THREAD_CMD eCmd);
  HRESULT SetAffinityMask(uint64_t ullMask);
  HRESULT ResetAffinityMask();

  HRESULT m_fnSetThreadState(THREAD_STATE eState);
  HRESULT m_fnStartThread();
  HRESULT m_fnStopThread();
  HRESULT m_fnTerminateThread();
  HRESULT m_fnInitialize();
  HRESULT m_fnUnInitialize();
  HRESULT m_fnCheckNext();
  CRecursiveMutex& m_fnGetOpLock() { return m_opLock; }

  virtual HRESULT Run();
  virtual HRESULT ExecuteNext();

  THREAD_STATE GetThreadState() const { return m_eState.load(); }
  HRESULT GetCreateResult() const { return m_nCreateResult; }

  static void* ProcEntry(void* pParam);

 protected:
  CThreadQueue* m_pThreadQueue;
  int32_t m_nCreateResult = 0;
  // Read by the worker's loop without the state lock.
  std::atomic<THREAD_STATE> m_eState{THREAD_STATE_INIT};
  CRecursiveMutex m_stateLock;
  CRecursiveMutex m_opLock;
  CoreThreadHandle m_pThread;
  void* m_hAffinity = nullptr;  // nothing sets it on this platform
  KEvent m_evWake{0};

 private:
  // Sets the state unless the thread is terminating: a worker that finds
  // its queue empty must not undo a terminate that came in meanwhile.
  void m_fnWriteState(THREAD_STATE eState);
  HRESULT m_fnMakeThread();
};

class CObservorThread : public CThreadBase, public CObserver {
 public:
  CObservorThread(CObservableThreadQueue* pQueue, signed char bAutoStart);
  ~CObservorThread() override;

  bool m_fnCopy(uint64_t ullEvent, int64_t llSender, void* pParam) override;

 private:
  signed char m_bAutoStart;
  std::atomic<CObservableThreadQueue*> m_pObservedQueue;
};

}  // namespace vxretouch
