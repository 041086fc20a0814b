// The engines' threads: events, counting semaphores and locks with the
// semantics of the Windows calls whose names they keep; a dedicated thread
// driven in cycles (PThreadControl); a fixed pool of workers fed from a
// bounded ring (PThreadPool); and a reusable work item bound to one function
// (PThreadControlShell).
//
// Time-outs are milliseconds: -1 waits without limit, 0 only tests, and any
// other negative value is taken as 0. Waits answer 0 (done), 1 (timed out)
// or -1 (the wait failed otherwise). A finite wait has one deadline, from
// one reading of the monotonic clock at millisecond resolution, which
// wake-ups do not extend.
//
// Failed work. No piece of work can leave its caller waiting, and none that
// failed is reported as done:
//  - A pool's worker catches whatever the work item's function throws, marks
//    the item failed (bFailed; bAllocationFailed too when it was
//    std::bad_alloc), sets its event and goes on serving.
//  - A pool none of whose workers could be started runs each item it is
//    given on the thread that queues it.
//  - A pool that stops joins its workers, releases the producers still
//    waiting for a slot (AddWorkItem answers 0) and hands every item left in
//    its ring back unrun: marked failed, its event set.
//  - A shell's SignalBegin answers 0 when its pool refuses the shell (not
//    running, stopping); the shell then counts as run and
//    failed, its event set. Its WaitComplete answers -1 after a refused,
//    throwing or unrun turn, 0 after a good one, 1 on a time-out.
//  - A control's thread catches what a cycle throws, completes the cycle as
//    failed and goes on serving cycles; WaitComplete answers -1 for that
//    cycle, and at once when no thread runs. A thread function that throws
//    before its first start, or returns without being closed, leaves a
//    thread that answers every later cycle as failed.
// Engines turn a -1 into their own failure result.
//
// Context. Each thread has one context word (0 unless set), which the
// library carries with the work a thread hands on without knowing what it
// stands for: a pool runs each item with the word of the thread that queued
// it, so work queued from queued work carries it on too.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "engutil/core/VariantSettings.h"
#include "platform/VxBusyGuard.h"
#include "platform/VxEvent.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The deadline `timeoutMs` after a clock reading of `seconds` s and
// `milliseconds` ms: whole seconds and milliseconds are added separately and
// a millisecond sum above 999 carries into the seconds.
timespec DeadlineAfter(int64_t seconds, int32_t milliseconds, int32_t timeoutMs);

// ---- events ----

// The platform's event: a manual-reset one stays set until reset; otherwise
// the wait that sees it set clears it.
struct PEvent : vxplatform::Event {
  using vxplatform::Event::Event;
};

// Null when the record cannot be made.
PEvent* CreatePEvent(bool manualReset, bool initialState);
// Null is ignored. No thread may be waiting.
void ClosePEvent(PEvent* event);
// A manual-reset event wakes every waiter, an auto-reset one wakes one; an
// auto-reset event set while nobody waits stays set for the next wait.
void SetPEvent(PEvent* event);
void ResetPEvent(PEvent* event);
int WaitForPEvent(PEvent* event, int32_t ms);
int WaitForSingleObject(PEvent* event, int32_t ms);

// ---- semaphores ----

struct PSemaphore {
  int64_t nCount;
  int64_t nMaximum;  // releases never raise nCount above it
  pthread_cond_t cond;
  pthread_mutex_t mutex;  // guards nCount
};

// The attributes and the name are accepted and ignored. Null when the
// record cannot be made.
PSemaphore* CreateSemaphore(void* attributes, int64_t initialCount, int64_t maximumCount, void* name);
// Null is ignored.
void CloseHandle(PSemaphore* semaphore);
// Adds up to the maximum and wakes every waiter; `previousCount` is never
// written. Returns 0.
int ReleaseSemaphore(PSemaphore* semaphore, int64_t releaseCount, int64_t* previousCount);
// 0 when a unit was taken.
int WaitForPSemaphore(PSemaphore* semaphore, int32_t ms);

// ---- the context carried with handed-on work ----

uintptr_t GetWorkContext();
void SetWorkContext(uintptr_t context);

// How one piece of handed-on work ended.
struct WorkOutcome {
  bool bFailed = false;
  bool bAllocationFailed = false;  // it failed with std::bad_alloc
};

