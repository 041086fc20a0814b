#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "RadianceFrames.h"

namespace {

using namespace radiance_test;
using Parameter = MultiFrameHDRInternalParameter;

// ---- weight tables ----

std::vector<float> TableOf(int32_t type, Parameter parameter = {}) {
  RadianceRecover recover;
  parameter.radianceWeightType = type;
  recover.SetInternalParameter(parameter);
  recover.Initialize(4, 1, 1);
  return std::vector<float>(recover.weightTable, recover.weightTable + 256);
}

float Bell(int i, double m, double centre, double sigma) {
  const double d = i / 255.0 - centre;
  return float(m * std::exp(-d * d / (2.0 * sigma * sigma)));
}

TEST(RadianceWeights, TablesOfEveryMethod) {
  const std::vector<float> hat4 = TableOf(4);
  for (int i : {0, 12, 13, 248, 255}) EXPECT_EQ(hat4[i], 0.0f) << i;
  EXPECT_FLOAT_EQ(hat4[127], 128.0f);
  EXPECT_FLOAT_EQ(hat4[128], 128.0f * 119.0f / 120.0f);
  EXPECT_FLOAT_EQ(hat4[70], 128.0f * 57.0f / 114.0f);
  EXPECT_FLOAT_EQ(hat4[200], 128.0f * 47.0f / 120.0f);

  for (float w : TableOf(0)) EXPECT_EQ(w, 128.0f);

  // The slope is 128 / M: M = 64 reaches 64 at level 32 and stays there up
  // to level 223.
  Parameter m64;
  m64.weightMaximum = 64;
  const std::vector<float> hat1 = TableOf(1, m64);
  EXPECT_EQ(hat1[0], 0.0f);
  EXPECT_EQ(hat1[16], 32.0f);
  EXPECT_EQ(hat1[31], 62.0f);
  for (int i = 32; i <= 223; ++i) EXPECT_EQ(hat1[i], 64.0f) << i;
  EXPECT_EQ(hat1[224], 62.0f);
  EXPECT_EQ(hat1[255], 0.0f);

  const std::vector<float> gauss = TableOf(2);
  for (int i : {0, 60, 127, 128, 200, 255}) EXPECT_NEAR(gauss[i], Bell(i, 128, 0.5, 0.2), 1e-4) << i;
  // A width of zero or below is floored at 2^-23: no level sits at 0.5, so
  // every weight vanishes (a width taken as |width| would give a bell).
  for (float width : {0.0f, -0.3f}) {
    Parameter narrow;
    narrow.weightWidth = width;
    for (float w : TableOf(2, narrow)) EXPECT_EQ(w, 0.0f) << width;
  }

  // Shoulder 0.1: n = 26, mu = 26 / 256, sigma = mu / 3; plateau 26 ... 229.
  const std::vector<float> plateau = TableOf(3);
  const double mu = 26.0 / 256.0;
  for (int i : {0, 10, 25}) EXPECT_NEAR(plateau[i], Bell(i, 128, mu, mu / 3), 1e-4) << i;
  for (int i : {230, 245, 255}) EXPECT_NEAR(plateau[i], Bell(i, 128, 1 - mu, mu / 3), 1e-4) << i;
  for (int i = 26; i <= 229; ++i) EXPECT_EQ(plateau[i], 128.0f) << i;
  // Shoulder 0.6: n is 128, mu 0.5, sigma 1/6, and the plateau is empty.
  Parameter wide;
  wide.weightShoulder = 0.6f;
  const std::vector<float> noPlateau = TableOf(3, wide);
  for (int i : {0, 64, 127, 128, 200, 255}) EXPECT_NEAR(noPlateau[i], Bell(i, 128, 0.5, 1.0 / 6), 1e-4) << i;
  // Any shoulder gives a width of 1 ... 128: beyond the integers the
  // widest, below 1 (and NaN) the narrowest.
  const std::vector<float> narrowest = [] {
    Parameter p;
    p.weightShoulder = 0.001f;
    return TableOf(3, p);
  }();
  for (float shoulder : {1e30f, std::numeric_limits<float>::infinity()}) {
    Parameter p;
    p.weightShoulder = shoulder;
    EXPECT_EQ(TableOf(3, p), noPlateau) << shoulder;
  }
  for (float shoulder : {-1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    Parameter p;
    p.weightShoulder = shoulder;
    EXPECT_EQ(TableOf(3, p), narrowest) << shoulder;
  }
  // n = 1: mu = 1/256, the plateau 1 ... 254.
  EXPECT_NEAR(narrowest[0], Bell(0, 128, 1.0 / 256, 1.0 / 768), 1e-4);
  EXPECT_NEAR(narrowest[255], Bell(255, 128, 255.0 / 256, 1.0 / 768), 1e-4);
  for (int i = 1; i <= 254; ++i) EXPECT_EQ(narrowest[i], 128.0f) << i;
}

TEST(RadianceWeights, UnknownMethodIsTheTrimmedHatAndLeavesAGivenTableAlone) {
  const std::vector<float> hat4 = TableOf(4);
  for (int32_t type : {-1, 5, 99}) EXPECT_EQ(TableOf(type), hat4) << type;

  RadianceRecover recover;
  std::vector<float> table(256, -7.0f);
  for (int32_t method : {-1, 5}) {
    recover.ConstructWeightSum(table.data(), method);
    for (float w : table) ASSERT_EQ(w, -7.0f) << method;
  }
  recover.ConstructWeightSum(table.data(), 4);
  EXPECT_EQ(table, hat4);
}

// ---- frame weights ----

TEST(RadianceFrameWeight, ClosenessToTheBestExposedFrame) {
  struct Case {
    float best, exposure, weight;
  } cases[] = {
      {1.0f, 1.0f / 1024, 0.5f}, {1.0f, 1024.0f, 0.5f}, {2.0f, 2.0f, 1.0f},          {1.0f, 1.0f / 32, 0.70710678f},
      {0.0f, 3.0f, 1.0f},        {-1.0f, 0.01f, 1.0f},  {0.0f, 1.0f / 1024, 1.0f},
  };
  for (const Case& c : cases) {
    // Seen through the sums: one frame at level 127 (weight 128).
    RadianceRecover recover;
    recover.Initialize(5, 1, 2);
    recover.SetWellExposureIndex(0);
    recover.SetExposure(0, c.best);
    recover.SetExposure(1, c.exposure);
    Curves curves;
    recover.SetInverseCameraCurve(curves.pointers);
    recover.ClearRadianceMapSum();
    Planar frame(5, 1, photo::MHDRFormat8U);
    for (int ch = 0; ch < 3; ++ch)
      for (int x = 0; x < 5; ++x) frame.At8(ch, x, 0) = 127;
    recover.SetSrcImageForResult(frame.image, 1, frame.image, 1);
    EXPECT_NEAR(recover.FrameWeight(c.exposure), c.weight, 1e-6) << c.best << " " << c.exposure;
    for (int x = 0; x < 5; ++x) {
      EXPECT_NEAR(recover.weightTotal[x], 128.0f * c.weight, 1e-4) << c.best << " " << c.exposure;
      EXPECT_EQ(recover.pixelWeightTotal[x], 128.0f);
    }
  }
}

// ---- merging and normalising ----

// Two frames at times 1 and 1/4 (the first the best exposed), one pixel per
// case, merged against a separate reference image.
struct PixelCase {
  const char* name;
  uint8_t first[3], second[3], reference[3];
};

const PixelCase kPixels[] = {
    // Averages outside 13 ... 247 in both frames: the fallback alone.
    {"unseen, bright reference", {5, 5, 5}, {250, 250, 250}, {200, 200, 200}},
    {"unseen, dark reference", {5, 5, 5}, {250, 250, 250}, {50, 50, 50}},
    {"unseen, mixed reference", {3, 5, 7}, {250, 252, 254}, {200, 127, 128}},
    // Level 127 weighs 128: the weighted mean alone.
    {"well seen once", {127, 127, 127}, {3, 3, 3}, {50, 50, 50}},
    // Level 16 weighs 128 x 3 / 114 < 32: blended with the fallback.
    {"seen a little", {16, 16, 16}, {250, 250, 250}, {200, 200, 200}},
    {"seen a little, dark reference", {16, 16, 16}, {250, 250, 250}, {100, 100, 100}},
    // Both frames count.
    {"seen twice", {100, 90, 110}, {150, 160, 140}, {128, 128, 128}},
};
constexpr int kPixelCount = int(sizeof(kPixels) / sizeof(kPixels[0]));
const double kTimes[2] = {1.0, 0.25};

double LogEstimate(int c, int frame, int level) { return double(float(CurvePoint(c, level))) - std::log(kTimes[frame]); }

double LevelWeight(const uint8_t* z) {
  const int a = int(std::lround((z[0] + z[1] + z[2]) / 3.0));
  if (a >= 13 && a <= 127) return 128.0 * (a - 13) / 114.0;
  if (a >= 128 && a <= 247) return 128.0 * (247 - a) / 120.0;
  return 0.0;
}

// Runs the merge of kPixels at `threads` workers; radianceMapSum then holds
// the normalised map.
std::unique_ptr<RadianceRecover> MergedPixels(int threads, int rows) {
  auto recover = RecoverWithThreads(threads);
  recover->Initialize(kPixelCount, rows, 2);
  recover->SetExposure(0, float(kTimes[0]));
  recover->SetExposure(1, float(kTimes[1]));
  Curves curves;
  recover->SetInverseCameraCurve(curves.pointers);
  recover->ClearRadianceMapSum();
  Planar first(kPixelCount, rows, photo::MHDRFormat8U), second(kPixelCount, rows, photo::MHDRFormat8U),
      reference(kPixelCount, rows, photo::MHDRFormat8U);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kPixelCount; ++x)
      for (int c = 0; c < 3; ++c) {
        first.At8(c, x, y) = kPixels[x].first[c];
        second.At8(c, x, y) = kPixels[x].second[c];
        reference.At8(c, x, y) = kPixels[x].reference[c];
      }
  recover->SetSrcImageForResult(first.image, 0, reference.image, 0);
  recover->SetSrcImageForResult(second.image, 1, reference.image, 0);
  recover->NormalizeRadianceMapMultiThread();
  return recover;
}

TEST(RadianceMerge, FallbacksBlendsAndMeansPerChannel) {
  auto recover = MergedPixels(1, 1);
  EXPECT_TRUE(recover->radianceReady);
  const double frameWeight[2] = {1.0, std::pow(0.25, 0.1)};
  float lowest = FLT_MAX, highest = -FLT_MAX;
  for (int x = 0; x < kPixelCount; ++x) {
    const PixelCase& p = kPixels[x];
    const double w[2] = {LevelWeight(p.first), LevelWeight(p.second)};
    for (int c = 0; c < 3; ++c) {
      const double g[2] = {std::exp(LogEstimate(c, 0, p.first[c])), std::exp(LogEstimate(c, 1, p.second[c]))};
      // The largest estimate where the reference is above 127, else the
      // smallest.
      const double fallback = p.reference[c] > 127 ? std::max(g[0], g[1]) : std::min(g[0], g[1]);
      const double total = w[0] * frameWeight[0] + w[1] * frameWeight[1];
      double expected = fallback, logMean = 0.0;
      if (total > 0.0) {
        logMean = (LogEstimate(c, 0, p.first[c]) * w[0] * frameWeight[0] +
                   LogEstimate(c, 1, p.second[c]) * w[1] * frameWeight[1]) /
                  total;
        const double alpha = std::min((w[0] + w[1]) / 32.0, 1.0);
        expected = fallback + alpha * (std::exp(logMean) - fallback);
      }
      // The reciprocal estimate's error, carried through the exponential.
      const double tolerance = expected * (std::fabs(logMean) * 1.5 * std::ldexp(1.0, -12) + 1e-5);
      const float got = recover->radianceMapSum[c][x];
      EXPECT_NEAR(got, expected, tolerance) << p.name << " channel " << c;
      lowest = std::min(lowest, got);
      highest = std::max(highest, got);
    }
  }
  EXPECT_EQ(recover->minRadiance, lowest);
  EXPECT_EQ(recover->maxRadiance, highest);
}

TEST(RadianceMerge, FewRowsStayOnTheCallingThreadWithTheSameMap) {
  // Two rows against eight workers run on the calling thread; one worker
  // runs the job itself.
  auto few = MergedPixels(8, 2);
  auto one = MergedPixels(1, 2);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < kPixelCount; ++x)
        ASSERT_EQ(few->radianceMapSum[c][y * few->stride + x], one->radianceMapSum[c][y * one->stride + x]);
  EXPECT_EQ(few->minRadiance, one->minRadiance);
  EXPECT_EQ(few->maxRadiance, one->maxRadiance);
}

