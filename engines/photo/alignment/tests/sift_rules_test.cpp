// The single rules of the extremum search (sub-pixel offset, saturation,
// curvature), one worker's search over planted difference levels, and the
// helpers beside them.
#include <cmath>
#include <string>

#include "SiftFixture.h"

namespace sift_test {
namespace {

// A 3 x 3 patch, rows top to bottom.
struct Patch {
  float v[3][3];
};

// dxx, dyy and dxy of a patch centred on 0.
Patch Curvatures(float dxx, float dyy, float dxy) {
  return Patch{{{dxy, dyy / 2, -dxy}, {dxx / 2, 0, dxx / 2}, {-dxy, dyy / 2, dxy}}};
}

struct Rows {
  const float* r[3];
  explicit Rows(const Patch& p) : r{p.v[0], p.v[1], p.v[2]} {}
};

// A peak of 10 whose quadric through the nine values has offset
// (0.7, -1.2) or (0.7, -0.4): curvatures dxx -8, dyy -7, dxy -7.5 (a
// saddle), every neighbour below 10.
const Patch kFarOffset{{{-5.1f, 9.65f, 9.9f}, {9.4f, 10.0f, 2.6f}, {9.9f, 3.35f, -5.1f}}};
const Patch kNearOffset{{{-5.1f, 4.05f, 9.9f}, {3.4f, 10.0f, 8.6f}, {9.9f, 8.95f, -5.1f}}};
// Symmetric peaks with dxx = dyy = -2 and dxy = 2: determinant 0.
const Patch kFlatDeterminant{{{8, 9, 4}, {9, 10, 9}, {4, 9, 8}}};
const Patch kFlatDeterminantSloped{{{8, 9, 4}, {9.5f, 10, 8.5f}, {4, 9, 8}}};

TEST(SiftOffset, OffsetsOfOneOrMoreOrNotFiniteBecomeZero) {
  const struct {
    const char* name;
    Patch patch;
    float ox, oy;
  } cases[] = {
      {"offset (0.7, -1.2)", kFarOffset, 0, 0},
      {"offset (0.7, -0.4)", kNearOffset, 0.7f, -0.4f},
      {"determinant 0, no slope (0 / 0)", kFlatDeterminant, 0, 0},
      {"determinant 0, sloped (1 / 0)", kFlatDeterminantSloped, 0, 0},
      // dxx = -2, dyy = -2, dx = 2: offset exactly 1.
      {"offset exactly 1", Patch{{{0, 9, 0}, {7, 10, 11}, {0, 9, 0}}}, 0, 0},
      {"offset -0.25", Patch{{{0, 9, 0}, {9.5f, 10, 8.5f}, {0, 9, 0}}}, -0.25f, 0},
  };
  for (const auto& c : cases) {
    float ox = NAN, oy = NAN, dx = NAN, dy = NAN;
    ImageAlignmentSIFT::GetAcuratePointOffset(Rows(c.patch).r, ox, oy, dx, dy);
    EXPECT_NEAR(ox, c.ox, 1e-4) << c.name;
    EXPECT_NEAR(oy, c.oy, 1e-4) << c.name;
    EXPECT_EQ(dx, (c.patch.v[1][2] - c.patch.v[1][0]) * 0.5f) << c.name;
    EXPECT_EQ(dy, (c.patch.v[2][1] - c.patch.v[0][1]) * 0.5f) << c.name;
  }
}

TEST(SiftCurvature, EdgesAreRejectedSaddlesAndRoundPeaksPass) {
  Extractor sift(32, 32, 1);
  const struct {
    const char* name;
    float dxx, dyy, dxy;
    bool edge;
  } cases[] = {
      {"ridge, ratio about 1000", -10, -0.01f, 0, true},
      {"negative ratio", -10, 0.01f, 0, false},
      {"saddle", -1, 1, 0.5f, false},
      {"round peak, ratio 4", -2, -2, 0, false},
      {"ratio 144 / 11", -1, -11, 0, true},
      {"ratio 100 / 9", -1, -9, 0, false},
      {"zero determinant", -1, -1, 1, true},
      {"flat", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    const Patch patch = Curvatures(c.dxx, c.dyy, c.dxy);
    EXPECT_EQ(sift->IsEdgePoint(Rows(patch).r), c.edge) << c.name;
  }
}

// One worker's search over 32 x 32 planes: background -20 on all three
// difference levels (no extremum there), the patch at (16, 16) of the
// middle level, the 8-bit picture as given, Gaussian level 0.
class ExtremumSearch {
 public:
  explicit ExtremumSearch(const Patch& patch, float background = -20.0f, uint8_t grey = 128)
      : lower(32, 32, background), middle(32, 32, background), upper(32, 32, background),
        gaussian(32, 32), picture(32, 32, grey) {
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx) middle.At(15 + dx, 15 + dy) = patch.v[dy][dx];
  }
  photo::FeaturePointList Run(int scale = 1) {
    Extractor sift(32, 32, 1);
    photo::FeaturePointList found;
    photo::ComputeLocalExtremaThreadParameter p;
    p.pOctaveImage = picture.get();
    p.pGaussian = gaussian.view();
    p.pLowerDoG = lower.view();
    p.pMiddleDoG = middle.view();
    p.pUpperDoG = upper.view();
    p.pOutput = &found;
    p.nScale = scale;
    p.nLevel = 2;
    p.nXStart = 11, p.nXEnd = 21, p.nYStart = 11, p.nYEnd = 21;
    sift->ComputeLocalExtremaMultiThread(p, 0, 1);
    return found;
  }

  FloatPlane lower, middle, upper, gaussian;
  GreyImage picture;
};

TEST(SiftExtremum, RefinedPointsKeepOrMoveTheirPixelByTheOffset) {
  const struct {
    const char* name;
    Patch patch;
    float roundX, roundY, x, y;
  } cases[] = {
      {"offset (0.7, -1.2) is dropped", kFarOffset, 16, 16, 16, 16},
      {"offset (0.7, -0.4) moves a column", kNearOffset, 17, 16, 16.7f, 15.6f},
  };
  for (const auto& c : cases) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale));
      ExtremumSearch search(c.patch);
      search.gaussian.At(int(c.roundX) + 1, int(c.roundY)) = 3;
      search.gaussian.At(int(c.roundX), int(c.roundY) - 1) = 3;
      const photo::FeaturePointList found = search.Run(scale);
      ASSERT_EQ(found.size(), 1u);
      const FeaturePoint& p = *found[0];
      EXPECT_EQ(p.fRoundX, c.roundX * scale);
      EXPECT_EQ(p.fRoundY, c.roundY * scale);
      EXPECT_NEAR(p.fX, c.x * scale, 1e-4);
      EXPECT_NEAR(p.fY, c.y * scale, 1e-4);
      EXPECT_EQ(p.nLevel, 2);
      EXPECT_EQ(p.nScale, scale);
      // Gradient (3, -3) of the Gaussian level at the whole pixel.
      EXPECT_NEAR(p.fOrientation, 7 * M_PI / 4, 1e-5);
      if (c.x == c.roundX) {
        EXPECT_EQ(p.fContrast, 10.0f) << "no offset: the response itself";
      }
    }
  }
}

