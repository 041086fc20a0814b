// The script boundary as the interpreter exits, one state for the whole
// process. The modules' wrappers (swig/ScriptExit.i inserts this file) and
// the support library's lock guards (support/PyCallback.h) carry this code;
// each finds the one state in the interpreter's state dictionary, as it
// finds the call table.
//
// The interpreter runs the gate's exit hook (an atexit function) once it has
// joined its ordinary threads and before it finalizes. From then on, the
// gate is closed, and a thread other than the exiting one never runs script
// code again:
//   - a new call it makes through a module stops at its start;
//   - a native call of its that comes back (its lock guard given up) does
//     not take the lock back;
//   - a native thread that would take the lock to call a script stops
//     before it, and a script callback of the support library is skipped
//     (on a thread that holds the lock too: a walk that calls its callable
//     on the caller's thread);
// "stops" meaning the thread parks, the lock given up, until the process
// ends. A finalizing interpreter ends a thread that takes its lock back by
// unwinding it, which native frames do not survive (a destructor that
// retakes the lock is noexcept); a parked thread touches nothing.
// The hook waits, the lock given up, up to kExitWait for the threads away
// in native calls to come back (and park), and for the script callables
// native code is running to return, so that their work is over before the
// exit handlers free what it reads; a native call longer than that is
// waited for again as the process ends, before any library's statics are
// destroyed, and where it is still away then the process ends without
// destroying them (ProcessEnds). The exiting thread goes on
// as before: its own calls run, and ends that would wait for a parked call
// are refused (swig/ScriptCalls.i).
#pragma once

#include <Python.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace vxexit {

constexpr std::chrono::milliseconds kExitWait{2000};

struct Gate {
  size_t nLayout = sizeof(Gate);  // every carrier reads it alike
  std::atomic<bool> bClosed{false};
  std::atomic<long> nAway{0};  // threads in native work or taking the lock from outside
  std::atomic<PyThreadState*> pExiting{nullptr};  // the thread that runs the exit
  std::mutex mutex;                  // for waiting only
  std::condition_variable changed;   // a thread away came back or stopped
  void (*pfnClosing)() = nullptr;    // run by the hook, lock held, as the gate closes
};

// This carrier's pointer to the gate; null until the carrier attached.
inline std::atomic<Gate*>& Cached() {
  static std::atomic<Gate*> s_pGate{nullptr};
  return s_pGate;
}
inline Gate* Known() { return Cached().load(std::memory_order_acquire); }

// Parks the calling thread until the process ends.
[[noreturn]] inline void Park() {
  for (;;) pause();
}

// Whether the calling thread must not run script code any more. A carrier
// that never attached cannot tell the exiting thread: it goes on as the
// interpreter lets it.
inline bool Stopping(const Gate* pGate) {
  if (!pGate || !pGate->bClosed.load()) return false;
  // Compared only: a stopped thread's state may already be gone.
  PyThreadState* pMine = PyGILState_GetThisThreadState();
  return !pMine || pMine != pGate->pExiting.load();
}

// A thread counted away is back (or stops).
inline void Back(Gate* pGate) {
  if (!pGate) return;
  pGate->nAway.fetch_sub(1);
  if (pGate->bClosed.load()) {
    const std::lock_guard<std::mutex> hold(pGate->mutex);
    pGate->changed.notify_all();
  }
}

// The process's end (its exit, once the interpreter has finalized), run
// before the libraries' statics are destroyed (OpenCV's, the project's):
// they were made, and their ends registered, before the gate closed, which
// registers this. A thread still away in a native call may be reading
// them; it is given kExitWait more to come back (and park). Should one
// still be away, the process ends there, with the exit's status and its
// output written, destroying nothing under it.
inline void ProcessEnds(int nStatus, void* pArg) {
  Gate* pGate = static_cast<Gate*>(pArg);
  if (pGate->nAway.load() <= 0) return;
  {
    std::unique_lock<std::mutex> hold(pGate->mutex);
    pGate->changed.wait_for(hold, kExitWait, [pGate] { return pGate->nAway.load() <= 0; });
  }
  if (pGate->nAway.load() <= 0) return;
  std::fflush(nullptr);
  _exit(nStatus);
}

