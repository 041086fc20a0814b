// Shared pieces of the retouch benchmarks: wall-clock timing and peak memory
// of one call, and a libvips session with its operation cache off, so every
// contender pays for its own work on every iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

namespace retouchbench {

inline double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A size line of /proc/self/status ("VmRSS", "VmHWM") in bytes; -1 where
// it cannot be read.
inline long long StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  const size_t n = std::strlen(key);
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return std::atoll(line.c_str() + n + 1) * 1024;
  return -1;
}

// Restarts the kernel's peak of the resident set (VmHWM) at its current
// size; false where the kernel does not let the process do so.
inline bool RestartPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << '5';
  clear.close();
  return !clear.fail();
}

// One side of a race: the wall-clock seconds of its calls and the most that
// one call raised the process's resident set at its peak, which is what the
// call touched for the first time. Free heap pages go back to the kernel
// before each call (malloc_trim), so memory a call reuses from an earlier
// one counts again; buffers kept between calls (our working buffers,
// OpenCV's matrices made outside the loop) count in the call that first
// touches them; an output filled before the first call does not count
// (libvips' vips_image_write_to_memory makes its output in every call, and
// it counts there). peakBytes stays negative where the peak cannot be
// restarted.
struct Contender {
  double sec = 0;
  long long peakBytes = -1;
  template <class F>
  void operator()(F&& fn) {
    malloc_trim(0);
    const bool restarted = RestartPeak();
    const long long before = StatusBytes("VmRSS");
    sec += Seconds(fn);
    const long long peak = StatusBytes("VmHWM");
    if (restarted && before >= 0 && peak >= 0) peakBytes = std::max(peakBytes, std::max(0LL, peak - before));
  }
};

// The counter <name>_peak_MB (10^6 bytes) of a side, where it was measured.
inline void ReportPeak(benchmark::State& state, const std::string& name, const Contender& side) {
  if (side.peakBytes >= 0) state.counters[name + "_peak_MB"] = double(side.peakBytes) / 1e6;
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

// OpenCV and libvips on n threads, or on every usable core (0). The
// all-core count is explicit: vips_concurrency_set(0) keeps the count set
// before it, so a run after a one-thread run would stay on one thread.
inline void SetPeerThreads(int threads) {
  const int n = threads > 0 ? std::min(threads, UsableCores()) : UsableCores();
  cv::setNumThreads(n);
  vips_concurrency_set(n);
}

// The thread counts each side really runs with, printed beside the ratios.
inline void ReportThreads(benchmark::State& state, int oursThreads) {
  state.counters["threads_ours"] = oursThreads;
  state.counters["threads_opencv"] = cv::getNumThreads();
  state.counters["threads_vips"] = vips_concurrency_get();
}

// Runs a libvips pipeline into a buffer made before the call, as ours
// writes into its output; false (the error reported) unless the result has
// exactly the buffer's size and was written.
inline bool VipsWriteInto(benchmark::State& state, VipsImage* result, void* buffer, size_t bytes) {
  if (!result || VIPS_IMAGE_SIZEOF_IMAGE(result) != bytes) {
    state.SkipWithError("libvips result of the wrong size");
    return false;
  }
  VipsImage* target =
      vips_image_new_from_memory(buffer, bytes, result->Xsize, result->Ysize, result->Bands, result->BandFmt);
  const bool ok = target && vips_image_write(result, target) == 0;
  if (target) g_object_unref(target);
  if (!ok) state.SkipWithError(vips_error_buffer());
  return ok;
}

// The thread counts of a scaling run: 1, 2, 4 and 8 where fewer than the
// usable cores, then every usable core (0).
inline std::vector<int64_t> ThreadSteps() {
  std::vector<int64_t> steps;
  for (int n : {1, 2, 4, 8})
    if (n < UsableCores()) steps.push_back(n);
  steps.push_back(0);
  return steps;
}

// The counters of a three-way race over n iterations: each contender's mean
// milliseconds, ours / theirs (below 1 is faster) and each one's peak.
inline void ReportContenders(benchmark::State& state, const Contender& ours, const Contender& cv,
                             const Contender& vips) {
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours.sec / n * 1e3;
  state.counters["opencv_ms"] = cv.sec / n * 1e3;
  state.counters["vips_ms"] = vips.sec / n * 1e3;
  state.counters["ratio_cv"] = cv.sec > 0 ? ours.sec / cv.sec : 0;
  state.counters["ratio_vips"] = vips.sec > 0 ? ours.sec / vips.sec : 0;
  ReportPeak(state, "ours", ours);
  ReportPeak(state, "opencv", cv);
  ReportPeak(state, "vips", vips);
}

}  // namespace retouchbench
