#include "engutil/threads/PThreadTool.h"

#include <sched.h>

#include <algorithm>
#include <new>

#include "engutil/core/Common.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace {

timespec DeadlineFromNow(int32_t ms) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return DeadlineAfter(now.tv_sec, static_cast<int32_t>(now.tv_nsec / 1000000), ms);
}

// The deadline of a wait of `ms`, kept in `storage`; null for -1 (no limit).
const timespec* WaitDeadline(int32_t ms, timespec& storage) {
  if (ms == -1) return nullptr;
  storage = DeadlineFromNow(ms < 0 ? 0 : ms);
  return &storage;
}

// Waits on `cond`, whose mutex the caller holds, until `ready()`: 0 once it
// holds, 1 when the deadline passed first, -1 when a wait failed otherwise.
template <typename Ready>
int WaitLocked(pthread_cond_t* cond, pthread_mutex_t* mutex, int32_t ms, Ready ready) {
  timespec deadline{};
  return vxplatform::WaitLocked(cond, mutex, WaitDeadline(ms, deadline), ready);
}

// A unit of a pool's semaphore within `ms`, or none once `stop` is set: the
// stopping pool wakes every worker and every producer at once, however few
// units the semaphore's ceiling would let it give. A worker takes a unit
// still there even when stopping (it may run one more item on its way out);
// a producer does not.
bool TakeUnitUnlessStopping(PSemaphore* semaphore, int32_t ms, const std::atomic<bool>& stop,
                            bool takeWhileStopping) {
  pthread_mutex_lock(&semaphore->mutex);
  WaitLocked(&semaphore->cond, &semaphore->mutex, ms, [&] { return semaphore->nCount > 0 || stop; });
  const bool taken = semaphore->nCount > 0 && (takeWhileStopping || !stop);
  if (taken) --semaphore->nCount;
  pthread_mutex_unlock(&semaphore->mutex);
  return taken;
}

void WakeAllWaiters(PSemaphore* semaphore) {
  pthread_mutex_lock(&semaphore->mutex);
  pthread_cond_broadcast(&semaphore->cond);
  pthread_mutex_unlock(&semaphore->mutex);
}

thread_local uintptr_t t_workContext = 0;

// The count source the engine's settings name, or none.
[[maybe_unused]] int32_t PoolThreadCountFrom(std::nullptr_t) { return GetHardwareThreadCount(); }
[[maybe_unused]] int32_t PoolThreadCountFrom(int32_t (*source)()) { return source(); }
int32_t DefaultPoolThreadCount() { return PoolThreadCountFrom(settings::kDefaultPoolThreadCount); }

// Runs the item's function under the one catch and answers it; the item may
// be gone as soon as its event is set.
void RunAndAnswer(PThreadWorkItem* item) {
  const WorkOutcome outcome = RunHandedWork(item->nContext, [item] { item->pFunc(item->pParam); });
  item->bFailed = outcome.bFailed;
  item->bAllocationFailed = outcome.bAllocationFailed;
  SetPEvent(item->pEvent);
}

}  // namespace

uintptr_t GetWorkContext() { return t_workContext; }
void SetWorkContext(uintptr_t context) { t_workContext = context; }

timespec DeadlineAfter(int64_t seconds, int32_t milliseconds, int32_t timeoutMs) {
  const int32_t q = timeoutMs / 1000;
  const int32_t r = timeoutMs % 1000;
  int64_t s = seconds + q;
  int32_t m = milliseconds + r;
  if (m > 999) {
    m -= 1000;
    s += 1;
  }
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(s);
  deadline.tv_nsec = static_cast<long>(m) * 1000000L;
  return deadline;
}

// ---- events ----

PEvent* CreatePEvent(bool manualReset, bool initialState) {
  return new (std::nothrow) PEvent(manualReset, initialState);
}

void ClosePEvent(PEvent* event) { delete event; }

void SetPEvent(PEvent* event) { event->Set(); }

void ResetPEvent(PEvent* event) { event->Reset(); }

int WaitForPEvent(PEvent* event, int32_t ms) {
  timespec deadline{};
  return event->WaitUntil(WaitDeadline(ms, deadline));
}

