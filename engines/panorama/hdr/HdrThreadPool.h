// The tone adjusters' pool: one unit of work run as one copy per worker on
// at most four threads, or a queue of units run to the end. The unit of work,
// its queue, the thread handle and the event are the retouch core's; this
// pool keeps its own worker, four fixed slots and no affinity or thread-count
// controls. One thread drives a pool at a time and blocks for each run.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/VxResult.h"
#include "imaging/exec/CoreEvent.h"
#include "imaging/exec/CoreMutex.h"
#include "imaging/exec/CoreThread.h"
#include "imaging/exec/CoreThreadPool.h"
#include "imaging/exec/ThreadProc.h"
#include "platform/VxBandSplit.h"

namespace panorama {

using vxretouch::ThreadContext;
using vxretouch::ThreadContextHook;
using vxretouch::ThreadProc;

// The retouch core's event with the reset under this engine's name: clears
// the state without waking anyone.
class KEvent : public vxretouch::KEvent {
 public:
  explicit KEvent(signed char bInitialState = 0) : vxretouch::KEvent(bInitialState) {}
  void PulseEvent() { ResetEvent(); }
};

// Holds a mutex it has locked; unlocks it once, at the end of its scope.
class AutoCSLock {
 public:
  explicit AutoCSLock(vxretouch::CRecursiveMutex* pMutex) : m_pMutex(pMutex) {
    if (m_pMutex) m_pMutex->lock();
  }
  ~AutoCSLock() {
    if (m_pMutex) m_pMutex->unlock();
    m_pMutex = nullptr;
  }
  AutoCSLock(const AutoCSLock&) = delete;
  AutoCSLock& operator=(const AutoCSLock&) = delete;

 private:
  vxretouch::CRecursiveMutex* m_pMutex;
};

// One worker: asleep on its start event, then taking contexts from the
// queue until it is empty, then setting its done event. Its owner stops and
// joins it (UnInitialize) before destroying it.
class CThread {
 public:
  explicit CThread(ThreadContextHook* pHook) : m_pThreadContextHook(pHook) {}
  ~CThread() { m_pThreadContextHook = nullptr; }
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread body; E_FAIL when the thread cannot be started.
  HRESULT Initialize();
  // Asks the body to end, wakes it and joins it.
  HRESULT UnInitialize();
  // One run: the done mark cleared, the start mark set.
  HRESULT StartThread();
  HRESULT StopThread();
  // Until the body has found the queue empty (or ended).
  HRESULT WaitThread();

  static void* WorkingThread(void* pParam);

  ThreadContextHook* m_pThreadContextHook;  // not owned
  int32_t m_nCreateResult = 0;              // the thread library's answer
  std::atomic<signed char> m_bStop{0};
  vxretouch::CoreThreadHandle m_hThread;
  KEvent m_evStart{0};
  KEvent m_evDone{0};
  KEvent m_evExit{0};

 private:
  HRESULT Body();
};

// The rows of worker nIndex of nCount dedicated workers over nHeight rows:
// nHeight / nCount each, the rest to the last.
inline void RowBand(int nIndex, int nCount, int nHeight, int& nFirst, int& nRows) {
  const vxplatform::Band<int> band = vxplatform::RestToLastBand(nHeight, nCount, nIndex);
  nFirst = band.first;
  nRows = band.end - band.first;
}

class HdrThreadPool {
 public:
  static constexpr int kMaxThreads = 4;

  // The thread count from "hw.ncpu", capped at 4; at least 1, so that an
  // enabled run never skips every copy when the query does not answer.
  HdrThreadPool();
  ~HdrThreadPool();
  HdrThreadPool(const HdrThreadPool&) = delete;
  HdrThreadPool& operator=(const HdrThreadPool&) = delete;

  HRESULT SetEnable(signed char bEnable);
  HRESULT AddThreadTask(ThreadProc* pThreadProc);
  // One copy (k * step, n * step) per thread, k below the thread count n,
  // run on the workers; disabled, the unit itself on the calling thread.
  // The copies are deleted before it returns; the unit stays the caller's.
  HRESULT RunThreadTasks(ThreadProc* pThreadProc, int nStep);
  // Everything queued. Enabled: on the workers, the first failure met in
  // the order the contexts were taken, else the last result. Disabled: on
  // the calling thread, stopping at the first non-zero result.
  HRESULT RunThreadTasks();

  // Fills an empty slot with a started worker; the slot stays empty when
  // the worker cannot be made (E_OUTOFMEMORY) or started (E_FAIL).
  HRESULT m_fnCreateThread(CThread*& pSlot, ThreadContextHook* pHook);

  int32_t GetThreadCount() const { return m_nThreadCount; }
  // Workers made so far (they live until the pool ends).
  int32_t GetWorkerCount() const;

 private:
  signed char m_bEnable = 1;
  CThread* m_pThreads[kMaxThreads] = {};
  ThreadContextHook m_hook;
  int32_t m_nThreadCount = 1;
};

}  // namespace panorama
