// The coworker pool: one per owner of the core, found through
// g_ThreadPoolPtr. A run hands out units from a shared list to at most
// m_nThreadCount coworker threads, sleeps until all of them ran out of work
// and folds the units' results into one code. One thread drives a pool at a
// time; the settings change only between runs, on that thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "retouch/exec/CoreEvent.h"
#include "retouch/exec/CoreMutex.h"
#include "retouch/exec/CoreThread.h"
#include "retouch/exec/ThreadProc.h"

namespace vxretouch {

struct ThreadContext {
  ThreadProc* pProc = nullptr;  // not owned
  HRESULT lResult = 0;          // 0 until a unit's Exec has answered
  size_t nOrder = 0;            // position in the queue, for a stable fold
};

class ThreadContextHook {
 public:
  ThreadContextHook() = default;
  ThreadContextHook(const ThreadContextHook&) = delete;
  ThreadContextHook& operator=(const ThreadContextHook&) = delete;

  HRESULT AddTask(ThreadProc* pProc);
  // The next pending context, moved to the taken list; empty when none.
  std::shared_ptr<ThreadContext> GetNext();
  // The first failure (in queuing order) among the taken units, else the
  // result of the unit taken last, else 0. Each failure is logged.
  HRESULT GetCompleteResult();
  HRESULT ClearAllTasks();
  int32_t GetContextsCount();

 private:
  std::deque<std::shared_ptr<ThreadContext>> m_vecPending;
  std::vector<std::shared_ptr<ThreadContext>> m_vecTaken;
  size_t m_nQueued = 0;
  CRecursiveMutex m_lock;
};

class CCoworkerThread {
 public:
  explicit CCoworkerThread(ThreadContextHook* pHook);
  ~CCoworkerThread();
  CCoworkerThread(const CCoworkerThread&) = delete;
  CCoworkerThread& operator=(const CCoworkerThread&) = delete;

  HRESULT Initialize();
  HRESULT UnInitialize();
  HRESULT StartThread();
  HRESULT StopThread();
  HRESULT WaitThread();
  HRESULT SetAffinityMask(uint64_t ullMask);
  HRESULT ResetAffinityMask();

  static void* WorkingThread(void* pParam);

 private:
  friend class CThreadPool;

  ThreadContextHook* m_pThreadContextHook;  // not owned
  int32_t m_nCreateResult = 0;
  std::atomic<bool> m_bExit{false};
  void* m_hAffinity = nullptr;  // nothing sets it on this platform
  CoreThreadHandle m_pThread;
  KEvent m_evRun{0};
  KEvent m_evIdle{0};
  KEvent m_evExit{0};
};

class CThreadPool {
 public:
  CThreadPool();
  ~CThreadPool();
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  // Splits the unit over the coworkers, one part each (k parts each), runs
  // the parts and deletes them; the unit stays the caller's. Inside an
  // InlineRunScope of the calling thread it runs the unit whole, there.
  HRESULT RunThreadTasks(ThreadProc* pThreadProc);
  HRESULT RunThreadTasks(ThreadProc* pThreadProc, int k);
  // Queues a unit that must live until the run returns.
  HRESULT AddThreadTask(ThreadProc* pThreadProc);
  // Runs what was queued and empties the queue.
  HRESULT RunThreadTasks();

  HRESULT SetEnable(signed char bEnable);
  bool IsEnabled() const { return m_bEnable.load(std::memory_order_relaxed); }
  // Lowers the count; E_FAIL for a count below 1 or not below the current.
  HRESULT SetThreadCount(int nCount);
  HRESULT ResetThreadCount();
  int32_t GetThreadCount() const { return m_nThreadCount; }
  HRESULT SetThreadPoolAffinityMask(uint64_t ullMask);
  HRESULT ResetThreadPoolAffinityMask();
  uint64_t GetThreadPoolAffinityMask() const { return m_ullAffinityMask; }
  // Stops and frees every coworker and the table.
  HRESULT ReleaseThreadPool();

  HRESULT m_fnCreateThread(int nSlot);
  HRESULT m_fnSetAffinityMask(int nSlot, uint64_t ullMask);
  HRESULT m_fnResetAffinityMask(int nSlot);

 private:
  HRESULT m_fnRunSplit(ThreadProc* pThreadProc, int nStride, int nTotal);
  // The whole job on the calling thread.
  HRESULT m_fnRunWhole(ThreadProc* pThreadProc);
  // Runs the pending units on the calling thread, pool-on style.
  void m_fnRunPendingHere();

  std::atomic<bool> m_bEnable{true};
  std::vector<std::unique_ptr<CCoworkerThread>> m_ppThreads;
  ThreadContextHook m_hook;
  int32_t m_nThreadCount = 0;
  uint64_t m_ullAffinityMask = 0;
};

// While one lives, split runs (RunThreadTasks of a unit) that the thread
// asks of any pool run whole on it: for work that is already one piece of
// a split, which must not split again (nor start a pool of its own).
class InlineRunScope {
 public:
  InlineRunScope();
  ~InlineRunScope();
  InlineRunScope(const InlineRunScope&) = delete;
  InlineRunScope& operator=(const InlineRunScope&) = delete;
  static bool Active();
};

// The processor count ("hw.ncpu"); 0 when it cannot be read.
int32_t ReadProcessorCount();

// Runs one unit, turning an escaping exception into E_FAIL: no exception may
// leave a coworker's loop.
HRESULT ExecGuarded(ThreadProc* pProc);

}  // namespace vxretouch
