// Holds a module function's native call at its start, its arguments taken
// and counted, so that a test can make another thread's call, a delete or
// a release meet it for certain: the call waits, the interpreter lock given
// up, until the test lets it go.
%include "project.i"

%{
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

struct CallsPause {
  std::mutex mutex;
  std::condition_variable changed;
  std::string name;  // the function to hold next; empty: none
  bool bHeld = false;
  bool bLet = false;
};
CallsPause g_pause;

// A script callable to run, on the calling thread, as the named function's
// native call starts (interpreter lock held): from within that call.
std::string g_atStartName;
PyObject* g_pAtStart = nullptr;

void RunIfAsked(const char* szName) {
  if (!g_pAtStart || g_atStartName != szName) return;
  PyObject* pCallable = g_pAtStart;
  g_pAtStart = nullptr;
  g_atStartName.clear();
  if (PyObject* pResult = PyObject_CallNoArgs(pCallable))
    Py_DECREF(pResult);
  else
    PyErr_Print();
  Py_DECREF(pCallable);
}

void HoldIfAsked(const char* szName) {
  RunIfAsked(szName);
  {
    const std::lock_guard<std::mutex> hold(g_pause.mutex);
    if (g_pause.name.empty() || g_pause.name != szName) return;
    g_pause.name.clear();
    g_pause.bHeld = true;
    g_pause.bLet = false;
  }
  g_pause.changed.notify_all();
  PyThreadState* pState = PyEval_SaveThread();
  {
    std::unique_lock<std::mutex> hold(g_pause.mutex);
    g_pause.changed.wait(hold, [] { return g_pause.bLet; });
    g_pause.bHeld = false;
  }
  PyEval_RestoreThread(pState);
}

}  // namespace
%}

%inline %{
// The next call of the function named `name` (as its wrapper is named:
// "Class_Method", "delete_Class") is held at its start.
void CallsProbe_Hold(const char* name) {
  VxCalls().pfnStarts = &HoldIfAsked;
  const std::lock_guard<std::mutex> hold(g_pause.mutex);
  g_pause.name = name ? name : "";
}

// The next call of the function named `name` runs `callable` as its
// native call starts, on its own thread: from within the call.
void CallsProbe_AtStart(const char* name, PyObject* callable) {
  VxCalls().pfnStarts = &HoldIfAsked;
  Py_XDECREF(g_pAtStart);
  Py_INCREF(callable);
  g_pAtStart = callable;
  g_atStartName = name ? name : "";
}

// Whether the call asked for is held, waiting up to `seconds` for it.
bool CallsProbe_AwaitHeld(double seconds) {
  PyThreadState* pState = PyEval_SaveThread();
  bool bHeld;
  {
    std::unique_lock<std::mutex> hold(g_pause.mutex);
    bHeld = g_pause.changed.wait_for(hold, std::chrono::duration<double>(seconds), [] { return g_pause.bHeld; });
  }
  PyEval_RestoreThread(pState);
  return bHeld;
}

// Lets the held call go on.
void CallsProbe_Let() {
  {
    const std::lock_guard<std::mutex> hold(g_pause.mutex);
    g_pause.bLet = true;
  }
  g_pause.changed.notify_all();
}

// The objects whose end is under way (closed, waiting or running).
int CallsProbe_Ending() {
  int n = 0;
  VxCalls().Each([&](const VxCallEntry& entry) { n += entry.eState != VxCallOpen; });
  return n;
}

// The calls running on any object.
int CallsProbe_Running() {
  int n = 0;
  VxCalls().Each([&](const VxCallEntry& entry) { n += entry.nCalls; });
  return n;
}
%}

/* An object of the probe's own, for the boundary's rules where the modules'
 * calls cannot be placed at will: its Wait calls wait, the interpreter lock
 * given up, until CallsProbe_Open; its Call calls a callable on the calling
 * thread, its CallOnThread on a native thread of its own (which its
 * destructor joins); its Flagged converts a bool argument; its
 * Uninitialize is an end. */
%{
namespace {
struct CallsGate {
  std::mutex mutex;
  std::condition_variable changed;
  int nWaiting = 0;
  bool bOpen = false;
};
CallsGate g_gate;
}  // namespace
#undef VX_SELF_END
#define VX_SELF_END(name) VxSelfNameIs(name, "CallsProbeObject_Uninitialize")
%}

%{
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "support/PyCallback.h"

namespace {
// The last probe object's destruction: the thread it ran on, and the calls
// still running on any object then (its own delete is one).
long g_nDestroyedOn = 0;
int g_nRunningAtDestroy = -1;
}  // namespace
%}

