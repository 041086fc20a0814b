// Soft masking's matting, work task 1: known-region expansion, the rays
// through the sample images, the best pair, the kept colours, and the pair
// measures; the task on 1, 3 and 8 workers gives the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engutil/core/Common.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using engutil::QvImage;
using kelto::FBTuple;
using softtest::FillColor;
using softtest::FillPlane;
using softtest::Px;
using softtest::Workspace;
using kelto::MaskingValue;
using kelto::MattingKeptSample;
using kelto::MattingSample;
using kelto::SoftMasking;
using kelto::UnknownPixel;

// ---------------------------------------------------------------- expansion

TEST(SoftMaskingGather, ExpansionTakesNearestKnownLabelOfItsColour) {
  struct Case {
    const char* name;
    int px, py;
    std::vector<std::array<int, 3>> known;  // x, y, trimap code
    int expected;  // label, or -1 for not solved
  };
  const Case cases[] = {
      // Both at squared distance 9: the first in row order wins.
      {"foreground above first", 20, 20, {{20, 17, 6}, {17, 20, 4}}, 255},
      {"background above first", 20, 20, {{23, 20, 6}, {20, 17, 4}}, 0},
      {"ten steps straight away is too far", 20, 20, {{30, 20, 6}}, -1},
      {"(9, 4) steps is near enough", 20, 20, {{29, 24, 4}}, 0},
      {"left edge searches right only", 0, 5, {{2, 5, 6}}, 255},
      {"nearer known wins over earlier", 20, 20, {{20, 14, 4}, {22, 21, 6}}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(40, 40);
    SoftMasking& m = *ws.object;
    const uint8_t colour[3] = {100, 100, 100};
    std::memcpy(Px(m.m_pWorkImage, c.px, c.py), colour, 3);
    for (const auto& k : c.known) {
      uint8_t* p = Px(m.m_pWorkImage, k[0], k[1]);
      p[0] = 102, p[1] = 101, p[2] = 100;  // L1 3 from the pixel
      *Px(m.m_pWorkTrimap, k[0], k[1]) = uint8_t(k[2]);
    }
    softtest::Plane confidence(40, 40, 7);
    const int i = ws.AddPixel(c.px, c.py);
    const int solved = m.DoExpandKnownRegion(m.m_pWorkTrimap, confidence.image, i);
    const UnknownPixel& p = m.m_unknownPixels[size_t(i)];
    if (c.expected < 0) {
      EXPECT_EQ(solved, 0);
      EXPECT_FALSE(p.IsSolved());
      EXPECT_EQ(confidence.At(c.px, c.py), 7);
      continue;
    }
    EXPECT_EQ(solved, 1);
    EXPECT_TRUE(p.IsSolved());
    EXPECT_TRUE(p.IsExpanded());
    EXPECT_EQ(p.finalAlpha, c.expected);
    EXPECT_EQ(confidence.At(c.px, c.py), 255);
    EXPECT_EQ(p.finalForeground[0], 100);
    const uint8_t* own = c.expected == 255 ? p.foreground : p.background;
    const uint8_t* other = c.expected == 255 ? p.background : p.foreground;
    EXPECT_EQ(own[0], 100);
    EXPECT_EQ(other[0], 255);  // sum 300 < 384: white
    EXPECT_EQ(p.foregroundSpread, 0.0f);
  }
}

TEST(SoftMaskingGather, ExpansionColourDistanceOfFiveIsTooFar) {
  Workspace ws(20, 20);
  SoftMasking& m = *ws.object;
  FillColor(m.m_pWorkImage, 100, 100, 100);
  uint8_t* p = Px(m.m_pWorkImage, 11, 10);
  p[0] = 105;
  *Px(m.m_pWorkTrimap, 11, 10) = 6;
  const int i = ws.AddPixel(10, 10);
  EXPECT_EQ(m.DoExpandKnownRegion(m.m_pWorkTrimap, nullptr, i), 0);
  p[0] = 104;
  EXPECT_EQ(m.DoExpandKnownRegion(m.m_pWorkTrimap, nullptr, i), 1);
}

TEST(SoftMaskingGather, ExpandedPairFarColourBySum) {
  const struct {
    uint8_t colour;
    uint8_t label;
    uint8_t far;
  } cases[] = {{200, 255, 0}, {100, 255, 255}, {128, 0, 0}, {127, 0, 255}};
  for (const auto& c : cases) {
    const uint8_t colour[3] = {c.colour, c.colour, c.colour};
    FBTuple t;
    SoftMasking::SetExpandFBTuple(colour, c.label, t);
    const uint8_t* own = c.label == 255 ? t.foreground : t.background;
    const uint8_t* other = c.label == 255 ? t.background : t.foreground;
    EXPECT_EQ(own[2], c.colour);
    EXPECT_EQ(other[0], c.far) << int(c.colour);
    EXPECT_EQ(t.backgroundSpread, 0.0f);
  }
}

// ---------------------------------------------------------------- rays

// Known foreground from column 30 on, of colour (x, 0, 0); the rest unknown.
struct RayScene : Workspace {
  RayScene() : Workspace(60, 40) {
    SoftMasking& m = *object;
    for (int y = 0; y < 40; ++y)
      for (int x = 30; x < 60; ++x) {
        Px(m.m_pWorkImage, x, y)[0] = uint8_t(x);
        *Px(m.m_pWorkTrimap, x, y) = 6;
      }
    Px(m.m_pWorkImage, 20, 20)[0] = 45;  // the start's colour, nearest (45, 0, 0)
    MakeSamples(1.0f);
  }
  std::vector<MattingSample> Ray(bool definite, bool sideIsPrior) {
    SoftMasking& m = *object;
    std::vector<MattingSample> samples;
    m.search_point_in_direction(m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral,
                                m.m_pSampleSqIntegral, {20, 20}, 0.0f, &MaskingValue::IsForeground, 1, 90, 3,
                                definite, sideIsPrior, samples);
    return samples;
  }
};

TEST(SoftMaskingGather, RayKeepsNearestAndWithDefinitePriorTheBestOfNine) {
  RayScene scene;
  // Not definite: the first acceptable point only (d 10, column 30).
  std::vector<MattingSample> s = scene.Ray(false, false);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].x, 30);
  EXPECT_EQ(s[0].distance, 10);
  EXPECT_EQ(s[0].spread, 0.0f);
  // Definite, prior's side: accepted at d 10, 16, 22, ... (counter twice the
  // step), probe columns 30, 33, 36, ...; the nearest colour, 45 at column
  // 45 (d 40), is kept as well.
  s = scene.Ray(true, true);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].x, 45);
  EXPECT_EQ(s[1].distance, 40);
  // Other side: the farthest colour among the nine is column 30's, the
  // sample already listed, so it is not listed twice.
  s = scene.Ray(true, false);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].x, 30);
}

