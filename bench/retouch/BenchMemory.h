// The process's resident set as the benchmarks read it: its current size
// and the kernel's peak, which a benchmark restarts before the call it
// measures.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace retouchbench {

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

}  // namespace retouchbench
