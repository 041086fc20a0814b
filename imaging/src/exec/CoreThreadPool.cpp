#include "imaging/exec/CoreThreadPool.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/HostInfo.h"
#include "platform/VxEntryGuard.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/exec/CoreThread.h"
#include "imaging/common/RetouchDebug.h"

namespace vxretouch {

namespace {
// This thread's marks in the static TLS block (initial-exec), also where the
// library is opened at run time: a block of the dynamic form is freed by the
// loader on whichever thread next reuses the ended thread's stack, a free
// the thread sanitizer cannot order after a coworker's last write.
#define VX_STATIC_TLS __attribute__((tls_model("initial-exec")))
thread_local int t_nInlineRuns VX_STATIC_TLS = 0;
// The owner (pool) of the hook whose run this thread is taking contexts
// of, if any: every coworker's own, the driving thread's while it works in
// its run.
thread_local const void* t_pRunningPartOf VX_STATIC_TLS = nullptr;
// Units this thread queued, each with its pool's number: they run when the
// thread asks that pool for the run (on the thread itself when it is a part
// of the pool's run).
thread_local std::vector<std::pair<uint64_t, ThreadProc*>> t_vecQueued VX_STATIC_TLS;

class RunningPartScope {
 public:
  explicit RunningPartScope(const void* pOwner) : m_pOuter(t_pRunningPartOf) { t_pRunningPartOf = pOwner; }
  ~RunningPartScope() { t_pRunningPartOf = m_pOuter; }
  RunningPartScope(const RunningPartScope&) = delete;
  RunningPartScope& operator=(const RunningPartScope&) = delete;