TEST(SoftMaskingGather, RayPassesOverAHighSpreadAndEndsAtTheImageEdge) {
  RayScene scene;
  SoftMasking& m = *scene.object;
  *Px(m.m_pSampleGray, 30, 20) = 255;
  scene.BuildIntegrals();
  std::vector<MattingSample> s = scene.Ray(false, false);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].x, 33);  // column 30's spread 3 x 24 x 127^2 / 25 passed over
  EXPECT_EQ(s[0].distance, 13);
  // Leftwards there is no foreground and the ray leaves the image.
  s.clear();
  EXPECT_FALSE(m.search_point_in_direction(m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap,
                                           m.m_pSampleIntegral, m.m_pSampleSqIntegral, {20, 20}, 3.14159265f,
                                           &MaskingValue::IsForeground, 1, 500, 3, true, true, s));
  EXPECT_TRUE(s.empty());
}

TEST(SoftMaskingGather, FartherRangesOnlyForAnEmptySide) {
  // Foreground from column 110 on (within the first range of a pixel at
  // column 100), background only in columns 0 ... 9 (91 and more away).
  Workspace ws(260, 40);
  SoftMasking& m = *ws.object;
  for (int y = 0; y < 40; ++y) {
    for (int x = 110; x < 260; ++x) *Px(m.m_pWorkTrimap, x, y) = 6;
    for (int x = 0; x < 10; ++x) *Px(m.m_pWorkTrimap, x, y) = 4;
  }
  ws.MakeSamples(1.0f);
  const int i = ws.AddPixel(100, 20);
  std::vector<MattingSample> fore, back;
  m.GetFBSamples(m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral, m.m_pSampleSqIntegral,
                 m.m_fSampleToWorkScale, m.m_unknownPixels[size_t(i)], fore, back);
  ASSERT_FALSE(fore.empty());
  ASSERT_FALSE(back.empty());
  for (const MattingSample& s : fore) EXPECT_LE(s.distance, 90);
  for (const MattingSample& s : back) EXPECT_GE(s.distance, 91);
  // Prior 100: one sample per ray at most.
  EXPECT_LE(fore.size(), 8u);
  EXPECT_LE(back.size(), 8u);

  // With both sides within the first range nothing farther is searched.
  for (int y = 0; y < 40; ++y)
    for (int x = 60; x < 90; ++x) *Px(m.m_pSampleTrimap, x, y) = 4;
  fore.clear();
  back.clear();
  m.GetFBSamples(m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral, m.m_pSampleSqIntegral,
                 m.m_fSampleToWorkScale, m.m_unknownPixels[size_t(i)], fore, back);
  ASSERT_FALSE(back.empty());
  for (const MattingSample& s : back) EXPECT_LE(s.distance, 90);
}

