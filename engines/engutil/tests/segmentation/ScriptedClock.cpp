/*
 * Defines clock_gettime itself so that tests can script the monotonic clock: between Start and
 * Stop each reading moves time on by a fixed step, and other requests go to the kernel.
 */
#include "ScriptedClock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace scriptedclock {
namespace {
std::atomic<bool> g_running{false};
std::atomic<int64_t> g_stepMs{0};
std::atomic<int64_t> g_nowMs{0};
std::atomic<int> g_readings{0};
}  // namespace

void Start(int64_t stepMs) {
  g_stepMs = stepMs;
  g_nowMs = int64_t(1) << 40;  // far from 0, so that no reading is special
  g_readings = 0;
  // Set last, so a thread that sees the script start also sees its step and start time.
  g_running = true;
}
void Stop() { g_running = false; }
int Readings() { return g_readings; }

}  // namespace scriptedclock

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) noexcept {
  using namespace scriptedclock;
  if (clock == CLOCK_MONOTONIC && g_running) {
    ++g_readings;
    // Returns the time before the step, so the first reading is the start value itself.
    const int64_t ms = g_nowMs.fetch_add(g_stepMs);
    now->tv_sec = time_t(ms / 1000);
    now->tv_nsec = long(ms % 1000) * 1000000L;
    return 0;
  }
  // A direct system call, because calling clock_gettime here would recurse.
  return int(syscall(SYS_clock_gettime, clock, now));
}