// ---- RGBE ----

TEST(RadianceRGBE, SharedExponentBytesWithTruncation) {
  // Expected bytes from a model of the encoding in double precision.
  struct Case {
    float red, green, blue;
    uint8_t bytes[4];
  } cases[] = {
      {1.0f, 1.0f, 1.0f, {128, 128, 128, 129}},
      {0.5f, 0.25f, 0.125f, {128, 64, 32, 128}},
      {3.0f, 1e-3f, 0.0f, {192, 0, 0, 130}},
      {255.9f, 128.0f, 0.001f, {255, 128, 0, 136}},
      {0.999f, 0.5f, 0.3f, {255, 128, 76, 128}},
      {-1.0f, 2.0f, 0.5f, {0, 128, 32, 130}},
      {65504.0f, 1.0f, 2.0f, {255, 0, 0, 144}},
      {1e-30f, 3e-31f, 7e-31f, {162, 48, 113, 29}},
      {0.7f, 0.7f, 0.69999f, {179, 179, 179, 128}},
      // The threshold 1e-32 is compared in double.
      {1e-33f, 5e-33f, 9e-33f, {0, 0, 0, 0}},
      {1e-32f, 0.0f, 0.0f, {207, 0, 0, 22}},
      {std::nextafter(1e-32f, 0.0f), 0.0f, 0.0f, {0, 0, 0, 0}},
      // 2^127 and above: the exponent byte is clamped at 255.
      {0x1p127f, 1.0f, 0.0f, {128, 0, 0, 255}},
      {3e38f, 3e38f, 1e38f, {225, 225, 75, 255}},
      // Values no merge should give still store defined bytes: an infinite
      // channel the largest mantissa at the largest exponent, a NaN channel
      // 0, a NaN largest value nothing.
      {INFINITY, 1.0f, 0.0f, {255, 0, 0, 255}},
      {1.0f, NAN, 2.0f, {64, 0, 128, 130}},
      {NAN, NAN, NAN, {0, 0, 0, 0}},
  };
  const int n = int(sizeof(cases) / sizeof(cases[0]));
  RadianceRecover recover;
  recover.Initialize(n, 1, 1);
  for (int x = 0; x < n; ++x) {
    recover.radianceMapSum[2][x] = cases[x].red;
    recover.radianceMapSum[1][x] = cases[x].green;
    recover.radianceMapSum[0][x] = cases[x].blue;
  }
  recover.ConvertToRGBE();
  for (int x = 0; x < n; ++x)
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(recover.rgbePlanes[b][x], cases[x].bytes[b]) << "case " << x << " byte " << b;
}