TEST(SoftMaskingGather, BestPairAndMissingSides) {
  // Foreground (200, 0, 0) right, background (0, 0, 0) and (0, 0, 200)
  // left; the pixel (100, 0, 0) is explained by red over black.
  Workspace ws(80, 20);
  SoftMasking& m = *ws.object;
  for (int y = 0; y < 20; ++y) {
    for (int x = 60; x < 80; ++x) {
      Px(m.m_pWorkImage, x, y)[0] = 200;
      *Px(m.m_pWorkTrimap, x, y) = 6;
    }
    for (int x = 0; x < 20; ++x) {
      Px(m.m_pWorkImage, x, y)[2] = x < 10 ? 200 : 0;
      *Px(m.m_pWorkTrimap, x, y) = 4;
    }
  }
  FillPlane(m.m_pWorkAlpha, 255);
  for (int y = 0; y < 20; ++y)
    for (int x = 35; x < 45; ++x) Px(m.m_pWorkImage, x, y)[0] = 100;
  ws.MakeSamples(1.0f);
  const int i = ws.AddPixel(40, 10);
  std::vector<MattingSample> fore, back;
  m.DoSampleGathering(nullptr, m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral,
                      m.m_pSampleSqIntegral, m.m_fSampleToWorkScale, fore, back, i);
  const UnknownPixel& p = m.m_unknownPixels[size_t(i)];
  EXPECT_EQ(p.foreground[0], 200);
  EXPECT_EQ(p.background[0], 0);
  EXPECT_EQ(p.background[2], 0);
  EXPECT_EQ(p.foregroundSpread, 0.0f);
  EXPECT_EQ(p.backgroundSpread, 0.0f);

  // No background anywhere: spreads -1, colours left.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) *Px(m.m_pSampleTrimap, x, y) = 0;
  fore.clear();
  back.clear();
  m.DoSampleGathering(nullptr, m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral,
                      m.m_pSampleSqIntegral, m.m_fSampleToWorkScale, fore, back, i);
  EXPECT_EQ(p.foregroundSpread, -1.0f);
  EXPECT_EQ(p.backgroundSpread, -1.0f);
  EXPECT_EQ(p.foreground[0], 200);

  // The kept colours stand in for the missing side; spreads 0.
  m.m_keptBackground = {{{0, 0, 200}}, {{0, 0, 0}}, {{255, 255, 255}}};
  std::vector<MattingKeptSample> keptF, keptB;
  fore.clear();
  back.clear();
  m.DoLackOfSampleGathering(nullptr, m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral,
                            m.m_pSampleSqIntegral, m.m_fSampleToWorkScale, fore, back, keptF, keptB, i);
  EXPECT_EQ(p.foreground[0], 200);
  EXPECT_EQ(p.background[0], 0);
  EXPECT_EQ(p.background[2], 0);
  EXPECT_EQ(p.backgroundSpread, 0.0f);
  // Neither samples nor kept colours: no pair.
  m.m_keptBackground.clear();
  fore.clear(), back.clear(), keptF.clear(), keptB.clear();
  m.DoLackOfSampleGathering(nullptr, m.m_pSampleImage, m.m_pSampleGray, m.m_pSampleTrimap, m.m_pSampleIntegral,
                            m.m_pSampleSqIntegral, m.m_fSampleToWorkScale, fore, back, keptF, keptB, i);
  EXPECT_EQ(p.backgroundSpread, -1.0f);
}