 private:
  const void* m_pOuter;
};

std::atomic<uint64_t> g_ullNextPoolSerial{1};

// A unit's throw ends neither its thread nor the run: it answers as a code.
const vxplatform::GuardAnswers<HRESULT> kUnitAnswers{E_OUTOFMEMORY, E_FAIL};

// Units run one after the other on the calling thread, folded as a run
// folds its units: the last result, or the last failure when a later unit
// succeeded.
HRESULT RunInOrder(const std::vector<ThreadProc*>& units);

// A context's unit, or its part in place; 0 for an empty context.
HRESULT ExecContext(const ThreadContext& context) {
  if (!context.pProc) return 0;
  if (context.nPart < 0) return ExecGuarded(context.pProc);
  return vxplatform::GuardCall(kUnitAnswers,
                               [&] { return context.pProc->m_fnExecPart(context.nPart, context.nParts); });
}
}  // namespace

InlineRunScope::InlineRunScope() { ++t_nInlineRuns; }
InlineRunScope::~InlineRunScope() { --t_nInlineRuns; }
bool InlineRunScope::Active() { return t_nInlineRuns > 0; }

int32_t ReadProcessorCount() {
  int32_t n = 0;
  if (!vxsys::ReadHostSetting("hw.ncpu", &n) || n < 0) return 0;
  return n;
}

HRESULT ExecGuarded(ThreadProc* pProc) {
  return vxplatform::GuardCall(kUnitAnswers, [&] { return pProc->Exec(); });
}

namespace {
HRESULT RunInOrder(const std::vector<ThreadProc*>& units) {
  HRESULT hr = S_OK, hrLastFailure = S_OK;
  for (ThreadProc* pProc : units) {
    hr = pProc ? ExecGuarded(pProc) : S_OK;
    if (hr < 0) hrLastFailure = hr;
  }
  return hrLastFailure < 0 ? hrLastFailure : hr;
}
}  // namespace

void ThreadProc::CreateMultiProc(std::vector<ThreadProc*>& vecProcs, int nCount) {
  for (int i = 0; i < nCount; ++i)
    if (ThreadProc* pPart = m_fnDuplicate(i, nCount)) vecProcs.push_back(pPart);
}

void ThreadProc::CreateMultiProc(std::vector<ThreadProc*>& vecProcs, int k, int nCount) {
  for (int i = 0; i < nCount; ++i)
    if (ThreadProc* pPart = m_fnDuplicate(i * k, nCount * k)) vecProcs.push_back(pPart);
}

HRESULT ThreadContextHook::AddTask(ThreadProc* pProc) {
  m_vecContexts.push_back(ThreadContext{pProc, 0});
  return S_OK;
}

HRESULT ThreadContextHook::AddPart(ThreadProc* pProc, int nPart, int nParts) {
  m_vecContexts.push_back(ThreadContext{pProc, 0, nPart, nParts});
  return S_OK;
}

bool ThreadContextHook::RunningPartHere() const { return t_pRunningPartOf == m_pOwner; }

size_t ThreadContextHook::Taken() const {
  return std::min(m_nNext.load(std::memory_order_relaxed), m_vecContexts.size());
}

ThreadContext* ThreadContextHook::GetNext() {
  const size_t n = m_vecContexts.size();
  // Checked first, so that coworkers that find the list empty do not keep
  // counting past its end.
  if (m_nNext.load(std::memory_order_relaxed) >= n) return nullptr;
  const size_t i = m_nNext.fetch_add(1, std::memory_order_relaxed);
  if (i >= n) return nullptr;
  m_vecContexts[i].nTakeOrder = m_nTakes.fetch_add(1) + 1;
  return &m_vecContexts[i];
}

HRESULT ThreadContextHook::GetCompleteResult() {
  std::vector<const ThreadContext*> taken;
  for (const ThreadContext& context : m_vecContexts)
    if (context.nTakeOrder != 0) taken.push_back(&context);
  std::sort(taken.begin(), taken.end(),
            [](const ThreadContext* a, const ThreadContext* b) { return a->nTakeOrder < b->nTakeOrder; });
  const ThreadContext* pLastFailure = nullptr;
  for (const ThreadContext* pContext : taken) {
    if (pContext->lResult >= 0) continue;
    DebugMsg("[Assert] (*iter)->lResult , Error! (No return) hr=%x", static_cast<unsigned>(pContext->lResult));
    pLastFailure = pContext;
  }
  // The unit taken last answers, unless it succeeded after another failed:
  // its success would report the run's lost part as done, so the failure
  // taken last answers then.
  if (pLastFailure) return pLastFailure->lResult;
  return taken.empty() ? S_OK : taken.back()->lResult;
}

HRESULT ThreadContextHook::ClearAllTasks() {
  m_vecContexts.clear();
  m_nReserved = 0;
  m_nNext.store(0, std::memory_order_relaxed);
  m_nTakes.store(0, std::memory_order_relaxed);
  return S_OK;
}

int32_t ThreadContextHook::GetContextsCount() { return static_cast<int32_t>(m_vecContexts.size() - Taken()); }

// The signals below pair a flag with a sleeper's check in one sequentially
// consistent order (a store, then a load, on each side): either the waker
// sees the sleeper, or the sleeper sees what it waits for. Only then does
// the waker take the lock and notify.

void ThreadContextHook::StartRun(int nSlots) {
  m_nReserved = std::min(static_cast<size_t>(std::max(nSlots, 0)), m_vecContexts.size());
  if (m_nReserved > m_nReservedSize) {
    m_pReserved.reset(new Reserved[m_nReserved]);
    m_nReservedSize = m_nReserved;
  }
  ++m_ullTag;
  m_nNext.store(m_nReserved, std::memory_order_relaxed);
  const uint64_t ullNext = ((m_ullRun.load(std::memory_order_relaxed) >> 32) + 1) << 32 |
                           static_cast<uint64_t>(static_cast<uint32_t>(nSlots) & 0x7fffffffu) << 1;
  m_ullRun.store(ullNext);
  if (m_nSleepers.load() > 0) WakeAll();
}

template <class Ready>
void ThreadContextHook::AwaitDriver(Ready ready) {
  std::unique_lock<std::mutex> lock(m_doneLock);
  m_bDriverAsleep.store(true);
  m_done.wait(lock, ready);
  m_bDriverAsleep.store(false);
}

bool ThreadContextHook::AllTaken() const {
  if (m_nNext.load() < m_vecContexts.size()) return false;
  bool bAll = true;
  for (size_t i = 0; i < m_nReserved; ++i) bAll &= m_pReserved[i].ullTakenBy.load() == m_ullTag;
  return bAll;
}

void ThreadContextHook::AwaitTakenAndClose() {
  AwaitDriver([this] { return AllTaken(); });
  // Closed: a coworker that has not yet entered will not; one that has is
  // waited for by its flag (it runs what it took, finds nothing more and
  // leaves). Every context was taken inside, so all have run after that.
  m_ullRun.fetch_or(1);
}

bool ThreadContextHook::AwaitRun(int nSlot, uint64_t* pullSeen, const std::atomic<bool>& bExit) {
  for (;;) {
    uint64_t ullRun = *pullSeen;
    const auto woken = [&] {
      ullRun = m_ullRun.load();
      return ullRun != *pullSeen || bExit.load();
    };
    {
      std::unique_lock<std::mutex> lock(m_wakeLock);
      m_nSleepers.fetch_add(1);
      m_wake.wait(lock, woken);
      m_nSleepers.fetch_sub(1);
    }
    if (bExit.load()) return false;
    *pullSeen = ullRun;
    const bool bOpen = (ullRun & 1) == 0;
    if (bOpen && static_cast<uint32_t>(ullRun) >> 1 > static_cast<uint32_t>(nSlot)) return true;
  }
}

void ThreadContextHook::RunContext(size_t i) {
  NotifyDriver();  // when asleep, it checks whether this was the last
  ThreadContext& context = m_vecContexts[i];
  context.nTakeOrder = m_nTakes.fetch_add(1) + 1;
  context.lResult = ExecContext(context);
}

void ThreadContextHook::TakeAll(uint64_t ullTag) {
  const size_t n = m_vecContexts.size();
  while (m_nNext.load(std::memory_order_relaxed) < n) {
    const size_t i = m_nNext.fetch_add(1);
    if (i >= n) break;
    RunContext(i);
  }
  for (size_t i = 0; i < m_nReserved; ++i)
    if (m_pReserved[i].ullTakenBy.load(std::memory_order_relaxed) != ullTag &&
        m_pReserved[i].ullTakenBy.exchange(ullTag) != ullTag)
      RunContext(i);
}

void ThreadContextHook::WorkRun(uint64_t ullRun, int nSlot, std::atomic<bool>* pbInside) {
  // Entering and the caller's closing are ordered the same way: either this
  // coworker sees the run closed, or the caller sees it inside and waits.
  pbInside->store(true);
  if (m_ullRun.load() == ullRun) {
    // Inside an open run, the run's own fields hold still.
    const uint64_t ullTag = m_ullTag;
    const size_t nMine = static_cast<size_t>(nSlot);
    if (nMine < m_nReserved && m_pReserved[nMine].ullTakenBy.exchange(ullTag) != ullTag) RunContext(nMine);
    TakeAll(ullTag);
  }
  // Its results are written before the flag clears.
  pbInside->store(false);
  if ((m_ullRun.load() & 1) != 0) NotifyDriver();
}

void ThreadContextHook::NotifyDriver() {
  if (!m_bDriverAsleep.load()) return;
  std::lock_guard<std::mutex> guard(m_doneLock);
  m_done.notify_one();
}

void ThreadContextHook::WakeAll() {
  { std::lock_guard<std::mutex> guard(m_wakeLock); }
  m_wake.notify_all();
}

CCoworkerThread::CCoworkerThread(ThreadContextHook* pHook, int nSlot)
    : m_pThreadContextHook(pHook), m_nSlot(nSlot), m_ullSeenRun(pHook ? pHook->RunWord() : 0) {}

CCoworkerThread::~CCoworkerThread() { UnInitialize(); }

HRESULT CCoworkerThread::Initialize() {
  return m_pThread.Start(&CCoworkerThread::WorkingThread, this, &m_nCreateResult);
}

HRESULT CCoworkerThread::UnInitialize() {
  if (!m_pThreadContextHook || !m_pThread.Exists()) return S_FALSE;
  m_bExit.store(true);
  if (m_pThread.IsAlive()) m_pThreadContextHook->WakeAll();
  m_pThread.Join();
  return S_OK;
}

HRESULT CCoworkerThread::StartThread() {
  m_evIdle.ResetEvent();
  m_evRun.SetEvent();
  return S_OK;
}

HRESULT CCoworkerThread::StopThread() {
  m_evRun.ResetEvent();
  m_evIdle.SetEvent();
  return S_OK;
}

HRESULT CCoworkerThread::WaitThread() {
  m_evIdle.Wait(0);
  return S_OK;
}

HRESULT CCoworkerThread::SetAffinityMask(uint64_t) { return E_NOTIMPL; }

HRESULT CCoworkerThread::ResetAffinityMask() { return m_hAffinity ? E_NOTIMPL : E_FAIL; }

void* CCoworkerThread::WorkingThread(void* pParam) {
  auto* pThread = static_cast<CCoworkerThread*>(pParam);
  if (!pThread) {
    DebugMsg("[Assert][_ChkPtrRtn_] pParam is nullptr!");
    return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  }
  ThreadContextHook* pHook = pThread->m_pThreadContextHook;
  if (!pHook) {
    DebugMsg("[Assert][_ChkPtrRtn_] pThread->m_pThreadContextHook is nullptr!");
    pThread->m_pThread.MarkEnded();
    return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  }
  const RunningPartScope scope(pHook->Owner());  // a coworker runs nothing but its pool's contexts
  while (pHook->AwaitRun(pThread->m_nSlot, &pThread->m_ullSeenRun, pThread->m_bExit))
    pHook->WorkRun(pThread->m_ullSeenRun, pThread->m_nSlot, &pThread->m_bInside);
  DebugMsg("[CCoworkerThread::WorkingThread] Thread end");
  pThread->m_pThread.MarkEnded();
  return nullptr;
}

CThreadPool::Lane::Lane(const void* pOwner, size_t nSlots) : threads(nSlots) { hook.SetOwner(pOwner); }

// A lane taken for one run, given back when the run is over.
class CThreadPool::LaneHold {
 public:
  explicit LaneHold(CThreadPool& pool) : m_pLane(pool.m_fnTakeLane()) {}
  ~LaneHold() {
    if (m_pLane) m_pLane->bBusy.store(false, std::memory_order_release);
  }
  LaneHold(const LaneHold&) = delete;
  LaneHold& operator=(const LaneHold&) = delete;
  Lane* Get() const { return m_pLane; }