// The one catch of the library's workers: runs `job` with `context` as the
// thread's context word (the thread's own comes back afterwards) and
// answers how it ended, whatever it threw.
template <typename Job>
WorkOutcome RunHandedWork(uintptr_t context, Job&& job) {
  const uintptr_t own = GetWorkContext();
  SetWorkContext(context);
  WorkOutcome outcome;
  try {
    job();
  } catch (const std::bad_alloc&) {
    outcome.bFailed = outcome.bAllocationFailed = true;
  } catch (...) {
    outcome.bFailed = true;
  }
  SetWorkContext(own);
  return outcome;
}

// ---- locks ----

// One mutex, plain or recursive as the engine's settings say. A plain one
// must not be locked again by the thread that holds it.
class PCritSec {
 public:
  PCritSec();
  ~PCritSec();
  PCritSec(const PCritSec&) = delete;
  PCritSec& operator=(const PCritSec&) = delete;

  void Lock() { pthread_mutex_lock(&m_mutex); }
  void Unlock() { pthread_mutex_unlock(&m_mutex); }

  pthread_mutex_t m_mutex;
};

// Holds a PCritSec locked for its own lifetime, an exception leaving the
// scope included.
class PAutoLock {
 public:
  explicit PAutoLock(PCritSec& lock) : m_pMutex(&lock.m_mutex) { pthread_mutex_lock(m_pMutex); }
  explicit PAutoLock(PCritSec* lock) : PAutoLock(*lock) {}
  ~PAutoLock() { pthread_mutex_unlock(m_pMutex); }
  PAutoLock(const PAutoLock&) = delete;
  PAutoLock& operator=(const PAutoLock&) = delete;

 private:
  pthread_mutex_t* m_pMutex;
};

// A PCritSec as the platform's busy guard tries it and gives it back.
inline bool TryLockOnce(PCritSec& lock) { return pthread_mutex_trylock(&lock.m_mutex) == 0; }
inline void UnlockHeld(PCritSec& lock) { lock.Unlock(); }

// Tries a PCritSec once, without waiting, and unlocks it at the end of its
// own lifetime only when it got it. A recursive PCritSec is got by the
// thread that already holds it.
class PAutoTryLock : public vxplatform::TryHold<PCritSec> {
 public:
  explicit PAutoTryLock(PCritSec& lock) : TryHold(lock) {}
  explicit PAutoTryLock(PCritSec* lock) : PAutoTryLock(*lock) {}

  bool IsLocked() const { return Held(); }
};

// ---- a dedicated thread driven in cycles ----

using PThreadFunction = void* (*)(void*);

// The thread runs a function that reaches this object through its argument
// and loops:
//     while (control.WaitForStart()) { one cycle of work; control.SignalComplete(); }
// The controller starts a cycle with SignalStart and waits for it with
// WaitCycleComplete; with several controls it signals them all, then waits
// for each in index order. Closing sets m_bClose and gives one more start,
// so a parked thread wakes, sees it and returns.
class PThreadControl {
 public:
  PThreadControl();
  virtual ~PThreadControl();
  PThreadControl(const PThreadControl&) = delete;
  PThreadControl& operator=(const PThreadControl&) = delete;

  // Closes a running thread first. 0 when the new thread started, else the
  // thread library's error (and no thread runs).
  int CreateThreadRun(PThreadFunction function, void* param);
  // Ends and joins the thread, a cycle in progress finishing first; nothing
  // when no thread runs.
  void CloseThread();
  // Waits at most `ms` (-1: without limit) for the end of a cycle, then
  // clears the completion flag whether it was set or not. 0 for a cycle
  // done, 1 on a time-out, -1 for a cycle that failed or when no thread runs.
  int WaitComplete(int32_t ms);

