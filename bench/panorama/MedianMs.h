// The panorama benchmarks' timing: the median wall-clock milliseconds of
// `runs` calls.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace panoramabench {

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

}  // namespace panoramabench
