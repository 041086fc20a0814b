// One script call at a time on a tool, and a tool's worker thread that one
// caller at a time starts or joins.
//
// A call made on a tool while another thread's call on it runs is refused at
// once with the busy answer the photo engines give (E_FAIL, nothing touched);
// a call the running one makes on its own thread (a script callable calling
// back into the tool) goes through. The tool's workers are not calls: a call
// made while a worker runs passes the gate and waits for the worker where
// the tool says so.
#pragma once

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/VxResult.h"
#include "support/OneCall.h"
#include "support/PyCallback.h"

namespace edittool {

// A tool's busy lock (support/OneCall.h).
using CallGate = std::recursive_mutex;

// Leaves the calling operation with `busy` when another thread's call holds
// the tool's gate `gate`.
#define EDITTOOL_ONE_CALL(gate, busy)           \
  const ::vxsupport::OneCall gateEntry_(gate);  \
  if (!gateEntry_) return busy

// Marks, for its scope, the calling thread as running a script callable
// that an engine called for the tool `pTool` (its host callback's context).
// A call the callable makes on the tool finds the engine in the middle of
// that call: one that would release the engine or destroy the tool under it
// is refused. Scopes nest.
class CallableScope {
 public:
  explicit CallableScope(const void* pTool) : m_pTool(pTool), m_pOuter(s_pInner) { s_pInner = this; }
  ~CallableScope() { s_pInner = m_pOuter; }
  CallableScope(const CallableScope&) = delete;
  CallableScope& operator=(const CallableScope&) = delete;

  // Whether the calling thread is in a callable an engine called for `pTool`.
  static bool Inside(const void* pTool) {
    for (const CallableScope* pScope = s_pInner; pScope; pScope = pScope->m_pOuter)
      if (pScope->m_pTool == pTool) return true;
    return false;
  }

 private:
  const void* m_pTool;
  const CallableScope* m_pOuter;
  static inline thread_local const CallableScope* s_pInner = nullptr;
};

// The stages a tool started on an engine's worker that have not ended yet:
// one is counted when the engine is asked to start it (and uncounted when
// the engine refused), and each of the engine's end notifications ends one.
// While one runs, the calls that read its outputs or the rows it renders
// into answer busy instead of racing the worker.
class StageWatch {
 public:
  void Started() { ++m_nRunning; }
  // One stage ended (a notification without a stage is ignored).
  void Ended() {
    int n = m_nRunning.load();
    while (n > 0 && !m_nRunning.compare_exchange_weak(n, n - 1)) {
    }
  }
  // The engine's worker was stopped or waited for: nothing runs.
  void Stopped() { m_nRunning = 0; }
  bool Running() const { return m_nRunning.load() > 0; }
  // `hr` of the engine's start of a stage counted before: a refusal ends it.
  HRESULT Start(HRESULT hr) {
    if (hr < 0) Ended();
    return hr;
  }

 private:
  std::atomic<int> m_nRunning{0};
};

// A worker thread of a tool. Starting and joining take a lock of its own, so
// of two threads that join at once one joins and the other finds it joined;
// a join from the worker's own thread (a callable it runs calling back into
// the tool) does not wait for itself.
class ToolWorker {
 public:
  ToolWorker() = default;
  ~ToolWorker() { Join(); }
  ToolWorker(const ToolWorker&) = delete;
  ToolWorker& operator=(const ToolWorker&) = delete;

  // Runs `work` on a new thread; false, with the system's error in `nError`,
  // when none could be made. A worker still there is joined first.
  template <class Work>
  bool Start(Work&& work, int& nError) {
    // A start from the worker itself (a callable the engine calls) would
    // replace the running thread: refused.
    if (OnWorker()) {
      nError = static_cast<int>(std::errc::resource_deadlock_would_occur);
      return false;
    }
    Join();
    std::lock_guard<std::mutex> guard(m_Lock);
    try {
      m_Thread = std::thread(std::forward<Work>(work));
    } catch (const std::system_error& e) {
      nError = e.code().value();
      return false;
    }
    // Set under the lock, which the new thread's first look at the worker
    // waits for.
    m_Worker = m_Thread.get_id();
    return true;
  }

  // Whether a worker was started and not yet joined (on the worker itself:
  // true, without the lock a joining thread may hold).
  bool Started() {
    if (OnWorker()) return true;
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Thread.joinable();
  }

  // Waits for the worker to end, with the interpreter lock given up (the
  // worker may need it); nothing to do without one or on the worker itself,
  // which returns before the lock another thread joining it holds.
  void Join() {
    if (OnWorker()) return;
    PyAutoUnlock unlock;
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Thread.joinable()) return;
    m_Thread.join();
    m_Worker = std::thread::id();
  }

  // Whether the calling thread is this worker.
  bool OnWorker() const { return m_Worker.load() == std::this_thread::get_id(); }

 private:

  std::mutex m_Lock;
  std::thread m_Thread;
  std::atomic<std::thread::id> m_Worker{};
};

}  // namespace edittool
