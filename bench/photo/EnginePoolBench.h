// What the engine benchmarks that run on the engine's pool share: the pool,
// started once with every usable core, and the report of one case against
// its OpenCV peer (both times, the ratio, both thread counts, both peaks).
#pragma once

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "photo/base/AmbrelThreads.h"

namespace photobench {

inline photo::PThreadPool& Pool() {
  static photo::PThreadPool pool;
  static const bool started = (pool.CreateThread(retouchbench::UsableCores(), 0), true);
  (void)started;
  return pool;
}

inline void Report(benchmark::State& state, const retouchbench::Contender& ours, const retouchbench::Contender& cv,
                   int threads) {
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(ours, cv);
  state.counters["threads_ours"] = threads;
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
}

}  // namespace photobench
