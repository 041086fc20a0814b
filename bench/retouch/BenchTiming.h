// Shared pieces of the retouch benchmarks: wall-clock timing and peak memory
// of one call, and a libvips session with its operation cache off, so every
// contender pays for its own work on every iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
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

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "BenchMemory.h"
#include "BenchSize.h"
#include "platform/HostInfo.h"

namespace retouchbench {

inline double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
// Every call's seconds are kept: the figures are their median and spread,
// which one call slowed by a neighbour's build moves less than a mean.
struct Contender {
  double sec = 0;
  std::vector<double> samples;
  long long peakBytes = -1;
  template <class F>
  void operator()(F&& fn) {
    malloc_trim(0);
    const bool restarted = RestartPeak();
    const long long before = StatusBytes("VmRSS");
    const double s = Seconds(fn);
    sec += s;
    samples.push_back(s);
    const long long peak = StatusBytes("VmHWM");
    if (restarted && before >= 0 && peak >= 0) peakBytes = std::max(peakBytes, std::max(0LL, peak - before));
  }
  // The median call in seconds (0 before the first).
  double Median() const {
    if (samples.empty()) return 0;
    std::vector<double> v = samples;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  // The slowest call less the fastest, in percent of the median.
  double SpreadPercent() const {
    const double m = Median();
    if (m <= 0) return 0;
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    return (*hi - *lo) / m * 100;
  }
};

// The figures of one side: <name>_ms (the median call) and <name>_spread_%
// (slowest less fastest over the median).
inline void ReportTime(benchmark::State& state, const std::string& name, const Contender& side) {
  state.counters[name + "_ms"] = side.Median() * 1e3;
  state.counters[name + "_spread_%"] = side.SpreadPercent();
}

// ours / theirs of the median calls (below 1 is faster), 0 where the peer
// did not run.
inline double Ratio(const Contender& ours, const Contender& theirs) {
  return theirs.Median() > 0 ? ours.Median() / theirs.Median() : 0;
}

// Timed calls per side and benchmark: five for the published figures, enough
// for a median and a spread; one in the smoke pass.
inline const int kIterations = Iterations(5);

// How often a comparison of outputs failed in this process; the main below
// exits non-zero when it did.
inline int& Mismatches() {
  static int n = 0;
  return n;
}

// The largest and the mean absolute difference of two matrices of the same
// size and channel count, in their sample units.
struct Difference {
  double maxAbs = 0, meanAbs = 0;
};
inline Difference Differ(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat fa, fb, d;
  a.convertTo(fa, CV_64F);
  b.convertTo(fb, CV_64F);
  cv::absdiff(fa.reshape(1), fb.reshape(1), d);
  Difference r;
  cv::minMaxLoc(d, nullptr, &r.maxAbs);
  r.meanAbs = cv::mean(d)[0];
  return r;
}

// Compares ours with a peer's output: the counters <name>_maxdiff and
// <name>_meandiff, and a failure (the run marked, the process's exit code
// non-zero) where the largest difference passes `maxTolerance` or the mean
// passes `meanTolerance`, or the shapes differ. A negative tolerance only
// reports (for a peer whose work is stated to differ).
inline bool CheckSame(benchmark::State& state, const std::string& name, const cv::Mat& ours,
                      const cv::Mat& theirs, double maxTolerance, double meanTolerance = -1) {
  if (ours.size() != theirs.size() || ours.channels() != theirs.channels()) {
    ++Mismatches();
    state.SkipWithError((name + ": outputs of different shapes").c_str());
    return false;
  }
  const Difference d = Differ(ours, theirs);
  state.counters[name + "_maxdiff"] = d.maxAbs;
  state.counters[name + "_meandiff"] = d.meanAbs;
  if ((maxTolerance >= 0 && d.maxAbs > maxTolerance) || (meanTolerance >= 0 && d.meanAbs > meanTolerance)) {
    ++Mismatches();
    state.SkipWithError((name + ": outputs differ by " + std::to_string(d.maxAbs) + " at most, " +
                         std::to_string(d.meanAbs) + " on average")
                            .c_str());
    return false;
  }
  return true;
}

// The console reporter that also notes a run that ended in an error (a
// failed render, a peer's error, outputs that differ), so that CTest sees a
// failure in the exit code.
class FailureNotingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred) ++Mismatches();
    ConsoleReporter::ReportRuns(runs);
  }
};

inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FailureNotingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return Mismatches() ? 1 : 0;
}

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
inline int UsableCores() { return vxsys::UsableProcessorCount(); }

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

// A libvips output kept between calls: made by the first write, reused by
// the ones after it, as ours writes into an output it keeps (libvips'
// vips_image_write_to_memory would allocate and fault in a new one every
// call). Mat() views it for the comparison with ours.
struct VipsOutput {
  std::vector<unsigned char> bytes;
  int width = 0, height = 0, bands = 0;
  VipsBandFormat format = VIPS_FORMAT_NOTSET;
  // Runs `result` into the buffer and drops the caller's reference to it;
  // false (the error reported) where there is no result or it fails.
  bool Write(benchmark::State& state, VipsImage* result) {
    if (!result) {
      state.SkipWithError(vips_error_buffer());
      return false;
    }
    const size_t size = VIPS_IMAGE_SIZEOF_IMAGE(result);
    if (bytes.size() != size) bytes.resize(size);
    width = result->Xsize, height = result->Ysize, bands = result->Bands, format = result->BandFmt;
    const bool ok = VipsWriteInto(state, result, bytes.data(), size);
    g_object_unref(result);
    return ok;
  }
  // The output as a matrix of its bands (8- or 16-bit unsigned, float).
  cv::Mat Mat() const {
    const int depth = format == VIPS_FORMAT_UCHAR ? CV_8U : format == VIPS_FORMAT_USHORT ? CV_16U
                      : format == VIPS_FORMAT_FLOAT ? CV_32F : -1;
    if (depth < 0 || bytes.empty()) return {};
    return cv::Mat(height, width, CV_MAKETYPE(depth, bands), const_cast<unsigned char*>(bytes.data()));
  }
};

// The thread counts of a scaling run: 1, 2, 4 and 8 where fewer than the
// usable cores, then every usable core (0).
inline std::vector<int64_t> ThreadSteps() {
  std::vector<int64_t> steps;
  for (int n : {1, 2, 4, 8})
    if (n < UsableCores()) steps.push_back(n);
  steps.push_back(0);
  return steps;
}

// The counters of a three-way race: each contender's median milliseconds
// and spread, ours / theirs (below 1 is faster) and each one's peak.
inline void ReportContenders(benchmark::State& state, const Contender& ours, const Contender& cv,
                             const Contender& vips) {
  ReportTime(state, "ours", ours);
  ReportTime(state, "opencv", cv);
  ReportTime(state, "vips", vips);
  state.counters["ratio_cv"] = Ratio(ours, cv);
  state.counters["ratio_vips"] = Ratio(ours, vips);
  ReportPeak(state, "ours", ours);
  ReportPeak(state, "opencv", cv);
  ReportPeak(state, "vips", vips);
}

// The counters of a race with OpenCV alone: each side's median
// milliseconds and spread, ours / OpenCV (below 1 is faster) and each
// side's peak.
inline void ReportAgainstOpenCV(benchmark::State& state, const Contender& ours, const Contender& cv) {
  ReportTime(state, "ours", ours);
  ReportTime(state, "opencv", cv);
  state.counters["ratio"] = Ratio(ours, cv);
  ReportPeak(state, "ours", ours);
  ReportPeak(state, "opencv", cv);
}

}  // namespace retouchbench

// The main of every retouch benchmark: exits non-zero where a run failed or
// an output comparison did.
#define RETOUCH_BENCH_MAIN() \
  int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