%inline %{
struct CallsProbeObject {
  ~CallsProbeObject() {
    if (m_thread.joinable()) {
      PyAutoUnlock unlock;
      m_thread.join();  // never from the thread itself
    }
    g_nDestroyedOn = long(syscall(SYS_gettid));
    int n = 0;
    VxCalls().Each([&](const VxCallEntry& entry) { n += entry.nCalls; });
    g_nRunningAtDestroy = n;
  }
  // Calls `callable` from a native thread of the object's own, as its
  // callback (support's PyCallback); the object's destructor joins it.
  void CallOnThread(PyObject* callable) {
    m_callback.SetCallback(callable);
    m_thread = std::thread([this] { m_callback.CallBack(nullptr); });
  }
  int Wait() {
    PyThreadState* pState = PyEval_SaveThread();
    {
      std::unique_lock<std::mutex> hold(g_gate.mutex);
      ++g_gate.nWaiting;
      g_gate.changed.notify_all();
      g_gate.changed.wait(hold, [] { return g_gate.bOpen; });
      --g_gate.nWaiting;
    }
    PyEval_RestoreThread(pState);
    return 1;
  }
  PyObject* Call(PyObject* callable) { return PyObject_CallNoArgs(callable); }
  int Uninitialize() { return 0; }
  int Flagged(bool bFlag) { return bFlag ? nValue : 0; }
  int Value() const { return nValue; }
  int nValue = 7;

 private:
  PyCallback m_callback;
  std::thread m_thread;
};

// The native thread the last probe object was destroyed on, and the calls
// running on any object then (its own delete counted).
long CallsProbe_DestroyedOn() { return g_nDestroyedOn; }
int CallsProbe_RunningAtDestroy() { return g_nRunningAtDestroy; }

// The threads waiting in the boundary (behind an end, or ends waiting for
// calls).
long CallsProbe_Waiting() { return VxCalls().nWaiting; }

// Waits up to `seconds` until `n` Wait calls are under way.
bool CallsProbe_AwaitWaiting(int n, double seconds) {
  PyThreadState* pState = PyEval_SaveThread();
  bool bReached;
  {
    std::unique_lock<std::mutex> hold(g_gate.mutex);
    bReached = g_gate.changed.wait_for(hold, std::chrono::duration<double>(seconds),
                                       [n] { return g_gate.nWaiting >= n; });
  }
  PyEval_RestoreThread(pState);
  return bReached;
}

// Lets every Wait call return, those to come too.
void CallsProbe_Open() {
  {
    const std::lock_guard<std::mutex> hold(g_gate.mutex);
    g_gate.bOpen = true;
  }
  g_gate.changed.notify_all();
}
%}

/* An object of two polymorphic classes, the second at an offset, whose
 * second class's destructor waits, the interpreter lock given up, until
 * CallsProbe_Open: meanwhile the object is half destroyed, and a pointer
 * to its second class names that class alone. Its Reached counts the
 * calls that came to the object while it was being destroyed. */
%{
namespace {
int g_nReachedDying = 0;
}  // namespace
%}

%inline %{
struct CallsProbeFirst {
  virtual ~CallsProbeFirst() = default;
  int nFirst = 1;
};
struct CallsProbeSecond {
  virtual ~CallsProbeSecond() {
    m_bDying = true;
    PyThreadState* pState = PyEval_SaveThread();
    {
      std::unique_lock<std::mutex> hold(g_gate.mutex);
      ++g_gate.nWaiting;
      g_gate.changed.notify_all();
      g_gate.changed.wait(hold, [] { return g_gate.bOpen; });
      --g_gate.nWaiting;
    }
    PyEval_RestoreThread(pState);
  }
  int Second() {
    g_nReachedDying += m_bDying;
    return 2;
  }

 private:
  bool m_bDying = false;
};
struct CallsProbeBoth : CallsProbeFirst, CallsProbeSecond {};

int CallsProbe_ReachedDying() { return g_nReachedDying; }
%}

/* A counted object whose Release, giving back a reference while one more
 * is left, has a native thread give the last one back (without the
 * interpreter lock) before it returns: the object is freed by the time
 * the wrapper answers, as when native code holds a buffer's last
 * reference. */
%vx_counted_release(CallsProbeCounted)
%inline %{
class CallsProbeCounted {
 public:
  virtual ~CallsProbeCounted() = default;
  long AddRef() { return ++m_nCount; }
  long Release() {
    const long nLeft = --m_nCount;
    if (nLeft == 0) {
      delete this;
    } else if (nLeft == 1 && m_bNativeKeepsOne) {
      m_bNativeKeepsOne = false;
      std::thread([this] { Release(); }).join();
    }
    return nLeft;
  }

 private:
  friend CallsProbeCounted* CallsProbe_NewCounted();
  long m_nCount = 1;
  bool m_bNativeKeepsOne = false;
};

// A counted object with two references: the script's and one native code
// gives back as the script's Release returns.
CallsProbeCounted* CallsProbe_NewCounted() {
  auto* p = new CallsProbeCounted();
  p->AddRef();
  p->m_bNativeKeepsOne = true;
  return p;
}
%}
%vx_counted_class(CallsProbeCounted)

/* A record that holds a counted object for the script (as a decode's
 * record holds its image): its member's getter answers the object each
 * time it is read, and the script's Release gives the record's reference
 * back. */
%newobject CallsProbe_NewRecord;
%inline %{
struct CallsProbeRecord {
  CallsProbeCounted* pCounted;
};

CallsProbeRecord* CallsProbe_NewRecord() {
  auto* pRecord = new CallsProbeRecord();
  pRecord->pCounted = new CallsProbeCounted();
  return pRecord;
}
%}

/* A static of the module's own, as a library's are (OpenCV's): its end
 * marks it gone, and takes a moment, so that a call still reading it then
 * sees it go. */
%{
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {
struct CallsProbeStatic {
  std::atomic<bool> bGone{false};
  std::atomic<bool> bRead{false};
  ~CallsProbeStatic() {
    bGone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
};
CallsProbeStatic g_static;
}  // namespace
%}

%inline %{
// Reads the module's static for `seconds`, the interpreter lock given up as
// a native call gives it up; a static destroyed under it ends the process
// with status 3, saying so.
void CallsProbe_ReadStatic(double seconds) {
  PyThreadState* pState = vxexit::GiveUp();
  g_static.bRead = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (g_static.bGone.load()) {
      std::fputs("a static was destroyed under a call\n", stderr);
      _exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  vxexit::TakeBack(pState);
}

// Whether a ReadStatic is under way (or was).
bool CallsProbe_StaticRead() { return g_static.bRead.load(); }
%}
