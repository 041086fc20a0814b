// The resizer in the panorama engine's form: selector values from 0, the
// equal-size copy for every value, super-sampling falling back to bilinear
// unless both sides shrink, the exact half for one channel only, the
// bilinear borders, the single-precision nearest neighbour, and one-pixel
// sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/resize/SizeConvert.h"

namespace {

using engutil::Resize_Algorithm;
using engutil::SizeConvert;

struct Plane {
  int width, height, channels, step;
  std::vector<uint8_t> data;
  Plane(int w, int h, int c, uint8_t fill = 0) : width(w), height(h), channels(c), step(w * c + 3), data(size_t(step) * h, fill) {}
  uint8_t& at(int x, int y, int c) { return data[size_t(y) * step + size_t(x) * channels + c]; }
};

Plane Pattern(int w, int h, int c) {
  Plane p(w, h, c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int q = 0; q < c; ++q) p.at(x, y, q) = static_cast<uint8_t>((x * 37 + y * 91 + q * 53) % 251);
  return p;
}

Plane Resized(const Plane& src, int dw, int dh, int algorithm, uint8_t fill = 0,
             engutil::PThreadPool* pool = nullptr) {
  Plane dst(dw, dh, src.channels, fill);
  SizeConvert sc;
  if (pool) sc.SetThreadPool(pool);
  sc.Initialize(src.width, src.height, src.step, dw, dh, dst.step);
  sc.Resize(src.data.data(), dst.data.data(), Resize_Algorithm(algorithm), src.channels);
  return dst;
}

// The bilinear model: the stated tables and the two fixed-point passes.
void Axis(int src, int dst, std::vector<int>& index, std::vector<int>& w0, std::vector<int>& w1) {
  const float scale = float(src) / float(dst);
  for (int j = 0; j < dst; ++j) {
    const float m = scale * (float(j) + 0.5f) - 0.5f;
    const int k = int(m);
    if (k < src - 1) {
      const int w = int(std::lround((m - float(k)) * 16384));
      index.push_back(k), w0.push_back(16384 - w), w1.push_back(w);
    } else {
      index.push_back(src - 2), w0.push_back(0), w1.push_back(16384);
    }
  }
}

Plane Bilinear(Plane src, int dw, int dh) {
  std::vector<int> ci, c0, c1, ri, r0, r1;
  Axis(src.width, dw, ci, c0, c1);
  Axis(src.height, dh, ri, r0, r1);
  Plane dst(dw, dh, src.channels);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int q = 0; q < src.channels; ++q) {
        const auto mid = [&](int col) {
          return (r0[y] * src.at(col, ri[y], q) + r1[y] * src.at(col, ri[y] + 1, q)) >> 8;
        };
        const int v = (c0[x] * mid(ci[x]) + c1[x] * mid(ci[x] + 1) + 524288) >> 20;
        dst.at(x, y, q) = uint8_t(std::clamp(v, 0, 255));
      }
  return dst;
}

bool SamePixels(Plane a, Plane b) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int q = 0; q < a.channels; ++q)
        if (a.at(x, y, q) != b.at(x, y, q)) return false;
  return true;
}

TEST(PanoramaResize, SelectorValues) {
  EXPECT_EQ(engutil::RESIZE_BILINEAR, 0);
  EXPECT_EQ(engutil::RESIZE_SUPER, 1);
  EXPECT_EQ(engutil::RESIZE_NEAREST, 2);
}

TEST(PanoramaResize, EqualSizesCopyForEveryValue) {
  const Plane src = Pattern(7, 5, 3);
  for (int algorithm : {0, 1, 2, 7, -1}) EXPECT_TRUE(SamePixels(Resized(src, 7, 5, algorithm), src)) << algorithm;
}

