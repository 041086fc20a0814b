// The smoothing filters in the form of the engine this program is built for
// (the skin engine's system heap, or with VX_SMOOTHING_POOLED a photo
// engine's pooled allocator): the same cases for both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "FailingAlloc.h"
#include "engutil/smoothing/FastBilateralFilter.h"
#if VX_SMOOTHING_POOLED
#include "engutil/memory/MemoryManager.h"
#endif

namespace {

using engutil::AverageFilter;
using engutil::FastBilateralFilter;
using engutil::GaussianRecursive;

struct Plane {
  int width, height, stride;
  std::vector<float> px;
  Plane(int w, int h, float fill = 0.0f, int spare = 3) : width(w), height(h), stride(w + spare), px(size_t(stride) * h, fill) {}
  float& at(int x, int y) { return px[size_t(y) * stride + x]; }
  float edge(int x, int y) const {
    return px[size_t(std::clamp(y, 0, height - 1)) * stride + std::clamp(x, 0, width - 1)];
  }
  float* data() { return px.data(); }
};

Plane RandomPlane(int w, int h, float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(lo, hi);
  Plane p(w, h);
  for (float& v : p.px) v = value(rng);
  return p;
}

double BoxMean(const Plane& p, int x, int y, int r) {
  double s = 0;
  for (int j = -r; j <= r; ++j)
    for (int i = -r; i <= r; ++i) s += p.edge(x + i, y + j);
  return s / ((2.0 * r + 1) * (2 * r + 1));
}

// ---- box mean ----

TEST(Smoothing, BoxMeanEqualsOpenCVsReplicatedBlur) {
  struct Case {
    int w, h, r;
  };
  // Full running sums, a plane just 2r + 1 wide, and a radius past half of
  // each side (every sample clamped).
  for (const Case& c : {Case{37, 23, 1}, Case{37, 23, 2}, Case{37, 23, 5}, Case{11, 11, 5}, Case{5, 4, 7}, Case{1, 1, 2},
                        Case{40, 3, 2}}) {
    Plane p = RandomPlane(c.w, c.h, 0.0f, 100.0f, unsigned(c.w * 31 + c.r));
    cv::Mat in(c.h, c.w, CV_32F, p.data(), size_t(p.stride) * sizeof(float)), want;
    cv::blur(in, want, cv::Size(2 * c.r + 1, 2 * c.r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    const std::vector<float> spare = p.px;
    AverageFilter filter;
    filter.Initialize(c.w, c.h, p.stride, c.r);
    filter.Process(p.data());
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x)
        ASSERT_NEAR(p.at(x, y), want.at<float>(y, x), 2e-4f) << c.w << "x" << c.h << " r " << c.r << " at " << x << "," << y;
      for (int x = c.w; x < p.stride; ++x) ASSERT_EQ(p.at(x, y), spare[size_t(y) * p.stride + x]);
    }
  }
  // No radius, or no plane: nothing.
  Plane p = RandomPlane(6, 5, 0.0f, 1.0f, 2);
  const std::vector<float> before = p.px;
  AverageFilter filter;
  filter.Process(p.data());  // not initialised
  filter.Initialize(6, 5, p.stride, 0);
  filter.Process(p.data());
  filter.Process(nullptr);
  EXPECT_EQ(p.px, before);
}

// ---- recursive Gaussian ----

TEST(Smoothing, RecursiveGaussian) {
  // A constant plane keeps its value (gain 1), for small and large sigmas.
  for (float sigma : {0.5f, 2.0f, 9.0f}) {
    Plane p(23, 17, 42.0f);
    GaussianRecursive g;
    g.Initialize(sigma, 0, 23, 17, p.stride);
    g.Process(p.data());
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_NEAR(p.at(x, y), 42.0f, 42.0f * 2e-5f) << sigma << " at " << x << "," << y;
  }
  // An impulse spreads symmetrically, sums to 1 and keeps its peak at the
  // centre; sigma below 0.1 is taken as 0.1.
  Plane impulse(61, 61);
  impulse.at(30, 30) = 1.0f;
  GaussianRecursive g;
  g.Initialize(4.0f, 0, 61, 61, impulse.stride);
  Plane spread = impulse;
  g.Process(spread.data());
  double sum = 0;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 61; ++x) {
      sum += spread.at(x, y);
      EXPECT_NEAR(spread.at(x, y), spread.at(60 - x, 60 - y), 1e-6f) << x << "," << y;
      EXPECT_LE(spread.at(x, y), spread.at(30, 30));
    }
  EXPECT_NEAR(sum, 1.0, 1e-3);
  Plane random = RandomPlane(19, 13, 0.0f, 100.0f, 8);
  std::vector<float> first;
  for (float sigma : {0.1f, 0.01f, -3.0f}) {
    Plane p = random;
    GaussianRecursive tiny;
    tiny.Initialize(sigma, 0, 19, 13, p.stride);
    tiny.Process(p.data());
    if (first.empty()) {
      first = p.px;
    } else {
      EXPECT_EQ(p.px, first) << "sigma " << sigma;
    }
  }
  // Another order yields zeros; the vertical pass of one row copies it.
  Plane zeros = random;
  GaussianRecursive none;
  none.Initialize(2.0f, 3, 19, 13, zeros.stride);
  none.Process(zeros.data());
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) EXPECT_EQ(zeros.at(x, y), 0.0f);
  Plane row = RandomPlane(9, 1, 0.0f, 10.0f, 4), out(9, 1, -1.0f);
  GaussianRecursive one;
  one.Initialize(2.0f, 0, 9, 1, row.stride);
  one.GaussianRecursiveY(out.data(), row.data());
  for (int x = 0; x < 9; ++x) EXPECT_EQ(out.at(x, 0), row.at(x, 0));
}

