// Edge-orientation-histogram features: the generator's list, the gradient
// threshold, the orientation shares on ramps of known angle, evaluation and
// the text lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>

#include "SmilePatch.h"
#include "faceswap/models/smile/EOHFeature.h"

namespace {

using engutil::QvImagePtr;
using yoska::EOHFeatureFormat;
using yoska::EOHFeatureGenrator;
using yoska::EOHSample;
using yoska::OrientalIntegralImage;
using yoska::QvSize;

using smiletest::Patch;

// Whole-image total of a bin's table (its last element).
int32_t Total(const OrientalIntegralImage* t) { return t->data[size_t(t->length) - 1]; }

EOHFeatureFormat One(int x, int y, int w, int h, int bin) {
  EOHFeatureFormat f;
  f.rectCount = 1;
  f.rects[0] = {x, y, w, h};
  f.bin_index = bin;
  f.bin_num = 8;
  return f;
}

TEST(EOHFeatureGenrator, ListOrderAndCount) {
  EOHFeatureGenrator gen(QvSize{20, 20}, 8);
  gen.GenerateFeatureFormats();
  ASSERT_EQ(gen.GetFeatureSize(), 151776u);
  const EOHFeatureFormat& first = gen.Format(0);
  EXPECT_EQ(first.rectCount, 1);
  EXPECT_EQ(first.rects[0].x, 1);
  EXPECT_EQ(first.rects[0].width, 3);
  EXPECT_EQ(first.bin_index, 0);
  EXPECT_EQ(first.bin_num, 8);
  EXPECT_EQ(gen.Format(147967).rectCount, 1);
  const EOHFeatureFormat& pair = gen.Format(147968);
  EXPECT_EQ(pair.rectCount, 2);
  EXPECT_EQ(pair.rects[0].x, 1);
  EXPECT_EQ(pair.rects[1].x, 16);
  EXPECT_EQ(pair.rects[1].height, 3);
}

TEST(EOHSample, FlatPatchAndVerticalStep) {
  QvImagePtr flat = Patch(20, 20, [](int, int) { return 90; });
  EOHSample plain(flat.get(), 8);
  EOHFeatureGenrator gen(QvSize{20, 20}, 8);
  gen.GenerateFeatureFormats();
  EXPECT_EQ(plain.CalculateFeature(gen.Format(5)), 1.0f);
  EXPECT_EQ(plain.CalculateFeature(gen.Format(150000)), 0.0f);

  // Bright on the left: theta = pi, the whole magnitude in bin 0.
  QvImagePtr step = Patch(20, 20, [](int x, int) { return x < 10 ? 200 : 0; });
  EOHSample s(step.get(), 8);
  EXPECT_GT(Total(s.Image(8)), 0);
  EXPECT_EQ(Total(s.Image(0)), Total(s.Image(8)));
  const OrientalIntegralImage* all = s.Image(8);
  for (int32_t i = 0; i < all->length; ++i) {
    int32_t bins = 0;
    for (int b = 0; b < 8; ++b) bins += s.Image(b)->data[size_t(i)];
    ASSERT_EQ(bins, all->data[size_t(i)]) << i;
  }
  EXPECT_FLOAT_EQ(s.CalculateFeature(One(8, 2, 4, 6, 0)), 1.0f);
  EXPECT_NEAR(s.CalculateFeature(One(8, 2, 4, 6, 3)), 0.0f, 1e-6f);
}

// Ramps P = a x + b y have gx = 8a and gy = 8b everywhere (border copied).
TEST(EOHSample, OrientationShares) {
  struct Case {
    int a, b;
    int32_t bin2, bin3;  // per pixel
  };
  // 45 degrees: v = 2 exactly; 50.2 degrees: m = 125, v = 2.23, 29 to bin 3.
  for (const Case c : {Case{10, 10, 113, 0}, Case{10, 12, 96, 29}}) {
    QvImagePtr ramp = Patch(10, 10, [&](int x, int y) { return c.a * x + c.b * y; });
    EOHSample s(ramp.get(), 8);
    EXPECT_EQ(Total(s.Image(2)), 100 * c.bin2) << c.b;
    EXPECT_EQ(Total(s.Image(3)), 100 * c.bin3) << c.b;
    EXPECT_EQ(Total(s.Image(8)), 100 * (c.bin2 + c.bin3)) << c.b;
  }
}

TEST(EOHFindEdge, MagnitudeKeptOnlyAboveTheThreshold) {
  // A step of 15 gives gx = 60 on the two columns beside it.
  QvImagePtr step = Patch(8, 6, [](int x, int) { return x < 4 ? 0 : 15; });
  int16_t mag[48], gx[48], gy[48];
  for (const int threshold : {60, 59}) {
    yoska::FindEdge(step->imageData, step->rowStride, mag, 16, gx, 16, gy, 16, 8, 6, threshold);
    for (int y = 0; y < 6; ++y) {
      EXPECT_EQ(gx[y * 8 + 3], 60);
      EXPECT_EQ(mag[y * 8 + 3], threshold == 60 ? 0 : 60) << y;
      EXPECT_EQ(mag[y * 8 + 0], 0);
    }
  }
}

// Counts other than 1 or 2 give -1.0; rectangles or bins outside the
// sample's tables give 0.0 without reading.
TEST(EOHSample, BadFormats) {
  QvImagePtr step = Patch(20, 20, [](int x, int) { return x < 10 ? 200 : 0; });
  EOHSample s(step.get(), 8);
  EOHFeatureFormat none = One(1, 1, 3, 3, 0);
  none.rectCount = 0;
  EXPECT_EQ(s.CalculateFeature(none), -1.0f);
  EXPECT_EQ(s.CalculateFeature(One(15, 1, 6, 3, 0)), 0.0f);
  EXPECT_EQ(s.CalculateFeature(One(-1, 1, 3, 3, 0)), 0.0f);
  EXPECT_EQ(s.CalculateFeature(One(1, 1, 3, 3, 9)), 0.0f);
  EOHFeatureFormat pair = One(1, 1, 3, 3, 7);
  pair.rectCount = 2;
  pair.rects[1] = {18, 1, 3, 3};
  EXPECT_EQ(s.CalculateFeature(pair), 0.0f);
  pair.rects[1] = {16, 1, 3, 3};
  pair.bin_num = 12;
  EXPECT_EQ(s.CalculateFeature(pair), 0.0f);
  EOHSample empty(nullptr, 8);
  EXPECT_EQ(empty.CalculateFeature(One(1, 1, 3, 3, 0)), 0.0f);
}

TEST(EOHFeatureFormat, TextLines) {
  EOHFeatureFormat pair = One(2, 3, 4, 5, 7);
  pair.rectCount = 2;
  pair.rects[1] = {14, 3, 4, 5};
  std::stringstream text;
  text << pair;
  EXPECT_EQ(text.str(), "rect 2\nrect0 2 3 4 5\nrect1 14 3 4 5\nbin_index 7\nbin_num 8\n");
  EOHFeatureFormat back;
  text >> back;
  EXPECT_EQ(std::memcmp(&back, &pair, sizeof pair), 0);

  // Three rectangles: read as count 0, the third line consumed, so the
  // next format reads whole.
  std::istringstream three("rect 3\nrect0 1 1 3 3\nrect1 4 1 3 3\nrect2 7 1 3 3\nbin_index 2\nbin_num 8\n"
                           "rect 1\nrect0 5 6 3 4\nbin_index 1\nbin_num 8\n");
  EOHFeatureFormat f, next;
  three >> f >> next;
  EXPECT_EQ(f.rectCount, 0);
  EXPECT_EQ(f.bin_index, 2);
  QvImagePtr flat = Patch(20, 20, [](int, int) { return 9; });
  EXPECT_EQ(EOHSample(flat.get(), 8).CalculateFeature(f), -1.0f);
  EXPECT_EQ(next.rectCount, 1);
  EXPECT_EQ(next.rects[0].y, 6);
  EXPECT_EQ(next.bin_index, 1);
}

}  // namespace