TEST(RadianceRGBE, RoundTripThroughTheLogTables) {
  RadianceRecover recover;
  // The tables as defined: (e - 128) ln 2, and ln max(m / 256, 2^-52).
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(recover.exponentLogTable[i], float((i - 128) * std::log(2.0))) << i;
    EXPECT_EQ(recover.mantissaLogTable[i], float(std::log(std::max(i / 256.0, std::ldexp(1.0, -52))))) << i;
  }
  constexpr int kWidth = 64, kHeight = 16;
  recover.Initialize(kWidth, kHeight, 1);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> logValue(-60.0f, 60.0f);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) recover.radianceMapSum[c][y * recover.stride + x] = std::exp(logValue(random));
  recover.ConvertToRGBE();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int64_t at = int64_t(y) * recover.stride + x;
      const uint8_t e = recover.rgbePlanes[3][at];
      // One mantissa step of the shared exponent.
      const double step = std::ldexp(1.0, e - 128 - 8);
      for (int c = 0; c < 3; ++c) {
        const double value = recover.radianceMapSum[2 - c][at];
        const double decoded = std::exp(double(recover.mantissaLogTable[recover.rgbePlanes[c][at]]) +
                                        double(recover.exponentLogTable[e]));
        if (recover.rgbePlanes[c][at] == 0) {
          // Below one step: read as 2^-52 of the exponent's scale.
          EXPECT_LT(value, step) << x << "," << y << " channel " << c;
          EXPECT_NEAR(decoded, std::ldexp(1.0, e - 128 - 52), decoded * 1e-5);
          continue;
        }
        // Truncation: never above the value, less than one step below.
        EXPECT_LE(decoded, value * (1 + 1e-5)) << x << "," << y << " channel " << c;
        EXPECT_GT(decoded, value - step * (1 + 1e-5)) << x << "," << y << " channel " << c;
      }
    }
}

