// Small levels (three planes and a hole mask) for the structure
// estimator's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "photo/fill/StructureEstimator.h"
#include "photo/base/AmbrelThreads.h"

namespace structure_test {

// Three planes of w x h and a mask (nonzero: hole), rows `stride` bytes apart.
struct Level {
  int w, h, stride;
  std::vector<uint8_t> plane[3];
  std::vector<uint8_t> hole;
  Level(int width, int height, int rowStride) : w(width), h(height), stride(rowStride) {
    for (auto& p : plane) p.assign(size_t(h) * stride, 0);
    hole.assign(size_t(h) * stride, 0);
  }
  void SetColour(int x, int y, int c0, int c1, int c2) {
    plane[0][size_t(y) * stride + x] = uint8_t(c0);
    plane[1][size_t(y) * stride + x] = uint8_t(c1);
    plane[2][size_t(y) * stride + x] = uint8_t(c2);
  }
  // Marks x0 ... x1, y0 ... y1 (inclusive) as hole.
  void Hole(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) hole[size_t(y) * stride + x] = 255;
  }
  bool InHole(int x, int y) const { return hole[size_t(y) * stride + x] != 0; }
  void Attach(photo::StructureEstimator& e) const {
    const uint8_t* planes[3] = {plane[0].data(), plane[1].data(), plane[2].data()};
    e.Initialize(planes, w, h, stride, hole.data(), stride);
  }
};

// A level with a horizontal edge through a hole, several slanted ones and
// texture around them: structure for every step of an estimate.
inline Level StructuredLevel(int w, int h) {
  Level level(w, h, (w + 15) / 16 * 16);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool below = y >= h / 2;
      const bool slant = (x + 2 * y) % 37 < 12;
      const int texture = (x * 7 + y * 13) % 11;
      level.SetColour(x, y, (below ? 190 : 50) + texture, slant ? 120 : 60 + texture, below ? 40 : 170);
    }
  level.Hole(w / 4, h / 3, w / 2, 2 * h / 3);
  level.Hole(3 * w / 4, h / 5, 3 * w / 4 + 5, h / 5 + 8);
  return level;
}

// What one estimate leaves: the structure map, the connected map drawn on a
// cleared one, and the units.
struct Estimate {
  std::vector<uint8_t> map;
  std::vector<uint8_t> connected;
  bool drawn = false;
  std::vector<photo::StructureEstimator::StructureUnit> units;
};

inline Estimate EstimateLevel(const Level& level, photo::StructureEstimator& e, photo::PThreadPool* pool) {
  Estimate r;
  r.map.assign(size_t(level.h) * level.stride, 0xCD);
  r.connected.assign(size_t(level.h) * level.stride, 0);
  e.SetThreadPool(pool);
  level.Attach(e);
  e.GetStructureWithPrediction(r.map.data(), level.stride);
  r.drawn = e.GetConnectedMap(r.connected.data(), level.stride);
  r.units = e.units;
  return r;
}

}  // namespace structure_test
