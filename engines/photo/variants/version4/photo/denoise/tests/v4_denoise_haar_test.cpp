// The version-4 Haar smoother: what the block rule keeps and shrinks, the
// two grids and their edges, the reciprocal estimate's gains, and results
// that do not depend on the number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "photo/denoise/HaarDenoiserV4.h"

namespace photo {
namespace {

struct Plane {
  int width, height, stride;
  std::vector<float> px;
  Plane(int w, int h, float fill = 0.0f) : width(w), height(h), stride(w + 4), px(size_t(stride) * h, fill) {}
  float& at(int x, int y) { return px[size_t(y) * stride + x]; }
  float at(int x, int y) const { return px[size_t(y) * stride + x]; }
};

Plane Random(int w, int h, unsigned seed, float spread) {
  Plane p(w, h);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> d(100.0f - spread, 100.0f + spread);
  for (float& v : p.px) v = d(random);
  return p;
}

Plane Smooth(const Plane& in, float sigma, int workers = 2) {
  HaarDenoiserV4 haar(workers);
  Plane out = in, scratch(in.width, in.height);
  haar.ProcessImage(out.px.data(), out.width, out.height, out.stride, sigma, scratch.px.data());
  return out;
}

Plane FirstGrid(const Plane& in, float sigma) {
  Plane out(in.width, in.height);
  HaarDenoiserV4::HaarThresholding(in.px.data(), out.px.data(), in.width, in.height, in.stride, sigma);
  return out;
}

void ExpectPlanesNear(const Plane& a, const Plane& b, float tolerance, const char* what) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) ASSERT_NEAR(a.at(x, y), b.at(x, y), tolerance) << what << " at " << x << ", " << y;
}

TEST(V4DenoiseHaar, UnchangedPlanes) {
  const struct {
    const char* name;
    float sigma, spread, tolerance;
  } cases[] = {// Kept blocks are rebuilt from their mean and details: a few ulps.
               {"sigma 0", 0.0f, 20.0f, 4e-5f},
               {"flat, sigma 0.5", 0.5f, 0.0f, 0.0f},
               {"flat, sigma 3", 3.0f, 0.0f, 0.0f},
               {"flat, sigma 200", 200.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    const Plane in = Random(22, 10, 1, c.spread);
    ExpectPlanesNear(in, Smooth(in, c.sigma), c.tolerance, c.name);
  }
}

// One 2 x 2 block (no shifted block): with sigma 1, T = 7.29. A detail whose
// square alone reaches T / 3 keeps all three; small ones shrink.
TEST(V4DenoiseHaar, StrongHorizontalOrVerticalDetailKeepsTheBlock) {
  const struct {
    const char* name;
    float a, b, c, d;
    bool kept;
  } cases[] = {
      {"horizontal alone", 12.2f, 8.1f, 11.8f, 7.9f, true},   // x = 2, y = 0.15, z = 0.05
      {"vertical alone", 12.2f, 11.8f, 8.1f, 7.9f, true},     // y = 2
      {"all small", 10.6f, 9.9f, 10.2f, 9.7f, false},          // x = 0.3, y = 0.15
  };
  for (const auto& c : cases) {
    Plane in(2, 2);
    in.at(0, 0) = c.a;
    in.at(1, 0) = c.b;
    in.at(0, 1) = c.c;
    in.at(1, 1) = c.d;
    const Plane out = Smooth(in, 1.0f);
    const float change = std::fabs(out.at(0, 0) - c.a) + std::fabs(out.at(1, 0) - c.b);
    if (c.kept)
      EXPECT_LT(change, 1e-4f) << c.name;
    else
      EXPECT_GT(change, 0.05f) << c.name;
    // The block mean stays either way.
    EXPECT_NEAR(c.a + c.b + c.c + c.d, out.at(0, 0) + out.at(1, 0) + out.at(0, 1) + out.at(1, 1), 1e-4f) << c.name;
    // A 2 x 2 plane has no shifted block: the first grid is the result.
    ExpectPlanesNear(FirstGrid(in, 1.0f), out, 0.0f, c.name);
  }
}

// The outermost rows and columns keep the first grid; inside, the mean of
// the first grid and the shifted one computed from the untouched input.
TEST(V4DenoiseHaar, EdgesCarryTheFirstGridOnly) {
  const int w = 14, h = 8;
  const float sigma = 4.0f;
  const Plane in = Random(w, h, 2, 3.0f);
  const Plane first = FirstGrid(in, sigma);
  const Plane out = Smooth(in, sigma);
  Plane shifted(w, h, -1.0f);
  HaarDenoiserV4::HaarThresholdingAvg(in.px.data(), shifted.px.data(), w, h, in.stride, sigma, first.px.data());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool edge = y == 0 || y == h - 1 || x == 0 || x == w - 1;
      if (edge) {
        ASSERT_EQ(first.at(x, y), out.at(x, y)) << x << ", " << y;
      }
      if (y == 0 || y == h - 1) {
        ASSERT_EQ(-1.0f, shifted.at(x, y)) << "the shifted pass leaves row " << y;
        continue;
      }
      ASSERT_EQ(shifted.at(x, y), out.at(x, y)) << x << ", " << y;
    }
  }
  bool smoothed = false;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) smoothed |= out.at(x, y) != first.at(x, y);
  EXPECT_TRUE(smoothed);
}

// Every block shrunk: the gain read back from each block's horizontal
// detail is E / (sigma^2 + E) within the estimate's error, in the four-block
// columns (x < 16) and in the one-block ones (x >= 16, exact).
TEST(V4DenoiseHaar, FourBlockGainsFollowTheExactDivision) {
  const int w = 20, h = 6;
  const float sigma = 5.0f;
  const Plane in = Random(w, h, 3, 2.0f);
  const Plane out = FirstGrid(in, sigma);
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      const float a = in.at(x, y), b = in.at(x + 1, y), c = in.at(x, y + 1), d = in.at(x + 1, y + 1);
      const double hx = (double(a) + c - b - d) / 4, vy = (double(a) + b - c - d) / 4, dz = (double(a) - b - c + d) / 4;
      const double energy = hx * hx + vy * vy + dz * dz;
      const double gain = energy / (double(sigma) * sigma + energy);
      const double outX = (double(out.at(x, y)) + out.at(x, y + 1) - out.at(x + 1, y) - out.at(x + 1, y + 1)) / 4;
      if (std::fabs(hx) < 0.05) continue;  // too small to read the gain back
      const double bound = (x < 16 ? 1.5 * std::ldexp(1.0, -12) : 0.0) * gain + 2e-4 / std::fabs(hx);
      EXPECT_NEAR(gain, outX / hx, bound) << x << ", " << y;
    }
  }
}

TEST(V4DenoiseHaar, WorkerCountDoesNotChangeTheResult) {
  const Plane in = Random(70, 46, 4, 6.0f);
  const Plane one = Smooth(in, 3.0f, 1);
  for (int workers : {3, 16}) {
    const Plane many = Smooth(in, 3.0f, workers);
    ASSERT_EQ(0, std::memcmp(one.px.data(), many.px.data(), one.px.size() * sizeof(float))) << workers << " workers";
  }
  HaarDenoiserV4 suggested;
  EXPECT_GE(suggested.GetThreadNumber(), 1);
}

}  // namespace
}  // namespace photo