TEST(SiftExtremum, OnlyStrictExtremaOfAllTwentySixNeighboursCount) {
  const Patch round{{{9, 9, 9}, {9, 10, 9}, {9, 9, 9}}};
  EXPECT_EQ(ExtremumSearch(round).Run().size(), 1u) << "a maximum";
  // The same turned into a minimum over a background of +20.
  Patch pit = round;
  for (auto& row : pit.v)
    for (float& v : row) v = -v;
  EXPECT_EQ(ExtremumSearch(pit, 20.0f).Run().size(), 1u) << "a minimum";

  ExtremumSearch tieBelow(round);
  tieBelow.lower.At(17, 17) = 10;
  EXPECT_TRUE(tieBelow.Run().empty()) << "equal to a neighbour in the level below";
  ExtremumSearch higherAbove(round);
  higherAbove.upper.At(16, 16) = 10.5f;
  EXPECT_TRUE(higherAbove.Run().empty()) << "below its twin in the level above";
  Patch tie = round;
  tie.v[0][2] = 10;
  EXPECT_TRUE(ExtremumSearch(tie).Run().empty()) << "equal to a neighbour in its own level";
}

TEST(SiftExtremum, ZeroDeterminantPeakGivesNoPointAndNothingNotFinite) {
  // The offset falls back to (0, 0) and the curvature test then rejects the
  // pixel (its ratio is infinite); no not-a-number position is formed.
  for (const Patch& patch : {kFlatDeterminant, kFlatDeterminantSloped})
    EXPECT_TRUE(ExtremumSearch(patch).Run().empty());
}

