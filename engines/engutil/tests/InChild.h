// Runs a piece of a test in a child process that is ended after a few
// seconds of wall-clock or processor time: a wait that never returns, or a
// loop that never ends, then fails the test in place of stalling the run.
// The child reports only the number its body returns.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "TestHarness.h"

namespace inchild {

constexpr int kSeconds = 20;

struct Outcome {
  bool finished = false;  // the body returned in time
  int64_t value = 0;
};

inline Outcome Run(const std::function<int64_t()>& body, int seconds = kSeconds,
                   int64_t memoryBytes = int64_t(512) << 20) {
  const vxtest::BoundedResult r = vxtest::RunBounded(
      [&] {
        alarm(unsigned(seconds));  // a blocked wait uses no processor time
        return body();
      },
      vxtest::MemoryBound(memoryBytes), seconds);
  return Outcome{r.finished, r.value};
}

// Results of -1, 0 and 1 as one decimal number, a digit (1, 2 or 3) each in
// the order given, so that a mismatch shows which call answered what.
inline int64_t Codes(std::initializer_list<int> results) {
  int64_t packed = 0;
  for (int r : results) packed = packed * 10 + (r + 2);
  return packed;
}

}  // namespace inchild