// The hook the interpreter's atexit runs.
inline PyObject* Close(PyObject*, PyObject*) {
  Gate* pGate = Known();
  if (!pGate || pGate->bClosed.load()) Py_RETURN_NONE;
  pGate->pExiting.store(PyThreadState_Get());
  {
    const std::lock_guard<std::mutex> hold(pGate->mutex);
    pGate->bClosed.store(true);
  }
  if (pGate->pfnClosing) pGate->pfnClosing();
  PyThreadState* pState = PyEval_SaveThread();
  {
    std::unique_lock<std::mutex> hold(pGate->mutex);
    pGate->changed.wait_for(hold, kExitWait, [pGate] { return pGate->nAway.load() <= 0; });
  }
  PyEval_RestoreThread(pState);
  on_exit(&ProcessEnds, pGate);
  Py_RETURN_NONE;
}

// Requires the lock. The gate, found or made (with its hook registered) on
// the carrier's first use, or found again when `bAgain` (a module's set-up:
// an interpreter started after an earlier one ended has a gate of its
// own); null only where the interpreter has no state dictionary. A pending
// script error is kept.
inline Gate* Attach(bool bAgain = false) {
  if (Gate* pGate = Known(); pGate && !bAgain) return pGate;
  static const char kName[] = "vx.exit";
  PyObject *pType, *pValue, *pTrace;
  PyErr_Fetch(&pType, &pValue, &pTrace);
  PyInterpreterState* pState = PyInterpreterState_Get();
  PyObject* pDict = pState ? PyInterpreterState_GetDict(pState) : nullptr;
  PyObject* pCapsule = pDict ? PyDict_GetItemString(pDict, kName) : nullptr;
  Gate* pGate = pCapsule ? static_cast<Gate*>(PyCapsule_GetPointer(pCapsule, kName)) : nullptr;
  if (pGate && pGate->nLayout != sizeof(Gate)) pGate = nullptr;
  if (!pGate && pDict) {
    pGate = new Gate();  // lives as long as the process: every carrier keeps its address
    Cached().store(pGate, std::memory_order_release);
    static PyMethodDef s_close = {"vx_exit_gate", Close, METH_NOARGS, nullptr};
    PyObject* pClose = PyCFunction_New(&s_close, nullptr);
    PyObject* pAtExit = PyImport_ImportModule("atexit");
    PyObject* pDone = pClose && pAtExit ? PyObject_CallMethod(pAtExit, "register", "O", pClose) : nullptr;
    Py_XDECREF(pDone);
    Py_XDECREF(pAtExit);
    Py_XDECREF(pClose);
    pCapsule = PyCapsule_New(pGate, kName, nullptr);
    if (pCapsule) {
      PyDict_SetItemString(pDict, kName, pCapsule);
      Py_DECREF(pCapsule);
    }
  }
  PyErr_Clear();
  PyErr_Restore(pType, pValue, pTrace);
  if (pGate) Cached().store(pGate, std::memory_order_release);
  return pGate;
}

// Requires the lock. Gives it up for native work; the thread counts as away
// until TakeBack.
inline PyThreadState* GiveUp() {
  if (Gate* pGate = Attach()) pGate->nAway.fetch_add(1);
  return PyEval_SaveThread();
}

// Takes the lock given up by GiveUp back, or, once the gate has closed on
// the calling thread, parks it for good.
inline void TakeBack(PyThreadState* pState) {
  Gate* pGate = Known();
  if (Stopping(pGate)) {
    Back(pGate);
    Park();
  }
  PyEval_RestoreThread(pState);
  Back(pGate);
}

// A thread about to take the lock to call a script (holding it already,
// when `bHolds`): counted away until Left, so that the exit waits for its
// script to return; one without the lock parks when the gate has closed on
// it.
inline Gate* Enter(bool bHolds) {
  Gate* pGate = Known();
  if (pGate) pGate->nAway.fetch_add(1);
  if (!bHolds && Stopping(pGate)) {
    Back(pGate);
    Park();
  }
  return pGate;
}
// `pGate` is what Enter answered.
inline void Left(Gate* pGate) { Back(pGate); }

// In a forked child, before any script code runs there: the threads counted
// away were the parent's, and one of them may have held the mutex.
inline void AfterForkInChild(Gate* pGate) {
  if (!pGate) return;
  new (&pGate->mutex) std::mutex();
  new (&pGate->changed) std::condition_variable();
  pGate->nAway.store(0);
}

// Whether the exit has begun.
inline bool Closed() {
  const Gate* pGate = Known();
  return pGate && pGate->bClosed.load();
}

// Whether a script callable is to be skipped on the calling thread.
inline bool Skipped() { return Stopping(Known()); }

}  // namespace vxexit
