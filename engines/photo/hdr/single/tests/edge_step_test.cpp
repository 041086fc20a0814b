#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "RandomPlane.h"
#include "WithWorkers.h"
#include "photo/hdr/single/FrequencyBasedProcessor.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::FrequencyBasedProcessor;

// An epsilon so large that the filter's base is the local mean (its slope
// quantises to 0).
constexpr int kMeanEpsilonRoot = 46340;

HDRInternalParameter Edge(float strength, int balance, int highlight = 0, int shadow = 0,
                          int epsilonRoot = kMeanEpsilonRoot) {
  HDRInternalParameter p;
  p.edgeStrength = strength;
  p.edgeBalance = balance;
  p.highlightRange = highlight;
  p.shadowRange = shadow;
  p.edgeEpsilonRoot = epsilonRoot;
  p.edgeRadius = 1;
  return p;
}

// Base b with detail: b + d at (3i, 3j), b - d at (3i + 1, 3j + 1), b
// elsewhere. Every 3 x 3 window holds one of each, so with the mean
// epsilon the base is b at every inner pixel.
constexpr int kSide = 12;
constexpr int kUp = 3 * kSide + 3, kDown = 4 * kSide + 4;  // inner pixels b + d and b - d
std::vector<float> Cells(float b, float d) {
  std::vector<float> p(size_t(kSide) * kSide, b);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      if (x % 3 == 0 && y % 3 == 0) p[size_t(y) * kSide + x] = b + d;
      if (x % 3 == 1 && y % 3 == 1) p[size_t(y) * kSide + x] = b - d;
    }
  return p;
}

struct Result {
  std::vector<float> l, s, hue;
};

Result Step(FrequencyBasedProcessor& p, int w, int h, const std::vector<float>& l, const std::vector<float>& s,
           const std::vector<float>& hue) {
  Result r{std::vector<float>(l.size(), std::numeric_limits<float>::quiet_NaN()), s,
           std::vector<float>(l.size(), -1.0f)};
  p.ProcessHSL(w, h, w, l.data(), r.s.data(), hue.data(), r.l.data(), r.s.data(), r.hue.data());
  return r;
}

TEST(FrequencyBasedProcessor, GainBalanceCompressionAndClamping) {
  struct Case {
    const char* name;
    float base, detail, strength;
    int balance, highlight, shadow;
    float up, down;  // the new lightness of base + detail and of base - detail
  };
  const Case cases[] = {
      {"balance tilts the gain", 40, 5, 2, 50, 0, 0, 49, 31},          // k 0.8, gain 1.8
      {"gain factor clamped to 0.15", 100, 5, 3, -100, 0, 0, 100, 93.5},  // k -1 -> 0.15, gain 1.3
      {"clamped to 0 before the saturation", 4, 3, 3, 0, 0, 0, 13, 0},
      {"detail against the uncompressed base", 100, 5, 1, 0, 20, 0, 100, 93},
      {"top of the base compressed", 100, 0, 1, 0, 20, 0, 98, 98},     // 80 + 18 x 1
      {"half way into the top range", 90, 0, 1, 0, 20, 0, 84.5f, 84.5f},
      {"below the top range", 80, 0, 1, 0, 20, 0, 80, 80},
      {"bottom of the base lifted", 0, 0, 1, 0, 0, 20, 2, 2},          // 20 - 18 x 1
      {"half way into the bottom range", 10, 0, 1, 0, 0, 20, 20 - 18 * std::pow(0.5f, 2.5f),
       20 - 18 * std::pow(0.5f, 2.5f)},
      {"above the bottom range", 20, 0, 1, 0, 0, 20, 20, 20},
  };
  WithWorkers set(3);
  FrequencyBasedProcessor p;
  p.SetSourceInfo(kSide, kSide);
  const std::vector<float> hue(size_t(kSide) * kSide, 1.5f), sat(hue.size(), 60.0f);
  for (const Case& c : cases) {
    p.SetInternalParameter(Edge(c.strength, c.balance, c.highlight, c.shadow));
    const std::vector<float> l = Cells(c.base, c.detail);
    const Result r = Step(p, kSide, kSide, l, sat, hue);
    EXPECT_NEAR(r.l[kUp], c.up, 1e-3) << c.name;
    EXPECT_NEAR(r.l[kDown], c.down, 1e-3) << c.name;
    for (int i : {kUp, kDown}) {
      const float want = r.l[i] < l[i] ? r.l[i] / (l[i] + 1) * 60.0f : 60.0f;
      EXPECT_NEAR(r.s[i], want, 1e-3) << c.name << " at " << i;
      EXPECT_GE(r.s[i], 0.0f) << c.name;
    }
    EXPECT_EQ(r.hue, hue) << c.name;
  }
  // The two cases the numbers above stand for, spelled out.
  p.SetInternalParameter(Edge(2, 50));
  const Result r = Step(p, kSide, kSide, Cells(40, 5), sat, hue);
  EXPECT_NEAR(r.s[kUp], 60.0f, 1e-4);
  EXPECT_NEAR(r.s[kDown], 60.0f * 31 / 36, 1e-3);
}

