// Colour equalisation of a face swap: the matching tables (exact cases and
// the step limits over random tables), their pull toward the channel mean,
// their application, the seam-cut equalisation's keep test, the face
// feasibility limits and the small statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/tests/ChannelImage.h"

namespace {

using engutil::QvImage;
using engutil::QvImagePtr;
using engutil::QvRect;
using engutil::QvSize;
using yoska::FaceSwap;
using faceswaptest::Image;

std::vector<uint8_t> Table(const QvImage* source, const QvImage* reference, float maxSlope, float minSlope) {
  std::vector<uint8_t> mask(size_t(source->width) * size_t(source->height), 255), table(256, 7);
  FaceSwap::ComputeEqualizeMatchTable(source, reference, mask.data(), source->width, table.data(), maxSlope,
                                      minSlope);
  return table;
}

TEST(FaceSwapEqualize, MatchTablesOfKnownDistributions) {
  // Every level once in each plane: the identity, with or without limits.
  const QvImagePtr ramp = Image(16, 16, 1, [](int x, int y, int) { return y * 16 + x; });
  std::vector<uint8_t> identity(256);
  for (int i = 0; i < 256; ++i) identity[size_t(i)] = uint8_t(i);
  EXPECT_EQ(Table(ramp.get(), ramp.get(), -1.0f, -1.0f), identity);
  EXPECT_EQ(Table(ramp.get(), ramp.get(), 1.5f, 2.0f / 3.0f), identity);

  // One source value against a reference of mean 150: below it 0, above it
  // 255, the value itself the reference's mean.
  const QvImagePtr flat = Image(16, 16, 1, [](int, int, int) { return 100; });
  const QvImagePtr spread = Image(16, 16, 1, [](int x, int, int) { return x < 8 ? 120 : 180; });
  const std::vector<uint8_t> t = Table(flat.get(), spread.get(), -1.0f, -1.0f);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[size_t(i)], i < 100 ? 0 : i > 100 ? 255 : 150) << i;
  // Within the paste's slopes the same source gives a ramp.
  const std::vector<uint8_t> limited = Table(flat.get(), spread.get(), 1.5f, 2.0f / 3.0f);
  EXPECT_EQ(limited[0], 0);
  EXPECT_EQ(limited[255], 255);
  for (int i = 1; i < 256; ++i) EXPECT_LE(limited[size_t(i)] - limited[size_t(i - 1)], 2) << i;

  // Nothing written for a mask that selects nothing or a null argument.
  std::vector<uint8_t> none(256, 0), table(256, 7);
  FaceSwap::ComputeEqualizeMatchTable(flat.get(), spread.get(), none.data(), 16, table.data(), 3.0f, -1.0f);
  FaceSwap::ComputeEqualizeMatchTable(flat.get(), spread.get(), nullptr, 16, table.data(), 3.0f, -1.0f);
  FaceSwap::ComputeEqualizeMatchTable(flat.get(), nullptr, none.data(), 16, table.data(), 3.0f, -1.0f);
  EXPECT_EQ(table, std::vector<uint8_t>(256, 7));
}