  // Both sides of a cycle first watch its flag for a short while
  // (kHandshakeSpinNs) before they park on the condition, and a side wakes
  // the other only when that one parked: a cycle that follows the last one
  // closely costs no system call and no scheduler wake-up. Timed waits do
  // not watch.
  void SignalStart() {
    pthread_mutex_lock(&m_mutexStart);
    m_bStart.store(true, std::memory_order_release);
    if (m_nStartParked > 0) pthread_cond_signal(&m_condStart);
    pthread_mutex_unlock(&m_mutexStart);
  }
  // Thread side: waits for a start and takes it; false when the start was
  // the one that closes the thread.
  bool WaitForStart() {
    WatchFlag(m_bStart);
    pthread_mutex_lock(&m_mutexStart);
    while (!m_bStart.load(std::memory_order_relaxed)) {
      ++m_nStartParked;
      pthread_cond_wait(&m_condStart, &m_mutexStart);
      --m_nStartParked;
    }
    m_bStart.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutexStart);
    m_bReachedStart = true;
    m_bInCycle = !m_bClose;
    return m_bInCycle;
  }
  void SignalComplete() { m_fnComplete(false); }
  int WaitCycleComplete() { return WaitComplete(-1); }

  // Gives the running thread the scheduling priority of the engine's level
  // (PriorityForLevel within its policy's limits), set with the ordinary
  // time-sharing policy. 1 when it was applied; 0 when no thread runs or its
  // scheduling could not be read or set.
  int SetPriority(int level);

  // How long a side watches a flag before it parks (a few scheduler
  // wake-ups' worth).
  static constexpr int64_t kHandshakeSpinNs = 50000;

  pthread_cond_t m_condStart;
  pthread_cond_t m_condComplete;
  // Written under m_mutexStart; read outside it only by the watch.
  std::atomic<bool> m_bStart;
  pthread_mutex_t m_mutexStart;
  pthread_mutex_t m_mutexComplete;
  // Written under m_mutexComplete; read outside it only by the watch.
  std::atomic<bool> m_bComplete;
  std::atomic<bool> m_bClose;
  pthread_t m_hThread;
  bool m_bThreadCreated;

 private:
  // The thread runs the function through this: a cycle the function throws
  // out of completes as failed and the function is entered again for the
  // next one (see the failure rule above).
  static void* m_fnThreadEntry(void* control);
  void m_fnComplete(bool failed);
  // Watches `flag` for at most kHandshakeSpinNs; true once it is set. The
  // caller still takes the flag under its mutex.
  static bool WatchFlag(const std::atomic<bool>& flag);

  PThreadFunction m_pFunction = nullptr;
  void* m_pParam = nullptr;
  bool m_bFailed = false;  // the completed cycle failed; guarded by m_mutexComplete
  // Waiters parked on each condition: on m_condStart (guarded by
  // m_mutexStart), on m_condComplete (by m_mutexComplete).
  int32_t m_nStartParked = 0;
  int32_t m_nCompleteParked = 0;
  // Thread side only: a start was taken since the function was entered, and
  // a cycle is in progress.
  bool m_bReachedStart = false;
  bool m_bInCycle = false;
};

// The scheduling priority an engine level asks for within the limits
// `minimum` and `maximum`: 2 the maximum, 1, 0 and -1 three, two and one
// quarters of the way up (rounded half away from zero), -2 and -15 the
// minimum; any other level keeps `current`.
int PriorityForLevel(int level, int current, int minimum, int maximum);

// ---- the worker pool ----

struct PThreadWorkItem {
  void* pParam;
  PThreadFunction pFunc;  // its result is ignored
  PEvent* pEvent;         // set after pFunc returns (or throws); must not be null
  // Written before pEvent is set: true when pFunc threw or the item was
  // handed back unrun by a stopping pool. Read them after the event's wait.
  bool bFailed = false;
  bool bAllocationFailed = false;  // what pFunc threw was std::bad_alloc
  // The queuing thread's context word, stamped when the item is queued.
  uintptr_t nContext = 0;
};

// A ring of work-item pointers.
class WorkItemQueue {
 public:
  WorkItemQueue() = default;
  ~WorkItemQueue() { FreeQueue(); }
  WorkItemQueue(const WorkItemQueue&) = delete;
  WorkItemQueue& operator=(const WorkItemQueue&) = delete;

  // Drops the old slots (their items are forgotten) and makes `size` empty ones.
  void Initialize(int32_t size);
  bool Push(PThreadWorkItem* item);
  bool Pop(PThreadWorkItem** item);
  void FreeQueue();

  int32_t m_nHead = 0;
  int32_t m_nTail = 0;
  int32_t m_nCount = 0;
  int32_t m_nSize = 0;
  std::unique_ptr<PThreadWorkItem*[]> m_ppItems;
};