// ---- bilateral ----

// The Part's steps in double precision: five levels 25 apart, the range
// kernel by rounded difference (its formula past the table), the box mean
// with clamped indices, and the interpolation between the two levels
// around each value.
std::vector<double> BilateralModel(const Plane& in, int r, double rangeSigma, const std::vector<double>& old) {
  const int W = in.width, H = in.height, N = 5;
  const double s = 25.0, sigma = 100.0 * rangeSigma;
  std::vector<double> out = old;
  std::vector<std::vector<double>> response(N, std::vector<double>(size_t(W) * H));
  for (int j = 0; j < N; ++j) {
    Plane weighted(W, H), weights(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double k = std::nearbyint(std::fabs(double(float(j * s) - in.edge(x, y))));
        const double w = std::max(1e-6, std::exp(-k * k / (2 * sigma * sigma)));
        weighted.at(x, y) = float(w * in.edge(x, y));
        weights.at(x, y) = float(w);
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        response[j][size_t(y) * W + x] = r < 1 ? weighted.at(x, y) / weights.at(x, y)
                                               : BoxMean(weighted, x, y, r) / BoxMean(weights, x, y, r);
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Written only between the level below the first and the one past
      // the last (t = -0 just below 0).
      const double v = in.edge(x, y), t = std::trunc(v / s);
      if (!(t >= 0 && t <= N - 1)) continue;
      const size_t i = size_t(y) * W + x;
      double o;
      if (t <= N - 2) {
        const int lo = int(t);
        const double f = (t + 1) - v / s;
        o = response[lo][i] * f + response[lo + 1][i] * (1 - f);
      } else {
        o = response[N - 1][i];
      }
      out[i] = std::clamp(o, 0.0, 100.0);
    }
  return out;
}

TEST(Smoothing, BilateralFollowsTheLevelsModel) {
  const int W = 26, H = 19;
  Plane in = RandomPlane(W, H, 0.0f, 100.0f, 11);
  // Values outside 0 ... 100: below the first level, past the last one,
  // and far enough out not to be written.
  const float outside[] = {-10.0f, -24.0f, -25.0f, -40.0f, 104.0f, 120.0f, 125.0f, 200.0f, 0.0f, 100.0f};
  for (size_t k = 0; k < std::size(outside); ++k) in.at(int(3 + 2 * k), int(1 + k)) = outside[k];
  for (auto [radius, variance] : {std::pair{0, 400.0f}, std::pair{1, 400.0f}, std::pair{3, 100.0f}, std::pair{2, 2500.0f}}) {
    FastBilateralFilter filter;
    filter.Initialize(W, H, in.stride, radius, variance);
    EXPECT_EQ(filter.GetBoxRadius(), radius);
    EXPECT_FLOAT_EQ(filter.GetRangeSigma(), std::sqrt(variance) / 100.0f);
    Plane out(W, H, -7.0f);
    filter.Process(in.data(), out.data());
    const std::vector<double> model =
        BilateralModel(in, radius, std::sqrt(variance) / 100.0, std::vector<double>(size_t(W) * H, -7.0));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double want = model[size_t(y) * W + x];
        ASSERT_NEAR(out.at(x, y), want, 1e-3 * std::max(1.0, std::abs(want)))
            << "radius " << radius << " at " << x << "," << y << " value " << in.at(x, y);
      }
    // Radius 0: the input clamped, where written.
    if (radius == 0)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const float v = in.at(x, y);
          const float want = v <= -25.0f || v >= 125.0f ? -7.0f : std::clamp(v, 0.0f, 100.0f);
          EXPECT_NEAR(out.at(x, y), want, 1e-3f) << x << "," << y;
        }
  }
  // A range sigma so wide that every weight is near 1: the box mean.
  FastBilateralFilter wide;
  wide.Initialize(W, H, in.stride, 2, 1e8f);
  Plane plain = RandomPlane(W, H, 0.0f, 100.0f, 12), out(W, H);
  wide.Process(plain.data(), out.data());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_NEAR(out.at(x, y), BoxMean(plain, x, y, 2), 0.05) << x << "," << y;
}