TEST(SiftExtremum, WeakResponsesInSaturatedBlocksAreRejected) {
  // A round peak (ratio 4) of height h over its neighbours at h / 2 and a
  // background of -1.
  const auto peak = [](float h) {
    const float n = h / 2;
    return Patch{{{n, n, n}, {n, h, n}, {n, n, n}}};
  };
  const struct {
    const char* name;
    float height;
    uint8_t grey;
    int darkX, darkY;  // one pixel set to 200 (0: none)
    bool kept;
  } cases[] = {
      {"|D| 0.1 in a block of 255", 0.1f, 255, 0, 0, false},
      {"|D| 0.1 in a block of 0", 0.1f, 0, 0, 0, false},
      {"|D| 0.1, 5 and 250 are saturated too", 0.1f, 5, 0, 0, false},
      {"|D| 0.1, one pixel of the block at 200", 0.1f, 255, 17, 15, true},
      {"|D| 0.1, the pixel itself at 200", 0.1f, 255, 16, 16, true},
      {"|D| 0.1, 200 just outside the block", 0.1f, 255, 18, 16, false},
      {"|D| 0.2 is not tested", 0.2f, 255, 0, 0, true},
      // 0.15 as a float lies above 0.15: the comparison is in double.
      {"|D| 0.15f is not tested", 0.15f, 255, 0, 0, true},
      {"|D| 0.1 at grey 128", 0.1f, 128, 0, 0, true},
  };
  for (const auto& c : cases) {
    ExtremumSearch search(peak(c.height), -1.0f, c.grey);
    if (c.darkX) search.picture.At(c.darkX, c.darkY) = 200;
    EXPECT_EQ(search.Run().size(), c.kept ? 1u : 0u) << c.name;
  }
  // The minimum of the same shape is judged by the same rule.
  Patch pit = peak(0.1f);
  for (auto& row : pit.v)
    for (float& v : row) v = -v;
  EXPECT_TRUE(ExtremumSearch(pit, 1.0f, 250).Run().empty());
}

TEST(SiftExtremum, OuterRowAndColumnAreKeptUntested) {
  GreyImage white(8, 8, 255);
  for (auto [x, y] : {std::pair{0, 4}, {7, 4}, {4, 0}, {4, 7}})
    EXPECT_TRUE(ImageAlignmentSIFT::CheckValidationByNeighborIntensity(white.get(), x, y, 0.1f));
  EXPECT_FALSE(ImageAlignmentSIFT::CheckValidationByNeighborIntensity(white.get(), 1, 1, 0.1f));
  EXPECT_FALSE(ImageAlignmentSIFT::CheckValidationByNeighborIntensity(white.get(), 6, 6, -0.1f));
}

TEST(SiftHelpers, RotationNeighbourRowsGradientReadsAndContrastBound) {
  float rx = 0, ry = 0;
  ImageAlignmentSIFT::RotateByAngle(2, 1, float(M_PI / 2), rx, ry);
  EXPECT_NEAR(rx, -1, 1e-6);
  EXPECT_NEAR(ry, 2, 1e-6);
  ImageAlignmentSIFT::RotateByAngle(1, 0, float(M_PI / 4), rx, ry);
  EXPECT_NEAR(rx, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(ry, std::sqrt(0.5), 1e-6);

  float plane[4 * 5];
  const float* rows[3];
  ImageAlignmentSIFT::RetrieveNeighboringData(plane + 1, 5 * sizeof(float), rows);
  EXPECT_EQ(rows[0], plane + 1);
  EXPECT_EQ(rows[1], plane + 6);
  EXPECT_EQ(rows[2], plane + 11);

  Extractor sift(5, 4, 1);
  ASSERT_EQ(sift->m_gradientMap.m_nWidth, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      sift->m_gradientMap.Entry(x, y)[0] = float(10 * x + y);
      sift->m_gradientMap.Entry(x, y)[1] = -float(10 * x + y);
    }
  float a, b, c, d;
  sift->GetGradientValue(photo::QvPoint{1, 0}, photo::QvPoint{3, 2}, a, b, c, d, true);
  EXPECT_EQ(a, 10);  // (1, 0)
  EXPECT_EQ(b, 12);  // (1, 2)
  EXPECT_EQ(c, 30);  // (3, 0)
  EXPECT_EQ(d, 32);  // (3, 2)
  sift->GetGradientValue(photo::QvPoint{1, 0}, photo::QvPoint{3, 2}, a, b, c, d, false);
  EXPECT_EQ(b, -12);

  // The stored threshold is 6.0.
  EXPECT_TRUE(sift->IsLowContrastPoint(-5.9f));
  EXPECT_FALSE(sift->IsLowContrastPoint(6.0f));
  EXPECT_EQ(sift->m_fContrastThreshold, 6.0f);
  EXPECT_EQ(sift->m_fEdgeThreshold, 12.1f);
}

TEST(SiftHelpers, SortOrders) {
  FeaturePoint strong, weak, low, high;
  strong.fContrast = 2, weak.fContrast = 1;
  low.nLevel = 1, high.nLevel = 3;
  EXPECT_TRUE(ImageAlignmentSIFT::CompareFeaturePtrByContrast(&strong, &weak));
  EXPECT_FALSE(ImageAlignmentSIFT::CompareFeaturePtrByContrast(&weak, &strong));
  EXPECT_FALSE(ImageAlignmentSIFT::CompareFeaturePtrByContrast(&weak, &weak));
  EXPECT_TRUE(ImageAlignmentSIFT::CompareFeaturePtrByLevel(&low, &high));
  EXPECT_FALSE(ImageAlignmentSIFT::CompareFeaturePtrByLevel(&high, &low));
  EXPECT_FALSE(ImageAlignmentSIFT::CompareFeaturePtrByLevel(&low, &low));
}

}  // namespace
}  // namespace sift_test
