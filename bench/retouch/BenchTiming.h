// Shared pieces of the retouch benchmarks: wall-clock timing of one call and
// a libvips session with its operation cache off, so every contender pays for
// its own work on every iteration.
#pragma once

#include <benchmark/benchmark.h>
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

// The counters of a three-way race over n iterations: each contender's mean
// milliseconds and ours / theirs (below 1 is faster).
inline void ReportContenders(benchmark::State& state, double oursSec, double cvSec, double vipsSec) {
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSec / n * 1e3;
  state.counters["opencv_ms"] = cvSec / n * 1e3;
  state.counters["vips_ms"] = vipsSec / n * 1e3;
  state.counters["ratio_cv"] = cvSec > 0 ? oursSec / cvSec : 0;
  state.counters["ratio_vips"] = vipsSec > 0 ? oursSec / vipsSec : 0;
}

}  // namespace retouchbench
