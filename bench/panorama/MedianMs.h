// The panorama benchmarks' timing: the median wall-clock milliseconds of
// `runs` calls; and of two works taking turns, so that a shared machine's
// changing load falls on both sides alike; the median of a list and the
// milliseconds since a start.
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace panoramabench {

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double MedianMs(int runs, F&& work) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The medians of ours and theirs over `runs` turns, ours first in each turn.
template <typename F, typename G>
std::pair<double, double> MedianMsAlternating(int runs, F&& ours, G&& theirs) {
  std::vector<double> a, b;
  for (int r = 0; r < runs; ++r) {
    a.push_back(MedianMs(1, ours));
    b.push_back(MedianMs(1, theirs));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace panoramabench
