#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "photo/denoise/HaarDenoiser.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::HaarDenoiser;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Plane {
  int width, height, stride;
  std::vector<float> px;
  Plane(int w, int h, int spare = 3, float fill = 0.0f) : width(w), height(h), stride(w + spare), px(size_t(stride) * h, fill) {}
  float& at(int x, int y) { return px[size_t(y) * stride + x]; }
  float at(int x, int y) const { return px[size_t(y) * stride + x]; }
};

Plane RandomPlane(int w, int h, unsigned seed, float lo = 100.0f, float hi = 140.0f) {
  Plane p(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  for (float& v : p.px) v = d(rng);
  return p;
}

// Both passes on the object's workers into a NaN-filled destination.
Plane Smooth(HaarDenoiser& haar, const Plane& source, float sigma) {
  Plane out(source.width, source.height, source.stride - source.width, kNaN);
  std::vector<float> firstPass(source.px.size(), kNaN);
  haar.ProcessImage(source.px.data(), out.px.data(), source.width, source.height, source.stride, sigma,
                    firstPass.data());
  return out;
}

// The four samples of one 2 x 2 block after pass 1, from the Part's
// formulas written out in double precision.
void ModelBlock(double a, double b, double c, double d, double sigma, double out[4]) {
  const double L = (a + c) / 2, R = (b + d) / 2, LL = (L + R) / 2;
  double H = L - LL, V = ((a - L) + (b - R)) / 2, D = (a - L) - V;
  const double T = (2.7 * sigma) * (2.7 * sigma), t = T / 3, n = std::max(sigma * sigma, 1.1920929e-07);
  const double E = H * H + V * V + D * D;
  if (H * H < t && V * V < t && E < T) {
    H *= E / (n + E);
    V *= E / (n + E);
    D *= E / (n + E);
  }
  out[0] = LL + H + V + D;
  out[1] = LL - H + V - D;
  out[2] = LL + H - V - D;
  out[3] = LL - H - V + D;
}

// One block of pure horizontal, vertical or diagonal detail h around v:
// with sigma 1, T = 7.29 and t = 2.43. A detail of 1 shrinks by
// E / (n + E) = 1 / 2; a horizontal or vertical detail of 2 (h^2 = 4 >= t,
// E = 4 < T) is kept; a diagonal detail of 2 has no bound of its own and
// shrinks by 4 / 5; a diagonal detail of 3 (E = 9 >= T) is kept.
TEST(HaarDenoiser, OneBlockShrinksOrKeepsByItsDetail) {
  struct Case {
    const char* kind;
    float h;
    float kept;  // the detail that survives
  };
  const float v = 50.0f;
  for (const Case& c : {Case{"horizontal", 1, 0.5f}, Case{"horizontal", 2, 2}, Case{"vertical", 1, 0.5f},
                        Case{"vertical", 2, 2}, Case{"diagonal", 2, 1.6f}, Case{"diagonal", 3, 3}}) {
    const std::string kind = c.kind;
    // Signs of a, b, c, d (top left, top right, bottom left, bottom right).
    const int s[4] = {1, kind == "vertical" ? 1 : -1, kind == "vertical" ? -1 : kind == "diagonal" ? -1 : 1,
                      kind == "diagonal" ? 1 : -1};
    float block[4], out[4];
    for (int i = 0; i < 4; ++i) block[i] = v + float(s[i]) * c.h;
    HaarDenoiser::HaarThresholding(block, out, 2, 2, 2, 1.0f);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(out[i], v + float(s[i]) * c.kept, 1e-4f) << kind << " detail " << c.h << " sample " << i;
  }
}

// Pass 1 on random planes of every width from 1 to 19 (the four-block
// steps and the single blocks, odd last columns and rows) against the
// model; the odd last column and row are the source's.
TEST(HaarDenoiser, FirstPassMatchesTheBlockFormulas) {
  for (int w = 1; w <= 19; ++w)
    for (int h : {1, 2, 5, 6}) {
      const Plane src = RandomPlane(w, h, unsigned(w * 31 + h), 100.0f, 112.0f);
      Plane out(w, h, 3, kNaN);
      HaarDenoiser::HaarThresholding(src.px.data(), out.px.data(), w, h, src.stride, 3.0f);
      for (int y = 0; y + 1 < h; y += 2)
        for (int x = 0; x + 1 < w; x += 2) {
          double m[4];
          ModelBlock(src.at(x, y), src.at(x + 1, y), src.at(x, y + 1), src.at(x + 1, y + 1), 3.0, m);
          ASSERT_NEAR(out.at(x, y), m[0], 1e-3) << w << "x" << h << " at " << x << "," << y;
          ASSERT_NEAR(out.at(x + 1, y), m[1], 1e-3) << w << "x" << h;
          ASSERT_NEAR(out.at(x, y + 1), m[2], 1e-3) << w << "x" << h;
          ASSERT_NEAR(out.at(x + 1, y + 1), m[3], 1e-3) << w << "x" << h;
        }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if ((w % 2 && x == w - 1) || (h % 2 && y == h - 1)) {
            ASSERT_EQ(out.at(x, y), src.at(x, y)) << w << "x" << h << " at " << x << "," << y;
          }
    }
}

// sigma 0 returns the source, a flat plane stays as it is, and every
// sample of even and odd planes is written (destination and first-pass
// planes start as NaN). On odd sizes the last column and row are the
// source's.
TEST(HaarDenoiser, WholePlanes) {
  HaarDenoiser haar;
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{8, 6}, Size{2, 2}, Size{18, 4}, Size{7, 5}, Size{1, 1}, Size{3, 8}, Size{16, 3}}) {
    const std::string name = std::to_string(s.w) + "x" + std::to_string(s.h);
    const Plane src = RandomPlane(s.w, s.h, unsigned(s.w * 7 + s.h));
    const Plane same = Smooth(haar, src, 0.0f);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) ASSERT_NEAR(same.at(x, y), src.at(x, y), 6e-5f) << name << " sigma 0 (float rounding)";

    Plane flat(s.w, s.h, 3, 77.25f);
    const Plane flatOut = Smooth(haar, flat, 10.0f);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) ASSERT_EQ(flatOut.at(x, y), 77.25f) << name << " flat";

    const Plane noisy = Smooth(haar, src, 8.0f);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        ASSERT_FALSE(std::isnan(noisy.at(x, y))) << name << " unwritten at " << x << "," << y;
        if ((s.w % 2 && x == s.w - 1) || (s.h % 2 && y == s.h - 1)) {
          ASSERT_EQ(noisy.at(x, y), src.at(x, y)) << name << " odd edge at " << x << "," << y;
        }
      }
  }
}

