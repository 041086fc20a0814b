// The layer benchmarks' timing: the full-size switch (BENCH_FULL), the
// seconds one call takes, a median, and one turn of the two sides, the side
// going first taking turns from one iteration to the next.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace layerbench {

inline bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

inline double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Turn `round` of ours and the peer: each side's milliseconds appended to
// its list, ours first in even turns.
inline void TimeTurn(int round, const std::function<void()>& ours, const std::function<void()>& peer,
                     std::vector<double>& oursMs, std::vector<double>& peerMs) {
  if (round % 2 == 0) {
    oursMs.push_back(1e3 * Seconds(ours));
    peerMs.push_back(1e3 * Seconds(peer));
  } else {
    peerMs.push_back(1e3 * Seconds(peer));
    oursMs.push_back(1e3 * Seconds(ours));
  }
}

}  // namespace layerbench
