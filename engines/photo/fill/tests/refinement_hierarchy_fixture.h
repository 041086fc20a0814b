// A padded picture for the refinement's pass and hierarchy tests: three
// planes, a hole mask and an excluded-source map of the level layout
// (border 16, rows align16(w) + 32 bytes, align16(h) + 32 rows), filled
// with a texture that repeats every 10 columns and 7 rows; its working level
// as the fill manager makes it, a whole run on it, and a refinement on a
// pool of eight threads.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "photo/fill/MultiScaleRefinement.h"
#include "refinement_search_pool.h"

namespace hierarchy_test {

constexpr int kPad = 16;

inline int Align16(int v) { return (v + 15) & ~15; }

struct Picture {
  int w, h, stride;
  std::vector<uint8_t> plane[3], hole, excluded;
  Picture(int width, int height)
      : w(width), h(height), stride(Align16(width) + 2 * kPad),
        hole(Bytes(), 0), excluded(Bytes(), 0) {
    for (auto& p : plane) p.assign(Bytes(), 0);
    for (int y = -kPad; y < h + kPad; ++y)
      for (int x = -kPad; x < w + kPad; ++x) {
        Px(0, x, y) = uint8_t(((x + 100) % 10) * 20);
        Px(1, x, y) = uint8_t(((y + 98) % 7) * 30);
        Px(2, x, y) = uint8_t(((x + y + 200) % 5) * 40);
      }
  }
  size_t Bytes() const { return size_t(Align16(h) + 2 * kPad) * size_t(stride); }
  size_t At(int x, int y) const { return size_t((y + kPad) * stride + x + kPad); }
  uint8_t& Px(int c, int x, int y) { return plane[c][At(x, y)]; }
  uint8_t& Hole(int x, int y) { return hole[At(x, y)]; }
  // A rectangular hole; its pixels are painted 250, 250, 250.
  void Cut(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Hole(x, y) = 255;
        for (int c = 0; c < 3; ++c) Px(c, x, y) = 250;
      }
  }
  uint8_t* Inner(int c) { return &Px(c, 0, 0); }
  uint8_t* InnerHole() { return &Hole(0, 0); }
  uint8_t* InnerExcluded() { return &excluded[At(0, 0)]; }
  std::vector<uint8_t*> Planes() { return {plane[0].data(), plane[1].data(), plane[2].data()}; }
};

// The working level of a picture at `scale`, made as the fill manager
// makes it.
struct Working {
  Picture low;
  Working(Picture& p, double scale)
      : low(int(std::nearbyint(p.w * scale)), int(std::nearbyint(p.h * scale))) {
    std::vector<uint8_t*> in = p.Planes(), out = low.Planes();
    photo::MultiScaleRefinement helper;
    helper.HierarchicalDownscaleToLow(in.data(), p.w, p.h, p.stride, p.hole.data(), p.excluded.data(), out.data(),
                                      low.w, low.h, low.stride, low.hole.data(), low.excluded.data(), kPad, 8, scale,
                                      photo::MultiScaleRefinement::kNoLevelLimit);
  }
};

inline void RunHierarchy(photo::MultiScaleRefinement& r, Picture& p, Working& work, double scale,
                         bool refineUpward) {
  std::vector<uint8_t*> image = p.Planes(), low = work.low.Planes();
  r.HierarchicalInpaintImage(image.data(), p.w, p.h, p.stride, p.hole.data(), p.excluded.data(), low.data(),
                             work.low.w, work.low.h, work.low.stride, work.low.hole.data(),
                             work.low.excluded.data(), kPad, scale, nullptr, refineUpward);
}

inline int Marked(Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.Px(0, x, y) == 250 && p.Px(1, x, y) == 250 && p.Px(2, x, y) == 250;
  return n;
}

// The inner pixels outside the hole, all three planes.
inline std::vector<uint8_t> KnownPixels(Picture& p) {
  std::vector<uint8_t> out;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        if (!p.Hole(x, y)) out.push_back(p.Px(c, x, y));
  return out;
}

inline std::vector<uint8_t> Inner(Picture& p) {
  std::vector<uint8_t> out;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) out.push_back(p.Px(c, x, y));
  return out;
}

struct HierarchyTest : ::testing::Test {
  search_test::Pool pool;
  photo::MultiScaleRefinement r;
  void SetUp() override { search_test::UseWorkers(r, pool.pool, 3); }
};

}  // namespace hierarchy_test
