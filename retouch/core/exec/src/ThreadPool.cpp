/*
 * Spreads the parts of a job over coworker threads and folds their answers into one code. A split
 * run duplicates the unit into parts, queues them in the hook and wakes at most one coworker per
 * part. The coworkers pull parts from the shared queue until it is empty, and the caller waits for
 * each one's idle event before it reads the results. Coworkers are created on first use and kept
 * until the pool is released. With the pool disabled, with no coworker started, or for a split
 * inside an InlineRunScope, the work runs on the calling thread.
 */
#include "retouch/exec/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>

#include "HostInfo.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/exec/CoreThread.h"
#include "retouch/common/RetouchDebug.h"

namespace vxretouch {

namespace {
// A counter instead of a flag, so that leaving an inner scope does not end the outer one.
thread_local int t_nInlineRuns = 0;
}  // namespace

InlineRunScope::InlineRunScope() { ++t_nInlineRuns; }
InlineRunScope::~InlineRunScope() { --t_nInlineRuns; }
bool InlineRunScope::Active() { return t_nInlineRuns > 0; }

int32_t ReadProcessorCount() {
  int32_t n = 0;
  // A count of 0 gives a pool without slots, whose runs fall back to the calling thread.
  if (!vxsys::ReadHostSetting("hw.ncpu", &n) || n < 0) return 0;
  return n;
}

HRESULT ExecGuarded(ThreadProc* pProc) {
  try {
    return pProc->Exec();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

void ThreadProc::CreateMultiProc(std::vector<ThreadProc*>& vecProcs, int nCount) {
  for (int i = 0; i < nCount; ++i)
    if (ThreadProc* pPart = m_fnDuplicate(i, nCount)) vecProcs.push_back(pPart);
}

// Makes every k-th part of a finer split: k = 4 and nCount = 2 give parts 0 and 4 of 8. Null
// duplicates are skipped, so fewer than nCount may be added.
void ThreadProc::CreateMultiProc(std::vector<ThreadProc*>& vecProcs, int k, int nCount) {
  for (int i = 0; i < nCount; ++i)
    if (ThreadProc* pPart = m_fnDuplicate(i * k, nCount * k)) vecProcs.push_back(pPart);
}

HRESULT ThreadContextHook::AddTask(ThreadProc* pProc) {
  auto pContext = std::make_shared<ThreadContext>();
  pContext->pProc = pProc;
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  // The number is taken under the same lock as the push, so it matches the position in the queue.
  pContext->nOrder = m_nQueued++;
  m_vecPending.push_back(std::move(pContext));
  return S_OK;
}

std::shared_ptr<ThreadContext> ThreadContextHook::GetNext() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  if (m_vecPending.empty()) return {};
  std::shared_ptr<ThreadContext> pContext = std::move(m_vecPending.front());
  m_vecPending.pop_front();
  // The taken list keeps the context alive after the coworker drops its pointer, so its result can
  // still be read.
  m_vecTaken.push_back(pContext);
  return pContext;
}

// Coworkers write lResult without holding m_lock, so this must run only after they have gone idle.
HRESULT ThreadContextHook::GetCompleteResult() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  const ThreadContext* pFirstFailure = nullptr;
  for (const auto& pContext : m_vecTaken) {
    if (pContext->lResult >= 0) continue;
    DebugMsg("[Assert] (*iter)->lResult , Error! (No return) hr=%x",
             static_cast<unsigned>(pContext->lResult));
    if (!pFirstFailure || pContext->nOrder < pFirstFailure->nOrder) pFirstFailure = pContext.get();
  }
  if (pFirstFailure) return pFirstFailure->lResult;
  // A positive code from an earlier unit is lost: results S_FALSE then S_OK fold to S_OK.
  return m_vecTaken.empty() ? S_OK : m_vecTaken.back()->lResult;
}

HRESULT ThreadContextHook::ClearAllTasks() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  m_vecPending.clear();
  m_vecTaken.clear();
  m_nQueued = 0;
  return S_OK;
}

int32_t ThreadContextHook::GetContextsCount() {
  std::lock_guard<CRecursiveMutex> guard(m_lock);
  return static_cast<int32_t>(m_vecPending.size());
}

CCoworkerThread::CCoworkerThread(ThreadContextHook* pHook) : m_pThreadContextHook(pHook) {}

CCoworkerThread::~CCoworkerThread() { UnInitialize(); }

HRESULT CCoworkerThread::Initialize() {
  return m_pThread.Start(&CCoworkerThread::WorkingThread, this, &m_nCreateResult);
}

