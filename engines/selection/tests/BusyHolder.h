// An engine object's busy lock held on a thread of its own until the
// holder ends, so that the test's own calls find the object busy.
#pragma once

#include <pthread.h>

#include <atomic>
#include <thread>

#include "engutil/threads/PThreadTool.h"

namespace selectiontest {

class BusyHolder {
 public:
  explicit BusyHolder(engutil::PCritSec& lock) {
    thread_ = std::thread([this, &lock] {
      pthread_mutex_lock(&lock.m_mutex);
      held_ = true;
      while (!release_) std::this_thread::yield();
      pthread_mutex_unlock(&lock.m_mutex);
    });
    while (!held_) std::this_thread::yield();
  }
  ~BusyHolder() {
    release_ = true;
    thread_.join();
  }
  BusyHolder(const BusyHolder&) = delete;
  BusyHolder& operator=(const BusyHolder&) = delete;

 private:
  std::atomic<bool> held_{false}, release_{false};
  std::thread thread_;
};

}  // namespace selectiontest
