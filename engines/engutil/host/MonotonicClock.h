// The detectors' time budgets read wall-clock time: microseconds of the
// monotonic clock, which neither the machine's other threads nor changes
// of the time of day move. (The processor clock, clock(), counts the time
// of every thread of the process, so that a budget on many workers ran out
// as many times sooner than the caller's milliseconds.)
#pragma once

#include <time.h>

#include <cstdint>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The clock a detector reads its budget from; a test gives it its own.
using MicrosecondClock = int64_t (*)();

inline int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000 + int64_t(now.tv_nsec) / 1000;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
