// Runs a piece of a threaded test on a thread of its own and waits for it a
// generous while (grown by vxtest::Patience). A piece that does not finish means a hang in the code under
// test: the program then ends with a message, failing the test, in place of
// blocking the run.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "TestHarness.h"

namespace bounded {

constexpr int kSeconds = 60;

inline void Within(const char* what, const std::function<void()>& body, int seconds = kSeconds) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    body();
    done.set_value();
  });
  const auto patience = vxtest::Patience(std::chrono::seconds(seconds));
  if (finished.wait_for(patience) != std::future_status::ready) {
    fprintf(stderr, "%s: did not finish within %lld s\n", what,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(patience).count()));
    fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
}

}  // namespace bounded