// Worker threads fed from a bounded ring. Two semaphores keep the ring's
// items and free slots in step. Stopping joins every worker; a worker may
// still run one queued item before it sees the stop, and items left in the
// ring after that are not run: they are marked failed and their events set.
// A pool that was started but got none of its workers (the system refused
// every thread) runs each item at once on the queuing thread.
class PThreadPool {
 public:
  PThreadPool();
  ~PThreadPool();
  PThreadPool(const PThreadPool&) = delete;
  PThreadPool& operator=(const PThreadPool&) = delete;

  // (Re)starts the pool: threadCount <= 0 takes the engine's default count
  // (the hardware thread count unless the engine's settings name another),
  // queueSize <= 0 twice the thread count. m_nThreadCount is the count
  // asked for, however many of the workers the system let start.
  void CreateThread(int32_t threadCount, int32_t queueSize);
  // 1 when queued (or, with no worker started, run already); 0, the item
  // untouched, when no slot came free in time, the pool is not running or
  // is stopping, or the item has no function or event. The item must stay
  // alive and unchanged until its event is set.
  int AddWorkItem(PThreadWorkItem& item, int32_t ms);
  // Waits for a queued item and takes it (1); 0 when the ring was empty or
  // the pool is stopping.
  int GetWorkItem(PThreadWorkItem** item);
  // Stops and joins the workers, hands back what the ring still held and
  // destroys both semaphores; the ring stays, empty.
  void FreeThread();
  static void* ThreadProcess(void* pool);
  // Version 5 of the photo engine only: accepted and ignored (0).
  int SetThreadPoolPriority(int priority);
  int SetThreadPoolAffinityMask(uint64_t mask);

  int32_t m_nThreadCount;
  int32_t m_nQueueSize;
  PSemaphore* m_pItemSemaphore;  // queued items: count 0, maximum m_nQueueSize
  PSemaphore* m_pSlotSemaphore;  // free slots: count and maximum m_nQueueSize
  WorkItemQueue m_queue;         // guarded by m_queueLock
  // Set while the pool is being stopped, and kept set until the semaphores
  // it stops with are gone: a producer that sees it clear may use them.
  std::atomic<bool> m_bExit;
  std::unique_ptr<pthread_t[]> m_pThreads;
  pthread_mutex_t m_queueLock;

 private:
  void m_fnStopWorkers();
  void m_fnDestroySemaphores();
  void m_fnHandBackQueued();

  // The first ones of m_pThreads; only they are joined.
  std::atomic<int32_t> m_nStartedThreads{0};
  // Callers inside AddWorkItem; a stop waits for them to leave.
  std::atomic<int32_t> m_nProducers{0};
};

// A work item bound to one function and argument that queues itself on a
// pool: each SignalBegin is matched by one WaitComplete, and a shell must not
// be queued again before its run was waited for. A shell given no pool makes
// a private one-thread pool at its first SignalBegin and keeps it.
class PThreadControlShell : public PThreadWorkItem {
 public:
  PThreadControlShell();
  ~PThreadControlShell();
  PThreadControlShell(const PThreadControlShell&) = delete;
  PThreadControlShell& operator=(const PThreadControlShell&) = delete;

  // Binds the function and argument and gives the shell a new, clear,
  // auto-reset completion event.
  void CreateThreadRun(PThreadFunction function, void* param);
  // The same under the name the photo engines' code uses.
  template <bool kBinds = settings::kShellBindsWithCreateThread_Run, std::enable_if_t<kBinds, int> = 0>
  void CreateThread_Run(PThreadFunction function, void* param) {
    CreateThreadRun(function, param);
  }
  // Not owned; a private pool made before stays with the shell.
  void SetThreadPool(PThreadPool* pool);
  // Queues the shell, waiting for a free slot without limit: 1 when queued,
  // 0 when refused (the turn then counts as run and failed).
  int SignalBegin();
  // Waits as WaitForPEvent does; after a time-out the event is left as it
  // was. 0 when the turn ran, 1 on a time-out, -1 when it failed, was
  // refused or was handed back unrun, or the wait failed.
  int WaitComplete(int32_t ms);

  PThreadPool* m_pThreadPool;
  std::unique_ptr<PThreadPool> m_pOwnThreadPool;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
