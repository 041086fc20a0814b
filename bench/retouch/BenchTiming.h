// Shared pieces of the retouch benchmarks: wall-clock timing of one call and
// a libvips session with its operation cache off, so every contender pays for
// its own work on every iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include <opencv2/core/utility.hpp>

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

// The processors this process may use (a taskset or a container's CPU set
// counts only those), as the core's pools count them.
inline int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

// OpenCV and libvips on one thread (1) or on every usable core (0). The
// all-core count is explicit: vips_concurrency_set(0) keeps the count set
// before it, so a run after a one-thread run would stay on one thread.
inline void SetPeerThreads(int threads) {
  const int n = threads ? 1 : UsableCores();
  cv::setNumThreads(n);
  vips_concurrency_set(n);
}

// The thread counts each side really runs with, printed beside the ratios.
inline void ReportThreads(benchmark::State& state, int oursThreads) {
  state.counters["threads_ours"] = oursThreads;
  state.counters["threads_opencv"] = cv::getNumThreads();
  state.counters["threads_vips"] = vips_concurrency_get();
}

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
