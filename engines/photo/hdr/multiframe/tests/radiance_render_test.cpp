/*
 * Checks how a stored shared-exponent map becomes 16-bit images and per-pixel luminosity targets.
 * MapOf writes mantissas and exponents straight into the planes, so most tests skip merging; only
 * the scene tests run the path from synthetic 8-bit frames through merge, normalisation and
 * storage. Rendering needs the exposures and a curve in place first. The luminosity tests need the
 * settings and the radiance extremes before GetPreviewLuminosity, whose target and scale
 * SetPreferredLuminosity then applies to the pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RadianceFrames.h"

namespace {

using namespace radiance_test;

// One stored pixel: the mantissas (red, green, blue) and the exponent.
struct Rgbe {
  uint8_t red, green, blue, exponent;
};

// A finished map of `pixels` rows after rows (`width` each) at the given
// exposures.
std::unique_ptr<RadianceRecover> MapOf(int width, const std::vector<Rgbe>& pixels, std::vector<float> times = {1.0f},
                                       int threads = 1) {
  auto recover = RecoverWithThreads(threads);
  const int height = int(pixels.size()) / width;
  // Initialize comes before the plane writes because it sets the stride they are addressed by. The
  // stride can exceed the width: a 6-pixel row has stride 16, so its second row starts at index
  // 16.
  recover->Initialize(width, height, int(times.size()));
  for (int i = 0; i < int(times.size()); ++i) recover->SetExposure(i, times[i]);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgbe& p = pixels[size_t(y) * width + x];
      const int64_t at = int64_t(y) * recover->stride + x;
      recover->rgbePlanes[0][at] = p.red;
      recover->rgbePlanes[1][at] = p.green;
      recover->rgbePlanes[2][at] = p.blue;
      recover->rgbePlanes[3][at] = p.exponent;
    }
  return recover;
}

// The three channels share one curve, so output planes differ through the stored mantissas and not
// through the curve.
void SetCurve(RadianceRecover& recover, const std::vector<float>& curve) {
  float* curves[3] = {const_cast<float*>(curve.data()), const_cast<float*>(curve.data()),
                      const_cast<float*>(curve.data())};
  recover.SetInverseCameraCurve(curves);
}

// ln(mantissa / 256) + (exponent - 128) ln 2, summed in float from the object's own tables so that
// a curve point set to it can match the rendered log exposure exactly. Mantissa 128 at exponent
// 130 gives ln 2, about 0.6931.
float LogOf(const RadianceRecover& recover, int mantissa, int exponent) {
  return recover.mantissaLogTable[mantissa] + recover.exponentLogTable[exponent];
}

// ---- rendering ----

TEST(RadianceRender, CurvePointsInterpolationAndBothEnds) {
  // c[v] = v / 32: d = 65535 / (255 / 32) = 8224 and point i sits at 257 i.
  // Some points are moved onto a stored pixel's log exposure, which must
  // then render as exactly 256 i.
  const Rgbe exact[] = {{100, 100, 100, 130}, {128, 128, 128, 130}, {200, 200, 200, 130}, {255, 255, 255, 130},
                        {200, 200, 200, 135}, {200, 200, 200, 137}, {160, 160, 160, 140}};
  std::vector<Rgbe> row(std::begin(exact), std::end(exact));
  row.push_back({150, 150, 150, 133});  // between points 93 and 94
  row.push_back({255, 255, 255, 255});  // beyond the curve
  row.push_back({1, 1, 1, 0});          // below its first point
  row.push_back({128, 200, 100, 130});  // red, green, blue differ
  const int width = int(row.size());
  std::vector<Rgbe> pixels = row;
  pixels.insert(pixels.end(), row.rbegin(), row.rend());  // each case in the vector groups and the tail
  auto recover = MapOf(width, pixels);

  std::vector<float> curve(256);
  for (int v = 0; v < 256; ++v) curve[v] = float(v) / 32.0f;
  std::vector<int> level;
  for (const Rgbe& p : exact) {
    const float l = LogOf(*recover, p.red, p.exponent);
    const int i = int(std::lround(l * 32.0f));
    // The nearest point moves by at most half a step, 1/64, so the curve keeps rising. For
    // mantissa 128 at exponent 130, 0.6931 x 32 = 22.18, so point 22 moves from 0.6875 to 0.6931.
    curve[i] = l;
    level.push_back(i);
  }
  SetCurve(*recover, curve);
  for (int i : level) ASSERT_TRUE(i > 0 && i < 255);

  const float between = LogOf(*recover, 150, 133);
  const int q = int(std::nearbyint(between * 8224.0f));
  ASSERT_TRUE(q > 257 * 93 && q < 257 * 94) << q;
  // ln(150 / 256 x 32) is about 2.9312, so q = 24106, which is 205 past point 93 at 23901. Integer
  // division gives 256 x 205 / 257 = 204, and the result is 23808 + 204 = 24012. This holds
  // because neither point 93 nor 94 was moved above.
  const int interpolated = 256 * 93 + 256 * (q - 257 * 93) / 257;

  std::vector<uint16_t> expected;  // blue, green, red of each row pixel
  for (int i : level) expected.insert(expected.end(), {uint16_t(256 * i), uint16_t(256 * i), uint16_t(256 * i)});
  // 65280 is 256 x 255, the value of the last point, and 0 that of the first: log exposures
  // outside the curve are held at its ends.
  for (int v : {interpolated, 65280, 0})
    expected.insert(expected.end(), {uint16_t(v), uint16_t(v), uint16_t(v)});
  // Output planes run blue, green, red while stored planes run red, green, blue. The stored 128,
  // 200, 100 is therefore expected as the levels of mantissas 100, 200 and 128, at indices 0, 2
  // and 1 of level.
  expected.insert(expected.end(), {uint16_t(256 * level[0]), uint16_t(256 * level[2]), uint16_t(256 * level[1])});

  Planar whole(width, 2, photo::MHDRFormat16U), rows(width, 2, photo::MHDRFormat16U);
  recover->GenerateOutputMultithread(whole.image, 0);
  // The last two arguments are a half-open row range; single rows must match the whole-image call.
  recover->GenerateOutput(rows.image, 0, 0, 1);
  recover->GenerateOutput(rows.image, 0, 1, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < width; ++x) {
      const int k = y == 0 ? x : width - 1 - x;
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(whole.At16(c, x, y), expected[size_t(k) * 3 + c]) << "case " << k << " plane " << c;
        EXPECT_EQ(rows.At16(c, x, y), whole.At16(c, x, y)) << "case " << k << " plane " << c;
      }
    }
}

TEST(RadianceRender, TheFrameIndexChoosesTheExposure) {
  // ln E = 0; at time 2 the log exposure is ln 2, moved onto point 22.
  const std::vector<Rgbe> pixels(5, Rgbe{128, 128, 128, 129});
  auto recover = MapOf(5, pixels, {1.0f, 2.0f});
  std::vector<float> curve(256);
  for (int v = 0; v < 256; ++v) curve[v] = float(v) / 32.0f;
  // 0.6931 x 32 = 22.18, so point 22 is the nearest and the curve still rises. Frame 1 renders 256
  // x 22 = 5632, while frame 0 adds ln 1 = 0 and lands on point 0.
  curve[22] = std::log(2.0f);
  SetCurve(*recover, curve);
  Planar out(5, 1, photo::MHDRFormat16U);
  for (int frame : {0, 1}) {
    recover->GenerateOutputMultithread(out.image, frame);
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out.At16(c, x, 0), frame == 0 ? 0 : 256 * 22) << frame << " " << x;
  }
}

TEST(RadianceRender, ACurveThatDoesNotRiseRendersTheTwoEnds) {
  // ln E about 0.688 (255 / 128 at exponent 129) and 0.446 (200 / 128).
  const std::vector<Rgbe> pixels = {{255, 255, 255, 129}, {200, 200, 200, 129}, {255, 200, 0, 129},
                                    {0, 0, 0, 0},         {255, 255, 255, 255}};
  struct Case {
    const char* name;
    float first, last;  // c[0] and c[255], a straight line between
    uint16_t expected[5][3];
  } cases[] = {
      {"flat", 0.5f, 0.5f, {{65280, 65280, 65280}, {0, 0, 0}, {0, 0, 65280}, {0, 0, 0}, {65280, 65280, 65280}}},
      {"falling", 0.6f, -1.0f, {{65280, 65280, 65280}, {0, 0, 0}, {0, 0, 65280}, {0, 0, 0}, {65280, 65280, 65280}}},
  };
  // With no rising range to interpolate over, the first point acts as a threshold. In the falling
  // case 0.446 lies between -1.0 and 0.6 yet renders 0, because it is below c[0]; 0.689 is above
  // c[0] and renders 65280. The third pixel shows that this is decided per channel.
  for (const Case& c : cases) {
    auto recover = MapOf(5, pixels);
    std::vector<float> curve(256);
    for (int v = 0; v < 256; ++v) curve[v] = c.first + (c.last - c.first) * float(v) / 255.0f;
    SetCurve(*recover, curve);
    Planar out(5, 1, photo::MHDRFormat16U);
    recover->GenerateOutputMultithread(out.image, 0);
    for (int x = 0; x < 5; ++x)
      for (int p = 0; p < 3; ++p) EXPECT_EQ(out.At16(p, x, 0), c.expected[x][p]) << c.name << " " << x << " " << p;
  }
}

TEST(RadianceRender, ACurvePointThatCannotBePlacedKeepsIndicesInTheTable) {
  const std::vector<Rgbe> pixels = {{255, 255, 255, 255}, {128, 128, 128, 130}, {1, 1, 1, 0}, {200, 100, 50, 133}};
  auto recover = MapOf(4, pixels);
  std::vector<float> curve(256);
  for (int v = 0; v < 256; ++v) curve[v] = float(v) / 32.0f;
  curve[100] = NAN;
  SetCurve(*recover, curve);
  Planar out(4, 1, photo::MHDRFormat16U);
  recover->GenerateOutputMultithread(out.image, 0);
  // Just the first pixel has a pinned value: its log exposure, about 88, lies far past the last
  // point at 7.97. The other three are rendered to exercise the table lookup, with no value
  // expected of them.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out.At16(c, 0, 0), 65280);
}

// ---- preferred luminosity ----

constexpr Rgbe kBright = {128, 128, 128, 140};
constexpr Rgbe kDark = {128, 128, 128, 120};
// Mantissa 128 is 0.5 and exponent 140 scales it by 2^12, giving 2048; the dark tone is 0.5 x 2^-8
// = 1/512. Their logs lie 20 ln 2, about 13.86, apart.
const float kBrightRadiance = std::ldexp(0.5f, 12);
const float kDarkRadiance = std::ldexp(0.5f, -8);

// 16 pixels, `bright` of them kBright, the rest kDark.
std::unique_ptr<RadianceRecover> TwoToneMap(int bright, int width = 4) {
  std::vector<Rgbe> pixels(16, kDark);
  for (int i = 0; i < bright; ++i) pixels[size_t(i)] = kBright;
  auto recover = MapOf(width, pixels);
  // Normalisation, which sets these extremes, is not run here, so they are set by hand to match
  // the pixels. With 0 or 16 bright pixels they are equal and the log range is zero.
  recover->minRadiance = bright < 16 ? kDarkRadiance : kBrightRadiance;
  recover->maxRadiance = bright > 0 ? kBrightRadiance : kDarkRadiance;
  return recover;
}

std::vector<float> Preferred(RadianceRecover& recover) {
  // The -1 fill lies outside the 0 to 1 result range, so a pixel left unwritten shows up.
  std::vector<float> values(size_t(recover.stride) * recover.height, -1.0f);
  recover.SetPreferredLuminosity(values.data(), recover.stride);
  std::vector<float> out;
  for (int y = 0; y < recover.height; ++y)
    for (int x = 0; x < recover.width; ++x) out.push_back(values[size_t(y) * recover.stride + x]);
  return out;
}

TEST(RadianceLuminosity, FixedTargetFromTheLuminositySetting) {
  struct Case {
    int luminosity;
    float target, value;
  } cases[] = {{50, 0.46651649f, 0.46651649f}, {100, 1.0f, 1.0f}, {0, 0.0f, 0.0f}, {150, 1.56207f, 1.0f}};
  // The target is (luminosity / 100)^1.1, so 50 gives 0.4665 and 150 gives 1.562. The target may
  // pass 1; the pixel value is clamped, hence 1.0 in the last case.
  for (const Case& c : cases) {
    auto recover = TwoToneMap(8);
    MultiFrameHDRSetting setting;
    setting.detail[0] = c.luminosity;
    recover->SetMultiFrameHDRSetting(setting);
    recover->GetPreviewLuminosity();
    EXPECT_NEAR(recover->previewLuminosity, c.target, 1e-5) << c.luminosity;
    EXPECT_EQ(recover->luminosityScale, 0.0f);  // spread 100
    for (float v : Preferred(*recover)) EXPECT_NEAR(v, c.value, 1e-6) << c.luminosity;
  }
}

TEST(RadianceLuminosity, AutomaticTargetFollowsTheMeanLogLuminance) {
  MultiFrameHDRInternalParameter automatic;
  automatic.previewLuminosityMode = true;
  struct Case {
    int luminosity, bright;
  } cases[] = {{50, 8}, {80, 8}, {50, 15}, {80, 15}, {50, 1}, {80, 1}, {30, 12}};
  for (const Case& c : cases) {
    auto recover = TwoToneMap(c.bright);
    MultiFrameHDRSetting setting;
    setting.detail[0] = c.luminosity;
    recover->SetMultiFrameHDRSetting(setting);
    recover->SetInternalParameter(automatic);
    recover->GetPreviewLuminosity();
    const double p = std::pow(c.luminosity / 100.0, 1.1);
    // Bright pixels sit at 1 on the log range and dark ones at 0, so the mean position is bright /
    // 16. Halving its distance from 0.5 keeps t within 0.25 to 0.75; 15 bright pixels give
    // 0.71875.
    const double t = (c.bright / 16.0 - 0.5) * 0.5 + 0.5;
    // An overlay blend that returns p when t is 0.5. Luminosity 80 gives p = 0.7823 and takes the
    // first form: with 15 bright pixels, 1 - 2 x 0.2177 x 0.28125 = 0.8776. Luminosity 50 gives p
    // = 0.4665 and takes the second: with 1 bright pixel, 2 x 0.4665 x 0.28125 = 0.2624.
    const double expected = p >= 0.5 ? 1 - 2 * (1 - p) * (1 - t) : 2 * p * t;
    EXPECT_NEAR(recover->previewLuminosity, expected, 2e-6) << c.luminosity << " " << c.bright;
    if (c.bright * 2 > 16) {
      EXPECT_GT(recover->previewLuminosity, p + 0.01);
    } else if (c.bright * 2 < 16) {
      EXPECT_LT(recover->previewLuminosity, p - 0.01);
    }
  }
  // One log luminance everywhere: the middle, so exactly p.
  for (int luminosity : {30, 50, 80}) {
    // Equal extremes make the log range zero, so a position found by dividing by it would be
    // undefined. Using 0.5 instead leaves p unchanged, which is compared for exact equality.
    auto recover = TwoToneMap(16);
    MultiFrameHDRSetting setting;
    setting.detail[0] = luminosity;
    recover->SetMultiFrameHDRSetting(setting);
    recover->SetInternalParameter(automatic);
    recover->GetPreviewLuminosity();
    EXPECT_EQ(recover->previewLuminosity, std::pow(float(luminosity) / 100.0f, 1.1f)) << luminosity;
  }
}

TEST(RadianceLuminosity, SpreadMovesPixelsAroundTheTarget) {
  // Half bright, half dark: each sits half the log range from the mean, so
  // it moves by the spread's k = clamp(1 - spread / 100, 0, 1).
  const float p = std::pow(0.5f, 1.1f);
  struct Case {
    int spread;
    float bright, dark;
  } cases[] = {{100, p, p}, {150, p, p}, {75, p + 0.25f, p - 0.25f}, {50, p + 0.5f, 0.0f}, {0, 1.0f, 0.0f}};
  // The offset is the scale times the distance from the mean log: 2k / range x range / 2 = k.
  // Spread 75 gives k = 0.25, so p = 0.4665 becomes 0.7165 and 0.2165. Spread 50 gives 0.9665 and
  // -0.0335, the latter clamped to 0.
  for (const Case& c : cases) {
    auto recover = TwoToneMap(8);
    MultiFrameHDRSetting setting;
    setting.detail[1] = c.spread;
    recover->SetMultiFrameHDRSetting(setting);
    recover->GetPreviewLuminosity();
    const float range = std::log(kBrightRadiance) - std::log(kDarkRadiance);
    EXPECT_NEAR(recover->luminosityScale, 2.0f * std::clamp(1.0f - c.spread / 100.0f, 0.0f, 1.0f) / range, 1e-6);
    const std::vector<float> values = Preferred(*recover);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(values[size_t(i)], i < 8 ? c.bright : c.dark, 1e-4) << c.spread << " " << i;
  }
}

TEST(RadianceLuminosity, RowsFollowTheCallersPitch) {
  // Width 6 (stride 16) written at a pitch of 6 into a buffer of exactly
  // that size: every value lands inside it.
  std::vector<Rgbe> pixels(18, kDark);
  for (int i = 0; i < 9; ++i) pixels[size_t(i)] = kBright;
  auto recover = MapOf(6, pixels);
  recover->minRadiance = kDarkRadiance;
  recover->maxRadiance = kBrightRadiance;
  MultiFrameHDRSetting setting;
  setting.detail[1] = 75;
  recover->SetMultiFrameHDRSetting(setting);
  recover->GetPreviewLuminosity();
  const float p = recover->previewLuminosity;
  // Rows at a pitch of 6 start at 0, 6 and 12; the internal stride of 16 would put the third at
  // 32, outside the buffer. The four extra floats keep their -1 unless the last row is written
  // past its six values.
  std::vector<float> values(18 + 4, -1.0f);
  recover->SetPreferredLuminosity(values.data(), 6);
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(values[size_t(i)], i < 9 ? p + 0.25f : p - 0.25f, 1e-4) << i;
  for (int i = 18; i < 22; ++i) EXPECT_EQ(values[size_t(i)], -1.0f);
}

TEST(RadianceLuminosity, EmptyOrUnsetExtremesStayFinite) {
  struct Case {
    const char* name;
    float minimum, maximum;
    bool zeroMap;
  } cases[] = {
      {"smallest radiance 0", 0.0f, kBrightRadiance, false},
      {"all radiance 0", 0.0f, 0.0f, true},
      {"extremes never set", FLT_MAX, -FLT_MAX, false},
      {"negative smallest", -1.0f, kBrightRadiance, false},
  };
  for (const Case& c : cases)
    for (bool automatic : {false, true})
      for (int spread : {0, 100}) {
        auto recover = TwoToneMap(c.zeroMap ? 0 : 8);
        if (c.zeroMap)
          for (uint8_t* plane : recover->rgbePlanes) std::fill(plane, plane + recover->stride * recover->height, 0);
        // ln 0 is minus infinity and the log of a negative value is NaN, while the unset pair has
        // its minimum above its maximum. Used as they stand, such extremes would spoil the log
        // range that the target and scale depend on.
        recover->minRadiance = c.minimum;
        recover->maxRadiance = c.maximum;
        MultiFrameHDRInternalParameter parameter;
        parameter.previewLuminosityMode = automatic;
        MultiFrameHDRSetting setting;
        setting.detail[1] = spread;
        recover->SetInternalParameter(parameter);
        recover->SetMultiFrameHDRSetting(setting);
        recover->GetPreviewLuminosity();
        EXPECT_TRUE(std::isfinite(recover->previewLuminosity)) << c.name;
        EXPECT_TRUE(std::isfinite(recover->luminosityScale)) << c.name;
        for (float v : Preferred(*recover)) {
          // A NaN fails both comparisons, so it is rejected here too.
          EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << c.name << " " << automatic << " " << spread << " " << v;
        }
      }
}

TEST(RadianceLuminosity, ExposureTimeList) {
  auto recover = MapOf(1, {kDark}, {0.25f, 1.0f, 8.0f});
  float values[3] = {};
  recover->ConstructExposureTimeList(values, false);
  EXPECT_EQ(values[0], 0.25f);
  EXPECT_EQ(values[1], 1.0f);
  EXPECT_EQ(values[2], 8.0f);
  // The flag asks for natural logs instead of the times themselves. ln 1 is exactly 0, so the
  // middle entry needs no tolerance.
  recover->ConstructExposureTimeList(values, true);
  EXPECT_NEAR(values[0], std::log(0.25), 1e-6);
  EXPECT_EQ(values[1], 0.0f);
  EXPECT_NEAR(values[2], std::log(8.0), 1e-6);
}

// ---- a synthetic scene ----

constexpr int kSceneWidth = 61;
constexpr int kSceneHeight = 37;
const float kSceneTimes[3] = {4.0f, 1.0f, 0.25f};
// Channel scales of the scene's radiance (blue, green, red).
const double kTint[3] = {1.0, 0.8, 0.6};

double SceneRadiance(int c, int x, int y) {
  // s runs from 0 at the first pixel to 1 at the last, so radiance climbs from e^-3, about 0.05,
  // to e^3, about 20, before the tint is applied.
  const double s = double(y * kSceneWidth + x) / double(kSceneWidth * kSceneHeight - 1);
  return std::exp(-3.0 + 6.0 * s) * kTint[c];
}

// The scene recovered (normalised, then stored) at `threads` workers.
std::unique_ptr<RadianceRecover> RecoveredScene(int threads) {
  auto recover = RecoverWithThreads(threads);
  recover->Initialize(kSceneWidth, kSceneHeight, 3);
  recover->SetWellExposureIndex(1);
  for (int i = 0; i < 3; ++i) recover->SetExposure(i, kSceneTimes[i]);
  Curves curves;
  recover->SetInverseCameraCurve(curves.pointers);
  recover->ClearRadianceMapSum();
  std::vector<std::unique_ptr<Planar>> frames;
  // The frames are built before merging starts because each merge call below also takes frame 1 as
  // its reference.
  for (int i = 0; i < 3; ++i) {
    frames.push_back(std::make_unique<Planar>(kSceneWidth, kSceneHeight, photo::MHDRFormat8U));
    for (int y = 0; y < kSceneHeight; ++y)
      for (int x = 0; x < kSceneWidth; ++x)
        for (int c = 0; c < 3; ++c) frames[i]->At8(c, x, y) = Level(c, SceneRadiance(c, x, y), kSceneTimes[i]);
  }
  // The sums are cleared beforehand and take each frame once. Normalising turns them into the
  // radiance map, ConvertToRGBE stores that map in the planes, and rendering reads the planes, so
  // this order has to be kept.
  for (int i = 0; i < 3; ++i) recover->SetSrcImageForResult(frames[i]->image, i, frames[1]->image, 1);
  recover->NormalizeRadianceMapMultiThread();
  recover->ConvertToRGBE();
  return recover;
}

bool WellExposed(int x, int y) {
  for (int c = 0; c < 3; ++c) {
    const int level = Level(c, SceneRadiance(c, x, y), kSceneTimes[1]);
    if (level < 20 || level > 235) return false;
  }
  return true;
}

TEST(RadianceScene, RampRecoveredAndRenderedBack) {
  auto recover = RecoveredScene(3);
  // One scale factor: the mean log ratio over the well-exposed pixels.
  double sum = 0.0;
  int count = 0;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x)
      if (WellExposed(x, y))
        for (int c = 0; c < 3; ++c) {
          sum += std::log(recover->radianceMapSum[c][y * recover->stride + x] / SceneRadiance(c, x, y));
          ++count;
        }
  // count rises by 3 per accepted pixel, so passing 2257 means over a third of the scene was
  // checked and the mean below never divides by zero.
  ASSERT_GT(count, kSceneWidth * kSceneHeight);
  // Recovery is judged up to one common factor, so the mean log ratio is taken out before
  // comparing. The three channels share it, so an error in their relative scale still shows.
  const double offset = sum / count;
  Planar rendered(kSceneWidth, kSceneHeight, photo::MHDRFormat16U);
  // Frame 1 has time 1, the exposure that WellExposed tests, so the render can be compared with
  // that frame's input levels.
  recover->GenerateOutputMultithread(rendered.image, 1);
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      if (!WellExposed(x, y)) continue;
      for (int c = 0; c < 3; ++c) {
        const double ratio = std::log(recover->radianceMapSum[c][y * recover->stride + x] / SceneRadiance(c, x, y));
        EXPECT_LT(std::fabs(ratio - offset), std::log(1.02)) << x << "," << y << " channel " << c;
      }
      // Channel 0's curve brings the stored map back to the frame's level.
      const double level = rendered.At16(0, x, y) / 256.0;
      EXPECT_NEAR(level, Level(0, SceneRadiance(0, x, y), kSceneTimes[1]), 1.5) << x << "," << y;
    }
}

TEST(RadianceScene, SameBytesAtAnyWorkerCount) {
  auto reference = RecoveredScene(1);
  Planar referenceOut(kSceneWidth, kSceneHeight, photo::MHDRFormat16U);
  reference->GenerateOutputMultithread(referenceOut.image, 2);
  // The 37 rows divide evenly by neither 3 nor 8, so workers cannot all get equal shares.
  for (int threads : {3, 8}) {
    auto recover = RecoveredScene(threads);
    // Without this check, a worker count that was not taken up would let the comparisons pass
    // untested.
    ASSERT_EQ(recover->threadCount, threads);
    for (int p = 0; p < 4; ++p)
      for (int y = 0; y < kSceneHeight; ++y)
        ASSERT_EQ(std::memcmp(recover->rgbePlanes[p] + y * recover->stride,
                              reference->rgbePlanes[p] + y * reference->stride, kSceneWidth),
                  0)
            << threads << " plane " << p << " row " << y;
    EXPECT_EQ(recover->minRadiance, reference->minRadiance);
    EXPECT_EQ(recover->maxRadiance, reference->maxRadiance);
    Planar out(kSceneWidth, kSceneHeight, photo::MHDRFormat16U);
    recover->GenerateOutputMultithread(out.image, 2);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x) ASSERT_EQ(out.At16(c, x, y), referenceOut.At16(c, x, y)) << threads;
  }
}

}  // namespace
