// The face-shape geometry: the fitted similarity, affine and projective
// transforms, the 3 x 3 inverse, the half conversion (against NumPy) and the
// outlines the drawing functions paint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RegFaceFixture.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/regaligner/RegFaceCommon.h"

namespace {

using namespace engutil;
using regfacetest::Ellipse;
using regfacetest::Grey;
using regfacetest::Mapped;

// Entries are row by row, with the translation in entries 2 and 5. A tolerance of 0 asks for exact
// equality.
void ExpectMatrix(const float* got, const std::vector<float>& want, float tolerance, const char* what) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[size_t(k)], tolerance) << what << ", entry " << k;
}

TEST(ShapeHomography, FitsSimilaritiesAndAffineMaps) {
  const RegFaceShape32f shape = Ellipse(60, 40, 25, 30);
  struct Case {
    const char* name;
    std::vector<float> map;  // carries the shape onto the target
    int similarity;
  };
  // Each target is the shape carried through the map itself, so a perfect fit exists and the
  // solver must return that map. With similarity 1 the fit may only scale, turn and move; with 0
  // it may also shear and scale the axes apart.
  const Case cases[] = {
      {"itself", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
      {"scaled by 2, moved by (10, -5)", {2, 0, 10, 0, 2, -5, 0, 0, 1}, 1},
      {"turned by 90 degrees", {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1},
      {"sheared, affine", {1, 0.5f, 3, 0.2f, 1, -2, 0, 0, 1}, 0},
      {"scaled unevenly, affine", {1.5f, 0, -4, 0, 0.75f, 6, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    const RegFaceShape32f target = Mapped(c.map.data(), shape);
    float m[9];
    ShapeHomographyComputer computer;
    EXPECT_TRUE(computer.FaceShapeToHomographyLinearEquation(shape, target, m, c.similarity)) << c.name;
    ExpectMatrix(m, c.map, 2e-3f, c.name);
  }
  // A similarity cannot follow a shear: the best one misses some points.
  const float shear[9] = {1, 0.5f, 3, 0.2f, 1, -2, 0, 0, 1};
  const RegFaceShape32f sheared = Mapped(shear, shape);
  float m[9];
  // The result is not asserted, since only the leftover distance matters: a worst miss above 1
  // shows that the flag really restricts the fit.
  ShapeHomographyComputer().FaceShapeToHomographyLinearEquation(shape, sheared, m, 1);
  const RegFaceShape32f fitted = Mapped(m, shape);
  float worst = 0;
  for (int i = 0; i < kRegFaceLandmarkCount; ++i)
    worst = std::max(worst, std::hypot(fitted.pt[i].x - sheared.pt[i].x, fitted.pt[i].y - sheared.pt[i].y));
  EXPECT_GT(worst, 1.0f);
}

TEST(ShapeHomography, UnsolvableFitGivesTheIdentity) {
  // Every point at the origin: the system has rank 2, so no fit exists.
  const RegFaceShape32f collapsed{};
  const RegFaceShape32f target = Ellipse(10, 10, 5, 5);
  for (int similarity : {1, 0}) {
    float m[9];
    // The 7s make sure that the identity is written by the failed call and not left over from
    // before. The false result is what tells such an identity from a fitted one.
    std::fill_n(m, 9, 7.0f);
    EXPECT_FALSE(ShapeHomographyComputer().FaceShapeToHomographyLinearEquation(collapsed, target, m, similarity));
    ExpectMatrix(m, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, similarity ? "similarity" : "affine");
  }
}

TEST(ShapeHomography, ProjectiveFitRecoversAnExactHomography) {
  const RegFaceShape32f shape = Ellipse(3, 2, 2, 1.5f);
  // The nonzero entries 6 and 7 make the divisor change from point to point: at (5, 2) it is 0.1 -
  // 0.06 + 1 = 1.04. No affine map could match that. A homography is fixed only up to scale, so
  // the comparison relies on the result having 1 as its last entry.
  const std::vector<float> h = {1.1f, 0.1f, 0.5f, -0.05f, 0.9f, 0.3f, 0.02f, -0.03f, 1};
  const RegFaceShape32f target = Mapped(h.data(), shape);
  float m[9];
  ASSERT_TRUE(ShapeHomographyComputer().FaceShapeToHomography(shape, target, m));
  ExpectMatrix(m, h, 1e-3f, "own buffers");
  // The landmark indexes run from 0 to 36, and two equations for each of the 37 points give 74
  // rows by 9 unknowns. The other buffers take the 9 singular values and the square 74 x 74 and 9
  // x 9 factors.
  std::vector<float> a(74 * 9), s(9), u(74 * 74), v(81);
  float n[9];
  ASSERT_TRUE(ShapeHomographyComputer().FaceShapeToHomography(shape, target, n, a.data(), s.data(), u.data(),
                                                              v.data()));
  // Equality is exact: where the working memory comes from may not change a single bit.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], n[k]) << "caller buffers, entry " << k;
}

TEST(MatrixInverse3x3, InvertsAndTurnsSingularIntoIdentity) {
  float out[9];
  const float zero[9] = {};
  // The output comes first. A singular input yields the identity, with no other sign of it used
  // here.
  MatrixInverse3x3(out, zero);
  ExpectMatrix(out, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, "zero");
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};  // rows 0 and 1 dependent
  MatrixInverse3x3(out, singular);
  ExpectMatrix(out, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, "rank 2");
  // Powers of two have exact reciprocals in binary, so no tolerance is needed.
  const float diagonal[9] = {2, 0, 0, 0, 4, 0, 0, 0, 8};
  MatrixInverse3x3(out, diagonal);
  ExpectMatrix(out, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}, 0, "diagonal");
  // The determinant is 41 + 4.5 - 11.625 = 33.875, well away from singular. The check multiplies
  // the matrix by its inverse rather than comparing with typed-in numbers.
  const float general[9] = {2, -1, 3, 0.5f, 4, -2, 1, 0.25f, 5};
  MatrixInverse3x3(out, general);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += general[3 * r + k] * out[3 * k + c];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << "product entry " << r << ", " << c;
    }
}

// Every binary16 pattern against NumPy's conversion, bit for bit (NaNs by
// sign and payload bits below the quiet bit, which hardware conversion sets).
TEST(HalfConversion, AllPatternsMatchNumPy) {
  const std::string path = testing::TempDir() + "/engutil_half_expected.bin";
  const std::string command = "/usr/bin/python3 -c \"import numpy, sys; "
                              "numpy.arange(65536, dtype=numpy.uint32).astype(numpy.uint16).view(numpy.float16)"
                              ".astype(numpy.float32).tofile(sys.argv[1])\" " + path;
  // The test needs /usr/bin/python3 with NumPy and fails here without them. The file then holds
  // 65536 floats, placed so that the index is the half's bit pattern.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<uint32_t> expected(65536);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(expected.data(), 4, expected.size(), f), expected.size());
  std::fclose(f);
  std::remove(path.c_str());
  int mismatches = 0;
  for (uint32_t h = 0; h < 65536; ++h) {
    const float value = HalfToFloat(half(h));
    uint32_t bits;
    // Bits are compared because == would take -0 for 0 and would never find a NaN equal to itself.
    std::memcpy(&bits, &value, 4);
    // An exponent of all ones means infinity when the fraction is 0 and NaN otherwise: 0x7c00 is
    // infinity, 0x7c01 a NaN.
    const bool nan = (h & 0x7c00u) == 0x7c00u && (h & 0x3ffu);
    const uint32_t mask = nan ? ~0x00400000u : ~0u;
    // Every mismatch is counted, but only the first five are reported. The increment must stay
    // after the comparison, or matching patterns would count too.
    if ((bits & mask) != (expected[h] & mask) && ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << "half 0x" << h << ": 0x" << bits << ", NumPy 0x" << expected[h];
    }
    // The fraction, quiet bit included, stands unchanged in a NaN.
    if (nan) {
      // A float has 23 fraction bits and a half 10, so the half's fraction sits 13 bits up.
      EXPECT_EQ((bits >> 13) & 0x3ffu, h & 0x3ffu) << std::hex << h;
    }
    // Back to half: every pattern but a NaN's is kept.
    if (!nan) {
      // Every half is exactly a float, so nothing is rounded on the way and the same pattern must
      // return.
      EXPECT_EQ(FloatToHalf(value), half(h)) << std::hex << h;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(HalfConversion, FloatToHalfRoundsToNearestEven) {
  // Near 1 the halves lie 1/1024 apart, so 1/2048 is exactly halfway. At the top, 65520 is midway
  // between 65504 and 65536; the tie goes to the even side, which is infinity, while 65519 still
  // rounds down. The smallest subnormal is 2^-24.
  const struct {
    float value;
    half expected;
  } cases[] = {
      {1.0f + 1.0f / 2048, 0x3c00},          // halfway, to the even fraction
      {1.0f + 3.0f / 2048, 0x3c02},          // halfway, up to the even one
      {1.0f + 1.0f / 2048 + 1e-7f, 0x3c01},  // past halfway
      {65504.0f, 0x7bff},
      {65519.0f, 0x7bff},
      {65520.0f, 0x7c00},  // rounds past the largest half
      {-1e9f, 0xfc00},
      {5.9604645e-8f, 0x0001},   // smallest subnormal
      {2.9802322e-8f, 0x0000},   // half of it, to even zero
      {8.940697e-8f, 0x0002},    // one and a half of it, to even two
      {6.1035156e-5f, 0x0400},   // smallest normal
      {-0.0f, 0x8000},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.expected) << c.value;
}

// The outlines, with their segments typed here from the landmark table.
struct Group {
  const char* name;
  void (*draw)(QvImage*, const RegFaceShape32f&, int32_t, int32_t);
  // Pairs of landmark indexes, each joined by one line.
  std::vector<std::pair<int, int>> segments;
};

const std::vector<Group>& Groups() {
  // The brows, eyes and nose are closed loops of four. The contour is an open chain from 29 to 33
  // passing through 28. The mouth is a loop 22, 23, 25, 24 with two more paths between its corners
  // 22 and 25, by way of 26 and 27.
  static const std::vector<Group> groups = {
      {"left brow", DrawLeftBrow, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
      {"right brow", DrawRightBrow, {{9, 10}, {10, 11}, {11, 12}, {12, 9}}},
      {"contour", DrawShape, {{29, 30}, {30, 31}, {31, 32}, {32, 28}, {28, 36}, {36, 35}, {35, 34}, {34, 33}}},
      {"left eye", DrawLeftEye, {{4, 5}, {5, 6}, {6, 7}, {7, 4}}},
      {"right eye", DrawRightEye, {{13, 14}, {14, 15}, {15, 16}, {16, 13}}},
      {"nose", DrawNose, {{18, 19}, {19, 20}, {20, 21}, {21, 18}}},
      {"mouth", DrawMouth, {{22, 23}, {23, 25}, {25, 24}, {24, 22}, {25, 26}, {26, 22}, {22, 27}, {27, 25}}},
  };
  return groups;
}

// The cast drops the fraction instead of rounding: 31.7 becomes 31.
QvPoint Truncated(const QvPoint2D32f& p) { return QvPoint{int32_t(p.x), int32_t(p.y)}; }

// Colour comes before thickness here, as in the drawing functions under test, but qvThickLine
// takes thickness first.
void DrawExpected(QvImage* image, const RegFaceShape32f& shape, const Group& g, int32_t color, int32_t thickness) {
  for (const auto& [from, to] : g.segments)
    qvThickLine(image, Truncated(shape.pt[from]), Truncated(shape.pt[to]), thickness, color, false, false);
}

// The size comes from the first image alone, so both must have the same stride and height. Row
// padding is compared too.
bool SameImage(const QvImage* a, const QvImage* b) {
  return std::memcmp(a->imageData, b->imageData, size_t(a->rowStride) * size_t(a->height)) == 0;
}

// Counts nonzero bytes. Two blank images would compare equal, so the caller first checks that the
// expected drawing is not empty.
int Painted(const QvImage* image) {
  int n = 0;
  for (int i = 0; i < image->rowStride * image->height; ++i) n += image->imageData[i] != 0;
  return n;
}

TEST(FaceDrawing, OutlinesFollowTheLandmarkTable) {
  // Fractional coordinates, so that truncation shows.
  const RegFaceShape32f shape = Ellipse(31.7f, 32.6f, 27.3f, 25.8f);
  for (const Group& g : Groups())
    for (int thickness : {1, 3}) {
      // Fresh images for each thickness keep an earlier drawing from hiding a missing line.
      QvImagePtr got = Grey(64, 64), want = Grey(64, 64);
      g.draw(got.get(), shape, 200, thickness);
      DrawExpected(want.get(), shape, g, 200, thickness);
      EXPECT_GT(Painted(want.get()), 0) << g.name;
      EXPECT_TRUE(SameImage(got.get(), want.get())) << g.name << ", thickness " << thickness;
    }
}

TEST(FaceDrawing, FaceShapeDrawsEveryOutlineThenTheDots) {
  const RegFaceShape32f shape = Ellipse(31.7f, 32.6f, 27.3f, 25.8f);
  for (int thickness : {-1, 0, 1, 2, 3}) {
    // Anything below 2, negatives included, draws as thickness 1. The dots have radius 2 x t, so
    // thickness 3 gives radius 6.
    const int t = thickness >= 2 ? thickness : 1;
    QvImagePtr got = Grey(64, 64), want = Grey(64, 64);
    DrawFaceShape(got.get(), shape, 90, 200, thickness);
    // The order matters where dots cover line ends: the dots must come last so that 90 replaces
    // 200 there. In DrawFaceShape the dot colour is passed before the line colour.
    for (const Group& g : Groups()) DrawExpected(want.get(), shape, g, 200, t);
    for (const QvPoint2D32f& p : shape.pt) qvFillCircle(want.get(), Truncated(p), 2 * t, 90);
    EXPECT_TRUE(SameImage(got.get(), want.get())) << "thickness " << thickness;
  }
  // The landmark dots alone, at their own radius.
  QvImagePtr got = Grey(64, 64), want = Grey(64, 64);
  // The last argument is the radius itself, not a thickness to be doubled.
  DrawFaceLandmark(got.get(), shape, 77, 1);
  for (const QvPoint2D32f& p : shape.pt) qvFillCircle(want.get(), Truncated(p), 1, 77);
  EXPECT_TRUE(SameImage(got.get(), want.get()));
  DrawFaceShape(nullptr, shape, 1, 1, 1);  // nothing to draw into
}

}  // namespace
