// One call at a time on an object: its busy lock is tried once, never
// waited for, and a call that finds another call holding it is answered
// with the object's busy answer, touching nothing. Header-only, so every
// layer's guard is a name over this one without a link of its own.
#pragma once

#include <pthread.h>

#include <utility>

namespace vxplatform {

// How a lock is tried and given back: a standard Lockable's own calls, a
// POSIX mutex's; a lock of another kind gives overloads of both in its own
// namespace.
template <typename Lock>
bool TryLockOnce(Lock& lock) {
  return lock.try_lock();
}
template <typename Lock>
void UnlockHeld(Lock& lock) {
  lock.unlock();
}
inline bool TryLockOnce(pthread_mutex_t& mutex) { return pthread_mutex_trylock(&mutex) == 0; }
inline void UnlockHeld(pthread_mutex_t& mutex) { pthread_mutex_unlock(&mutex); }

// Holds `lock` for its scope when it got it at once; a recursive lock is got
// by the thread that holds it already. A null lock (an object without one)
// counts as held.
template <typename Lock>
class TryHold {
 public:
  explicit TryHold(Lock& lock) : m_pLock(&lock), m_bHeld(TryLockOnce(lock)) {}
  explicit TryHold(Lock* lock) : m_pLock(lock), m_bHeld(!lock || TryLockOnce(*lock)) {}
  ~TryHold() {
    if (m_bHeld && m_pLock) UnlockHeld(*m_pLock);
  }
  TryHold(const TryHold&) = delete;
  TryHold& operator=(const TryHold&) = delete;

  bool Held() const { return m_bHeld; }
  explicit operator bool() const { return m_bHeld; }

 private:
  Lock* m_pLock;
  bool m_bHeld;
};

// body()'s answer while this call holds `busy`; `busyAnswer`, without
// running it, when another call holds it.
template <typename R, typename Lock, typename Body>
R BusyCall(Lock& busy, R busyAnswer, Body&& body) {
  TryHold<Lock> hold(busy);
  if (!hold) return busyAnswer;
  return std::forward<Body>(body)();
}

}  // namespace vxplatform