// ---------------------------------------------------------------- kept colours

TEST(SoftMaskingGather, KeptColoursFromHistogramSlices) {
  auto bin = [](int a, int b, int c) { return size_t(a * 64 + b * 8 + c); };
  auto centre = [](int i) { return uint8_t(std::lround(31.875 * (i + 0.5))); };
  std::vector<int32_t> h(512, 0);
  std::vector<MattingKeptSample> out;

  // Nothing counted: black and white.
  SoftMasking::GetKeptSamplesByHistogram(h.data(), 8, 0, 5, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].color[0], 0);
  EXPECT_EQ(out[1].color[2], 255);

  // 3 pixels for 5 colours: four black, then the mean of all three.
  h[bin(1, 2, 3)] = 2;
  h[bin(7, 7, 7)] = 1;
  SoftMasking::GetKeptSamplesByHistogram(h.data(), 8, 3, 5, out);
  ASSERT_EQ(out.size(), 5u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out[size_t(k)].color[0] + out[size_t(k)].color[1] + out[size_t(k)].color[2], 0);
  EXPECT_EQ(out[4].color[0], 112);  // (2 x 47.8125 + 239.0625) / 3
  EXPECT_EQ(out[4].color[1], 133);
  EXPECT_EQ(out[4].color[2], 154);

  // 12 pixels: slices of 2, 2, 2, 2 and 4 in bin order.
  std::fill(h.begin(), h.end(), 0);
  h[bin(0, 0, 0)] = 3;
  h[bin(4, 4, 4)] = 9;
  SoftMasking::GetKeptSamplesByHistogram(h.data(), 8, 12, 5, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].color[0], centre(0));
  EXPECT_EQ(out[1].color[0], uint8_t(std::lround((31.875 * 0.5 + 31.875 * 4.5) / 2)));
  for (int k = 2; k < 5; ++k) EXPECT_EQ(out[size_t(k)].color[1], centre(4));
}

