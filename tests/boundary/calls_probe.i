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

void HoldIfAsked(const char* szName) {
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
