// The coworker pool: one per owner of the core, found through
// g_ThreadPoolPtr. A run hands out units from a shared list to coworker
// threads, waits until every unit has run and folds the units' results into
// one code. A split of one unit and a queue of units (AddThreadTask) both
// run on at most m_nThreadCount coworkers; the calling thread runs no unit
// of a run, it sleeps until the run is over. Several threads may drive one pool at once (an owner's calls
// that take no lock of the owner's run beside its render): each run takes a
// lane of its own, a task list with its coworkers, so that no run's list
// changes while another's coworkers read it; the first lane serves a lone
// driver, and a further one is made when every lane is taken. Units a thread
// queues are its own until its RunThreadTasks(). A part that asks the pool it
// is a part of for another run gets it run whole on its own thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/exec/CoreEvent.h"
#include "imaging/exec/CoreThread.h"
#include "imaging/exec/ThreadProc.h"

namespace vxretouch {

// One line each: coworkers write the results of neighbouring contexts.
struct alignas(64) ThreadContext {
  ThreadProc* pProc = nullptr;  // not owned
  HRESULT lResult = 0;          // 0 until a unit's Exec has answered
  // Part nPart of nParts of pProc, run in place (m_fnExecPart); the whole
  // unit (Exec) when nPart is negative.
  int32_t nPart = -1;
  int32_t nParts = 0;
  // 1, 2, ... in the order the run's contexts were taken; 0 while pending.
  uint64_t nTakeOrder = 0;
};

// The pool's task list and the signals of its runs, with no lock on the way
// of a run. One driving thread at a time fills the list and empties it
// between runs.
// During a run each coworker first takes the context reserved for its slot,
// then the rest through one atomic counter, then any reserved context whose
// coworker has not come yet. A run is over once every context is taken and
// no coworker is still inside it: the caller closes the run, a coworker
// that comes later leaves it alone, so the caller waits for the work, not
// for every coworker to be scheduled. No thread polls: a coworker between
// runs and the caller during one sleep until they are woken.
class ThreadContextHook {
 public:
  ThreadContextHook() = default;
  ThreadContextHook(const ThreadContextHook&) = delete;
  ThreadContextHook& operator=(const ThreadContextHook&) = delete;

  // Driving thread, between runs.
  HRESULT AddTask(ThreadProc* pProc);
  HRESULT AddPart(ThreadProc* pProc, int nPart, int nParts);
  // The next pending context, now taken; null when none. For a queue run on
  // one thread (no run started); the context lives until ClearAllTasks.
  ThreadContext* GetNext();
  // The result of the unit taken last, or the failure taken last when a
  // later unit succeeded; 0 when none was taken. Each failure is logged, in
  // order of taking.
  HRESULT GetCompleteResult();
  HRESULT ClearAllTasks();
  int32_t GetContextsCount();

  // Driving thread: opens a run of the queued contexts for the coworkers
  // of slots below nSlots; sleeps until every context is taken, then closes
  // the run; then waits for each coworker that is inside to leave.
  void StartRun(int nSlots);
  void AwaitTakenAndClose();
  // Sleeps until ready(): a coworker that takes a context or
  // leaves a closed run wakes the driving thread to look again.
  template <class Ready>
  void AwaitDriver(Ready ready);
  // A coworker of slot nSlot: waits until a run it takes part in opens
  // (true, its word in *pullSeen) or bExit is set (false).
  bool AwaitRun(int nSlot, uint64_t* pullSeen, const std::atomic<bool>& bExit);
  // A coworker of slot nSlot: runs contexts of the run of that word while
  // it is open, with its flag bInside set.
  void WorkRun(uint64_t ullRun, int nSlot, std::atomic<bool>* pbInside);
  // Wakes every sleeping coworker, to see its exit flag.
  void WakeAll();
  uint64_t RunWord() const { return m_ullRun.load(std::memory_order_acquire); }
  // True on a thread that is running a context of a run of this hook's
  // owner (the hook itself unless set): the lanes of one pool share theirs.
  bool RunningPartHere() const;
  void SetOwner(const void* pOwner) { m_pOwner = pOwner; }
  const void* Owner() const { return m_pOwner; }

 private:
  size_t Taken() const;
  void NotifyDriver();
  bool AllTaken() const;
  void RunContext(size_t i);
  // Takes and runs the unreserved contexts, then the reserved ones nobody
  // has taken.
  void TakeAll(uint64_t ullTag);

  // The tag of the run that took it last, so that a new run needs no reset.
  struct alignas(64) Reserved {
    std::atomic<uint64_t> ullTakenBy{0};
  };

