// The glow step's block adjuster in Ambrel4's form (workers on a pool
// handed down): grid, curves and the blend of the border blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RandomPlane.h"
#include "photo/hdr/single/BlockBasedAdjuster.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::BlockBasedAdjuster;

struct Glow {
  photo::PThreadPool pool;
  BlockBasedAdjuster adjuster;
  std::vector<float> plane;
  int w, h;
  Glow(int w_, int h_, int radius, int strength) : w(w_), h(h_) {
    pool.CreateThread(2, 0);
    adjuster.SetThreadPool(&pool);
    HDRInternalParameter p;
    p.glowRadius = radius;
    p.glowStrength = strength;
    adjuster.SetInternalParameter(p);
    plane = RandomPlane(size_t(w) * h, 0.0f, 100.0f, unsigned(w * 31 + h));
    adjuster.SetSource(w, h, w, plane.data(), w, h);
  }
  std::vector<float> Render() {
    std::vector<float> out(plane.size(), -1.0f);
    adjuster.Process(w, h, w, plane.data(), out.data(), 0, 0);
    return out;
  }
};

int Bin(float l) { return int(std::nearbyint(l * 20.47f)); }

TEST(V4HdrGlow, GridColumnsAndRows) {
  // Block side max(W, H) / radius = 20 here; a remainder of exactly half a
  // block adds no column or row, one more pixel does.
  struct Case {
    int w, h, columns, rows;
  };
  const Case cases[] = {{50, 80, 2, 4}, {51, 80, 3, 4}, {80, 50, 4, 2}, {80, 51, 4, 3}};
  for (const Case& c : cases) {
    Glow g(c.w, c.h, 4, 40);
    EXPECT_EQ(g.adjuster.GetBlockSize(), 20);
    EXPECT_EQ(g.adjuster.GetBlockColumns(), c.columns) << c.w << " x " << c.h;
    EXPECT_EQ(g.adjuster.GetBlockRows(), c.rows) << c.w << " x " << c.h;
  }
}

TEST(V4HdrGlow, StrengthZeroSpreadsEveryCountEvenly) {
  Glow g(64, 48, 4, 0);
  for (int r = 0; r < g.adjuster.GetBlockRows(); ++r)
    for (int c = 0; c < g.adjuster.GetBlockColumns(); ++c) {
      const float* curve = g.adjuster.GetBlock(r, c)->curve;
      for (int k = 0; k < 2048; k += 89) EXPECT_NEAR(curve[k], (k + 1) / 20.47f, 1e-3f) << r << "," << c << " bin " << k;
    }
}

TEST(V4HdrGlow, OneBlockIsItsCurveAlone) {
  Glow g(30, 30, 1, 40);
  ASSERT_EQ(g.adjuster.GetBlockColumns() * g.adjuster.GetBlockRows(), 1);
  const std::vector<float> out = g.Render();
  const float* curve = g.adjuster.GetBlock(0, 0)->curve;
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], std::clamp(curve[Bin(g.plane[i])], 0.0f, 100.0f), 1e-4f) << i;
}

TEST(V4HdrGlow, OneRowOfTwoBlocksMixesEachWithItsNeighbour) {
  Glow g(60, 30, 2, 40);  // blocks of 30: one row, two columns
  ASSERT_EQ(g.adjuster.GetBlockColumns(), 2);
  ASSERT_EQ(g.adjuster.GetBlockRows(), 1);
  const std::vector<float> out = g.Render();
  // The map cell of offset i in a block: nearest of the running sum of
  // 127 / b over entries 0 to i.
  std::vector<int> cell(45);
  float sum = 0;
  for (int i = 0; i < 45; ++i) cell[size_t(i)] = int(std::nearbyint(sum += 127.0f / 30.0f));
  const float* left = g.adjuster.GetBlock(0, 0)->curve;
  const float* right = g.adjuster.GetBlock(0, 1)->curve;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const bool first = x < 30;
      const float* w = g.adjuster.GetAreaMap()->Cell(cell[size_t(y)], cell[size_t(first ? x : x - 30)]);
      const int v = Bin(g.plane[size_t(y) * g.w + x]);
      // Top-left: B and right; top-right: left and B.
      const float expected = first ? (left[v] * w[4] + right[v] * w[5]) / (w[4] + w[5])
                                   : (left[v] * w[3] + right[v] * w[4]) / (w[3] + w[4]);
      ASSERT_NEAR(out[size_t(y) * g.w + x], std::clamp(expected, 0.0f, 100.0f), 1e-3f) << x << "," << y;
    }
}

// Lightness outside 0..100 (or not a number) is taken as its nearest end
// before it picks a bin, in the analysis and in the blend: no value reads
// or counts past the 2048 bins.
TEST(V4HdrGlow, LightnessOutsideTheRangeTakesTheNearestEnd) {
  Glow inRange(24, 16, 1, 40);
  Glow wild(24, 16, 1, 40);
  const float outside[] = {-7.0f, 100.5f, 250.0f, NAN, -INFINITY, INFINITY};
  for (size_t i = 0; i < wild.plane.size(); ++i) {
    const float v = outside[i % 6];
    wild.plane[i] = v;
    inRange.plane[i] = v > 50.0f ? 100.0f : 0.0f;  // NaN and below: 0
  }
  inRange.adjuster.SetSource(24, 16, 24, inRange.plane.data(), 24, 16);
  wild.adjuster.SetSource(24, 16, 24, wild.plane.data(), 24, 16);
  const float* a = inRange.adjuster.GetBlock(0, 0)->curve;
  const float* b = wild.adjuster.GetBlock(0, 0)->curve;
  EXPECT_EQ(std::vector<float>(a, a + 2048), std::vector<float>(b, b + 2048));
  EXPECT_EQ(inRange.Render(), wild.Render());
}

}  // namespace
