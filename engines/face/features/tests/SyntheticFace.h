// A 96 x 96 face-like grey picture for the feature tests and benchmarks:
// four smooth random blobs over a gradient, plus noise, so that its pattern
// codes spread over many bins as a real face's do.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace facetest {

inline std::vector<uint8_t> SyntheticFace(std::mt19937& random) {
  constexpr int kSide = 96;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  float cx[4], cy[4], amp[4];
  for (int k = 0; k < 4; ++k) cx[k] = kSide * unit(random), cy[k] = kSide * unit(random), amp[k] = 160 * unit(random) - 60;
  const float base = 60 + 80 * unit(random), slope = unit(random);
  std::vector<uint8_t> face(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      float v = base + slope * y;
      for (int k = 0; k < 4; ++k)
        v += amp[k] * std::exp(-((x - cx[k]) * (x - cx[k]) + (y - cy[k]) * (y - cy[k])) / 300.0f);
      v += 12 * unit(random);
      face[y * kSide + x] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  return face;
}

}  // namespace facetest
