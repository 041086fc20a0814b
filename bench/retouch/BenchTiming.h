// Shared pieces of the retouch benchmarks: wall-clock timing of one call and
// a libvips session with its operation cache off, so every contender pays for
// its own work on every iteration.
#pragma once

#include <vips/vips.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace retouchbench {

inline double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Started once per process (a function-local static), before the first
// libvips contender runs.
struct VipsSession {
  explicit VipsSession(const char* name) {
    if (VIPS_INIT(name)) std::abort();
    vips_cache_set_max(0);
  }
};

}  // namespace retouchbench
