#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TestPlane.h"
#include "photo/denoise/NoiseEstimator.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::NoiseEstimator;

struct Plane16 : TestPlane<int16_t> {
  Plane16(int w, int h, int16_t fill = 0) : TestPlane(w, h, w + 5, fill) {}
};

// 8-bit planes at a pitch of the width rounded up to 16.
struct Plane8 : TestPlane<uint8_t> {
  Plane8(int w, int h, uint8_t fill = 0) : TestPlane(w, h, (w + 15) & ~15, fill) {}
};

// A smooth picture (slow waves over the 8-bit range) in 15-bit samples with
// Gaussian noise of `sigma` 8-bit levels.
Plane16 NoisyPicture(int w, int h, double sigma, unsigned seed) {
  Plane16 p(w, h);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = 120.0 + 60.0 * std::sin(x * 0.013) * std::cos(y * 0.009) + noise(rng);
      p.at(x, y) = int16_t(std::lround(std::clamp(v, 0.0, 255.9) * 128.0));
    }
  return p;
}

float Raw(NoiseEstimator& e, Plane16& p, bool enhance) {
  float noise = -1.0f;
  e.EstimateNoiseRaw(p.px.data(), p.width, p.height, p.stride, noise, enhance);
  return noise;
}
float Jpeg(NoiseEstimator& e, Plane16& p, bool enhance) {
  float noise = -1.0f;
  e.EstimateNoiseJPEG(p.px.data(), p.width, p.height, p.stride, noise, enhance);
  return noise;
}

// Planes below the minimum sizes and constant planes measure 0; a 5 x 5 raw
// plane has one grid sample, whose deviation is 0 too.
TEST(NoiseEstimator, SmallAndConstantPlanesGiveZero) {
  NoiseEstimator e;
  struct Case {
    int w, h;
    bool jpeg;
    int16_t fill;
  };
  const Case cases[] = {{4, 100, false, 9000}, {100, 4, false, 9000}, {9, 100, true, 9000}, {100, 9, true, 9000},
                        {5, 5, false, 0},      {64, 48, false, 12800}, {64, 48, true, 12800}, {10, 10, true, 32767}};
  for (const Case& c : cases)
    for (const bool enhance : {false, true}) {
      Plane16 p(c.w, c.h, c.fill);
      if (c.w == 5) {
        std::mt19937 rng(3);
        for (auto& v : p.px) v = int16_t(rng() & 32767);
      }
      const float noise = c.jpeg ? Jpeg(e, p, enhance) : Raw(e, p, enhance);
      EXPECT_EQ(noise, 0.0f) << c.w << "x" << c.h << (c.jpeg ? " jpeg" : " raw") << " enhance " << enhance;
    }
}

TEST(NoiseEstimator, ConversionToBytes) {
  struct Case {
    int16_t s;
    uint8_t b;
  };
  const Case cases[] = {{-32768, 0}, {-65, 0}, {-64, 0}, {63, 0},      {64, 1},      {16319, 127},
                        {16320, 128}, {32575, 254}, {32576, 255}, {32703, 255}, {32767, 255}};
  Plane16 p(int(std::size(cases)), 1);
  for (size_t i = 0; i < std::size(cases); ++i) p.at(int(i), 0) = cases[i].s;
  Plane8 b(p.width, 1, 7);
  NoiseEstimator::ConvertShortToByte(p.px.data(), b.data(), p.width, 1, p.stride, b.stride);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(b.at(int(i), 0), cases[i].b) << cases[i].s;

  // The half form: even rows and columns, odd sizes rounded down.
  Plane16 q(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) q.at(x, y) = int16_t((10 * y + x) * 128);
  Plane8 half(4, 3, 99);
  NoiseEstimator::ConvertShortToByteHalf(q.px.data(), half.data(), 7, 5, q.stride, half.stride);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(half.at(x, y), x < 3 && y < 2 ? 20 * y + 2 * x : 99) << x << "," << y;
}

// The two threshold rules on a fixture of one grid row (y = 2, x = 2 ... 24):
// band 0 holds gradients 0 ... 9, band 15 two samples of 100.
TEST(NoiseEstimator, ThresholdRules) {
  NoiseEstimator e;
  Plane8 smoothed(28, 5), gradient(28, 5, 200);
  for (int i = 0; i < 12; ++i) {
    const int x = 2 + 2 * i;
    smoothed.at(x, 2) = i < 10 ? 0 : 250;
    gradient.at(x, 2) = uint8_t(i < 10 ? i : 100);
  }
  int32_t t[16];
  // Percentile: 12 samples, the count passes rint(8.4) = 8 at gradient 8;
  // band 0 passes rint(7) at 7, band 15 rint(1.4) at 100, empty bands never.
  e.GetGradientThresholdEnhance(smoothed.data(), gradient.data(), t, 28, 5, smoothed.stride);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(t[b], b == 15 ? 100 : 8) << "percentile band " << b;
  // Mode: 100 is the most common gradient (band 0's mode is 0, the first of
  // its ties), so every band takes 2 x 100 / 3.
  e.GetGradientThreshold(smoothed.data(), gradient.data(), t, 28, 5, smoothed.stride);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(t[b], 66) << "mode band " << b;

  // Gradient 255 takes part in neither rule: four of them and one 4.
  Plane8 g2(14, 5, 255), s2(14, 5, 128);
  g2.at(2, 2) = 4;
  e.GetGradientThreshold(s2.data(), g2.data(), t, 14, 5, s2.stride);
  EXPECT_EQ(t[8], 2);
  e.GetGradientThresholdEnhance(s2.data(), g2.data(), t, 14, 5, s2.stride);
  EXPECT_EQ(t[8], 0) << "no count up to 254 passes rint(0.7 x 5)";

  // A 5 x 5 plane has the single grid sample (2, 2).
  Plane8 g3(5, 5, 200), s3(5, 5, 64);
  g3.at(2, 2) = 9;
  e.GetGradientThreshold(s3.data(), g3.data(), t, 5, 5, s3.stride);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(t[b], 6) << "5 x 5 band " << b;
}