TEST(SoftMaskingGather, KeptColoursOfAnImageAndOfInitialize) {
  SoftMasking object;
  softtest::Plane alpha(10, 10, 0);
  engutil::QvImage* image = engutil::qvCreateImage({10, 10}, 8, 3);
  FillColor(image, 10, 20, 250);
  object.ConstructKeptSamples(image, alpha.image);
  // No pixel above 192: the foreground falls back to black and white.
  ASSERT_EQ(object.m_keptForeground.size(), 2u);
  EXPECT_EQ(object.m_keptForeground[1].color[0], 255);
  ASSERT_EQ(object.m_keptBackground.size(), 5u);
  for (const MattingKeptSample& k : object.m_keptBackground) {
    EXPECT_EQ(k.color[0], 16);  // bin centres 15.9375, 15.9375, 239.0625
    EXPECT_EQ(k.color[2], 239);
  }

  // Initialize builds them from its reduced copies, and its flags reset.
  std::vector<uint8_t> pixels(size_t(10 * 10 * 4), 255);
  std::vector<uint8_t> a(100, 255);
  KT_Image img{};
  img.width = 10, img.height = 10, img.channels = 4, img.stride = 40, img.pixels = pixels.data();
  KT_AlphaImage al{};
  al.width = 10, al.height = 10, al.stride = 10, al.pixels = a.data();
  object.m_bNoForeground = true;
  ASSERT_EQ(object.Initialize(img, al, 1.0f), S_OK);
  EXPECT_FALSE(object.m_bNoForeground);
  ASSERT_EQ(object.m_keptForeground.size(), 5u);
  EXPECT_EQ(object.m_keptForeground[0].color[0], 239);
  ASSERT_EQ(object.m_keptBackground.size(), 2u);
  engutil::qvReleaseImage(&image);
}

// ---------------------------------------------------------------- measures

TEST(SoftMaskingMeasures, ChromaticDistortionTable) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::array<uint8_t, 3>> colours;  // row by row
    int px, py;
    std::array<uint8_t, 3> F, B;
    float expected;
  };
  const float s = 1.0f / 255.0f;
  const Case cases[] = {
      {"F = B: the composite is B", 1, 1, {{{13, 14, 10}}}, 0, 0, {10, 10, 10}, {10, 10, 10}, 5.0f * s},
      {"corner: three neighbours", 3, 3,
       {{{20, 10, 10}}, {{12, 10, 10}}, {{50, 50, 50}}, {{10, 12, 10}}, {{10, 10, 12}}, {{50, 50, 50}},
        {{50, 50, 50}}, {{50, 50, 50}}, {{50, 50, 50}}},
       0, 0, {10, 10, 10}, {10, 10, 10}, std::sqrt(112.0f / 4.0f) * s},
      {"neighbour at 301 left out, centre above 300 counts", 2, 1, {{{20, 0, 0}}, {{16, 6, 3}}}, 0, 0, {0, 0, 0},
       {0, 0, 0}, 20.0f * s},
      {"neighbour at 300 counts", 2, 1, {{{20, 0, 0}}, {{10, 10, 10}}}, 0, 0, {0, 0, 0}, {0, 0, 0},
       std::sqrt(700.0f / 2.0f) * s},
      {"colour on the pair, neighbours far", 3, 1, {{{0, 200, 0}}, {{100, 0, 0}}, {{0, 0, 200}}}, 1, 0, {200, 0, 0},
       {0, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engutil::QvImage* image = engutil::qvCreateImage({c.w, c.h}, 8, 3);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) std::memcpy(Px(image, x, y), c.colours[size_t(y * c.w + x)].data(), 3);
    EXPECT_FLOAT_EQ(SoftMasking::get_averaged_chromatic_distortion(image, {c.px, c.py}, c.F.data(), c.B.data()),
                    c.expected);
    engutil::qvReleaseImage(&image);
  }
  const uint8_t I[3] = {7, 8, 9}, F[3] = {40, 40, 40};
  EXPECT_EQ(SoftMasking::EstimateAlpha(I, F, F), 0.0f);
  const uint8_t B[3] = {0, 0, 0}, over[3] = {80, 80, 80};
  EXPECT_EQ(SoftMasking::EstimateAlpha(over, F, B), 1.0f);
}

