// What the stroke benchmarks share: the pool's thread count, and how long a
// long stroke goes on after the render's cancel is set.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "retouch/exec/RetouchHolders.h"

namespace stroketiming {

// n threads of the pool; 0 (or more than it has) every processor.
inline void SetThreads(int n) {
  std::shared_ptr<vxretouch::CThreadPool> pool = vxretouch::g_ThreadPoolPtr.Get();
  pool->ResetThreadCount();
  if (n > 0 && n < pool->GetThreadCount()) pool->SetThreadCount(n);
}

// Runs fnStroke(cancel) with the cancel set 20 ms into it; the seconds the
// stroke went on after that.
template <class FStroke>
double SecondsAfterCancel(FStroke fnStroke) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> cancel{false};
  Clock::time_point set;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    set = Clock::now();
    cancel.store(true, std::memory_order_release);
  });
  fnStroke(&cancel);
  const auto done = Clock::now();
  canceller.join();
  return std::chrono::duration<double>(done - set).count();
}

}  // namespace stroketiming