 private:
  Lane* m_pLane;
};

CThreadPool::CThreadPool()
    : m_nThreadCount(ReadProcessorCount()),
      m_ullSerial(g_ullNextPoolSerial.fetch_add(1, std::memory_order_relaxed)),
      m_nSlots(static_cast<size_t>(m_nThreadCount.load())),
      m_lane(this, m_nSlots.load()) {
  DebugMsg("[CThreadPool] physical core count: (%d)", m_nThreadCount.load());
}

CThreadPool::~CThreadPool() {
  ReleaseThreadPool();
  for (Lane* pLane : m_fnLanes()) pLane->hook.ClearAllTasks();
}

CThreadPool::Lane* CThreadPool::m_fnTakeLane() {
  if (!m_lane.bBusy.exchange(true, std::memory_order_acquire)) return &m_lane;
  std::lock_guard<std::mutex> guard(m_laneLock);
  for (const auto& pLane : m_moreLanes)
    if (!pLane->bBusy.exchange(true, std::memory_order_acquire)) return pLane.get();
  // Every lane runs another thread's run: this one gets a lane of its own,
  // kept for later overlaps.
  try {
    auto pLane = std::make_unique<Lane>(this, m_nSlots.load());
    pLane->bBusy.store(true, std::memory_order_relaxed);
    m_moreLanes.push_back(std::move(pLane));
    return m_moreLanes.back().get();
  } catch (const std::bad_alloc&) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pLane is nullptr!");
    return nullptr;
  }
}