// Random 8.8 tables and random planes: monotone from 0 to 65280 (0 to 255),
// every step within the limits of both callers.
TEST(FaceSwapEqualize, StepLimitsHoldForRandomTables) {
  std::mt19937 random(353);
  struct Limits {
    int maxStep, minStep;
    float maxSlope, minSlope;
  };
  for (const Limits& l : {Limits{384, 171, 1.5f, 2.0f / 3.0f}, Limits{768, 0, 3.0f, -1.0f}}) {
    SCOPED_TRACE(l.maxStep);
    for (int run = 0; run < 500; ++run) {
      uint16_t t[256];
      // Clustered values make long flat runs and a few steep steps.
      std::uniform_int_distribution<int> level(0, run % 5 == 0 ? 8 : 255);
      for (uint16_t& v : t) v = uint16_t(std::min(level(random) * 256 * (run % 5 == 0 ? 30 : 1), 65280));
      FaceSwap::PostProcessMatchTable(t, l.maxStep, l.minStep);
      ASSERT_EQ(t[0], 0);
      ASSERT_EQ(t[255], 65280);
      for (int i = 0; i < 255; ++i) {
        ASSERT_LE(t[i + 1] - t[i], l.maxStep) << "run " << run << " step " << i;
        ASSERT_GE(t[i + 1] - t[i], std::max(l.minStep, 0)) << "run " << run << " step " << i;
      }

      std::uniform_int_distribution<int> a(0, 40 + run % 200), b(run % 60, 255);
      const QvImagePtr source = Image(24, 20, 1, [&](int, int, int) { return a(random); });
      const QvImagePtr reference = Image(24, 20, 1, [&](int, int, int) { return b(random); });
      const std::vector<uint8_t> table = Table(source.get(), reference.get(), l.maxSlope, l.minSlope);
      ASSERT_EQ(table[0], 0);
      ASSERT_EQ(table[255], 255);
      for (int i = 1; i < 256; ++i) ASSERT_GE(table[size_t(i)], table[size_t(i - 1)]) << "run " << run;
    }
  }
}

// One step of 2000 among steps of 249 and 250: the excess goes left, right,
// left, ... in portions of 256 to the nearest steps, the last portion the rest.
TEST(FaceSwapEqualize, ExcessIsShedAlternatelyInPortions) {
  int32_t d[255];
  for (int i = 0; i < 255; ++i) d[i] = i < 34 ? 250 : 249;
  d[100] = 2000;
  uint16_t t[256];
  t[0] = 0;
  for (int i = 0; i < 255; ++i) t[i + 1] = uint16_t(t[i] + d[i]);
  ASSERT_EQ(t[255], 65280);
  FaceSwap::PostProcessMatchTable(t, 768, 0);
  int32_t want[255];
  for (int i = 0; i < 255; ++i) want[i] = d[i];
  want[100] = 768;
  want[99] += 256;
  want[101] += 256;
  want[98] += 256;
  want[102] += 256;
  want[97] += 2000 - 768 - 4 * 256;
  for (int i = 0; i < 255; ++i) EXPECT_EQ(t[i + 1] - t[i], want[i]) << i;
}

// A caller's level 254 above 65280 makes the last step negative; the
// minimum limit raises it like any other.
TEST(FaceSwapEqualize, LevelAboveTheTopIsRepaired) {
  uint16_t t[256];
  for (int i = 0; i < 256; ++i) t[i] = uint16_t(i * 200);
  t[254] = 65535;
  FaceSwap::PostProcessMatchTable(t, 384, 171);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 65280);
  for (int i = 0; i < 255; ++i) {
    EXPECT_LE(t[i + 1] - t[i], 384) << i;
    EXPECT_GE(t[i + 1] - t[i], 171) << i;
  }
}

TEST(FaceSwapEqualize, RegularizePullsHalfwayToTheMean) {
  uint8_t b[256], g[256], r[256];
  for (int i = 0; i < 256; ++i) b[i] = g[i] = r[i] = uint8_t(255 - i);
  FaceSwap::RegularizeMatchTable(b, g, r);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(b[i] == 255 - i && g[i] == 255 - i && r[i] == 255 - i) << i;
  b[9] = 0;
  g[9] = 30;
  r[9] = 60;
  FaceSwap::RegularizeMatchTable(b, g, r);
  EXPECT_EQ(int(b[9]), 15);
  EXPECT_EQ(int(g[9]), 30);
  EXPECT_EQ(int(r[9]), 45);
}

