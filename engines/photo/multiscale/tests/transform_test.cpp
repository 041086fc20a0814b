// The dual-tree transform: forward then inverse rebuilds the plane (times
// eight, clamped) at every level count down to 1 x 1 bands, the one-level
// forward, the low-band smoothing switches and strengths, and the result
// does not depend on the worker count (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ThreadNumber.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleTransform.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using namespace photo;
using multiscale_test::ThreadNumber;

using Plane = std::vector<int16_t>;

int16_t& S(MultiScaleCoefficient& c, int r, int col) { return c.m_p1LvData[int64_t(r) * c.m_n1LvStride + col]; }
float& F(MultiScaleCoefficient& c, int r, int col) { return c.m_pRmLvData[int64_t(r) * c.m_nRmLvStride + col]; }

// A smooth ramp with a bright square, some noise, and a band of values
// outside 0 .. 4095 so that the rebuilt plane clamps at both ends.
Plane TestPlane(int h, int w, unsigned seed, float sigma = 40.0f) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  Plane p(size_t(h) * w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = 1800.0f + 1200.0f * std::sin(0.05f * x) * std::cos(0.07f * y) + (sigma > 0 ? noise(rng) : 0.0f);
      if (x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2) v += 800.0f;
      if (y < 3) v = x < w / 2 ? -600.0f : 5000.0f;
      p[size_t(y) * w + x] = int16_t(v);
    }
  return p;
}

void Load(DualTreeCoefficientSet& set, const Plane& p, int h, int w) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) S(*set.m_pSrcCoef, y, x) = p[size_t(y) * w + x];
}

Plane Result(DualTreeCoefficientSet& set, int h, int w) {
  Plane out(size_t(h) * w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = S(*set.m_pDstCoef, y, x);
  return out;
}

// The parameter that switches the chroma low-band smoothing off.
DenoiseParameter NoSmoothing() {
  DenoiseParameter p;
  p.internalParameter.bPyramidChromaPass = true;
  return p;
}

Plane RoundTrip(MultiScaleTransform& transform, const Plane& p, int L, int h, int w, float threshold, bool uniform) {
  DualTreeCoefficientSet set;
  set.init(h, w, false);
  Load(set, p, h, w);
  transform.cplxWaveletFwdTrsf(&set, L, h, w);
  transform.cplxWaveletInvTrsf(&set, L, h, w, threshold, uniform);
  return Result(set, h, w);
}

// Each tree rounds its Q15 sums at every first-level pass and truncates the
// float levels on the way back to 16 bits; the sum of four is doubled. The
// bound is a measured run's largest error (12) with a little room.
constexpr int kRoundTripBound = 16;

TEST(MultiScaleTransform, ForwardThenInverseGivesEightTimesThePlane) {
  struct Case {
    int L, h, w;
  };
  MultiScaleTransform transform;
  transform.SetDenoiseParameter(NoSmoothing());
  // L = 7 on 128 x 128 reaches 1 x 1 bands through the split syntheses;
  // 256 x 320 with 3 levels takes the in-place float syntheses.
  for (const Case& c : {Case{1, 64, 64}, Case{2, 44, 52}, Case{3, 256, 320}, Case{5, 96, 160}, Case{7, 128, 128}}) {
    const std::string name = "L " + std::to_string(c.L) + " " + std::to_string(c.h) + "x" + std::to_string(c.w);
    const Plane in = TestPlane(c.h, c.w, unsigned(c.L));
    const Plane out = RoundTrip(transform, in, c.L, c.h, c.w, 50.0f, false);
    int worst = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const int want = std::clamp(8 * int(in[i]), 0, 32767);
      worst = std::max(worst, std::abs(int(out[i]) - want));
    }
    EXPECT_LE(worst, kRoundTripBound) << name;
  }
}

TEST(MultiScaleTransform, OneLevelLeavesTheLowBandOverSixteen) {
  const int h = 40, w = 48;
  MultiScaleTransform transform;
  DualTreeCoefficientSet set;
  set.init(h, w, false);
  Load(set, TestPlane(h, w, 3), h, w);
  transform.cplxWaveletFwdTrsf(&set, 1, h, w);
  EXPECT_EQ(transform.m_pCoefficientSet, &set);
  EXPECT_EQ(transform.m_nHeight, h);
  EXPECT_EQ(transform.m_nWidth, w);
  for (int t = 0; t < 4; ++t)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x)
        ASSERT_EQ(F(set.m_tree[t], y, x), float(S(set.m_tree[t], y, x)) * 0.0625f) << t << " " << y << " " << x;
}