std::vector<CThreadPool::Lane*> CThreadPool::m_fnLanes() {
  std::vector<Lane*> lanes{&m_lane};
  std::lock_guard<std::mutex> guard(m_laneLock);
  for (const auto& pLane : m_moreLanes) lanes.push_back(pLane.get());
  return lanes;
}

HRESULT CThreadPool::RunThreadTasks(ThreadProc* pThreadProc) {
  return RunThreadTasks(pThreadProc, 1);
}

HRESULT CThreadPool::RunThreadTasks(ThreadProc* pThreadProc, int k) {
  _ChkPtrRtn_(pThreadProc);
  // A part that asks its own pool again would start a second run over the
  // one it belongs to: its job runs whole, on its thread.
  if (!m_bEnable.load(std::memory_order_relaxed) || InlineRunScope::Active() || m_lane.hook.RunningPartHere())
    return m_fnRunWhole(pThreadProc);
  const int n = m_nThreadCount.load(std::memory_order_relaxed);
  const LaneHold hold(*this);
  // Without a lane the job still runs, whole, here.
  if (!hold.Get()) return m_fnRunWhole(pThreadProc);
  if (k <= 0) return m_fnRunSplit(*hold.Get(), pThreadProc, 0, 0);
  // Every one of the n x k parts runs: parts i x k alone would leave all
  // but one in k of the job undone.
  return m_fnRunSplit(*hold.Get(), pThreadProc, 1, n * k);
}

