// Threads that call a module's object as script threads do, for the native
// tests that start the interpreter (Interpreter.cpp): each call is made
// with the interpreter lock held, and the test's own thread gives it up
// whenever it waits. `busy` is a call that answers otherwise only while
// another thread's call runs on the object.
#pragma once

#include <Python.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vxtest {

// The interpreter lock for a thread's scope, as a script thread holds it.
class ScriptThread {
 public:
  ScriptThread() : m_state(PyGILState_Ensure()) {}
  ~ScriptThread() { PyGILState_Release(m_state); }
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;

 private:
  PyGILState_STATE m_state;
};

// Gives the interpreter lock up for a moment: long enough for a thread
// waiting for it to be woken and take it (a bare yield hands it back to this
// thread before a waiter on a busy machine has run, which can starve the
// waiter for many seconds).
inline void LetOthersRun(std::chrono::microseconds pause = std::chrono::microseconds(1000)) {
  Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(pause);
  Py_END_ALLOW_THREADS
}

// Whether `busy` was seen within `seconds`; called with the interpreter
// lock held, given up between the tries.
inline bool AwaitBusy(const std::function<bool()>& busy, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!busy()) {
    if (std::chrono::steady_clock::now() > until) return false;
    LetOthersRun();
  }
  return true;
}

// Deletes the object with `destroy` (on this thread, the interpreter lock
// held) once `busy` is seen, or after many tries when it is not; `deleting`
// is set first, under the interpreter lock, for the worker that reads it
// before each call. Then joins `worker` with the lock given up.
inline void DeleteWhileBusy(const std::function<bool()>& busy, std::atomic<bool>& deleting,
                            const std::function<void()>& destroy, std::thread& worker) {
  for (int i = 0; i < 20000 && !busy(); ++i) LetOthersRun(std::chrono::microseconds(100));
  deleting = true;
  destroy();
  Py_BEGIN_ALLOW_THREADS worker.join();
  Py_END_ALLOW_THREADS
}

// While `worker` is kept inside a call on the object (until `letGo`), starts
// `destroy` on a script thread of its own and gives whether it still waited
// 200 ms later; then lets the worker go and joins both, the interpreter
// lock given up.
inline bool DeletionWaited(const std::function<void()>& destroy, const std::function<void()>& letGo,
                           std::thread& worker) {
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    ScriptThread script;
    destroy();
    deleted = true;
  });
  Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Py_END_ALLOW_THREADS
  const bool waited = !deleted;
  letGo();
  Py_BEGIN_ALLOW_THREADS worker.join();
  deleter.join();
  Py_END_ALLOW_THREADS
  return waited && deleted;
}

}  // namespace vxtest