int WaitForSingleObject(PEvent* event, int32_t ms) { return WaitForPEvent(event, ms); }

// ---- semaphores ----

PSemaphore* CreateSemaphore(void* attributes, int64_t initialCount, int64_t maximumCount, void* name) {
  PSemaphore* semaphore = new (std::nothrow) PSemaphore;
  if (!semaphore) return nullptr;
  vxplatform::InitMonotonicCond(&semaphore->cond);
  pthread_mutex_init(&semaphore->mutex, nullptr);
  semaphore->nCount = initialCount;
  semaphore->nMaximum = maximumCount;
  return semaphore;
}

void CloseHandle(PSemaphore* semaphore) {
  if (!semaphore) return;
  pthread_cond_destroy(&semaphore->cond);
  pthread_mutex_destroy(&semaphore->mutex);
  delete semaphore;
}

int ReleaseSemaphore(PSemaphore* semaphore, int64_t releaseCount, int64_t* previousCount) {
  pthread_mutex_lock(&semaphore->mutex);
  semaphore->nCount = std::min(semaphore->nCount + releaseCount, semaphore->nMaximum);
  pthread_mutex_unlock(&semaphore->mutex);
  // One unit wakes one waiter: every waiter of a semaphore waits for a unit
  // alone (a stop wakes them all through its own broadcast), and a waiter
  // whose wait ends with a unit there takes it, so a wake-up is never lost.
  // Waking every worker of a pool for each queued item cost more than small
  // items' work.
  if (releaseCount == 1)
    pthread_cond_signal(&semaphore->cond);
  else
    pthread_cond_broadcast(&semaphore->cond);
  return 0;
}

int WaitForPSemaphore(PSemaphore* semaphore, int32_t ms) {
  pthread_mutex_lock(&semaphore->mutex);
  const int result =
      WaitLocked(&semaphore->cond, &semaphore->mutex, ms, [semaphore] { return semaphore->nCount > 0; });
  if (result == 0) --semaphore->nCount;
  pthread_mutex_unlock(&semaphore->mutex);
  return result;
}

// ---- locks ----

PCritSec::PCritSec() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  if constexpr (settings::kRecursiveCritSec) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

PCritSec::~PCritSec() { pthread_mutex_destroy(&m_mutex); }

// ---- PThreadControl ----

PThreadControl::PThreadControl()
    : m_bStart(false), m_bComplete(false), m_bClose(false), m_hThread(), m_bThreadCreated(false) {
  vxplatform::InitMonotonicCond(&m_condStart);
  vxplatform::InitMonotonicCond(&m_condComplete);
  pthread_mutex_init(&m_mutexStart, nullptr);
  pthread_mutex_init(&m_mutexComplete, nullptr);
}

PThreadControl::~PThreadControl() {
  CloseThread();
  pthread_cond_destroy(&m_condStart);
  pthread_cond_destroy(&m_condComplete);
  pthread_mutex_destroy(&m_mutexStart);
  pthread_mutex_destroy(&m_mutexComplete);
}

void PThreadControl::m_fnComplete(bool failed) {
  m_bInCycle = false;
  pthread_mutex_lock(&m_mutexComplete);
  m_bComplete.store(true, std::memory_order_release);
  m_bFailed = failed;
  if (m_nCompleteParked > 0) pthread_cond_signal(&m_condComplete);
  pthread_mutex_unlock(&m_mutexComplete);
}