HRESULT CCoworkerThread::UnInitialize() {
  if (!m_pThreadContextHook || !m_pThread.Exists()) return S_FALSE;
  // The flag has to be set before the event. In the other order the thread could wake, find no
  // work and sleep again, and Join would not return.
  m_bExit.store(true);
  if (m_pThread.IsAlive()) {
    m_evIdle.ResetEvent();
    m_evRun.SetEvent();
  }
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
  if (!pThread->m_pThreadContextHook) {
    DebugMsg("[Assert][_ChkPtrRtn_] pThread->m_pThreadContextHook is nullptr!");
    // Signals idle even on this early exit, so that a caller waiting for the thread is released.
    pThread->m_evIdle.SetEvent();
    pThread->m_pThread.MarkEnded();
    return reinterpret_cast<void*>(static_cast<intptr_t>(E_POINTER));
  }
  for (;;) {
    pThread->m_evRun.Wait(0);
    if (pThread->m_bExit.load()) {
      pThread->m_evIdle.SetEvent();
      pThread->m_evExit.SetEvent();
      DebugMsg("[CCoworkerThread::WorkingThread] Thread end");
      break;
    }
    std::shared_ptr<ThreadContext> pContext = pThread->m_pThreadContextHook->GetNext();
    if (pContext) {
      if (pContext->pProc) pContext->lResult = ExecGuarded(pContext->pProc);
      continue;  // m_evRun stays set: take the next one
    }
    // The run event is cleared before idle is signalled. The other way round, the caller could
    // start the next run in between, and this reset would wipe out its wake-up.
    pThread->m_evRun.ResetEvent();
    pThread->m_evIdle.SetEvent();
  }
  pThread->m_pThread.MarkEnded();
  return nullptr;
}

CThreadPool::CThreadPool() : m_nThreadCount(ReadProcessorCount()) {
  DebugMsg("[CThreadPool] physical core count: (%d)", m_nThreadCount);
  m_ppThreads.resize(static_cast<size_t>(m_nThreadCount));
}

CThreadPool::~CThreadPool() {
  // Coworkers hold a pointer to m_hook, so they are joined before the queue is cleared and
  // destroyed.
  ReleaseThreadPool();
  m_hook.ClearAllTasks();
}

HRESULT CThreadPool::RunThreadTasks(ThreadProc* pThreadProc) {
  return RunThreadTasks(pThreadProc, 1);
}

// With 8 coworkers and k = 2 the unit is cut into parts 0 to 15 of 16. A k of 0 or less makes no
// parts, so the unit runs whole.
HRESULT CThreadPool::RunThreadTasks(ThreadProc* pThreadProc, int k) {
  _ChkPtrRtn_(pThreadProc);
  if (!m_bEnable.load(std::memory_order_relaxed) || InlineRunScope::Active()) return m_fnRunWhole(pThreadProc);
  const int n = m_nThreadCount;
  if (k <= 0) return m_fnRunSplit(pThreadProc, 0, 0);
  // Every one of the n x k parts runs: parts i x k alone would leave all
  // but one in k of the job undone.
  return m_fnRunSplit(pThreadProc, 1, n * k);
}

HRESULT CThreadPool::m_fnRunSplit(ThreadProc* pThreadProc, int nStride, int nTotal) {
  std::vector<std::unique_ptr<ThreadProc>> parts;
  if (nStride > 0) {
    parts.reserve(static_cast<size_t>(nTotal / nStride));
    for (int i = 0; i < nTotal; i += nStride)
      if (ThreadProc* pPart = pThreadProc->m_fnDuplicate(i, nTotal)) parts.emplace_back(pPart);
  }
  // A unit that made no part (or a pool without a thread count) would
  // otherwise report success for work that never ran: it runs whole, here.
  if (parts.empty()) return m_fnRunWhole(pThreadProc);
  // The queue holds plain pointers; parts owns the units and outlives the run, which empties the
  // queue before returning.
  for (const auto& pPart : parts) m_hook.AddTask(pPart.get());
  return RunThreadTasks();
}

HRESULT CThreadPool::m_fnRunWhole(ThreadProc* pThreadProc) {
  // The unit may have been prepared as one part of many: it is asked for the
  // single whole part first.
  std::unique_ptr<ThreadProc> pWhole(pThreadProc->m_fnDuplicate(0, 1));
  return ExecGuarded(pWhole ? pWhole.get() : pThreadProc);
}

HRESULT CThreadPool::AddThreadTask(ThreadProc* pThreadProc) { return m_hook.AddTask(pThreadProc); }

void CThreadPool::m_fnRunPendingHere() {
  while (std::shared_ptr<ThreadContext> pContext = m_hook.GetNext())
    if (pContext->pProc) pContext->lResult = ExecGuarded(pContext->pProc);
}

