// What the single-image HDR benchmarks share: the lightness plane (0 ... 100,
// the green of the benchmarks' photo), a run's thread count, the engine's
// worker count set to it, and the counters of a run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "engutil/host/CpuCount.h"

namespace hdrbench {

inline const cv::Mat& Lightness() {
  static const cv::Mat plane = [] {
    cv::Mat green, lightness;
    cv::extractChannel(retouchbench::Photo().picture, green, 1);
    green.convertTo(lightness, CV_32F, 100.0 / 65535.0);
    return lightness;
  }();
  return plane;
}

// The thread count of a run: its argument, 0 for every usable core.
inline int Threads(const benchmark::State& state) {
  return state.range(0) > 0 ? int(state.range(0)) : retouchbench::UsableCores();
}

// Our filters take their worker count from the engine's probe when they are
// made; ThreadNumber sets it, as it does for the engine.
inline void SetEngineThreads(int threads) {
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
}

// Each side's median call and spread, ours over OpenCV's, the thread
// counts and each side's peak memory.
inline void Report(benchmark::State& state, const retouchbench::Contender& ours, const retouchbench::Contender& cv,
                   int threadsOurs) {
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(ours, cv);
  state.counters["threads_ours"] = threadsOurs;
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
}

}  // namespace hdrbench