namespace {

// One turn of a watch: tells the processor that this is a spin.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

bool PThreadControl::WatchFlag(const std::atomic<bool>& flag) {
  // The clock is read every 64 turns: a reading costs tens of turns.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (flag.load(std::memory_order_acquire)) return true;
      CpuRelax();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsed = (int64_t{now.tv_sec} - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
    if (elapsed >= kHandshakeSpinNs) return false;
    // A processor that other runnable threads share goes to them between
    // looks: without it a watching side can hold off, for a whole time
    // slice, the very thread it waits for.
    sched_yield();
  }
}

void* PThreadControl::m_fnThreadEntry(void* control) {
  PThreadControl* self = static_cast<PThreadControl*>(control);
  for (;;) {
    self->m_bReachedStart = false;
    self->m_bInCycle = false;
    bool threw = false;
    try {
      self->m_pFunction(self->m_pParam);
    } catch (...) {
      threw = true;
    }
    // The controller waits for the cycle the function left.
    if (self->m_bInCycle) self->m_fnComplete(true);
    if (self->m_bClose) return nullptr;
    // A function that failed inside its loop serves the next cycle afresh;
    // one that failed before reaching its loop, or left it unasked, would do
    // so again, so the thread answers the cycles itself from here on.
    if (threw && self->m_bReachedStart) continue;
    while (self->WaitForStart()) self->m_fnComplete(true);
    return nullptr;
  }
}

int PThreadControl::CreateThreadRun(PThreadFunction function, void* param) {
  CloseThread();
  m_bClose = false;
  m_pFunction = function;
  m_pParam = param;
  const int rc = pthread_create(&m_hThread, nullptr, &PThreadControl::m_fnThreadEntry, this);
  m_bThreadCreated = rc == 0;
  return rc;
}

void PThreadControl::CloseThread() {
  if (!m_bThreadCreated) return;
  m_bClose = true;
  SignalStart();
  pthread_join(m_hThread, nullptr);
  m_bClose = false;
  pthread_mutex_lock(&m_mutexStart);
  m_bStart = false;
  pthread_mutex_unlock(&m_mutexStart);
  pthread_mutex_lock(&m_mutexComplete);
  m_bComplete = false;
  m_bFailed = false;
  pthread_mutex_unlock(&m_mutexComplete);
  m_bThreadCreated = false;
}

int PriorityForLevel(int level, int current, int minimum, int maximum) {
  const float quarter = maximum > minimum ? static_cast<float>(maximum - minimum) * 0.25f : 0.0f;
  const auto rounded = [](float x) { return static_cast<int>(x >= 0 ? x + 0.5f : x - 0.5f); };
  switch (level) {
    case 2: return maximum;
    case 1: return rounded(static_cast<float>(minimum) + 3 * quarter);
    case 0: return rounded(static_cast<float>(minimum) + 2 * quarter);
    case -1: return rounded(static_cast<float>(minimum) + quarter);
    case -2:
    case -15: return minimum;
    default: return current;
  }
}

int PThreadControl::SetPriority(int level) {
  if (!m_bThreadCreated) return 0;
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(m_hThread, &policy, &param) != 0) return 0;
  const int maximum = sched_get_priority_max(policy);
  const int minimum = sched_get_priority_min(policy);
  if (maximum < 0 || minimum < 0) return 0;
  param.sched_priority = PriorityForLevel(level, param.sched_priority, minimum, maximum);
  return pthread_setschedparam(m_hThread, SCHED_OTHER, &param) == 0 ? 1 : 0;
}

int PThreadControl::WaitComplete(int32_t ms) {
  pthread_mutex_lock(&m_mutexComplete);
  // Without a thread no cycle can complete: a wait without limit would be
  // for ever.
  int result = -1;
  if (ms == -1 && m_bThreadCreated && !m_bComplete.load(std::memory_order_relaxed)) {
    pthread_mutex_unlock(&m_mutexComplete);
    WatchFlag(m_bComplete);
    pthread_mutex_lock(&m_mutexComplete);
  }
  if (m_bThreadCreated || m_bComplete) {
    ++m_nCompleteParked;
    result = WaitLocked(&m_condComplete, &m_mutexComplete, ms,
                        [this] { return m_bComplete.load(std::memory_order_relaxed); });
    --m_nCompleteParked;
  }
  if (result == 0 && m_bFailed) result = -1;
  m_bComplete = false;
  m_bFailed = false;
  pthread_mutex_unlock(&m_mutexComplete);
  return result;
}

// ---- WorkItemQueue ----

void WorkItemQueue::Initialize(int32_t size) {
  FreeQueue();
  // A negative size would hand new[] a count it cannot make (a throw out of
  // the pool's start); the ring stays without slots and refuses every push.
  if (size <= 0) return;
  m_ppItems.reset(new PThreadWorkItem*[static_cast<size_t>(size)]());
  m_nSize = size;
}

