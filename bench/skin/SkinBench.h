// What the skin engine's benchmarks share: a wall-clock timer, the thread
// count of a run and the engine made with that many workers.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engutil/tests/FakeHost.h"
#include "platform/HostInfo.h"
#include "skin/engine/SkinBeautify.h"

namespace skinbench {

inline double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument 0: every core this process may run on; anything else one.
inline int Threads(const benchmark::State& state) {
  return state.range(0) != 0 ? 1 : vxsys::UsableProcessorCount();
}

inline std::unique_ptr<skin::SkinBeautify> Engine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<skin::SkinBeautify>();
}

// Milliseconds a side per iteration, the ratio ours / OpenCV (below 1 is
// faster) and the thread count both sides ran with.
inline void Report(benchmark::State& state, double ours, double peer, int threads) {
  const double n = double(state.iterations());
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["opencv_ms"] = peer / n * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// (largest - smallest) / median, in per cent.
inline double Spread(const std::vector<double>& v) {
  const double m = Median(v);
  return m > 0 ? (*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())) / m * 100 : 0.0;
}

// The median milliseconds and spread of each side's runs, the ratio of the
// medians ours / OpenCV and the thread count.
inline void ReportRuns(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer,
                       int threads) {
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["ours_spread_%"] = Spread(ours);
  state.counters["opencv_ms"] = Median(peer) * 1e3;
  state.counters["opencv_spread_%"] = Spread(peer);
  state.counters["ratio"] = Median(peer) > 0 ? Median(ours) / Median(peer) : 0;
}

}  // namespace skinbench