HRESULT CThreadPool::m_fnRunSplit(Lane& lane, ThreadProc* pThreadProc, int nStride, int nTotal) {
  if (nStride > 0 && nTotal > 0 && pThreadProc->m_fnRunsPartsInPlace()) {
    for (int i = 0; i < nTotal; i += nStride) lane.hook.AddPart(pThreadProc, i, nTotal);
    return m_fnRunQueued(lane);
  }
  std::vector<std::unique_ptr<ThreadProc>> parts;
  if (nStride > 0) {
    parts.reserve(static_cast<size_t>(nTotal / nStride));
    for (int i = 0; i < nTotal; i += nStride)
      if (ThreadProc* pPart = pThreadProc->m_fnDuplicate(i, nTotal)) parts.emplace_back(pPart);
  }
  // A unit that made no part (or a pool without a thread count) would
  // otherwise report success for work that never ran: it runs whole, here.
  if (parts.empty()) return m_fnRunWhole(pThreadProc);
  for (const auto& pPart : parts) lane.hook.AddTask(pPart.get());
  return m_fnRunQueued(lane);
}

HRESULT CThreadPool::m_fnRunWhole(ThreadProc* pThreadProc) {
  // The unit may have been prepared as one part of many: it is asked for the
  // single whole part first.
  if (pThreadProc->m_fnRunsPartsInPlace())
    return vxplatform::GuardCall(kUnitAnswers, [&] { return pThreadProc->m_fnExecPart(0, 1); });
  std::unique_ptr<ThreadProc> pWhole(pThreadProc->m_fnDuplicate(0, 1));
  return ExecGuarded(pWhole ? pWhole.get() : pThreadProc);
}

HRESULT CThreadPool::AddThreadTask(ThreadProc* pThreadProc) {
  // Kept on the calling thread until it asks for the run: no run's list,
  // this thread's or another's, is touched meanwhile.
  t_vecQueued.emplace_back(m_ullSerial, pThreadProc);
  return S_OK;
}

void CThreadPool::m_fnRunPendingHere(Lane& lane) {
  const RunningPartScope scope(this);
  while (ThreadContext* pContext = lane.hook.GetNext()) pContext->lResult = ExecContext(*pContext);
}

HRESULT CThreadPool::RunThreadTasks() {
  // The calling thread's units of this pool, in queuing order.
  auto& queue = t_vecQueued;
  const auto others =
      std::stable_partition(queue.begin(), queue.end(), [&](const auto& queued) { return queued.first != m_ullSerial; });
  std::vector<ThreadProc*> mine;
  for (auto it = others; it != queue.end(); ++it) mine.push_back(it->second);
  queue.erase(others, queue.end());
  if (mine.empty()) return S_OK;
  // What a part queued here runs on its thread.
  if (m_lane.hook.RunningPartHere()) return RunInOrder(mine);
  const LaneHold hold(*this);
  if (!hold.Get()) return RunInOrder(mine);
  Lane& lane = *hold.Get();
  for (ThreadProc* pProc : mine) lane.hook.AddTask(pProc);
  return m_fnRunQueued(lane);
}

HRESULT CThreadPool::m_fnRunQueued(Lane& lane) {
  HRESULT hr = S_OK;
  if (m_bEnable.load(std::memory_order_relaxed)) {
    const int nSlots = static_cast<int>(lane.threads.size());
    const int nCount = m_nThreadCount.load(std::memory_order_relaxed);
    const int n = std::min({nCount, lane.hook.GetContextsCount(), nSlots});
    // Only the lane's holder fills its slots: it reads them without the
    // slot lock and takes the lock for a slot still to be filled.
    bool bMissing = false;
    for (int i = 0; i < n; ++i) bMissing |= !lane.threads[static_cast<size_t>(i)];
    if (bMissing) {
      std::lock_guard<std::mutex> guard(lane.slotLock);
      for (int i = 0; i < n; ++i) m_fnCreateThread(lane, i);
    }
    int nStarted = 0;
    for (int i = 0; i < n; ++i) nStarted += lane.threads[static_cast<size_t>(i)] != nullptr;
    // Without any coworker (none could start, or no processor count) the
    // queue still runs, on this thread.
    if (nStarted == 0) {
      m_fnRunPendingHere(lane);
    } else {
      lane.hook.StartRun(n);
      lane.hook.AwaitTakenAndClose();
      // One pass over every flag, so that their loads overlap.
      lane.hook.AwaitDriver([&] {
        bool bOutside = true;
        for (int i = 0; i < n; ++i)
          if (const CCoworkerThread* pThread = lane.threads[static_cast<size_t>(i)].get())
            bOutside &= !pThread->m_bInside.load();
        return bOutside;
      });
    }
    hr = lane.hook.GetCompleteResult();
  } else {
    const RunningPartScope scope(this);
    while (ThreadContext* pContext = lane.hook.GetNext()) {
      if (hr == S_OK && pContext->pProc) hr = ExecContext(*pContext);
    }
  }
  lane.hook.ClearAllTasks();
  return hr;
}