// Gradients all 3 give mode thresholds of 2: no sample is flat, and the
// deviation is 0 however noisy the plane.
TEST(NoiseEstimator, NoFlatSampleGivesZero) {
  NoiseEstimator e;
  const int w = 40, h = 30;
  Plane8 source(w, h), gradient(w, h, 3);
  std::mt19937 rng(5);
  for (auto& v : source.px) v = uint8_t(rng() & 255);
  int32_t t[16];
  e.GetGradientThreshold(source.data(), gradient.data(), t, w, h, source.stride);
  for (int b = 0; b < 16; ++b) ASSERT_EQ(t[b], 2);
  EXPECT_EQ(e.CalculateDifferenceDeviation(source.data(), gradient.data(), source.data(), t, w, h, source.stride, true),
            0.0f);
  EXPECT_EQ(e.EstimateByDifference(source.data(), gradient.data(), w, h, source.stride, false), 0.0f);
}

// Deviations per band, weighted by their flat samples; with the cap, bands
// 0 and 15 weigh at most rint(total / 8). One grid row of 128 samples:
// 80 in band 0 (d = +-2), 8 in band 8 (+-6), 40 in band 15 (+-4).
TEST(NoiseEstimator, BandDeviationsAndTheCap) {
  NoiseEstimator e;
  const int w = 260, h = 5;
  Plane8 source(w, h), smoothed(w, h), gradient(w, h, 0);
  for (int i = 0; i < 128; ++i) {
    const int x = 2 + 2 * i;
    const int sign = i % 2 ? 1 : -1;
    const int base = i < 80 ? 8 : i < 88 ? 128 : 250;
    const int d = i < 80 ? 2 : i < 88 ? 6 : 4;
    smoothed.at(x, 2) = uint8_t(base);
    source.at(x, 2) = uint8_t(base + sign * d);
  }
  int32_t t[16];
  std::fill(std::begin(t), std::end(t), 0);
  // cap = rint(128 / 8) = 16.
  EXPECT_NEAR(e.CalculateDifferenceDeviation(source.data(), gradient.data(), smoothed.data(), t, w, h, source.stride,
                                             true),
              (2.0 * 16 + 6.0 * 8 + 4.0 * 16) / 40, 1e-5);
  EXPECT_NEAR(e.CalculateDifferenceDeviation(source.data(), gradient.data(), smoothed.data(), t, w, h, source.stride,
                                             false),
              (2.0 * 80 + 6.0 * 8 + 4.0 * 40) / 128, 1e-5);
  // A threshold below the gradient drops a band.
  gradient.at(2 + 2 * 85, 2) = 1;  // one band-8 sample is not flat: its pair's mean moves
  t[8] = 0;
  t[0] = -1;  // band 0 has no flat sample now
  const double mean = -6.0 / 7.0;
  const double dev8 = std::sqrt(36.0 - mean * mean);
  EXPECT_NEAR(e.CalculateDifferenceDeviation(source.data(), gradient.data(), smoothed.data(), t, w, h, source.stride,
                                             true),
              (dev8 * 7 + 4.0 * 6) / 13, 1e-5)
      << "cap = rint(47 / 8) = 6";
}