bool WorkItemQueue::Push(PThreadWorkItem* item) {
  if (m_nCount >= m_nSize) return false;
  m_ppItems[m_nTail] = item;
  ++m_nCount;
  m_nTail = (m_nTail + 1 == m_nSize) ? 0 : m_nTail + 1;
  return true;
}

bool WorkItemQueue::Pop(PThreadWorkItem** item) {
  if (m_nCount <= 0) return false;
  *item = m_ppItems[m_nHead];
  --m_nCount;
  m_nHead = (m_nHead + 1 == m_nSize) ? 0 : m_nHead + 1;
  return true;
}

void WorkItemQueue::FreeQueue() {
  m_ppItems.reset();
  m_nHead = m_nTail = m_nCount = m_nSize = 0;
}

// ---- PThreadPool ----

PThreadPool::PThreadPool()
    : m_nThreadCount(0), m_nQueueSize(0), m_pItemSemaphore(nullptr), m_pSlotSemaphore(nullptr), m_bExit(false) {
  // Default attributes for every engine, the photo engines' pool included,
  // whose form names a recursive lock: the lock is held around one ring
  // operation and never taken again by its holder, so both kinds behave
  // alike.
  pthread_mutex_init(&m_queueLock, nullptr);
}

PThreadPool::~PThreadPool() {
  FreeThread();
  pthread_mutex_destroy(&m_queueLock);
}

// Leaves m_bExit set; whoever stopped clears it once the semaphores it
// stopped with are gone or replaced.
void PThreadPool::m_fnStopWorkers() {
  if (!m_pThreads) return;
  m_bExit = true;
  // Waking every waiter once is enough: a worker or producer re-reads the
  // flag before it would sleep again, and a worker leaves after at most the
  // item it has taken.
  if (m_pItemSemaphore) WakeAllWaiters(m_pItemSemaphore);
  if (m_pSlotSemaphore) WakeAllWaiters(m_pSlotSemaphore);
  for (int32_t i = 0; i < m_nStartedThreads; ++i) pthread_join(m_pThreads[i], nullptr);
  m_pThreads.reset();
  m_nStartedThreads = 0;
  // A producer counted before it saw the flag may still be on its way out;
  // once it is gone nothing more can enter the ring.
  while (m_nProducers > 0) sched_yield();
  m_fnHandBackQueued();
}

// Items nobody will run: their callers are told at once rather than never.
void PThreadPool::m_fnHandBackQueued() {
  for (;;) {
    PThreadWorkItem* item = nullptr;
    pthread_mutex_lock(&m_queueLock);
    const bool taken = m_queue.Pop(&item);
    pthread_mutex_unlock(&m_queueLock);
    if (!taken) return;
    item->bFailed = true;
    item->bAllocationFailed = false;
    // The item may be gone as soon as its event is set.
    SetPEvent(item->pEvent);
  }
}

void PThreadPool::m_fnDestroySemaphores() {
  CloseHandle(m_pItemSemaphore);
  CloseHandle(m_pSlotSemaphore);
  m_pItemSemaphore = nullptr;
  m_pSlotSemaphore = nullptr;
}

void PThreadPool::CreateThread(int32_t threadCount, int32_t queueSize) {
  m_fnStopWorkers();
  m_fnDestroySemaphores();
  if (threadCount <= 0) threadCount = DefaultPoolThreadCount();
  m_nThreadCount = threadCount;
  m_nQueueSize = queueSize > 0 ? queueSize : 2 * threadCount;
  m_pItemSemaphore = CreateSemaphore(nullptr, 0, m_nQueueSize, nullptr);
  m_pSlotSemaphore = CreateSemaphore(nullptr, m_nQueueSize, m_nQueueSize, nullptr);
  // The ring is made before the workers, which never touch it before an
  // item was queued.
  pthread_mutex_lock(&m_queueLock);
  m_queue.Initialize(m_nQueueSize);
  pthread_mutex_unlock(&m_queueLock);
  m_pThreads.reset(new pthread_t[static_cast<size_t>(m_nThreadCount)]);
  // Cleared before the workers start, which leave at once while it is set.
  m_bExit = false;
  int32_t started = 0;
  for (int32_t i = 0; i < m_nThreadCount; ++i) {
    if (pthread_create(&m_pThreads[started], nullptr, &PThreadPool::ThreadProcess, this) == 0) ++started;
  }
  m_nStartedThreads = started;
}