TEST(FaceSwapEqualize, ApplyingATableReturnsTheMeanChange) {
  QvImagePtr plane = Image(4, 2, 1, [](int x, int y, int) { return 10 * x + y; });
  const std::vector<uint8_t> mask = {255, 255, 0, 254, 0, 0, 0, 255};
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::min(i + 7, 255));
  table[0] = 3;
  // Selected: 0 -> 3, 10 -> 17, 31 -> 38.
  EXPECT_FLOAT_EQ(FaceSwap::EqualizeImageByMatchTable(plane.get(), mask.data(), 4, table), 17.0f / 3.0f);
  EXPECT_EQ(plane->imageData[0], 3);
  EXPECT_EQ(plane->imageData[3], 30);  // 254 is not selected
  const std::vector<uint8_t> none(8, 0);
  EXPECT_EQ(FaceSwap::EqualizeImageByMatchTable(plane.get(), none.data(), 4, table), 0.0f);
}

// Every level once in each channel.
int Levels(int x, int y, int) { return 16 * y + x; }

TEST(FaceSwapEqualize, SeamCutImageKeptUnlessTheFacesDrift) {
  // The mean of the image's first channel after equalising toward
  // `reference` (-1 when the image was left as it was).
  const auto run = [](const std::function<int(int, int, int)>& reference, const QvRect* face) {
    QvImagePtr image = Image(16, 16, 3, Levels);
    const QvImagePtr ref = Image(16, 16, 3, reference);
    const QvImagePtr mask = Image(16, 16, 1, [](int, int, int) { return 255; });
    FaceSwap::EqualizeSeamCutImage(image.get(), mask.get(), ref.get(), face, face);
    double sum = 0;
    bool same = true;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t v = image->imageData[y * image->rowStride + 3 * x];
        sum += v;
        same = same && v == Levels(x, y, 0);
      }
    return same ? -1.0 : sum / 256.0;
  };
  const QvRect whole{0, 0, 16, 16}, upper{0, 0, 16, 8};
  // Toward a reference a tenth darker (level 255 stays 255): kept, with or
  // without faces.
  const auto darker = [](int x, int y, int c) { return int(std::lrint(0.9 * Levels(x, y, c))); };
  EXPECT_NEAR(run(darker, nullptr), 0.9 * 127.5, 2.0);
  EXPECT_NEAR(run(darker, &whole), 0.9 * 127.5, 2.0);
  // The reference's face (the upper half) already matches the image's:
  // equalising toward the darker rest cannot bring the faces closer, so
  // only the call without faces keeps it.
  const auto faceMatches = [](int x, int y, int c) {
    return y < 8 ? Levels(x, y, c) : int(std::lrint(0.8 * Levels(x, y, c)));
  };
  EXPECT_LT(run(faceMatches, nullptr), 127.5 - 5.0);
  EXPECT_GT(run(faceMatches, nullptr), 0.0);
  EXPECT_EQ(run(faceMatches, &upper), -1.0);
}

// Faces of mean m and variance s * s per channel ((x + y) odd: m + s, else m - s).
QvImagePtr Face(int m, int s) {
  return Image(16, 16, 3, [=](int x, int y, int) { return (x + y) % 2 ? m + s : m - s; });
}

TEST(FaceSwapEqualize, FeasibilityLimits) {
  const QvRect face{0, 0, 16, 16};
  struct Case {
    int meanA, sA, meanB, sB;
    yoska::ImageCompositeMode mode;
    float difference;
    bool feasible;
  };
  const auto byImage = yoska::COMPOSITE_BY_IMAGE_ALIGNMENT, byFace = yoska::COMPOSITE_BY_FACE_ALIGNMENT;
  const std::vector<Case> cases = {
      {100, 10, 100, 10, byFace, 0, true},      {124, 10, 100, 10, byFace, 0, true},
      {126, 10, 100, 10, byFace, 0, false},     {126, 10, 100, 10, byFace, 76, false},   // face mode: d ignored
      {150, 10, 100, 10, byImage, 76, true},    {186, 10, 100, 10, byImage, 76, true},   // limit 1.875
      {189, 10, 100, 10, byImage, 76, false},   {126, 10, 100, 10, byImage, 38, false},  // 38: limit 1.25
      {100, 20, 100, 10, byImage, 76, true},    {100, 20, 100, 10, byImage, 38, false},  // variance 4
      {100, 11, 100, 10, byImage, 38, true},    {100, 20, 100, 10, byFace, 76, false},
  };
  for (const Case& k : cases) {
    const QvImagePtr a = Face(k.meanA, k.sA), b = Face(k.meanB, k.sB);
    EXPECT_EQ(FaceSwap::IsEqualizedFaceFeasible(a.get(), face, b.get(), face, k.mode, k.difference), k.feasible)
        << k.meanA << "/" << k.sA << " against " << k.meanB << "/" << k.sB << " mode " << k.mode << " d "
        << k.difference;
  }
  // A face that clips to nothing makes the test neutral.
  const QvImagePtr a = Face(200, 10), b = Face(100, 10);
  EXPECT_TRUE(FaceSwap::IsEqualizedFaceFeasible(a.get(), QvRect{40, 40, 8, 8}, b.get(), face, byFace, 0));
}

