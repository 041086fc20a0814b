// Two calls on one tool from two threads of their own, started together.
#pragma once

#include <future>
#include <thread>

#include "support/PyCallback.h"

namespace edittool_test {

// Runs `first` and `second` at once, each on its own thread holding the
// interpreter lock as a script thread does (the tools give it up where they
// wait); the calling thread gives the lock up until both have ended.
template <class First, class Second>
void RunTogether(First&& first, Second&& second) {
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  auto run = [started](auto& call) {
    return std::thread([started, &call] {
      started.wait();
      PyAutoLock lock;
      call();
    });
  };
  PyAutoUnlock unlock;
  std::thread a = run(first), b = run(second);
  go.set_value();
  a.join();
  b.join();
}

}  // namespace edittool_test