TEST(SoftMaskingMeasures, OtherMeasures) {
  const uint8_t F[3] = {100, 50, 0};
  const uint8_t B59[3] = {100, 50, 59}, B60[3] = {100, 50, 60};
  EXPECT_EQ(SoftMasking::compute_sample_pair_measure(F, B59, 2, 3, 5, 1.5f), FLT_MAX);
  EXPECT_FLOAT_EQ(SoftMasking::compute_sample_pair_measure(F, B60, 2, 3, 5, 1.5f), 8.0f * 9.0f * 5.0f * 5.0625f);
  EXPECT_EQ(SoftMasking::image_distance({0, 0}, {3, 4}, false), 25.0f);
  EXPECT_EQ(SoftMasking::image_distance({0, 0}, {3, 4}, true), 5.0f);

  // A step of 10 at column 5: probes at columns 0, 5, 10 (spacing 5),
  // only the middle one sees it, 3 channels x 10^2.
  Workspace ws(16, 8);
  SoftMasking& m = *ws.object;
  for (int y = 0; y < 8; ++y)
    for (int x = 5; x < 16; ++x) std::memset(Px(m.m_pWorkImage, x, y), 10, 3);
  EXPECT_FLOAT_EQ(m.get_geodesic_distance(m.m_pWorkImage, {0, 3}, {10, 3}), 300.0f);
  EXPECT_FLOAT_EQ(m.get_geodesic_distance(m.m_pWorkImage, {10, 3}, {0, 3}), 300.0f);
  EXPECT_NEAR(m.get_geodesic_distance(m.m_pWorkImage, {5, 0}, {5, 7}), 0.0f, 1e-9f);  // one probe, at the start
  int16_t gx[3], gy[3];
  SoftMasking::get_image_gradient(m.m_pWorkImage, {5, 0}, gx, gy);
  EXPECT_EQ(gx[1], 10);
  EXPECT_EQ(gy[1], 0);

  // Distance ratio: both least energies 0 -> 0.5; no foreground -> near 0.
  UnknownPixel p{};
  p.x = 12, p.y = 3;
  const std::vector<MattingSample> at{{12, 3, 0, 0.0f}}, none;
  EXPECT_EQ(m.get_background_distance_ratio(m.m_pWorkImage, 1.0f, p, at, at), 0.5f);
  EXPECT_LT(m.get_background_distance_ratio(m.m_pWorkImage, 1.0f, p, none, at), 1e-30f);
  EXPECT_EQ(m.get_background_distance_ratio(m.m_pWorkImage, 1.0f, p, at, none), 1.0f);

  // Foreground probability: pf + (1 - 2 pf) alpha.
  Px(m.m_pWorkImage, 12, 3)[0] = 5;  // alpha of (5, 10, 10) between B (0, 10, 10) and F (10, 10, 10): 0.5
  const uint8_t f10[3] = {10, 10, 10}, b0[3] = {0, 10, 10};
  EXPECT_FLOAT_EQ(m.get_foreground_probability(p, f10, b0, 0.2f), 0.5f);
}

TEST(SoftMaskingMeasures, BlockVarianceFromWrappedTables) {
  Workspace ws(12, 12);
  SoftMasking& m = *ws.object;
  ws.MakeSamples(1.0f, 100);
  *Px(m.m_pSampleGray, 5, 5) = 110;
  // The squared table shifted to wrap past 2^31 and 2^32: box sums stay
  // exact (and no signed overflow).
  for (const uint32_t offset : {0u, 0x7FFFFFF0u, 0xFFFFFF00u}) {
    ws.BuildIntegrals(offset);
    // Around (5, 5), 25 pixels, centre 110: 3 x 24 x 10^2 / 25.
    EXPECT_FLOAT_EQ(m.get_block_variance(m.m_pSampleGray, m.m_pSampleIntegral, m.m_pSampleSqIntegral, {5, 5}, 2),
                    3.0f * 2400.0f / 25.0f);
    // A corner: the box clipped to 3 x 3, all 100.
    EXPECT_EQ(m.get_block_variance(m.m_pSampleGray, m.m_pSampleIntegral, m.m_pSampleSqIntegral, {0, 0}, 2), 0.0f);
    // Next to the bright pixel, clipped box: 3 x (100 - 110)^2 / n.
    EXPECT_FLOAT_EQ(m.get_block_variance(m.m_pSampleGray, m.m_pSampleIntegral, m.m_pSampleSqIntegral, {7, 7}, 2),
                    300.0f / 25.0f);
  }
}