TEST(PanoramaResize, BilinearAgainstTheModel) {
  struct Case {
    int sw, sh, c, dw, dh, algorithm;
  };
  const Case cases[] = {
      {20, 14, 3, 9, 6, 0},  {20, 14, 4, 31, 23, 0}, {20, 14, 1, 10, 7, 1 /* super, but not exact */},
      {20, 14, 3, 25, 7, 1}, {20, 14, 1, 10, 20, 1},  // super with one side growing is bilinear
      {20, 14, 3, 10, 7, 0},                          // exact half with 3 channels: the general passes
  };
  for (const Case& c : cases) {
    const Plane src = Pattern(c.sw, c.sh, c.c);
    const Plane got = Resized(src, c.dw, c.dh, c.algorithm);
    if (c.algorithm == 1 && c.dw < c.sw && c.dh < c.sh) continue;  // real super-sampling
    EXPECT_TRUE(SamePixels(got, Bilinear(src, c.dw, c.dh))) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
  // An exact half of one channel: the averaging pass, not the tables.
  const Plane grey = Pattern(20, 14, 1);
  Plane half = Resized(grey, 10, 7, 0);
  const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  Plane g = grey;
  EXPECT_EQ(half.at(3, 2, 0), avg(avg(g.at(6, 4, 0), g.at(7, 4, 0)), avg(g.at(6, 5, 0), g.at(7, 5, 0))));
}

TEST(PanoramaResize, EnlargingBorders) {
  // A ramp 0, 100 enlarged: the first output extrapolates below 0 (clamped),
  // the last repeats the last sample.
  Plane src(2, 2, 1);
  src.at(0, 0, 0) = src.at(0, 1, 0) = 100;
  src.at(1, 0, 0) = src.at(1, 1, 0) = 200;
  Plane dst = Resized(src, 8, 2, 0);
  EXPECT_TRUE(SamePixels(dst, Bilinear(src, 8, 2)));
  EXPECT_LT(dst.at(0, 0, 0), 100);
  EXPECT_EQ(dst.at(7, 0, 0), 200);
}

TEST(PanoramaResize, NearestAndOnePixelSources) {
  const Plane grey = Pattern(9, 7, 1);
  Plane near = Resized(grey, 4, 3, 2);
  Plane g = grey;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int sy = int((float(y) - 1.0f) * (7.0f / 3.0f) + (3.0f + 0.5f));
      const int sx = int((float(x) - 1.5f) * (9.0f / 4.0f) + (0.5f + 4.0f));
      EXPECT_EQ(near.at(x, y, 0), g.at(sx, sy, 0)) << x << "," << y;
    }
  // Nearest with three channels leaves the target.
  const Plane colour = Pattern(9, 7, 3);
  const Plane untouched = Resized(colour, 4, 3, 2, 33);
  EXPECT_TRUE(SamePixels(untouched, Plane(4, 3, 3, 33)));

  // A one-pixel-wide source repeats its column; a one-pixel-high one its row.
  Plane column(1, 4, 1);
  for (int y = 0; y < 4; ++y) column.at(0, y, 0) = uint8_t(40 * y);
  Plane wide = Resized(column, 5, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(wide.at(x, y, 0), 40 * y) << x << "," << y;
  Plane row(3, 1, 3, 0);
  for (int x = 0; x < 3; ++x) row.at(x, 0, 1) = uint8_t(50 + x);
  Plane tall = Resized(row, 3, 4, 0);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(tall.at(2, y, 1), 52) << y;
}

// The slices are the workers' only difference: one worker gives the same
// pixels as one per hardware thread.
TEST(PanoramaResize, OneWorkerOrMany) {
  engutil::PThreadPool onePool;
  onePool.CreateThread(1, 0);
  const Plane src = Pattern(61, 45, 3);
  for (int algorithm : {0, 1}) {
    for (const std::array<int, 2>& size : {std::array<int, 2>{17, 13}, std::array<int, 2>{90, 50}}) {
      EXPECT_TRUE(SamePixels(Resized(src, size[0], size[1], algorithm, 0, &onePool),
                             Resized(src, size[0], size[1], algorithm)))
          << algorithm << " to " << size[0];
    }
  }
}

}  // namespace