TEST(FrequencyBasedProcessor, NeutralStrengthAndKernelForms) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  const int w = 37, h = 23;
  const std::vector<float> l = RandomPlane(size_t(w) * h, 0, 100, 1), s = RandomPlane(l.size(), 0, 100, 2),
                           hue = RandomPlane(l.size(), 0, 6, 3);
  std::vector<float> first;
  for (int workers : {1, 4}) {
    WithWorkers set(workers);
    FrequencyBasedProcessor p(9);
    p.SetThreadPool(&pool);
    p.SetSourceInfo(w, h);
    // Strength 1, no ranges, the default epsilon: L' = B + (L - B).
    p.SetInternalParameter(Edge(1, 0, 0, 0, 8));
    const Result neutral = Step(p, w, h, l, s, hue);
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_NEAR(neutral.l[i], l[i], 1e-4) << i;
      const float want = neutral.l[i] < l[i] ? neutral.l[i] / (l[i] + 1) * s[i] : s[i];
      ASSERT_EQ(neutral.s[i], want) << i;
    }
    EXPECT_EQ(p.GetBasePlane(), nullptr);

    // Four-wide equals one at a time; the same bytes on any worker count.
    p.SetInternalParameter(Edge(2.5f, 40, 0, 0, 8));
    const Result four = Step(p, w, h, l, s, hue);
    p.SetVectorKernels(false);
    const Result one = Step(p, w, h, l, s, hue);
    EXPECT_EQ(std::memcmp(four.l.data(), one.l.data(), l.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(four.s.data(), one.s.data(), l.size() * sizeof(float)), 0);
    if (first.empty())
      first = four.l;
    else
      EXPECT_EQ(first, four.l) << workers << " workers";

    // In place (lightness and hue): a base plane of its own, the same
    // result, the hue left as it was.
    std::vector<float> inPlace = l, sIn = s, hueIn = hue;
    p.ProcessHSL(w, h, w, inPlace.data(), sIn.data(), hueIn.data(), inPlace.data(), sIn.data(), hueIn.data());
    EXPECT_EQ(inPlace, one.l);
    EXPECT_EQ(sIn, one.s);
    EXPECT_EQ(hueIn, hue);
    EXPECT_EQ(p.GetBasePlane(), nullptr);
  }
}

TEST(FrequencyBasedProcessor, FilterOffLeavesTheLightness) {
  // Switched off, the filter writes no base; the output plane starts as
  // NaN, so a kernel reading an unwritten base would show it.
  WithWorkers set(2);
  FrequencyBasedProcessor p;
  const int w = 21, h = 10;
  p.SetSourceInfo(w, h);
  HDRInternalParameter off = Edge(3, 50, 10, 10, 8);
  off.edgeFilterSwitch = 0;
  p.SetInternalParameter(off);
  const std::vector<float> l = RandomPlane(size_t(w) * h, 0, 100, 4), s = RandomPlane(l.size(), 0, 100, 5),
                           hue(l.size(), 2.0f);
  const Result r = Step(p, w, h, l, s, hue);
  for (size_t i = 0; i < l.size(); ++i) {
    // The base is the input: only the compression of it moves a pixel.
    const float b = l[i];
    float t = b;
    if (b > 90) t = 90 + 9 * ((b - 90) / 10) * ((b - 90) / 10);
    if (b < 10) t = 10 - 9 * std::pow(std::fabs((b - 10) / 10), 2.5f);
    ASSERT_NEAR(r.l[i], t, 1e-3) << i;
  }
  std::vector<float> inPlace = l, sIn = s, hueIn = hue;
  p.ProcessHSL(w, h, w, inPlace.data(), sIn.data(), hueIn.data(), inPlace.data(), sIn.data(), hueIn.data());
  EXPECT_EQ(inPlace, r.l);
}