HRESULT CThreadPool::RunThreadTasks() {
  HRESULT hr = S_OK;
  if (m_bEnable.load(std::memory_order_relaxed)) {
    const int nSlots = static_cast<int>(m_ppThreads.size());
    // Three queued units on eight coworkers wake three. The slot count matters after a release,
    // when the table is empty but m_nThreadCount is not 0.
    const int n = std::min({m_nThreadCount, m_hook.GetContextsCount(), nSlots});
    int nStarted = 0;
    for (int i = 0; i < n; ++i) {
      m_fnCreateThread(i);
      if (CCoworkerThread* pThread = m_ppThreads[static_cast<size_t>(i)].get()) {
        // Idle is cleared before the wake-up; a quick coworker could otherwise finish first and
        // have its idle signal erased, leaving the wait below stuck.
        pThread->m_evIdle.ResetEvent();
        pThread->m_evRun.SetEvent();
        ++nStarted;
      }
    }
    // Waiting in a second loop, after all are started, lets the coworkers run side by side.
    for (int i = 0; i < n; ++i)
      if (CCoworkerThread* pThread = m_ppThreads[static_cast<size_t>(i)].get())
        pThread->m_evIdle.Wait(0);
    // Without any coworker (none could start, or no processor count) the
    // queue still runs, on this thread.
    if (nStarted == 0) m_fnRunPendingHere();
    hr = m_hook.GetCompleteResult();
  } else {
    while (std::shared_ptr<ThreadContext> pContext = m_hook.GetNext()) {
      // Unlike the pooled branch, this one stops executing after the first result other than S_OK,
      // S_FALSE included; the remaining units are only drained.
      if (hr == S_OK && pContext->pProc) hr = ExecGuarded(pContext->pProc);
    }
  }
  m_hook.ClearAllTasks();
  return hr;
}

HRESULT CThreadPool::SetEnable(signed char bEnable) {
  m_bEnable.store(bEnable != 0, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CThreadPool::SetThreadCount(int nCount) {
  // With a count of 8, 4 is accepted, but a later 6 fails until ResetThreadCount. Coworkers beyond
  // the new count stay asleep in their slots.
  if (nCount < 1 || nCount >= m_nThreadCount) return E_FAIL;
  m_nThreadCount = nCount;
  return S_OK;
}

HRESULT CThreadPool::ResetThreadCount() {
  m_nThreadCount = ReadProcessorCount();
  return S_OK;
}

HRESULT CThreadPool::m_fnCreateThread(int nSlot) {
  std::unique_ptr<CCoworkerThread>& slot = m_ppThreads[static_cast<size_t>(nSlot)];
  if (slot) return S_OK;
  slot.reset(new (std::nothrow) CCoworkerThread(&m_hook));
  if (!slot) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pThread is nullptr!");
    return E_OUTOFMEMORY;
  }
  if (slot->Initialize() != S_OK) {
    // Emptying the slot lets the next run try to create the thread again.
    slot.reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CThreadPool::SetThreadPoolAffinityMask(uint64_t ullMask) {
  m_ullAffinityMask = ullMask;
  HRESULT hr = S_OK;
  const int n = std::min(m_nThreadCount, static_cast<int>(m_ppThreads.size()));
  for (int i = 0; i < n; ++i)
    if (m_ppThreads[static_cast<size_t>(i)]) hr |= m_fnSetAffinityMask(i, ullMask);
  // OR keeps the sign bit of a failure. Coworkers answer E_NOTIMPL, so once one exists within the
  // count the mask returns to 0; before that, the mask is stored and S_OK returned.
  if (hr < 0) m_ullAffinityMask = 0;
  return hr;
}

HRESULT CThreadPool::ResetThreadPoolAffinityMask() {
  m_ullAffinityMask = 0;
  return S_OK;
}

HRESULT CThreadPool::m_fnSetAffinityMask(int nSlot, uint64_t ullMask) {
  if (nSlot < 0 || nSlot >= static_cast<int>(m_ppThreads.size()) || !m_ppThreads[static_cast<size_t>(nSlot)])
    return E_FAIL;
  return m_ppThreads[static_cast<size_t>(nSlot)]->SetAffinityMask(ullMask);
}

HRESULT CThreadPool::m_fnResetAffinityMask(int nSlot) {
  if (nSlot < 0 || nSlot >= static_cast<int>(m_ppThreads.size()) || !m_ppThreads[static_cast<size_t>(nSlot)])
    return E_FAIL;
  return m_ppThreads[static_cast<size_t>(nSlot)]->ResetAffinityMask();
}

HRESULT CThreadPool::ReleaseThreadPool() {
  for (auto& slot : m_ppThreads) {
    if (!slot) continue;
    slot->UnInitialize();
    slot.reset();
  }
  // The table is not rebuilt, so later runs find no slot and use the calling thread.
  m_ppThreads.clear();
  m_ppThreads.shrink_to_fit();
  return S_OK;
}

}  // namespace vxretouch