int PThreadPool::AddWorkItem(PThreadWorkItem& item, int32_t ms) {
  ++m_nProducers;
  int queued = 0;
  // The semaphores exist from the pool's start to its stop. An item without
  // a function or an event would be called or set through null by the
  // worker, so it is not queued.
  const bool running = !m_bExit && m_pSlotSemaphore && m_pItemSemaphore && item.pFunc && item.pEvent;
  if (running && m_nStartedThreads == 0) {
    // No worker will ever take a queued item, and its caller would wait for
    // it for ever: the work is done here instead.
    item.nContext = GetWorkContext();
    RunAndAnswer(&item);
    queued = 1;
  } else if (running && TakeUnitUnlessStopping(m_pSlotSemaphore, ms, m_bExit, false)) {
    item.nContext = GetWorkContext();
    pthread_mutex_lock(&m_queueLock);
    const bool placed = m_queue.Push(&item);
    pthread_mutex_unlock(&m_queueLock);
    if (placed) {
      ReleaseSemaphore(m_pItemSemaphore, 1, nullptr);
      queued = 1;
    }
  }
  --m_nProducers;
  return queued;
}

int PThreadPool::GetWorkItem(PThreadWorkItem** item) {
  // A pool not started (or stopped) has no semaphore to wait on.
  if (!m_pItemSemaphore || !TakeUnitUnlessStopping(m_pItemSemaphore, -1, m_bExit, true)) return 0;
  pthread_mutex_lock(&m_queueLock);
  const bool taken = m_queue.Pop(item);
  pthread_mutex_unlock(&m_queueLock);
  if (!taken) return 0;
  ReleaseSemaphore(m_pSlotSemaphore, 1, nullptr);
  return 1;
}

void PThreadPool::FreeThread() {
  m_fnStopWorkers();
  m_fnDestroySemaphores();
  m_bExit = false;
}

void* PThreadPool::ThreadProcess(void* param) {
  PThreadPool* pool = static_cast<PThreadPool*>(param);
  while (!pool->m_bExit) {
    PThreadWorkItem* item = nullptr;
    if (!pool->GetWorkItem(&item)) continue;
    RunAndAnswer(item);
  }
  return nullptr;
}

// ---- PThreadControlShell ----

PThreadControlShell::PThreadControlShell() : PThreadWorkItem{nullptr, nullptr, nullptr}, m_pThreadPool(nullptr) {}

PThreadControlShell::~PThreadControlShell() {
  m_pOwnThreadPool.reset();
  ClosePEvent(pEvent);
}

void PThreadControlShell::CreateThreadRun(PThreadFunction function, void* param) {
  pFunc = function;
  pParam = param;
  ClosePEvent(pEvent);
  pEvent = CreatePEvent(false, false);
}

void PThreadControlShell::SetThreadPool(PThreadPool* pool) { m_pThreadPool = pool; }

int PThreadControlShell::SignalBegin() {
  // A shell never bound would have its worker call a null function and set
  // a null event.
  if (!pEvent || !pFunc) return 0;
  if (!m_pThreadPool) {
    m_pOwnThreadPool = std::make_unique<PThreadPool>();
    m_pOwnThreadPool->CreateThread(1, 1);
    m_pThreadPool = m_pOwnThreadPool.get();
  }
  if (m_pThreadPool->AddWorkItem(*this, -1) == 1) return 1;
  // Refused: answered at once, so that the matching WaitComplete returns.
  bFailed = true;
  bAllocationFailed = false;
  SetPEvent(pEvent);
  return 0;
}

int PThreadControlShell::WaitComplete(int32_t ms) {
  // A shell never bound has no event: the wait would go through null.
  if (!pEvent) return -1;
  const int result = WaitForPEvent(pEvent, ms);
  return result == 0 && bFailed ? -1 : result;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
