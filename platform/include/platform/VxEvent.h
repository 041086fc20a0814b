// The event every layer's event is a name over: a flag guarded by a mutex
// and awaited on a condition timed by the monotonic clock, with the wait
// that other states of that shape (a semaphore's count) share. Header-only,
// so each deliverable carries its own copy without a link of its own.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace vxplatform {

// A condition whose timed waits measure the monotonic clock, so that a
// change of the system time neither shortens nor stretches a time-out.
inline void InitMonotonicCond(pthread_cond_t* cond) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attr);
  pthread_condattr_destroy(&attr);
}

// Waits on `cond`, whose `mutex` the caller holds once, until `ready()`: 0
// once it holds, 1 when the monotonic `deadline` passed first (null: no
// limit), -1 when a wait failed otherwise. A state that became ready as the
// deadline passed counts as ready.
template <typename Ready>
int WaitLocked(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline, Ready&& ready) {
  while (!ready()) {
    const int rc = deadline ? pthread_cond_timedwait(cond, mutex, deadline) : pthread_cond_wait(cond, mutex);
    if (rc == ETIMEDOUT) return ready() ? 0 : 1;
    if (rc != 0) return -1;
  }
  return 0;
}

// Clear or set as constructed. A manual-reset event stays set until it is
// reset and wakes every waiter; an auto-reset event wakes one, and the wait
// (or check) that sees it set clears it.
class Event {
 public:
  Event(bool bManualReset, bool bInitialState) : m_bSignaled(bInitialState), m_bManualReset(bManualReset) {
    pthread_mutex_init(&m_mutex, nullptr);
    InitMonotonicCond(&m_cond);
  }
  // No thread may be waiting.
  ~Event() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() {
    pthread_mutex_lock(&m_mutex);
    m_bSignaled = true;
    // An auto-reset event is taken by the first waiter: waking more would
    // only send them back to sleep.
    if (m_bManualReset)
      pthread_cond_broadcast(&m_cond);
    else
      pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
  }

  void Reset() {
    pthread_mutex_lock(&m_mutex);
    m_bSignaled = false;
    pthread_mutex_unlock(&m_mutex);
  }

  // As WaitLocked answers, until the event is set or the monotonic
  // `deadline` (null: no limit) passes.
  int WaitUntil(const timespec* deadline) {
    pthread_mutex_lock(&m_mutex);
    const int result = WaitLocked(&m_cond, &m_mutex, deadline, [this] { return m_bSignaled; });
    if (result == 0 && !m_bManualReset) m_bSignaled = false;
    pthread_mutex_unlock(&m_mutex);
    return result;
  }

  // The state without waiting; a set auto-reset event is taken.
  bool Check() {
    pthread_mutex_lock(&m_mutex);
    const bool signaled = m_bSignaled;
    if (signaled && !m_bManualReset) m_bSignaled = false;
    pthread_mutex_unlock(&m_mutex);
    return signaled;
  }

  // The state without taking it.
  bool IsSet() {
    pthread_mutex_lock(&m_mutex);
    const bool signaled = m_bSignaled;
    pthread_mutex_unlock(&m_mutex);
    return signaled;
  }

 private:
  pthread_mutex_t m_mutex;  // guards m_bSignaled
  pthread_cond_t m_cond;
  bool m_bSignaled;
  const bool m_bManualReset;
};

}  // namespace vxplatform
