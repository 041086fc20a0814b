/*
 * Checks the picture enhancer from both ends: whole pictures go through ProcessImage, and the
 * static steps behind it get small planes and histograms whose results can be worked out by hand.
 * Those steps form a chain, in which an edge histogram yields strength factors and a clipped,
 * cumulative curve, and the curve then remaps a plane. Pictures are edited in place, so the tests
 * copy the bytes first when they need to compare. Refusals are tested next to the normal cases, as
 * a false return and, for pictures, as untouched bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "EnhancerPicture.h"
#include "WithWorkers.h"
#include "photo/note/NoteEnhancer.h"

namespace {

using photo::NoteEnhancer;
// The expectations below index bin 1024 and divide by 1025, so they hold for a count of 1025: a
// range of 0 to 100 falls on bins 0 to 1024.
constexpr int kBins = NoteEnhancer::kBinCount;

TEST(NoteEnhancer, DivisionTableEntries) {
  NoteEnhancer enhancer;
  const uint8_t* table = enhancer.DivisionTable();
  ASSERT_NE(table, nullptr);
  struct Case {
    int i, b, expected;
  } cases[] = {{0, 0, 0}, {5, 0, 255}, {100, 200, 127}, {255, 1, 255}, {255, 255, 255}, {64, 128, 127}, {0, 9, 0}};
  // Row i, column b holds 255 * i / b, cut off rather than rounded and limited to 255: 100/200
  // gives 127.5 and is stored as 127. Division by zero is defined too, as 0 for 0/0 and 255 for
  // 5/0.
  for (const Case& c : cases) EXPECT_EQ(table[c.i * 256 + c.b], c.expected) << c.i << "/" << c.b;
}

TEST(NoteEnhancer, GreyConversionKeepsAlpha) {
  // Channels are in blue, green, red order. The greys are the usual luma weights rounded to
  // nearest: pure green gives 0.587 * 255 = 149.7, stored as 150.
  struct Case {
    uint8_t b, g, r, y;
  } cases[] = {{0, 0, 255, 76}, {0, 255, 0, 150}, {255, 0, 0, 29}, {255, 255, 255, 255}, {0, 0, 0, 0}};
  EnhancerPicture picture(5, 1);
  // A different alpha for each pixel, 10 to 14, shows that alpha is neither overwritten with the
  // grey nor mixed up between pixels.
  for (int i = 0; i < 5; ++i) picture.Set(i, 0, cases[i].b, cases[i].g, cases[i].r, uint8_t(10 + i));
  NoteEnhancer::ConvertToGray(picture.image);
  for (int i = 0; i < 5; ++i) {
    const uint8_t* p = picture.at(i, 0);
    EXPECT_EQ(p[0], cases[i].y) << i;
    EXPECT_EQ(p[1], cases[i].y) << i;
    EXPECT_EQ(p[2], cases[i].y) << i;
    EXPECT_EQ(p[3], 10 + i) << i;
  }
}

// Three channels that vary in different ways: blue with x, green with y, red in a small xor
// pattern. Blue would wrap past 255 from x = 108 on; the widest picture used here is 48, where it
// ends at 134.
EnhancerPicture Gradient(int w, int h) {
  EnhancerPicture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.Set(x, y, uint8_t(40 + 2 * x), uint8_t(60 + y), uint8_t(90 + (x ^ y) % 50));
  return picture;
}

TEST(NoteEnhancer, ModesThatChangeNothingOrRefuse) {
  NoteEnhancer enhancer;
  AutoNoteInternalParameter tuning;
  // Gains that no strength in this test would produce, so a mode that rewrites them is noticed.
  tuning.fContrastGain = 7.f;
  tuning.fSaturationGain = 9.f;
  enhancer.SetInternalParameter(tuning);
  EnhancerPicture picture = Gradient(40, 30);
  const std::vector<uint8_t> before = picture.bytes;

  // Mode 0 succeeds without doing anything. Its strengths of 10 must not reach the gains either,
  // which stay at 7 and 9.
  EXPECT_TRUE(enhancer.ProcessImage(&picture.image, {0, 10, 10}));
  EXPECT_EQ(picture.bytes, before);
  EXPECT_FLOAT_EQ(enhancer.GetInternalParameter().fContrastGain, 7.f);
  EXPECT_FLOAT_EQ(enhancer.GetInternalParameter().fSaturationGain, 9.f);

  EXPECT_FALSE(enhancer.ProcessImage(&picture.image, {4, 50, 50}));
  EXPECT_EQ(picture.bytes, before);
  EXPECT_FALSE(enhancer.ProcessImage(nullptr, {2, 50, 50}));

  // Another format is refused by each enhancing mode before a byte is written. The format is put
  // back to 0 in the copy below, so that there the null data pointer alone causes the refusal.
  picture.image.nFormat = 1;
  for (int mode : {1, 2, 3}) {
    EXPECT_FALSE(enhancer.ProcessImage(&picture.image, {mode, 50, 50})) << mode;
    EXPECT_EQ(picture.bytes, before) << mode;
  }
  AutoNoteImage empty = picture.image;
  empty.nFormat = 0;
  empty.pData = nullptr;
  for (int mode : {1, 2, 3}) EXPECT_FALSE(enhancer.ProcessImage(&empty, {mode, 50, 50})) << mode;
}

// A picture without a row or a column has nothing to enhance and is no
// failure; a negative size is still refused.
TEST(NoteEnhancer, AnEmptyPictureIsEnhancedAsNothing) {
  NoteEnhancer enhancer;
  uint8_t bytes[4] = {1, 2, 3, 4};
  const struct Case {
    int w, h;
    bool done;
  } cases[] = {{0, 5, true}, {5, 0, true}, {0, 0, true}, {-1, 5, false}, {5, -1, false}};
  for (const Case& c : cases) {
    AutoNoteImage picture;
    picture.nWidth = c.w;
    picture.nHeight = c.h;
    picture.nStride = 4 * c.w;
    // The data pointer is valid in all cases, so the result depends on the size alone.
    picture.pData = bytes;
    for (int mode : {1, 2, 3})
      EXPECT_EQ(enhancer.ProcessImage(&picture, {mode, 50, 50}), c.done) << c.w << "x" << c.h << " mode " << mode;
  }
  // 1 + 2 + 3 + 4: the pixel behind the pointer is not written when the picture has no area.
  EXPECT_EQ(bytes[0] + bytes[1] + bytes[2] + bytes[3], 10);
}

TEST(NoteEnhancer, StrengthsSetTheGains) {
  NoteEnhancer enhancer;
  EnhancerPicture picture = Gradient(24, 20);
  struct Case {
    int mode, contrast, saturation;
    // Contrast is divided by 25 and saturation multiplied by 0.03: 50 and 50 give 2 and 1.5.
    // Neither is limited, as -50 giving -2 and 200 giving 8 show.
    float contrastGain, saturationGain;
  } cases[] = {{2, 50, 50, 2.f, 1.5f}, {3, 25, 100, 1.f, 3.f}, {1, -50, 0, -2.f, 0.f}, {4, 200, 10, 8.f, 0.3f}};
  for (const Case& c : cases) {
    // The return value is left unchecked because mode 4 is refused, yet its strengths still set
    // the gains. Code that reads the gains after a refused call sees the new ones.
    enhancer.ProcessImage(&picture.image, {c.mode, c.contrast, c.saturation});
    EXPECT_FLOAT_EQ(enhancer.GetInternalParameter().fContrastGain, c.contrastGain) << c.mode;
    EXPECT_FLOAT_EQ(enhancer.GetInternalParameter().fSaturationGain, c.saturationGain) << c.mode;
  }
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int most = 0;
  // Runs over the length of the first vector, so the second must be at least as long. Alpha bytes
  // are compared as well.
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

TEST(NoteEnhancer, NearlyStraightCurvesKeepThePicture) {
  // Zero strengths give straight curves; a flat colour puts all weight in
  // one bin; four rows give no histogram at all.
  struct Case {
    int w, h;
    bool flat;
    int strength;
    int tolerance;
  } cases[] = {{48, 40, false, 0, 1}, {48, 40, true, 50, 1}, {48, 4, false, 50, 1}};
  for (const Case& c : cases) {
    NoteEnhancer enhancer;
    EnhancerPicture picture = c.flat ? EnhancerPicture(c.w, c.h, 90, 140, 200) : Gradient(c.w, c.h);
    const std::vector<uint8_t> before = picture.bytes;
    ASSERT_TRUE(enhancer.ProcessImage(&picture.image, {2, c.strength, c.strength}));
    // One grey level of tolerance leaves room for rounding on the way through the curves and back
    // to bytes.
    EXPECT_LE(MaxDifference(picture.bytes, before), c.tolerance) << c.w << "x" << c.h;
    // Partners in the edge histogram lie four pixels to the right and four below, so with rows 0
    // to 3 no pixel has one below. The log then holds the two histogram attempts and no later
    // stage, while the call still returns true.
    if (c.h == 4) {
      ASSERT_EQ(enhancer.StageLogCount(), 2);
      EXPECT_EQ(enhancer.StageLog(0), photo::StageEdgeHistogram);
      EXPECT_EQ(enhancer.StageLog(1), photo::StageEdgeHistogram);
    }
  }
}

TEST(NoteEnhancer, ModerateEnhancementSpreadsAFlatGradient) {
  NoteEnhancer enhancer;
  EnhancerPicture picture(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Greys run from 100 to 131 only. Column 4 starts at 102 and must end below 100, column 60
      // starts at 130 and must end above it, so the result has to reach past the original range at
      // the dark end.
      const uint8_t v = uint8_t(100 + x / 2);
      picture.Set(x, y, v, v, v);
    }
  ASSERT_TRUE(enhancer.ProcessImage(&picture.image, {2, 50, 50}));
  EXPECT_LT(picture.at(4, 32)[0], 100);
  EXPECT_GT(picture.at(60, 32)[0], 130);
}

TEST(NoteEnhancer, FlatHistogramsGiveTheFactorsOfOneBin) {
  std::vector<float> v(kBins, 0.f), s(kBins, 0.f);
  v[400] = 12.f;
  s[0] = 3.f;
  float vf = 0, sf = 0;
  ASSERT_TRUE(NoteEnhancer::ComputeStrengthAdjustFactor(v.data(), s.data(), kBins, vf, sf));
  // With all weight in one bin the factors depend neither on its position nor on its weight: 12 in
  // bin 400 and 3 in bin 0 are arbitrary.
  EXPECT_FLOAT_EQ(vf, 1.75f);
  EXPECT_FLOAT_EQ(sf, 1.5f);
  std::vector<float> zero(kBins, 0.f);
  // An empty histogram fails, and the factors left over from the successful call must be reset to
  // a neutral 1.
  EXPECT_FALSE(NoteEnhancer::ComputeStrengthAdjustFactor(v.data(), zero.data(), kBins, vf, sf));
  EXPECT_EQ(vf, 1.f);
  EXPECT_EQ(sf, 1.f);
}

TEST(NoteEnhancer, EdgeHistogramWeightsAndBins) {
  // A 5 x 5 plane: one visited pixel (0, 0) whose partners are (4, 0) and (0, 4).
  struct Case {
    // The bin comes from the mean of the two values: 50 and 52 give 51 / 100 * 1024 = 522.24, so
    // bin 522. The weights fit d * d - 25 with the difference d limited to 30: 10 gives 75, 20
    // gives 375, 30 and 45 both give 875. Differences of 0 and 2 get the tiny 0.0001 instead of a
    // negative weight.
    float a, right, below;
    int rightBin;
    float rightWeight;
    int belowBin;
    float belowWeight;
  } cases[] = {
      {50, 52, 20, 522, 0.0001f, 358, 875.f},   // a difference of 2, then 30
      {50, 60, 95, 563, 75.f, 742, 875.f},      // 10, then 45
      {100, 100, 0, 1024, 0.0001f, 512, 875.f}, // the top of the range
      {150, 130, -170, 1024, 375.f, 0, 875.f},  // outside the range: clamped
  };
  for (const Case& c : cases) {
    // The stride of 8 exceeds the width of 5, so mixing the two up would miss the partner in row
    // 4. The histogram starts at -1 to show that the call clears it.
    std::vector<float> plane(8 * 5, 0.f), histogram(kBins, -1.f);
    plane[0] = c.a;
    plane[4] = c.right;
    plane[4 * 8] = c.below;
    ASSERT_TRUE(NoteEnhancer::ComputeEdgeMidValueHistogram(plane.data(), 100.f, 5, 5, 8, histogram.data(), kBins, 0, 1));
    std::vector<float> expected(kBins, 0.f);
    expected[c.rightBin] += c.rightWeight;
    expected[c.belowBin] += c.belowWeight;
    for (int i = 0; i < kBins; ++i) ASSERT_NEAR(histogram[i], expected[i], 1e-3f) << c.a << " bin " << i;
  }
  std::vector<float> plane(64, 1.f), histogram(kBins);
  // A null plane, a value range of zero and a single bin are refused in turn.
  EXPECT_FALSE(NoteEnhancer::ComputeEdgeMidValueHistogram(nullptr, 100.f, 5, 5, 8, histogram.data(), kBins, 0, 1));
  EXPECT_FALSE(NoteEnhancer::ComputeEdgeMidValueHistogram(plane.data(), 0.f, 5, 5, 8, histogram.data(), kBins, 0, 1));
  EXPECT_FALSE(NoteEnhancer::ComputeEdgeMidValueHistogram(plane.data(), 100.f, 5, 5, 8, histogram.data(), 1, 0, 1));
}

TEST(NoteEnhancer, EdgeHistogramDoesNotDependOnTheWorkerCount) {
  const int w = 97, h = 83, stride = 100;
  std::vector<float> plane(size_t(stride) * h);
  // The fixed seed gives the same plane on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(0.f, 100.f);
  for (float& v : plane) v = value(random);
  std::vector<float> reference;
  for (int count : {1, 2, 8}) {
    WithWorkers workers(count);
    NoteEnhancer enhancer;
    ASSERT_EQ(enhancer.ThreadCount(), count);
    std::vector<float> histogram(kBins);
    ASSERT_TRUE(enhancer.ComputeEdgeMidValueHistogram(plane.data(), 100.f, w, h, stride, histogram.data(), kBins));
    if (reference.empty()) {
      reference = histogram;
      continue;
    }
    for (int i = 0; i < kBins; ++i)
      ASSERT_NEAR(histogram[i], reference[i], 1e-6 * std::fabs(reference[i]) + 1e-9) << count << " bin " << i;
  }
  double total = 0;
  for (float v : reference) total += v;
  // Without this, histograms that are all zero would agree with each other and pass.
  EXPECT_GT(total, 0.0);
}

TEST(NoteEnhancer, ClippedCurves) {
  // Clip factors of 0 or below spread the total evenly.
  for (float clip : {0.f, -2.f}) {
    std::vector<float> histogram(kBins, 0.f), curve(kBins);
    histogram[10] = 5.f;
    histogram[700] = 1.f;
    ASSERT_TRUE(NoteEnhancer::ComputeMapping(histogram.data(), curve.data(), kBins, clip, 100.f));
    // The weights 5 and 1 no longer matter: entry 10 is 100 * 11 / 1025, about 1.07, just as for a
    // uniform histogram.
    for (int i : {0, 1, 10, 511, 1024}) EXPECT_NEAR(curve[i], 100.0 * (i + 1) / 1025, 1e-4) << clip << " " << i;
  }
  // A factor no bin reaches: plain equalisation.
  std::vector<float> histogram(kBins, 0.f), curve(kBins);
  histogram[100] = 1.f;
  histogram[200] = 3.f;
  ASSERT_TRUE(NoteEnhancer::ComputeMapping(histogram.data(), curve.data(), kBins, 1e6f, 100.f));
  EXPECT_FLOAT_EQ(curve[99], 0.f);
  // The curve is the running sum scaled to 100: 1 of 4 gives 25 from bin 100 on, 4 of 4 gives 100
  // from bin 200 on.
  EXPECT_FLOAT_EQ(curve[100], 25.f);
  EXPECT_FLOAT_EQ(curve[199], 25.f);
  EXPECT_FLOAT_EQ(curve[200], 100.f);
  EXPECT_FLOAT_EQ(curve[1024], 100.f);
  // A clip of 1 limits each bin to total / n = 4 / 1025 and spreads the rest.
  std::vector<float> clipped(kBins, 0.f);
  clipped[0] = 4.f;
  ASSERT_TRUE(NoteEnhancer::ComputeMapping(clipped.data(), curve.data(), kBins, 1.f, 100.f));
  // ComputeMapping clips the caller's histogram in place, so a histogram cannot be reused for a
  // second curve. The redistributed excess is not written back, only added to the curve.
  EXPECT_NEAR(clipped[0], 4.f / 1025, 1e-6);
  // Bin 0 keeps 1/1025 of the total and receives 1/1025 of the excess, which is 1024/1025 of it.
  // Together that is 2049 / 1025^2, about 0.195 on the scale of 100.
  EXPECT_NEAR(curve[0], 100.0 * (2 * 1025 - 1) / (1025.0 * 1025), 1e-4);
  std::vector<float> none(kBins, 0.f);
  EXPECT_FALSE(NoteEnhancer::ComputeMapping(none.data(), curve.data(), kBins, 1.f, 100.f));
  EXPECT_FALSE(NoteEnhancer::ComputeMapping(none.data(), nullptr, kBins, 1.f, 100.f));
}

TEST(NoteEnhancer, MappingIndexesByNearestEntry) {
  NoteEnhancer enhancer;
  std::vector<float> curve(kBins);
  // With curve[i] = i the output is the chosen index itself.
  for (int i = 0; i < kBins; ++i) curve[i] = float(i);
  struct Case {
    float in, out;
  } cases[] = {{100.f, 1024.f}, {0.f, 0.f}, {50.f, 512.f}, {0.1f, 1.f}, {150.f, 1024.f}, {-3.f, 0.f}};
  std::vector<float> plane(8, 0.f);
  for (int i = 0; i < 6; ++i) plane[i] = cases[i].in;
  // The factor 10.24 takes 0 to 100 onto 0 to 1024: 0.1 becomes 1.024 and picks entry 1. Values of
  // 150 and -3 would index outside the curve and are held at its ends.
  ASSERT_TRUE(enhancer.ApplyMapping(plane.data(), 6, 1, 8, curve.data(), 10.24f));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plane[i], cases[i].out) << cases[i].in;
  EXPECT_FALSE(enhancer.ApplyMapping(plane.data(), 6, 1, 8, nullptr, 10.24f));
}

}  // namespace
