// Whether a database handle's connection is free: another thread takes and
// gives it back within half a minute (a connection left locked keeps it
// waiting; the thread is then left behind, detached), with no transaction
// left open on it. And an operation run with its allocations failing in
// turn, the connection checked after each.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "FailingNew.h"
#include "face/base/SQ3BaseDB.h"

namespace connectioncheck {

inline bool ConnectionFree(face::CSQ3BaseDB& handle) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto open = std::make_shared<std::atomic<bool>>(false);
  std::thread([&handle, done, open] {
    face::HeldDB db(handle);
    *open = db && db->inTransaction();
    *done = true;
  }).detach();
  for (int k = 0; k < 3000 && !*done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return *done && !*open;
}

// Runs `run` with its first allocation failing, then its second, and so on
// until a pass has no allocation fail; a failure when the connection was
// held after a pass (or no pass ran clean).
inline ::testing::AssertionResult FreeAfterEachFailedAllocation(face::CSQ3BaseDB& handle,
                                                                 const std::function<void()>& run) {
  for (int calls = 0; calls < 100000; ++calls) {
    failnew::FailAfter(calls);
    try {
      run();
    } catch (const std::bad_alloc&) {
    }
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (!ConnectionFree(handle)) return ::testing::AssertionFailure() << "held, or a transaction left open, after allocation " << calls;
    if (!failed) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no pass ran without a failed allocation";
}

}  // namespace connectioncheck
