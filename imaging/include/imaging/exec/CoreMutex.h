// A recursive mutex over POSIX threads, the lock every object of the core's
// execution library carries. It meets the standard Lockable requirements, so
// std::lock_guard and std::unique_lock hold it.
#pragma once

#include <pthread.h>

namespace vxretouch {

class CRecursiveMutex {
 public:
  CRecursiveMutex();
  ~CRecursiveMutex();
  CRecursiveMutex(const CRecursiveMutex&) = delete;
  CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

  void lock() { pthread_mutex_lock(&m_mutex); }
  void unlock() { pthread_mutex_unlock(&m_mutex); }
  bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
  pthread_mutex_t* native_handle() { return &m_mutex; }

 private:
  pthread_mutex_t m_mutex;
};

}  // namespace vxretouch
