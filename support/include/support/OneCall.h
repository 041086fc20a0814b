// One call at a time on an object: the object's busy lock, taken for the
// holder's scope when it is free at once or already held by the calling
// thread (the lock is recursive: an operation that calls a sibling through
// the object's own interface holds it already). A call that finds another
// thread's call running is refused by its caller with the object's busy
// answer, touching nothing; no call waits.
#pragma once

#include <mutex>

namespace vxsupport {

class OneCall {
 public:
  explicit OneCall(std::recursive_mutex& busy) : m_Lock(busy, std::try_to_lock) {}
  // A null lock (an object with no busy lock) is always held.
  explicit OneCall(std::recursive_mutex* busy) : m_bNoLock(!busy) {
    if (busy) m_Lock = std::unique_lock<std::recursive_mutex>(*busy, std::try_to_lock);
  }
  OneCall(const OneCall&) = delete;
  OneCall& operator=(const OneCall&) = delete;
  explicit operator bool() const { return m_bNoLock || m_Lock.owns_lock(); }

 private:
  bool m_bNoLock = false;
  std::unique_lock<std::recursive_mutex> m_Lock;
};

}  // namespace vxsupport
