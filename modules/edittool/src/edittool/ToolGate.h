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
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/VxResult.h"
#include "support/OneCall.h"
#include "support/PyCallback.h"
#include "support/RunningCalls.h"
#include "support/ThreadScope.h"

namespace edittool {

// A tool's busy lock (support/OneCall.h).
using CallGate = std::recursive_mutex;

using vxsupport::ThreadScope;

// The calling thread runs a script callable that an engine called for the
// tool `pTool` (its host callback's context). A call the callable makes on
// the tool finds the engine in the middle of that call: one that would
// release the engine or destroy the tool under it is refused.
using CallableScope = ThreadScope<struct EngineCallableKind>;

// The script calls running on one object of the module. Every tool of a
// module object shares one (a virtual base), so that the object's end
// waits for the calls other script threads run on any of its tools
// (support/RunningCalls.h): a call is counted at its first line, and one
// that starts while the object is emptied or ended is refused with its busy
// answer. The thread that empties or ends the object passes uncounted (the
// release goes through the tools' own calls).
class ToolCalls {
 public:
  ToolCalls() = default;
  // Lets the end of an object ended with End go. Virtual, so that every
  // tool is of a polymorphic class: a script call through any tool's
  // functions names the whole object (its most derived address), which the
  // object's delete closes and waits on.
  virtual ~ToolCalls() {
    if (m_bEnded) m_EndGate.unlock();
  }
  ToolCalls(const ToolCalls&) = delete;
  ToolCalls& operator=(const ToolCalls&) = delete;

  // One call for its scope, the calling thread marked as in it; false when
  // it is refused.
  class Entry {
   public:
    explicit Entry(ToolCalls& calls) : m_Scope(&calls), m_Counted(calls.CountedFor()) {}
    explicit operator bool() const { return bool(m_Counted); }

   private:
    ThreadScope<ToolCalls> m_Scope;
    vxsupport::RunningCalls::Entry m_Counted;
  };

  // Marks, for its scope, the calling thread as running a script callable
  // that an engine called for one of the object's tools.
  class EngineCallable {
   public:
    explicit EngineCallable(const ToolCalls& calls) : m_Scope(&calls) {}

   private:
    CallableScope m_Scope;
  };

  // Whether the calling thread is in a callable an engine runs for one of
  // the object's tools: the engine cannot be given back from there.
  bool InOwnEngineCallable() const { return CallableScope::Inside(this); }

  // Whether the calling thread is in a call on the object, or in a callable
  // an engine runs for one of its tools: ending the object there would wait
  // for that call, or for the engine that waits for the callable.
  bool InToolCall() const { return ThreadScope<ToolCalls>::Inside(this) || InOwnEngineCallable(); }

  // Runs `release` once the calls running on other threads have ended
  // (the interpreter lock given up meanwhile), later calls refused until it
  // has run; false, nothing run, while another thread empties or ends the
  // object.
  template <class Release>
  bool Empty(Release&& release) {
    const vxsupport::OneCall end(m_EndGate);
    if (!end) return false;
    m_Running.CloseAndWait();
    m_Ender = std::this_thread::get_id();
    std::forward<Release>(release)();
    m_Ender = std::thread::id();
    m_Running.Reopen();
    return true;
  }

  // The start of the object's end, on the thread that destroys it: once an
  // Empty running on another thread and the calls running on the object
  // have ended, every later call is refused and the rest of the end runs
  // on this thread. Again on that thread, nothing to do.
  void End() {
    if (m_bEnded) return;
    {
      PyAutoUnlock unlock;  // an Empty on another thread needs the interpreter lock to end
      m_EndGate.lock();
    }
    m_bEnded = true;
    m_Running.CloseAndWait();
    m_Ender = std::this_thread::get_id();
  }

 private:
  // Where a call on the calling thread is counted: the ending thread's own
  // calls in a count that is never closed.
  vxsupport::RunningCalls& CountedFor() {
    static auto* pUncounted = new vxsupport::RunningCalls;  // outlives the objects of static tools
    return m_Ender.load() == std::this_thread::get_id() ? *pUncounted : m_Running;
  }

  vxsupport::RunningCalls m_Running;
  // Held by an Empty for its run, and by the end from its start to the
  // object's last line; never waited for with the interpreter lock held.
  std::recursive_mutex m_EndGate;
  bool m_bEnded = false;  // written under m_EndGate, by the ending thread
  std::atomic<std::thread::id> m_Ender{};
};

// The first line of a tool's script call: leaves the calling operation with
// `busy` while the object is emptied or ended, or when another thread's
// call holds the tool's gate `gate`.
#define EDITTOOL_ONE_CALL(gate, busy)                                                          \
  const ::edittool::ToolCalls::Entry callEntry_(static_cast<::edittool::ToolCalls&>(*this));  \
  if (!callEntry_) return busy;                                                               \
  const ::vxsupport::OneCall gateEntry_(gate);                                                \
  if (!gateEntry_) return busy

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

// Whether the rows of a render a tool asked the engine's worker for were
// rendered. They are the script's only once the render's end said so: a
// start the engine refused, or an end that was the render's failure, a
// cancel or no memory, leaves rows never (or not wholly) written, and the
// render getter then frees them and answers no buffer.
class PendingRender {
 public:
  // A render of these rows is being asked for.
  void Asked() { m_nState = kAsked; }
  // The engine's answer to the start: a refusal leaves the rows unwritten.
  HRESULT Start(HRESULT hr) {
    if (hr < 0) m_nState = kUnwritten;
    return hr;
  }
  // A stage's end `nNotify`, on the worker before the stage counts as
  // ended. The tools' codes put the other stages' ends (stitch, analysis,
  // process) below the render's success `nRendered` and the render's
  // failure, cancel and no memory above it; a render asked for takes the
  // first end from `nRendered` up.
  void Ended(int32_t nNotify, int32_t nRendered) {
    int expected = kAsked;
    if (nNotify >= nRendered)
      m_nState.compare_exchange_strong(expected, nNotify == nRendered ? kRendered : kUnwritten);
  }
  // The render's rows once no stage runs: freed (null) unless the render
  // said it rendered them.
  void DropUnwritten(unsigned char*& pRows) const {
    if (m_nState.load() == kRendered) return;
    delete[] pRows;
    pRows = nullptr;
  }

 private:
  enum { kAsked, kRendered, kUnwritten };
  std::atomic<int> m_nState{kUnwritten};
};

// The tools' workers as the interpreter exits (ToolExit.cpp). A worker runs
// an engine whose process-wide allocators the process's exit destroys: the
// interpreter's exit stops each tool's worker (its engine's cancel, then the
// join) before the process ends, and no worker starts after that. A tool
// with a worker is listed from its construction to the start of its
// destruction; its stop runs with the interpreter lock held.
void ListWorker(const void* pTool, std::function<void()> stop);
// Waits, the interpreter lock given up, while the exit is stopping it.
void UnlistWorker(const void* pTool);
bool WorkersStopped();
// The interpreter's atexit: every listed tool's stop.
void StopWorkersAtExit();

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
    // Once the interpreter's exit has stopped the workers, none starts
    // again (read under the lock the exit's join takes).
    if (WorkersStopped()) {
      nError = static_cast<int>(std::errc::operation_canceled);
      return false;
    }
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
