// Haar features: the generator's counts and order, the offsets, evaluation
// against brute-force rectangle sums over the pixels, the contrast factor
// and the text lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>

#include "SmilePatch.h"
#include "faceswap/models/smile/HaarFeature.h"

namespace {

using engutil::QvImagePtr;
using yoska::HaarFeature;
using yoska::HaarFeatureGenerator;
using yoska::HaarRect;
using yoska::HaarTrainingSample;
using yoska::QvSize;

using smiletest::Patch;

// Reads one byte per pixel, so it suits single-channel patches only.
int Pixel(const QvImagePtr& image, int x, int y) { return image->imageData[size_t(y) * image->rowStride + x]; }

// A rectangle's pixel sum straight from the pixels; a tilted one is the
// diamond with top corner (x, y), side w down-right and side h down-left.
double BruteSum(const QvImagePtr& image, bool tilted, const HaarRect& r) {
  double s = 0;
  for (int py = 0; py < image->height; ++py)
    for (int px = 0; px < image->width; ++px) {
      bool in;
      if (tilted) {
        // a and b count along the two diagonals. The ranges hold 2 * width and 2 * height values,
        // and px and py are whole only where a and b have the same parity, so a diamond covers 2 *
        // width * height pixels. A 1 x 1 one at (x, y) covers (x - 1, y) and (x - 1, y + 1).
        const int a = px + py, b = py - px;
        in = a >= r.x + r.y - 1 && a <= r.x + r.y + 2 * r.width - 2 && b >= r.y - r.x + 1 &&
             b <= r.y - r.x + 2 * r.height;
      } else {
        in = px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;
      }
      if (in) s += Pixel(image, px, py);
    }
  return s;
}

// The root of N * (sum of squares) - (sum) squared, which is N times the standard deviation. The
// one-pixel border is left out, so N is 18 * 18 = 324 for a 20 x 20 patch.
double BruteNorm(const QvImagePtr& image) {
  double s = 0, q = 0;
  for (int y = 1; y < image->height - 1; ++y)
    for (int x = 1; x < image->width - 1; ++x) {
      s += Pixel(image, x, y);
      q += double(Pixel(image, x, y)) * Pixel(image, x, y);
    }
  return std::sqrt(double(image->width - 2) * (image->height - 2) * q - s * s);
}

TEST(HaarFeatureGenerator, CountsAndOrder) {
  HaarFeatureGenerator gen(QvSize{20, 20}, "smile");
  // The constructor only sets the generator up; the list is empty until GenerateHaarFeatures runs.
  EXPECT_EQ(gen.GetFeatureSize(), 0u);
  struct Case {
    bool symmetric;
    uint32_t mode;
    size_t count;
  };
  for (const Case c : {Case{false, 2, 125199}, Case{false, 0, 78460}, Case{false, 1, 78460 + 2 * 9450 + 3969},
                       Case{true, 2, 67074}}) {
    // The generator is reused, so exact counts also show that each run replaces the list instead
    // of adding to it.
    gen.GenerateHaarFeatures(c.symmetric, c.mode);
    EXPECT_EQ(gen.GetFeatureSize(), c.count) << c.symmetric << " mode " << c.mode;
  }
  // The last case left the symmetric list behind, so the full one is made again before its
  // features are looked at.
  gen.GenerateHaarFeatures(false, 2);
  size_t tilted = 0;
  for (size_t i = 0; i < gen.GetFeatureSize(); ++i) tilted += gen.Feature(i)->tilted;
  // This is 23870, just the difference between mode 2 (125199) and mode 1 (78460 + 18900 + 3969 =
  // 101329): mode 2 adds the tilted features.
  EXPECT_EQ(tilted, 2u * (5985 + 3570 + 2380));

  const HaarFeature& a = *gen.Feature(0);
  const HaarFeature& b = *gen.Feature(1);
  const auto same = [](const HaarRect& r, HaarRect e) {
    return r.x == e.x && r.y == e.y && r.width == e.width && r.height == e.height && r.weight == e.weight;
  };
  EXPECT_FALSE(a.tilted);
  // The whole pair weighs -1 and its right pixel 2, which nets to right minus left. On even grey
  // the sum is -2 + 2 = 0.
  EXPECT_TRUE(same(a.rects[0], {0, 0, 2, 1, -1.0f}));
  EXPECT_TRUE(same(a.rects[1], {1, 0, 1, 1, 2.0f}));
  // A feature of two rectangles leaves the third zeroed, and a weight of 0 marks it as unused.
  EXPECT_TRUE(same(a.rects[2], {0, 0, 0, 0, 0.0f}));
  EXPECT_TRUE(same(b.rects[0], {0, 0, 1, 2, -1.0f}));
  EXPECT_TRUE(same(b.rects[1], {0, 1, 1, 1, 2.0f}));
}

TEST(HaarFeature, OffsetsForTheirStride) {
  HaarFeature f(QvSize{20, 20});
  f.SetHaarStructure(false, 21, 3, 4, 5, 6, -1.0f, 7, 2, 1, 3, 2.0f, 0, 0, 0, 0, 0.0f);
  // The stride is 21 because an integral table has one more column than the patch. Here p0 = 87,
  // p1 = 92, p2 = 213 and p3 = 218: top left, top right, bottom left, bottom right.
  const auto& r = f.offsets.rect[0];
  EXPECT_EQ(r.p0, 3 + 21 * 4);
  EXPECT_EQ(r.p1, r.p0 + 5);
  EXPECT_EQ(r.p2, r.p0 + 21 * 6);
  EXPECT_EQ(r.p3, r.p2 + 5);
  EXPECT_EQ(f.offsets.rect[2].p0 | f.offsets.rect[2].p3, 0);
  // Tilted: the diamond's corners in the W + 2 layout.
  f.SetHaarStructure(true, 22, 6, 1, 3, 2, -1.0f, 6, 1, 1, 1, 2.0f, 0, 0, 0, 0, 0.0f);
  // The same object was upright before, so setting a structure must replace the flag along with
  // the offsets.
  EXPECT_TRUE(f.offsets.tilted);
  const auto& t = f.offsets.rect[0];
  // From the top (6, 1), side h = 2 leads to the left corner (4, 3), side w = 3 to the right
  // corner (9, 4), and both to the bottom (7, 6). So p1 is the left corner and p2 the right one.
  EXPECT_EQ(t.p0, 6 + 22 * 1);
  EXPECT_EQ(t.p1, 6 - 2 + 22 * 3);
  EXPECT_EQ(t.p2, 6 + 3 + 22 * 4);
  EXPECT_EQ(t.p3, 6 + 3 - 2 + 22 * 6);
}

// Every 41st generated feature (upright and tilted, all cases) against the
// weighted brute-force sums over normFactor, on 10 random patches.
TEST(HaarTrainingSample, EvaluatesAsBruteForceSums) {
  HaarFeatureGenerator gen(QvSize{20, 20}, nullptr);
  gen.GenerateHaarFeatures(false, 2);
  // A fixed seed gives the same patches on each run, so a failing feature index can be reproduced.
  std::mt19937 rng(11);
  for (int patch = 0; patch < 10; ++patch) {
    QvImagePtr image = Patch(20, 20, [&](int, int) { return int(rng() % 256); });
    HaarTrainingSample sample(image.get());
    const double norm = BruteNorm(image);
    ASSERT_NEAR(sample.NormFactor(), norm, norm * 1e-6);
    // Each patch starts one feature later, so the ten patches test different features, 3054
    // apiece.
    for (size_t i = patch; i < gen.GetFeatureSize(); i += 41) {
      const HaarFeature& f = *gen.Feature(i);
      double v = 0;
      for (const HaarRect& r : f.rects)
        if (r.weight != 0.0f) v += r.weight * BruteSum(image, f.tilted, r);
      // The fixed 1e-4 covers values near zero, where a purely relative tolerance would shrink to
      // nothing.
      ASSERT_NEAR(sample.CalculateFeature(f.offsets), v / norm, 1e-4 + std::abs(v / norm) * 1e-5)
          << "feature " << i << (f.tilted ? " tilted" : "");
    }
  }
}

TEST(HaarTrainingSample, StepPatchCopiesAndFlatWindow) {
  QvImagePtr step = Patch(20, 20, [](int x, int) { return x < 10 ? 0 : 255; });
  HaarTrainingSample sample(step.get());
  HaarFeature a(QvSize{20, 20});
  // The whole window at -1 plus the right half at 2 gives right minus left, the step's full
  // contrast.
  a.SetHaarStructure(false, 21, 0, 0, 20, 20, -1.0f, 10, 0, 10, 20, 2.0f, 0, 0, 0, 0, 0.0f);
  const float value = sample.CalculateFeature(a.offsets);
  EXPECT_GT(value, 0.0f);
  // The right half sums to 255 * 200 = 51000 and the norm over the inner window is 41310, so the
  // value is about 1.235.
  EXPECT_FLOAT_EQ(value, float(255.0 * 200 / BruteNorm(step)));

  // A copy (either form) evaluates the same; the vector form agrees.
  HaarTrainingSample copy(&sample);
  EXPECT_EQ(copy.CalculateFeature(a.offsets), value);
  QvImagePtr other = Patch(20, 20, [](int x, int y) { return x * y; });
  HaarTrainingSample reused(other.get());
  // The sample already holds another patch's tables, so equality shows that they were replaced,
  // contrast factor included.
  reused.InitializeSample(&sample);
  EXPECT_EQ(reused.CalculateFeature(a.offsets), value);

  // Constant inside the inner window, different on the border: no contrast.
  QvImagePtr framed = Patch(20, 20, [](int x, int y) { return x == 0 || y == 19 ? 200 : 40; });
  reused.InitializeSample(framed.get());
  // The 200s lie only in column 0 and row 19, which the contrast factor leaves out, so it is 324 *
  // q - s * s = 0.
  EXPECT_EQ(reused.NormFactor(), 0.0f);
  // The weighted sum is not 0 here: the border makes the right half 3040 darker than the left. The
  // zero factor has to be caught before dividing.
  EXPECT_EQ(reused.CalculateFeature(a.offsets), 0.0f);
}

// Offsets outside the sample's tables (a model feature of another size or a
// damaged one) evaluate to 0.0 without reading; the generator's vector form
// gives 0.0 for an index past its list.
TEST(HaarTrainingSample, OffsetsOutsideTheTablesGiveZero) {
  QvImagePtr image = Patch(20, 20, [](int x, int y) { return (x * 7 + y * 13) % 256; });
  HaarTrainingSample sample(image.get());
  struct Case {
    const char* name;
    bool tilted;
    HaarRect r0;
  };
  // "below" ends at row 15 + 10 = 25 of a 20-row patch, and "tilted below" has its bottom corner
  // at row 15 + 4 + 4 = 23. "left" and "tilted above" start at negative offsets.
  for (const Case c : {Case{"below", false, {0, 15, 4, 10, -1.0f}}, Case{"left", false, {-3, 0, 2, 2, -1.0f}},
                       Case{"tilted above", true, {0, -2, 1, 1, -1.0f}},
                       Case{"tilted below", true, {10, 15, 4, 4, -1.0f}},
                       // 21 x 204522253 is 2^32 + 17: in 32 bits the rows
                       // would wrap into the table.
                       Case{"a row past 32 bits", false, {0, 204522253, 1, 1, -1.0f}},
                       Case{"tilted, a row past 32 bits", true, {1, 2147483647, 1, 1, -1.0f}}}) {
    HaarFeature f(QvSize{20, 20});
    // The second rectangle lies inside the patch in both layouts, so the zero result is due to the
    // first one.
    f.SetHaarStructure(c.tilted, c.tilted ? 22 : 21, c.r0.x, c.r0.y, c.r0.width, c.r0.height, -1.0f, 1, 1, 1, 1,
                       2.0f, 0, 0, 0, 0, 0.0f);
    EXPECT_EQ(sample.CalculateFeature(f.offsets), 0.0f) << c.name;
  }
  HaarFeatureGenerator gen(QvSize{20, 20}, "");
  gen.GenerateHaarFeatures(false, 0);
  std::vector<HaarTrainingSample*> samples{&sample, nullptr};
  // Preset to -1, so a result of 0.0 must have been written. There is one output per sample, and a
  // null sample gets 0.0.
  float out[2] = {-1.0f, -1.0f};
  gen.CalculateFeature(samples, 5, out);
  EXPECT_EQ(out[0], sample.CalculateFeature(gen.Feature(5)->offsets));
  EXPECT_EQ(out[1], 0.0f);
  // The list's size is the first index past its end.
  gen.CalculateFeature(samples, uint32_t(gen.GetFeatureSize()), out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FALSE(gen.PreCalculate(samples, 0));
}

// Above about 33,000 pixels the 32-bit square table wraps; the contrast is
// still the true one.
TEST(HaarTrainingSample, LargePatchContrastIsExact) {
  std::mt19937 rng(5);
  // The inner window has 298 * 238 = 70924 pixels, and that count times the sum of squares comes
  // to about 1.1e14, far beyond 32 bits.
  QvImagePtr image = Patch(300, 240, [&](int, int) { return int(rng() % 256); });
  HaarTrainingSample sample(image.get());
  const double norm = BruteNorm(image);
  EXPECT_NEAR(sample.NormFactor(), norm, norm * 1e-6);
}

TEST(HaarFeature, TextLinesRoundTrip) {
  HaarFeatureGenerator gen(QvSize{20, 20}, "");
  gen.GenerateHaarFeatures(false, 2);
  // The list begins with upright features and ends with a tilted one, so both kinds of line are
  // written and read.
  for (size_t i : {size_t(0), size_t(9000), gen.GetFeatureSize() - 1}) {
    const HaarFeature& f = *gen.Feature(i);
    std::stringstream text;
    text << f;
    const std::string written = text.str();
    // The size is given to the reader beforehand: the text carries rectangles, and the offsets are
    // worked out again for the size of the feature that reads them.
    HaarFeature back(QvSize{20, 20});
    text >> back;
    EXPECT_EQ(back.tilted, f.tilted);
    EXPECT_EQ(std::memcmp(&back.offsets.rect, &f.offsets.rect, sizeof f.offsets.rect), 0) << written;
    EXPECT_EQ(back.offsets.tilted, f.offsets.tilted);

    // Another size: that size's stride.
    std::istringstream again(written);
    HaarFeature wide(QvSize{30, 24});
    again >> wide;
    HaarFeature expect(QvSize{30, 24});
    const HaarRect* r = f.rects;
    // The same rectangles laid out for 30 columns: stride 31 upright and 32 tilted, so a rectangle
    // one row down starts at 31 instead of 21.
    expect.SetHaarStructure(f.tilted, f.tilted ? 32 : 31, r[0].x, r[0].y, r[0].width, r[0].height, r[0].weight,
                            r[1].x, r[1].y, r[1].width, r[1].height, r[1].weight, r[2].x, r[2].y, r[2].width,
                            r[2].height, r[2].weight);
    EXPECT_EQ(std::memcmp(&wide.offsets.rect, &expect.offsets.rect, sizeof f.offsets.rect), 0) << written;
  }
  const HaarFeature& tilted = *gen.Feature(gen.GetFeatureSize() - 1);
  std::ostringstream text;
  text << tilted;
  EXPECT_EQ(text.str().substr(0, 9), "tilted 1\n");
  // The flag takes the low 8 bits: 256 is upright.
  std::istringstream in("tilted 256\nrect0 0 0 2 1 -1.0e+00\nrect1 1 0 1 1 2.0e+00\nnot a rect\n");
  HaarFeature f(QvSize{20, 20});
  in >> f;
  // 256 has its low 8 bits clear, so the line reads as upright although the number isn't zero.
  EXPECT_FALSE(f.tilted);
  // The right corner of rect1 is 1 + 1 = 2 in row 0, so the lines before the unreadable one still
  // count.
  EXPECT_EQ(f.offsets.rect[1].p1, 2);
  // The line that is no rectangle leaves the third one unused instead of spoiling the feature.
  EXPECT_EQ(f.rects[2].weight, 0.0f);
}

}  // namespace