  const void* m_pOwner = this;
  std::vector<ThreadContext> m_vecContexts;  // kept between runs, cleared
  // A run's first contexts are reserved, one for each slot taking part.
  std::unique_ptr<Reserved[]> m_pReserved;
  size_t m_nReservedSize = 0;
  size_t m_nReserved = 0;  // this run's
  uint64_t m_ullTag = 0;   // this run's: one more each run, never 0
  // The counters each on a line of their own: coworkers that read the run
  // word are not disturbed by the others' taking.
  alignas(64) std::atomic<size_t> m_nNext{0};  // the next unreserved
  std::atomic<uint64_t> m_nTakes{0};           // contexts taken this run
  // Run number in the high half, then the slots taking part, then the
  // closed flag (bit 0): one word, so that a coworker reads all at once.
  alignas(64) std::atomic<uint64_t> m_ullRun{0};
  // Who sleeps, so that a run that nobody sleeps through wakes nobody.
  alignas(64) std::atomic<int32_t> m_nSleepers{0};
  std::atomic<bool> m_bDriverAsleep{false};
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  std::mutex m_doneLock;
  std::condition_variable m_done;
};

class CCoworkerThread {
 public:
  explicit CCoworkerThread(ThreadContextHook* pHook, int nSlot = 0);
  ~CCoworkerThread();
  CCoworkerThread(const CCoworkerThread&) = delete;
  CCoworkerThread& operator=(const CCoworkerThread&) = delete;

  HRESULT Initialize();
  HRESULT UnInitialize();
  // Run and idle marks for a caller that drives one coworker by hand; the
  // pool's runs do not use them (they are announced through the run word).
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
  int m_nSlot;
  uint64_t m_ullSeenRun;  // the coworker thread's own after the start
  KEvent m_evRun{0};
  KEvent m_evIdle{0};
  alignas(64) std::atomic<bool> m_bInside{false};  // inside a run
};

class CThreadPool {
 public:
  CThreadPool();
  ~CThreadPool();
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  // Splits the unit into count parts (count x k), runs them on at most count
  // coworkers while the calling thread waits, and deletes them; a unit that
  // runs its parts in place gets no copies. The unit stays the caller's. Inside an
  // InlineRunScope of the calling thread, or inside a part of this pool's
  // own run, it runs the unit whole, there.
  HRESULT RunThreadTasks(ThreadProc* pThreadProc);
  HRESULT RunThreadTasks(ThreadProc* pThreadProc, int k);
  // Queues a unit, on the calling thread's queue of this pool, that must
  // live until the run returns.
  HRESULT AddThreadTask(ThreadProc* pThreadProc);
  // Runs what the calling thread queued and empties its queue. What a part
  // of this pool's run queues on it runs here, on the part's thread.
  HRESULT RunThreadTasks();

  HRESULT SetEnable(signed char bEnable);
  bool IsEnabled() const { return m_bEnable.load(std::memory_order_relaxed); }
  // Lowers the count; E_FAIL for a count below 1 or not below the current.
  HRESULT SetThreadCount(int nCount);
  HRESULT ResetThreadCount();
  int32_t GetThreadCount() const { return m_nThreadCount.load(std::memory_order_relaxed); }
  HRESULT SetThreadPoolAffinityMask(uint64_t ullMask);
  HRESULT ResetThreadPoolAffinityMask();
  uint64_t GetThreadPoolAffinityMask() const { return m_ullAffinityMask.load(std::memory_order_relaxed); }
  // Stops and frees every coworker and the tables, once each lane's run has
  // ended; E_FAIL from inside a part of this pool's run.
  HRESULT ReleaseThreadPool();

  // The slots of the first lane.
  HRESULT m_fnCreateThread(int nSlot);
  HRESULT m_fnSetAffinityMask(int nSlot, uint64_t ullMask);
  HRESULT m_fnResetAffinityMask(int nSlot);

 private:
  // One run at a time: its task list and the coworkers that serve it. The
  // slot table changes only under slotLock and by the lane's holder (its
  // driver adds coworkers, the release takes them away), which reads it
  // without.
  struct Lane {
    Lane(const void* pOwner, size_t nSlots);
    ThreadContextHook hook;
    std::mutex slotLock;
    std::vector<std::unique_ptr<CCoworkerThread>> threads;
    std::atomic<bool> bBusy{false};
  };
  class LaneHold;
  // A free lane, now the calling thread's; null when none can be made.
  Lane* m_fnTakeLane();
  // Every lane, the first one first.
  std::vector<Lane*> m_fnLanes();
  // Takes the lane as a driver does, once the run on it (if any) has ended.
  void m_fnHoldLane(Lane& lane);

  HRESULT m_fnRunSplit(Lane& lane, ThreadProc* pThreadProc, int nStride, int nTotal);
  // The whole job on the calling thread.
  HRESULT m_fnRunWhole(ThreadProc* pThreadProc);
  // Runs the pending units on the calling thread, pool-on style.
  void m_fnRunPendingHere(Lane& lane);
  // Runs the queued contexts on the coworkers.
  HRESULT m_fnRunQueued(Lane& lane);
  HRESULT m_fnCreateThread(Lane& lane, int nSlot);

  std::atomic<bool> m_bEnable{true};
  std::atomic<int32_t> m_nThreadCount{0};
  std::atomic<uint64_t> m_ullAffinityMask{0};
  // Each pool's own number, never reused: the threads' queues name their
  // pool by it.
  const uint64_t m_ullSerial;
  // The slot count of a lane made from now on: the processor count at
  // construction, 0 once the pool is released.
  std::atomic<size_t> m_nSlots{0};
  Lane m_lane;
  std::mutex m_laneLock;  // the further lanes' list
  std::vector<std::unique_ptr<Lane>> m_moreLanes;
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
