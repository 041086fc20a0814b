// A monotonic clock the test scripts: programs that link ScriptedClock.cpp
// get a clock_gettime of their own in front of the C library's. While a
// script runs, every CLOCK_MONOTONIC reading is `stepMs` milliseconds later
// than the one before; otherwise every reading is the system's.
#pragma once

#include <cstdint>

namespace scriptedclock {

void Start(int64_t stepMs);
void Stop();
// CLOCK_MONOTONIC readings since the last Start.
int Readings();

// Runs a script for the lifetime of the object.
struct Script {
  explicit Script(int64_t stepMs) { Start(stepMs); }
  ~Script() { Stop(); }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
};

}  // namespace scriptedclock