// ---- life cycle ----

TEST(RadianceLifecycle, BuffersAndFlags) {
  RadianceRecover recover;
  EXPECT_EQ(recover.command, 0);
  EXPECT_EQ(recover.wellExposureIndex, 0);
  EXPECT_GE(recover.threadCount, 1);
  recover.SetWellExposureIndex(2);
  recover.Initialize(20, 3, 3);
  EXPECT_EQ(recover.stride, 32);
  EXPECT_EQ(recover.wellExposureIndex, 2);  // kept by Initialize
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < recover.stride * 3; ++i) {
      ASSERT_EQ(recover.radianceMapSum[c][i], 0.0f);
      ASSERT_EQ(recover.fallbackRadiance[c][i], 0.0f);
    }
  for (int v = 0; v < 256; ++v) ASSERT_EQ(recover.inverseCameraCurve[1][v], 0.0f);
  recover.radianceReady = true;
  recover.radianceMapSum[0][5] = 3.0f;
  recover.ClearRadianceMapSum();
  EXPECT_FALSE(recover.radianceReady);
  EXPECT_EQ(recover.radianceMapSum[0][5], 0.0f);
  recover.radianceReady = true;
  recover.Initialize(4, 4, 2);
  EXPECT_FALSE(recover.radianceReady);
  EXPECT_EQ(recover.wellExposureIndex, 2);

  recover.ReleaseTempBuffer();
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(recover.radianceMapSum[c], nullptr);
    EXPECT_EQ(recover.fallbackRadiance[c], nullptr);
    EXPECT_NE(recover.inverseCameraCurve[c], nullptr);
  }
  EXPECT_EQ(recover.weightTotal, nullptr);
  EXPECT_EQ(recover.pixelWeightTotal, nullptr);
  for (uint8_t* plane : recover.rgbePlanes) EXPECT_NE(plane, nullptr);

  recover.Uninitialize();
  for (uint8_t* plane : recover.rgbePlanes) EXPECT_EQ(plane, nullptr);
  EXPECT_EQ(recover.exposures, nullptr);
  EXPECT_EQ(recover.weightTable, nullptr);

  BatchInfo info;
  info.fSlopeTime = 3.0f;
  info.fFusionTime = 2.0f;
  info.nDepthTimeout = 9;
  recover.GetBatchInfo(info);
  EXPECT_EQ(info.fSlopeTime, 0.0f);
  EXPECT_EQ(info.fFusionTime, 0.0f);
  EXPECT_EQ(info.nDepthTimeout, 0);
  EXPECT_EQ(RadianceRecover::RadianceRecoverMultiCore(nullptr), nullptr);
}

}  // namespace