TEST(FaceSwapEqualize, AverageDifferenceAndBrightness) {
  const QvImagePtr a = Image(4, 3, 3, [](int, int, int) { return 10; });
  const QvImagePtr b = Image(4, 3, 3, [](int x, int, int) { return x == 3 ? 250 : 30; });
  std::vector<uint8_t> mask(12, 0);
  const IppiSize size{4, 3};
  EXPECT_EQ(FaceSwap::ComputeAverageDifference(a->imageData, a->rowStride, b->imageData, b->rowStride, mask.data(), 4,
                                               size),
            0.0f);
  mask[0] = mask[5] = 1;
  EXPECT_FLOAT_EQ(FaceSwap::ComputeAverageDifference(a->imageData, a->rowStride, b->imageData, b->rowStride,
                                                     mask.data(), 4, size),
                  20.0f);
  EXPECT_EQ(FaceSwap::ComputeAverageDifference(nullptr, 0, b->imageData, b->rowStride, mask.data(), 4, size), 0.0f);

  const QvImagePtr grey = Image(3, 2, 1, [](int x, int y, int) { return x + 3 * y; });  // 0 ... 5
  EXPECT_EQ(FaceSwap::ComputeBrightness(grey.get()), 2);
  EXPECT_EQ(FaceSwap::ComputeBrightness(nullptr), 0);
  const QvImagePtr empty(engutil::qvCreateImageHeader(QvSize{0, 0}, 8, 1));
  EXPECT_EQ(FaceSwap::ComputeBrightness(empty.get()), 0);
}

TEST(FaceSwapEqualize, DebugImageDrawsBarsOfTheDistributions) {
  float a[257], b[257];
  for (int i = 0; i < 257; ++i) {
    a[i] = float(i) / 256.0f;
    b[i] = 1.0f - a[i];
  }
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
  const int colour = 0x00ff00;
  for (const float* right : {static_cast<const float*>(b), static_cast<const float*>(nullptr)}) {
    QvImagePtr image(FaceSwap::MakeEqualizationDebugImage(a, right, table, colour));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 960);
    ASSERT_EQ(image->height, 1128);
    const auto lit = [&](int x, int y) {
      const uint8_t* p = image->imageData + ptrdiff_t(y) * image->rowStride + 3 * x;
      return p[0] || p[1] || p[2];
    };
    for (int i = 0; i < 257; i += 16) {
      int left = 0, rightBar = 0;
      for (int x = 0; x < 430; ++x) left += lit(x, 51 + 4 * i);
      for (int x = 530; x < 960; ++x) rightBar += lit(x, 51 + 4 * i);
      EXPECT_EQ(left, std::lrint(a[i] * 400.0f)) << i;
      EXPECT_EQ(rightBar, right ? std::lrint(b[i] * 400.0f) : 0) << i;
    }
    // Black around the drawing.
    for (int x = 0; x < 960; x += 7) EXPECT_FALSE(lit(x, 20) || lit(x, 1110)) << x;
  }
}

}  // namespace