TEST(Smoothing, BilateralTables) {
  FastBilateralFilter filter;
  EXPECT_EQ(filter.GetLevelCount(), 5);
  // The float form keeps the box radius (0 after construction).
  filter.Initialize(40, 30, 40, 0.05f, 0.2f);
  EXPECT_EQ(filter.GetBoxRadius(), 0);
  EXPECT_FLOAT_EQ(filter.GetSpatialFactor(), 0.05f);
  EXPECT_FLOAT_EQ(filter.GetLevelSpacing(), 25.0f);
  const float levels[] = {0, 25, 50, 75, 100};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(filter.GetLevelValues()[j], levels[j]);
  // s = 20: entry i = max(1e-6, exp(-i^2 / 800)).
  for (int i : {0, 1, 20, 40, 99})
    EXPECT_NEAR(filter.GetRangeWeights()[i], std::max(1e-6, std::exp(-i * i / 800.0)), 1e-6) << i;
  // The integer form: sigma half the radius as a fraction of the shorter side.
  filter.Initialize(40, 30, 40, 6, 900.0f);
  EXPECT_EQ(filter.GetBoxRadius(), 6);
  EXPECT_FLOAT_EQ(filter.GetSpatialFactor(), 6.0f / 30.0f * 0.5f);
  EXPECT_FLOAT_EQ(filter.GetRangeSigma(), 0.3f);
  // A plane without a side gives the Gaussian no sigma, not a division by 0.
  filter.Initialize(0, 0, 0, 6, 900.0f);
  EXPECT_EQ(filter.GetSpatialFactor(), 0.0f);
  float table[4] = {-1, -1, -1, -1};
  FastBilateralFilter::InitializeIntensityWeightedTable(table, 3, 1.0f);
  EXPECT_FLOAT_EQ(table[0], 1.0f);
  EXPECT_FLOAT_EQ(table[1], std::exp(-0.5f));
  EXPECT_FLOAT_EQ(table[2], std::exp(-2.0f));
  EXPECT_EQ(table[3], -1.0f);
  FastBilateralFilter::InitializeIntensityWeightedTable(table, 0, 1.0f);
  EXPECT_EQ(table[3], -1.0f);
}

// Buffers that cannot be had: the pooled form throws std::bad_alloc; the
// system heap's prints "memory alloc fail" and the filter does not process.
TEST(Smoothing, BuffersThatCannotBeHad) {
  const auto large = [](size_t size) { return size > 4096; };
  Plane in = RandomPlane(40, 30, 0.0f, 100.0f, 1);
  for (int fail = 0; fail < 3; ++fail) {
#if VX_SMOOTHING_POOLED
    engutil::g_memory_manager.FreeUnused();
    failalloc::FailAfter(fail, large);
    FastBilateralFilter filter;
    EXPECT_THROW(filter.Initialize(40, 30, in.stride, 2, 400.0f), std::bad_alloc) << fail;
    failalloc::FailNone();
#else
    FastBilateralFilter filter;
    Plane out(40, 30, -7.0f);
    testing::internal::CaptureStdout();
    failalloc::FailAfter(fail, large);
    filter.Initialize(40, 30, in.stride, 2, 400.0f);
    failalloc::FailNone();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("memory alloc fail: "), std::string::npos) << fail;
    EXPECT_FALSE(filter.Process(in.data(), out.data())) << fail;
    EXPECT_EQ(out.px, std::vector<float>(out.px.size(), -7.0f)) << fail;
#endif
    // The next set-up works.
    Plane out2(40, 30, -7.0f);
    filter.Initialize(40, 30, in.stride, 2, 400.0f);
    filter.Process(in.data(), out2.data());
    EXPECT_GE(*std::min_element(out2.px.begin(), out2.px.begin() + 40), 0.0f) << fail;
  }
#if !VX_SMOOTHING_POOLED
  // The spatial pass's plane, made by Process itself: without it nothing is
  // written (not the range weighting alone), and the answer says so.
  FastBilateralFilter filter;
  filter.Initialize(40, 30, in.stride, 2, 400.0f);
  Plane out(40, 30, -7.0f);
  testing::internal::CaptureStdout();
  failalloc::FailAfter(0, large);
  const bool ran = filter.Process(in.data(), out.data());
  failalloc::FailNone();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ran);
  EXPECT_NE(printed.find("memory alloc fail: "), std::string::npos);
  EXPECT_EQ(out.px, std::vector<float>(out.px.size(), -7.0f));
  EXPECT_TRUE(filter.Process(in.data(), out.data()));
#endif
}

}  // namespace