// ---------------------------------------------------------------- workers

// A 320 x 240 region: background left, foreground right (both textured),
// an unknown band between; priors of all three kinds; samples at half size.
std::vector<UnknownPixel> GatherWith(int threads, bool pool) {
  Workspace ws(320, 240, threads);
  SoftMasking& m = *ws.object;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = Px(m.m_pWorkImage, x, y);
      p[0] = uint8_t(x < 160 ? 20 + (x * 7 + y * 3) % 60 : 170 + (x * 5 + y * 11) % 80);
      p[1] = uint8_t((x + y) % 97);
      p[2] = uint8_t(x < 160 ? 200 - y / 4 : 30 + y / 3);
      *Px(m.m_pWorkTrimap, x, y) = x < 150 ? 4 : x >= 172 ? 6 : 2;
      *Px(m.m_pWorkAlpha, x, y) = uint8_t(y % 3 == 0 ? 255 : y % 3 == 1 ? 100 : 10);
    }
  // Every 17th row's first unknown pixel has its known neighbour's colour.
  for (int y = 0; y < 240; y += 17) std::memcpy(Px(m.m_pWorkImage, 150, y), Px(m.m_pWorkImage, 148, y), 3);
  m.m_nExpandStep = 2;
  ws.MakeSamples(0.5f);
  // Grey that varies, so that some candidates are passed over.
  for (int y = 0; y < m.m_pSampleGray->height; ++y)
    for (int x = 0; x < m.m_pSampleGray->width; ++x) *Px(m.m_pSampleGray, x, y) = uint8_t((x * 13 + y * 29) % 61);
  ws.BuildIntegrals();
  uint32_t seed = 1;
  for (int y = 0; y < 240; ++y)
    for (int x = 150; x < 172; ++x) {
      seed = seed * 1103515245u + 12345u;
      ws.AddPixel(x, y, uint8_t((seed >> 16) % 255));
    }
  softtest::Plane confidence(320, 240, 0);
  if (pool) {
    m.ExpandKnownRegionAndSampleGathering();
  } else {
    std::vector<kelto::TParam_Matting> params(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
      params[size_t(i)] = {i, m.m_pWorkTrimap, confidence.image, -1, 0, 0};
      workers.emplace_back([&m, &params, i] { m.Proc_ExpandAndSampleGathering(&params[size_t(i)]); });
    }
    for (std::thread& t : workers) t.join();
  }
  EXPECT_FALSE(m.m_bMattingMemoryFailed.load());
  return m.m_unknownPixels;
}

TEST(SoftMaskingGather, WorkerCountDoesNotChangeTheRecords) {
  const std::vector<UnknownPixel> one = GatherWith(1, false);
  int expanded = 0, gathered = 0, none = 0;
  for (const UnknownPixel& p : one) {
    if (p.IsSolved())
      ++expanded;
    else if (p.foregroundSpread >= 0.0f)
      ++gathered;
    else
      ++none;
  }
  EXPECT_GT(gathered, 0);
  EXPECT_GT(expanded, 0);
  EXPECT_GE(none, 0);
  for (const auto& run : {GatherWith(3, false), GatherWith(8, false), GatherWith(3, true)}) {
    ASSERT_EQ(run.size(), one.size());
    EXPECT_EQ(std::memcmp(run.data(), one.data(), one.size() * sizeof(UnknownPixel)), 0);
  }
}

}  // namespace
