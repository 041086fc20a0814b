// A host's state callback that logs the states a background run sends, and
// waits for them with a bound that grows with the sanitizer's slowdown and
// the machine's load (never a timing assumption).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "TestHarness.h"
#include "faceswap/include/YoskaInterfaces.h"

struct StateLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FS_State> states;

  static void Callback(void* self, FS_State state) {
    auto* log = static_cast<StateLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->states.push_back(state);
    log->changed.notify_all();
  }
  // True once n states have come.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, vxtest::Patience(std::chrono::seconds(60)), [&] { return states.size() >= n; });
  }
};