TEST(FrequencyBasedProcessor, OffPathOperations) {
  WithWorkers set(3);
  FrequencyBasedProcessor p;
  const int w = 19, h = 11;
  p.SetSourceInfo(w, h);
  p.SetInternalParameter(Edge(2, 30, 0, 0, 8));
  const std::vector<float> l = RandomPlane(size_t(w) * h, 0, 100, 6), s = RandomPlane(l.size(), 0, 100, 7),
                           hue(l.size(), 3.0f);

  // The lightness-and-saturation run after an in-place run takes a base
  // plane of its own, not the freed one, and matches the whole step.
  std::vector<float> inPlace = l, sIn = s, hueIn = hue;
  p.ProcessHSL(w, h, w, inPlace.data(), sIn.data(), hueIn.data(), inPlace.data(), sIn.data(), hueIn.data());
  std::vector<float> lOut(l.size(), -1.0f), sOut(l.size(), -1.0f);
  p.ProcessLuminanceAndSaturation(l.data(), lOut.data(), s.data(), sOut.data());
  EXPECT_EQ(lOut, inPlace);
  EXPECT_EQ(sOut, sIn);
  std::vector<float> again = l, sAgain = s;
  p.ProcessLuminanceAndSaturation(again.data(), again.data(), sAgain.data(), sAgain.data());
  EXPECT_EQ(again, inPlace);
  EXPECT_EQ(p.GetBasePlane(), nullptr);

  // Outside a run the row form has no base and writes nothing; null
  // planes do nothing either.
  std::vector<float> untouched(l.size(), -1.0f);
  p.ProcessLuminanceAndSaturation(l.data(), untouched.data(), s.data(), untouched.data(), 0, h);
  p.ProcessHSL(w, h, w, l.data(), s.data(), nullptr, untouched.data(), untouched.data(), untouched.data());
  p.ProcessLuminanceAndSaturation(nullptr, untouched.data(), s.data(), untouched.data());
  EXPECT_EQ(untouched, std::vector<float>(l.size(), -1.0f));
  EXPECT_EQ(FrequencyBasedProcessor::MultiCore(nullptr), nullptr);

  // Chroma follows a raised lightness only, within -128..127.
  struct AB {
    float l, lOut, a, b, aOut, bOut;
  };
  const AB abs[] = {{49, 100, 50, -40, 100, -80}, {49, 100, 100, -100, 127, -128}, {50, 20, 30, 30, 30, 30},
                    {10, 90, 0, 0, 0, 0}};
  for (const AB& c : abs) {
    std::vector<float> pl(l.size(), c.l), po(l.size(), c.lOut), pa(l.size(), c.a), pb(l.size(), c.b);
    std::vector<float> oa(l.size(), -1), ob(l.size(), -1);
    p.ProcessAB(pl.data(), pa.data(), pb.data(), po.data(), oa.data(), ob.data());
    EXPECT_NEAR(oa[5], c.aOut, 1e-4) << c.l << " -> " << c.lOut;
    EXPECT_NEAR(ob[w * h - 1], c.bOut, 1e-4) << c.l << " -> " << c.lOut;
  }

  // The general curve at the kernel's points for H = S = 20.
  auto curve = [](float v) { return FrequencyBasedProcessor::RangeCompression(v, 100, 0, 98, 2, 80, 20); };
  EXPECT_NEAR(curve(100), 98, 1e-4);
  EXPECT_NEAR(curve(90), 84.5f, 1e-4);
  EXPECT_NEAR(curve(0), 2, 1e-4);
  EXPECT_NEAR(curve(10), 20 - 18 * std::pow(0.5f, 2.5f), 1e-4);
  EXPECT_EQ(curve(50), 50);
}

TEST(FrequencyBasedProcessor, GradientReverse) {
  FrequencyBasedProcessor p;
  const int w = 9, h = 7;
  p.SetSourceInfo(w, h);
  // Sizes come from a run.
  std::vector<float> scratch(size_t(w) * h, 10.0f), sat(scratch.size(), 0.0f);
  p.ProcessHSL(w, h, w, scratch.data(), sat.data(), sat.data(), scratch.data(), sat.data(), sat.data());

  std::vector<float> source(size_t(w) * h, 20.0f);
  source[3 * w + 4] = 30.0f;  // a bump: A = 80 at its centre, -10 around it
  struct Case {
    float factor, centre, beside;
  };
  // The detail doubled reaches full weight at the centre, (10 / 24)^2
  // beside it; half as much again gives half of it; no more detail gives 0.
  const float weight = (10.0f / 24) * (10.0f / 24);
  const Case cases[] = {{2.0f, 1.0f, weight}, {1.5f, 0.5f, 0.5f * weight}, {1.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    std::vector<float> result(source.size()), map(source.size(), -1.0f);
    for (size_t i = 0; i < source.size(); ++i) result[i] = 20.0f + (source[i] - 20.0f) * c.factor;
    p.DetectGradientReverse(source.data(), result.data(), map.data());
    EXPECT_NEAR(map[3 * w + 4], c.centre, 1e-5) << c.factor;
    EXPECT_NEAR(map[2 * w + 3], c.beside, 1e-5) << c.factor;
    // Flat ground (A = 0) and the border are 0, never a quotient by 0.
    EXPECT_EQ(map[5 * w + 7], 0.0f) << c.factor;
    for (int x = 0; x < w; ++x) EXPECT_EQ(map[x], 0.0f) << x;
    for (int y = 0; y < h; ++y) EXPECT_EQ(map[size_t(y) * w + w - 1], 0.0f) << y;
  }
}

}  // namespace