// One strong 2 x 2 detail on a flat plane survives both passes: every
// block touching it has a detail above t.
TEST(HaarDenoiser, StrongDetailIsKept) {
  HaarDenoiser haar;
  Plane src(8, 8, 0, 100.0f);
  src.at(2, 2) = src.at(2, 3) = 150.0f;
  src.at(3, 2) = src.at(3, 3) = 50.0f;
  const Plane out = Smooth(haar, src, 5.0f);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_NEAR(out.at(x, y), src.at(x, y), 1e-4f) << x << "," << y;
}

// In place, on one worker or many of a shared pool, and through the
// calling-thread passes: the same bytes.
TEST(HaarDenoiser, InPlaceAndAnyWorkerCountGiveTheSameBytes) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  HaarDenoiser haar;
  haar.SetThreadPool(&pool);
  for (const int w : {64, 37}) {
    const int h = w == 64 ? 50 : 23;
    const Plane src = RandomPlane(w, h, 5);
    haar.SetUsedThreadNumber(1);
    const Plane one = Smooth(haar, src, 6.0f);
    haar.SetUsedThreadNumber(haar.GetThreadNumber());
    const Plane many = Smooth(haar, src, 6.0f);
    EXPECT_EQ(0, std::memcmp(one.px.data(), many.px.data(), one.px.size() * 4)) << w;

    Plane inPlace = src;
    std::vector<float> firstPass(src.px.size(), kNaN);
    haar.ProcessImage(inPlace.px.data(), inPlace.px.data(), w, h, src.stride, 6.0f, firstPass.data());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(inPlace.at(x, y), one.at(x, y)) << "in place " << w << " " << x << "," << y;

    // The calling-thread passes; their rows 0 and h - 1 are the first pass's.
    Plane fp(w, h, 3, kNaN), direct(w, h, 3, kNaN);
    HaarDenoiser::HaarThresholding(src.px.data(), fp.px.data(), w, h, src.stride, 6.0f);
    HaarDenoiser::HaarThresholdingAvg(src.px.data(), direct.px.data(), w, h, src.stride, 6.0f, fp.px.data());
    for (int y = 1; y < h - 1 - (h % 2); ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(direct.at(x, y), one.at(x, y)) << "direct " << w << " " << x << "," << y;
    for (int x = 0; x < w; ++x) {
      EXPECT_TRUE(std::isnan(direct.at(x, 0)));
      EXPECT_EQ(one.at(x, 0), fp.at(x, 0));
    }
  }
  pool.FreeThread();
}

}  // namespace