HRESULT CThreadPool::SetEnable(signed char bEnable) {
  m_bEnable.store(bEnable != 0, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CThreadPool::SetThreadCount(int nCount) {
  if (nCount < 1 || nCount >= m_nThreadCount.load(std::memory_order_relaxed)) return E_FAIL;
  m_nThreadCount.store(nCount, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CThreadPool::ResetThreadCount() {
  m_nThreadCount.store(ReadProcessorCount(), std::memory_order_relaxed);
  return S_OK;
}

HRESULT CThreadPool::m_fnCreateThread(int nSlot) {
  // As the first lane's holder, as its drivers fill it.
  m_fnHoldLane(m_lane);
  HRESULT hr;
  {
    std::lock_guard<std::mutex> guard(m_lane.slotLock);
    hr = m_fnCreateThread(m_lane, nSlot);
  }
  m_lane.bBusy.store(false, std::memory_order_release);
  return hr;
}

void CThreadPool::m_fnHoldLane(Lane& lane) {
  while (lane.bBusy.exchange(true, std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Under the lane's slot lock.
HRESULT CThreadPool::m_fnCreateThread(Lane& lane, int nSlot) {
  if (nSlot < 0 || nSlot >= static_cast<int>(lane.threads.size())) return E_FAIL;
  std::unique_ptr<CCoworkerThread>& slot = lane.threads[static_cast<size_t>(nSlot)];
  if (slot) return S_OK;
  slot.reset(new (std::nothrow) CCoworkerThread(&lane.hook, nSlot));
  if (!slot) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pThread is nullptr!");
    return E_OUTOFMEMORY;
  }
  if (slot->Initialize() != S_OK) {
    slot.reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CThreadPool::SetThreadPoolAffinityMask(uint64_t ullMask) {
  m_ullAffinityMask.store(ullMask, std::memory_order_relaxed);
  HRESULT hr = S_OK;
  const int n = m_nThreadCount.load(std::memory_order_relaxed);
  for (Lane* pLane : m_fnLanes()) {
    std::lock_guard<std::mutex> guard(pLane->slotLock);
    const int nSlots = std::min(n, static_cast<int>(pLane->threads.size()));
    for (int i = 0; i < nSlots; ++i)
      if (const auto& pThread = pLane->threads[static_cast<size_t>(i)]) hr |= pThread->SetAffinityMask(ullMask);
  }
  if (hr < 0) m_ullAffinityMask.store(0, std::memory_order_relaxed);
  return hr;
}

HRESULT CThreadPool::ResetThreadPoolAffinityMask() {
  m_ullAffinityMask.store(0, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CThreadPool::m_fnSetAffinityMask(int nSlot, uint64_t ullMask) {
  std::lock_guard<std::mutex> guard(m_lane.slotLock);
  if (nSlot < 0 || nSlot >= static_cast<int>(m_lane.threads.size()) || !m_lane.threads[static_cast<size_t>(nSlot)])
    return E_FAIL;
  return m_lane.threads[static_cast<size_t>(nSlot)]->SetAffinityMask(ullMask);
}

HRESULT CThreadPool::m_fnResetAffinityMask(int nSlot) {
  std::lock_guard<std::mutex> guard(m_lane.slotLock);
  if (nSlot < 0 || nSlot >= static_cast<int>(m_lane.threads.size()) || !m_lane.threads[static_cast<size_t>(nSlot)])
    return E_FAIL;
  return m_lane.threads[static_cast<size_t>(nSlot)]->ResetAffinityMask();
}

HRESULT CThreadPool::ReleaseThreadPool() {
  if (m_lane.hook.RunningPartHere()) return E_FAIL;  // its run still needs them
  m_nSlots.store(0);  // a lane made from now on has no coworkers
  for (Lane* pLane : m_fnLanes()) {
    m_fnHoldLane(*pLane);  // a run on it ends first
    {
      std::lock_guard<std::mutex> guard(pLane->slotLock);
      for (auto& slot : pLane->threads) {
        if (!slot) continue;
        slot->UnInitialize();
        slot.reset();
      }
      pLane->threads.clear();
      pLane->threads.shrink_to_fit();
    }
    pLane->bBusy.store(false, std::memory_order_release);
  }
  return S_OK;
}

}  // namespace vxretouch