// The chroma level strengths: threshold at nChromaDetail 0, threshold x p(f)
// from 180 on, p = 0.178, 0.430, 0.639, 0.826 and 1.0 for f = 1 .. 5 and
// beyond; halfway between at 90; luma ignores the detail.
TEST(MultiScaleTransform, LevelStrengths) {
  MultiScaleTransform transform;
  const float p[6] = {0.178f, 0.430f, 0.639f, 0.826f, 1.0f, 1.0f};
  for (int detail : {0, 90, 180, 255}) {
    DenoiseParameter parameter;
    parameter.nChromaDetail = detail;
    transform.SetDenoiseParameter(parameter);
    const float s = std::min(float(detail) / 180.0f, 1.0f);
    for (int f = 1; f <= 6; ++f) {
      EXPECT_NEAR(transform.LevelThreshold(10.0f, f, false), 10.0f * (s * p[f - 1] + 1.0f - s), 0.01f)
          << detail << " " << f;
      EXPECT_EQ(transform.LevelThreshold(10.0f, f, true), 10.0f);
    }
  }
}

// Mean squared distance of a rebuilt plane to eight times the clean one,
// away from the rows that clamp.
double Error(const Plane& rebuilt, const Plane& clean, int h, int w) {
  double sum = 0;
  for (int y = 4; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = rebuilt[size_t(y) * w + x] - 8.0 * clean[size_t(y) * w + x];
      sum += d * d;
    }
  return sum / (double(h - 4) * w);
}

// Luma always smooths; chroma does unless the pyramid stage takes its place.
TEST(MultiScaleTransform, LowBandSmoothingSwitches) {
  const int L = 4, h = 128, w = 96;
  const Plane in = TestPlane(h, w, 11), clean = TestPlane(h, w, 11, 0.0f);
  MultiScaleTransform transform;
  transform.SetDenoiseParameter(NoSmoothing());
  const Plane plain = RoundTrip(transform, in, L, h, w, 0.0f, false);
  EXPECT_EQ(RoundTrip(transform, in, L, h, w, 80.0f, false), plain);
  const Plane luma = RoundTrip(transform, in, L, h, w, 20.0f, true);
  DenoiseParameter chroma;
  chroma.internalParameter.bPyramidChromaPass = false;
  transform.SetDenoiseParameter(chroma);
  const Plane smoothedChroma = RoundTrip(transform, in, L, h, w, 20.0f, false);
  // The low band holds a small share of the noise: the smoothing takes off
  // a little of the error (3 % in a measured run). With nChromaDetail 0 the
  // chroma levels take the luma strength.
  EXPECT_LT(Error(luma, clean, h, w), 0.99 * Error(plain, clean, h, w));
  EXPECT_EQ(smoothedChroma, luma);
}

// Eight workers on a shared pool and on private ones give the single
// worker's coefficients and result, bit for bit.
TEST(MultiScaleTransform, WorkerCountChangesNothing) {
  ThreadNumber threads(8);
  PThreadPool pool;
  pool.CreateThread(3, 0);
  const int L = 7, h = 256, w = 128;
  const Plane in = TestPlane(h, w, 5);
  auto run = [&](int n, bool shared, std::vector<float>& coefficients) {
    MultiScaleTransform transform;
    if (shared) transform.SetThreadPool(&pool);
    transform.SetUsedThreadNumber(n);
    DenoiseParameter parameter;
    parameter.internalParameter.bPyramidChromaPass = false;
    parameter.nChromaDetail = 100;
    transform.SetDenoiseParameter(parameter);
    DualTreeCoefficientSet set;
    if (shared) set.SetThreadPool(&pool);
    set.SetUsedThreadNumber(n);
    set.init(h, w, false);
    Load(set, in, h, w);
    transform.cplxWaveletFwdTrsf(&set, L, h, w);
    coefficients.clear();
    for (MultiScaleCoefficient& tree : set.m_tree)
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) coefficients.push_back(F(tree, y, x) + float(S(tree, y + h / 2, x)));
    transform.cplxWaveletInvTrsf(&set, L, h, w, 30.0f, false);
    return Result(set, h, w);
  };
  std::vector<float> one, many;
  const Plane single = run(1, true, one);
  for (bool shared : {true, false}) {
    for (int n : {3, 8}) {
      EXPECT_EQ(run(n, shared, many), single) << n << (shared ? " shared" : " private");
      EXPECT_EQ(many, one) << n;
    }
  }
}

}  // namespace