TEST(NoiseEstimator, CombinedKernels) {
  struct Case {
    float e0, e3, want;
  };
  const Case cases[] = {
      {10.0f, 16.0f, (16.0f * (1.7f - 1.6f) + 10.0f * (1.6f - 1.55f)) * 6.666662f},
      {10.0f, 18.0f, 10.0f},
      {10.0f, 15.0f, 15.0f},
      {0.0f, 5.0f, 0.0f},
      {4.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(NoiseEstimator::CombineKernelEstimates(c.e0, c.e3), c.want) << c.e0 << " " << c.e3;
  EXPECT_NEAR(NoiseEstimator::CombineKernelEstimates(10.0f, 16.0f), 14.0f, 1e-4f);
}

// The kernel setting: each of 0 ... 3 alone, 4 combined, and a value
// outside 0 ... 4 taken as 4. Enhance always uses the 5 x 5 box.
TEST(NoiseEstimator, KernelSetting) {
  NoiseEstimator e;
  Plane16 p = NoisyPicture(200, 160, 4.0, 11);
  DenoiseParameter parameter;
  auto estimate = [&](int kernel) {
    parameter.internalParameter.nNoiseEstimateKernel = kernel;
    e.SetDenoiseParameter(parameter);
    return Jpeg(e, p, false);
  };
  const float combined = estimate(4);
  EXPECT_EQ(e.GetSmoothingKernel(), NoiseEstimator::kBox5x5);
  float single[4];
  for (int k = 0; k < 4; ++k) {
    single[k] = estimate(k);
    EXPECT_EQ(e.GetSmoothingKernel(), k);
    EXPECT_GT(single[k], 0.0f) << k;
  }
  EXPECT_EQ(combined, NoiseEstimator::CombineKernelEstimates(single[0], single[3]));
  for (const int odd : {7, -1, 5}) EXPECT_EQ(estimate(odd), combined) << odd;
  estimate(1);
  Jpeg(e, p, true);
  EXPECT_EQ(e.GetSmoothingKernel(), NoiseEstimator::kBox5x5);
  Raw(e, p, false);
  EXPECT_EQ(e.GetSmoothingKernel(), NoiseEstimator::kBox5x5);
}

// Smooth pictures with Gaussian noise: every form's estimate rises with the
// noise, and stays within 10 % of it (measured: 0.97 ... 1.01 on these
// pictures).
TEST(NoiseEstimator, EstimatesFollowTheNoise) {
  NoiseEstimator e;
  struct Form {
    const char* name;
    bool jpeg, enhance;
    float low, high;  // estimate / sigma
  };
  const Form forms[] = {{"raw", false, false, 0.9f, 1.1f},
                        {"jpeg", true, false, 0.9f, 1.1f},
                        {"jpeg enhanced", true, true, 0.9f, 1.1f}};
  for (const Form& f : forms) {
    float previous = 0.0f;
    for (const double sigma : {2.0, 4.0, 8.0}) {
      Plane16 p = NoisyPicture(400, 300, sigma, unsigned(sigma * 10));
      const float noise = f.jpeg ? Jpeg(e, p, f.enhance) : Raw(e, p, f.enhance);
      EXPECT_GT(noise, previous) << f.name << " sigma " << sigma;
      EXPECT_GE(noise / sigma, f.low) << f.name << " sigma " << sigma;
      EXPECT_LE(noise / sigma, f.high) << f.name << " sigma " << sigma;
      previous = noise;
    }
  }
}

// One worker or several, on a shared pool of one thread or four: the same
// estimate to the bit (the sums are exact).
TEST(NoiseEstimator, AnyWorkerCountGivesTheSameResult) {
  const char* before = std::getenv("ThreadNumber");
  const std::string saved = before ? before : "";
  Plane16 p = NoisyPicture(301, 207, 5.0, 21);
  std::vector<float> results;
  for (const char* threads : {"1", "5"})
    for (const int poolSize : {1, 4}) {
      setenv("ThreadNumber", threads, 1);
      engutil::g_cpu_count.detect();
      photo::PThreadPool pool;
      pool.CreateThread(poolSize, 0);
      {
        NoiseEstimator e;
        EXPECT_EQ(e.GetThreadNumber(), std::atoi(threads));
        e.SetThreadPool(&pool);
        for (const bool enhance : {false, true}) {
          results.push_back(Raw(e, p, enhance));
          results.push_back(Jpeg(e, p, enhance));
        }
      }
      pool.FreeThread();
    }
  if (before)
    setenv("ThreadNumber", saved.c_str(), 1);
  else
    unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  for (size_t i = 4; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 4]) << i;
  for (size_t i = 0; i < 4; ++i) EXPECT_GT(results[i], 0.0f) << i;
}

// One worker over a large plane: 8.4 million flat samples of d = +-3. Sums
// of squares kept in floats would stop growing by 9 a sample once past 2^24
// and give about 2.9; the exact sums give 3.
TEST(NoiseEstimator, LargePlanesSumExactly) {
  const char* before = std::getenv("ThreadNumber");
  const std::string saved = before ? before : "";
  setenv("ThreadNumber", "1", 1);
  engutil::g_cpu_count.detect();
  float deviation = 0.0f;
  {
    NoiseEstimator e;
    const int w = 8192, h = 4096;
    Plane8 source(w, h), smoothed(w, h, 128), gradient(w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) source.at(x, y) = uint8_t(((x / 2 + y / 2) % 2) ? 131 : 125);
    int32_t t[16] = {};
    deviation = e.CalculateDifferenceDeviation(source.data(), gradient.data(), smoothed.data(), t, w, h,
                                               source.stride, true);
  }
  if (before)
    setenv("ThreadNumber", saved.c_str(), 1);
  else
    unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  EXPECT_NEAR(deviation, 3.0f, 1e-5f);
}

}  // namespace
