// Input of the probe programs the reference tests run: `probe MODE < pairs`,
// where every pair is one pixel of the first buffer followed by one pixel of
// the second, `bytes` bytes each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace probeinput {

// The mode argument, or -1 (with the usage line on stderr) when the command
// line is not `probe MODE`.
inline int Mode(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODE < pairs\n", argv[0]);
    return -1;
  }
  return std::atoi(argv[1]);
}

// Reads whole pairs from standard input into the two buffers; a trailing
// partial pair is ignored.
inline void Pairs(size_t bytes, std::vector<uint8_t>& first, std::vector<uint8_t>& second) {
  std::vector<uint8_t> pair(2 * bytes);
  while (std::fread(pair.data(), 1, pair.size(), stdin) == pair.size()) {
    first.insert(first.end(), pair.begin(), pair.begin() + bytes);
    second.insert(second.end(), pair.begin() + bytes, pair.end());
  }
}

}  // namespace probeinput
