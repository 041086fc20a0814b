// The calls running on an object that several script threads may call at
// once, so that its end waits for them. A call is counted at its first line,
// while its caller still holds the interpreter lock (the lock a deletion is
// made under), and leaves the count when it returns. The end closes the
// object under that lock: a call that starts afterwards is refused by its
// caller with its failure answer, touching nothing; then the end gives the
// interpreter lock up until the counted calls have returned.
#pragma once

#include <condition_variable>
#include <mutex>

#include "support/PyCallback.h"  // PyAutoUnlock

namespace vxsupport {

class RunningCalls {
 public:
  RunningCalls() = default;
  RunningCalls(const RunningCalls&) = delete;
  RunningCalls& operator=(const RunningCalls&) = delete;

  // One counted call for its scope; false when the object is closing.
  class Entry {
   public:
    explicit Entry(RunningCalls& calls) : m_calls(calls), m_bIn(calls.Enter()) {}
    ~Entry() {
      if (m_bIn) m_calls.Leave();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    explicit operator bool() const { return m_bIn; }

   private:
    RunningCalls& m_calls;
    bool m_bIn;
  };

  // Refuses every later call and returns once the counted ones have ended;
  // the interpreter lock is given up while it waits and held again after.
  void CloseAndWait() {
    {
      const std::lock_guard<std::mutex> hold(m_mutex);
      m_bClosing = true;
      if (m_nRunning == 0) return;
    }
    PyAutoUnlock unlock;
    std::unique_lock<std::mutex> hold(m_mutex);
    m_ended.wait(hold, [this] { return m_nRunning == 0; });
    hold.unlock();  // before the interpreter lock is taken back
  }

  // Lets calls in again after CloseAndWait, for an object that outlives an
  // emptying (its later calls find nothing loaded and may load again).
  void Reopen() {
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_bClosing = false;
  }

 private:
  bool Enter() {
    const std::lock_guard<std::mutex> hold(m_mutex);
    if (m_bClosing) return false;
    ++m_nRunning;
    return true;
  }
  void Leave() {
    const std::lock_guard<std::mutex> hold(m_mutex);
    if (--m_nRunning == 0) m_ended.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_ended;
  int m_nRunning = 0;
  bool m_bClosing = false;
};

}  // namespace vxsupport

// The first line of a counted call on an object whose calls are `calls`:
// the enclosing function returns `answer` (nothing for a void function)
// once the object is closing.
#define VX_RUNNING_CALL_OR(calls, answer)                     \
  const vxsupport::RunningCalls::Entry vxRunningCall_(calls); \
  if (!vxRunningCall_) return answer
