// A plane of `count` floats drawn evenly from lo .. hi, the same for a seed.
#pragma once

#include <random>
#include <vector>

inline std::vector<float> RandomPlane(size_t count, float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(lo, hi);
  std::vector<float> p(count);
  for (float& v : p) v = value(rng);
  return p;
}
