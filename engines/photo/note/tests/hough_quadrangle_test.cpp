/*
 * Checks how four lines become the corners of an outline: first the intersections and the separate
 * score factors, then their product, then the search and the complete run. The factor tests bypass
 * line detection: LineTables puts a chosen line list into a detector, and Support and Colours
 * write the evidence that the score methods read back. Line indices tie this together, since a
 * quadrangle names its sides by their position in that list, with the four borders behind the
 * chosen lines. The later tests draw pictures or use flat ones and let the detector find its own
 * lines.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "HoughFixture.h"
#include "WithWorkers.h"

namespace {

using photo::HoughCornerDetector;
using photo::MyPoint;
using photo::MyPointPolar;
using photo::MyQuadrangle;

constexpr float kHalfPi = 1.5707964f;

// A line holds the points with x * cos(theta) + y * sin(theta) = rho, theta in radians. Angle 0
// therefore gives the vertical x = rho, and a right angle the horizontal y = rho.
MyPointPolar Line(float rho, float theta) { return photo::MakeLine(rho, theta); }
MyPointPolar Vertical(float x) { return Line(x, 0.0f); }
MyPointPolar Horizontal(float y) { return Line(y, kHalfPi); }
float Radians(float degrees) { return degrees * 0.017453292f; }

// Sides are stored as bytes, so an index has to stay below 256.
MyQuadrangle Quad(int a, int b, int c, int d) {
  MyQuadrangle q;
  q[0] = uint8_t(a), q[1] = uint8_t(b), q[2] = uint8_t(c), q[3] = uint8_t(d);
  return q;
}

// A detector on a flat picture whose line list is `custom` followed by the
// border lines, measured (chords, lengths) but with empty profiles and no
// colours; tests give lines their support and colours.
struct LineTables {
  // The order matters: the structure phase sets up the detector for this picture size, then the
  // line list is replaced, and only then are chords and intersections computed from it. The
  // borders are appended, so custom lines keep their indices from 0. With four custom lines the
  // borders are 4 (top), 5 (left), 6 (right) and 7 (bottom).
  LineTables(int w, int h, std::vector<MyPointPolar> custom) : picture(w, h) {
    BuildStructure(d, picture);
    d.lines = std::move(custom);
    HoughCornerDetector::AddImageBoundary(d.lines, w, h);
    d.PrepareLineStructure(d.lines);
    d.PrepareIntersectPoint(d.lines);
  }
  // Gives the line the same support along its whole chord. Bytes of the row past pLineLength are
  // left as they were.
  void Support(int line, uint8_t value) {
    std::memset(d.pLineProfile.get() + size_t(line) * size_t(d.nDistanceCount), value, size_t(d.pLineLength[line]));
  }
  // The grey levels of `line` on the side towards `point` and the other.
  void Colours(int line, MyPoint point, float towards, float away) {
    MyPointPolar& l = d.lines[size_t(line)];
    // The first side is the one (dy, -dx) points to.
    const float side = (point.x - l.ptStart.x) * l.ptDirection.y - (point.y - l.ptStart.y) * l.ptDirection.x;
    l.fColor1 = side > 0 ? towards : away;
    l.fColor2 = side > 0 ? away : towards;
  }
  BgraPicture picture;
  HoughCornerDetector d;
};

// 200 x 200 with the square 40 ... 160 on lines 0 (x = 40), 1 (x = 160),
// 2 (y = 40) and 3 (y = 160), all fully supported; the clockwise outline
// lies on lines 2, 1, 3, 0.
struct SquareTables : LineTables {
  // Full support makes the support factor 1, so a test sees only the factor it changes.
  SquareTables() : LineTables(200, 200, {Vertical(40), Vertical(160), Horizontal(40), Horizontal(160)}) {
    for (int i = 0; i < 4; ++i) Support(i, 255);
  }
  const MyPoint corners[4] = {{40, 40}, {160, 40}, {160, 160}, {40, 160}};
  // Side k runs from corners[k] to corners[k + 1] and lies on line quad[k]; both arrays have to
  // keep this pairing.
  const MyQuadrangle quad = Quad(2, 1, 3, 0);
  // Entry k belongs to side k of the outline (top, right, bottom, left), not to line k. The centre
  // (100, 100) marks the inner side. This overload hides the one in LineTables, hence the
  // qualified call.
  void Colours(const float inside[4], const float outside[4]) {
    for (int k = 0; k < 4; ++k) LineTables::Colours(quad[k], {100, 100}, inside[k], outside[k]);
  }
};

// The colour factor expected for a spread sigma: 1 up to 5, then a bell curve that stops falling
// at 30. Sigma 30 gives exp(-625 / 800), about 0.458, which is the lowest value possible.
float ExpectedColour(float sigma) {
  const float o = std::min(std::max(sigma, 5.0f), 30.0f) - 5.0f;
  return std::exp(-o * o / 800.0f);
}

TEST(HoughQuadrangle, IntersectionsOfLinePairs) {
  // The last line is x + y = 200, since 141.42136 is 200 / sqrt(2). It meets x = 40 at y = 160 and
  // y = 60 at x = 140.
  LineTables t(200, 200, {Vertical(40), Horizontal(60), Vertical(90), Line(141.42136f, Radians(45))});
  struct Case {
    int i, j;
    MyPoint expected;
  };
  const Case cases[] = {
      {0, 1, {40, 60}},          {1, 0, {40, 60}},          {3, 0, {40, 160}},
      {1, 3, {140, 60}},         {0, 2, {FLT_MAX, FLT_MAX}}, {0, 0, {FLT_MAX, FLT_MAX}},
      {4, 7, {FLT_MAX, FLT_MAX}},  // top and bottom border
      {5, 4, {0, 0}},            {6, 7, {199, 199}},
  };
  for (const Case& c : cases) {
    const MyPoint& p = t.d.Intersection(c.i, c.j);
    // Parallel lines, and a line paired with itself, have FLT_MAX in both coordinates as a marker,
    // so this branch compares exactly.
    if (c.expected.x == FLT_MAX) {
      EXPECT_EQ(p.x, FLT_MAX) << c.i << " x " << c.j;
      EXPECT_EQ(p.y, FLT_MAX) << c.i << " x " << c.j;
    } else {
      EXPECT_NEAR(p.x, c.expected.x, 1e-3) << c.i << " x " << c.j;
      EXPECT_NEAR(p.y, c.expected.y, 1e-3) << c.i << " x " << c.j;
    }
  }
}

// Points are taken as consecutive corners. In the reflex case the cross products of neighbouring
// edges begin with 30 and -40, and the change of sign rules the outline out. A straight corner
// gives 0 and is refused as well.
TEST(HoughQuadrangle, ConvexityNeedsOneTurningSense) {
  struct Case {
    MyPoint p[4];
    bool convex;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},   // clockwise on screen
      {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true},   // the other sense
      {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},  // crossed
      {{{0, 0}, {5, 0}, {10, 0}, {5, 5}}, false},     // a straight corner
      {{{0, 0}, {10, 0}, {3, 3}, {0, 10}}, false},    // a reflex corner
  };
  for (const Case& c : cases) EXPECT_EQ(HoughCornerDetector::IsConvexEdges(c.p), c.convex) << &c - cases;
}

// The expected values are the square root of the shorter mean side. With top 150 and bottom 60 the
// mean is 105, less than the slanted sides of about 128. A side of 190 is capped at 0.9 * 200 =
// 180.
TEST(HoughQuadrangle, SizeTerm) {
  SquareTables t;
  struct Case {
    const char* name;
    MyPoint p[4];
    float expected;
  };
  const Case cases[] = {
      {"square of 120", {{40, 40}, {160, 40}, {160, 160}, {40, 160}}, std::sqrt(120.0f)},
      {"capped at 0.9 of the shorter picture side", {{5, 5}, {195, 5}, {195, 195}, {5, 195}}, std::sqrt(180.0f)},
      {"top 3 times the bottom", {{10, 40}, {190, 40}, {130, 160}, {70, 160}}, 0.0f},
      {"top 2.5 times the bottom", {{25, 40}, {175, 40}, {130, 160}, {70, 160}}, std::sqrt(105.0f)},
      {"shorter side below a quarter of 200", {{40, 40}, {79, 40}, {79, 160}, {40, 160}}, 0.0f},
      {"shorter side a quarter of 200", {{40, 40}, {90, 40}, {90, 160}, {40, 160}}, std::sqrt(50.0f)},
  };
  for (const Case& c : cases) EXPECT_NEAR(t.d.GetSizeConfidence(c.p), c.expected, 1e-4) << c.name;
}

TEST(HoughQuadrangle, SideSupport) {
  SquareTables t;
  // Replaces the full support set by SquareTables. 77 / 255 is about 0.302 and 76 / 255 about
  // 0.298, so the two lines fall on either side of the 0.3 limit.
  t.Support(0, 77);  // x = 40
  t.Support(1, 76);  // x = 160
  struct Case {
    const char* name;
    int line;
    MyPoint a, b;
    float expected;
  };
  // Border lines get a fixed 0.3 whatever their profile holds. The segment from 50.2 to 50.8
  // contains no whole position, and the one from -300 to 300 is longer than the 400 entries of a
  // profile; both must give 0.
  const Case cases[] = {
      {"full support", 2, {40, 40}, {160, 40}, 1.0f},
      {"either direction", 2, {160, 40}, {40, 40}, 1.0f},
      {"fractional ends", 3, {40.5f, 160}, {159.5f, 160}, 1.0f},
      {"just above 0.3", 0, {40, 40}, {40, 160}, 77.0f / 255.0f},
      {"0.3 or less", 1, {160, 40}, {160, 160}, 0.0f},
      {"a border line", 4, {0, 0}, {199, 0}, 0.3f},
      {"another border line", 7, {10, 199}, {20, 199}, 0.3f},
      {"partly beyond the chord", 2, {-20, 40}, {100, 40}, 116.0f / 120.0f},
      {"no whole position", 2, {50.2f, 40}, {50.8f, 40}, 0.0f},
      {"longer than the profile", 2, {-300, 40}, {300, 40}, 0.0f},
      {"wholly beyond the chord", 2, {-90, 40}, {-10, 40}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(t.d.GetLineConfidence(c.line, c.a, c.b), c.expected, 1e-5) << c.name;
}

// The first sum is over weight times profile, the second over the weights alone: 255 * 1 + 64 * 2
// + 255 * 3 and 255 + 64 + 255 = 574.
TEST(HoughQuadrangle, EightLaneProfileSumsEqualTheScalarSums) {
  uint32_t weighted = 0, total = 0;
  const uint8_t w3[3] = {255, 64, 255}, p3[3] = {1, 2, 3};
  photo::hough_kernels::WeightedProfileSum(w3, p3, 3, weighted, total, true);
  EXPECT_EQ(weighted, 255u + 128u + 765u);
  EXPECT_EQ(total, 574u);
  std::mt19937 random(7);
  std::vector<uint8_t> weights(1202), profile(1202);
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = uint8_t(random()), profile[i] = uint8_t(random());
  // The counts sit around multiples of eight, so full vectors, leftovers and an empty range all
  // occur. Offset 3 moves the start off alignment, and 3 + 1199 uses the buffers to their last
  // byte.
  for (int count : {0, 1, 7, 8, 9, 15, 16, 17, 63, 1199}) {
    for (int offset : {0, 3}) {
      // Left without values on purpose of the comparison: it relies on the kernel assigning both
      // sums, for count 0 too, rather than adding to them.
      uint32_t c[2], w[2];
      for (int vector = 0; vector < 2; ++vector)
        photo::hough_kernels::WeightedProfileSum(weights.data() + offset, profile.data() + offset, count, c[vector],
                                                 w[vector], vector == 1);
      EXPECT_EQ(c[0], c[1]) << count << " from " << offset;
      EXPECT_EQ(w[0], w[1]) << count << " from " << offset;
    }
  }
}

// The spread is the root of 0.9 times the smaller group variance plus 0.1 times the larger. Inside
// {40, 60, 40, 60} has variance 100 and outside {0, 40, 0, 40} has 400, so sigma is sqrt(130),
// about 11.4, and the factor about 0.95. The value -1 means no colour and is left out.
TEST(HoughQuadrangle, SideColourConsistency) {
  SquareTables t;
  const float none = -1.0f;
  struct Case {
    const char* name;
    float inside[4], outside[4];
    float expected;
  };
  const Case cases[] = {
      {"no colour at all", {none, none, none, none}, {none, none, none, none}, ExpectedColour(std::sqrt(30.0f))},
      {"uniform", {50, 50, 50, 50}, {50, 50, 50, 50}, 1.0f},
      {"uniform inside, varied outside", {50, 50, 50, 50}, {0, 100, 0, 100}, ExpectedColour(std::sqrt(250.0f))},
      {"missing values left out", {50, 50, 50, 50}, {none, 100, none, 0}, ExpectedColour(std::sqrt(250.0f))},
      {"the smaller variance weighs 0.9",
       {40, 60, 40, 60},
       {0, 40, 0, 40},
       ExpectedColour(std::sqrt(0.9f * 100 + 0.1f * 400))},
      {"spread capped at 30", {0, 255, 0, 255}, {255, 0, 255, 0}, ExpectedColour(30.0f)},
  };
  for (const Case& c : cases) {
    t.Colours(c.inside, c.outside);
    EXPECT_NEAR(t.d.GetLineColorConfidence(t.corners, t.quad), c.expected, 1e-5) << c.name;
  }
  // Both groups empty: just below 1.
  const float empty = ExpectedColour(std::sqrt(30.0f));
  // With sigma sqrt(30), about 5.48, the factor is about 0.9997, so an outline without colours
  // loses almost nothing.
  EXPECT_LT(empty, 1.0f);
  EXPECT_GT(empty, 0.999f);
}

// The factor is 15 degrees over the spread, at most 1. The spread is not simply largest minus
// smallest corner: in the fourth case that would be 90 - 60 = 30 and give 0.5, while 0.75 stands
// for a spread of 20.
TEST(HoughQuadrangle, CornerAngleRegularity) {
  struct Case {
    float degrees[4];
    float expected;
  };
  const Case cases[] = {
      {{0, 90, 0, 90}, 1.0f},
      {{0, 90, 10, 90}, 1.0f},     // corners 90, 80, 80, 90: within 15 degrees
      {{0, 90, 20, 90}, 0.75f},    // spread 20 degrees
      {{0, 60, 170, 80}, 0.75f},   // corners 60, 70, 90, 80
      {{0, 90, 45, 90}, 15.0f / 45.0f},
  };
  for (const Case& c : cases) {
    std::vector<MyPointPolar> lines;
    // The distance is the same for all four lines, as only their angles matter here.
    for (float a : c.degrees) lines.push_back(Line(10, Radians(a)));
    LineTables t(100, 100, lines);
    EXPECT_NEAR(t.d.GetAngleConfidence(Quad(0, 1, 2, 3)), c.expected, 1e-4) << c.degrees[2];
  }
}

TEST(HoughQuadrangle, Centring) {
  SquareTables t;
  struct Case {
    const char* name;
    MyPoint p[4];
    float area2, expected;
  };
  // The third value is twice the outline's area. For the corner square, the doubled triangles from
  // the centre (100, 100) to its sides add up to 5000 + 2500 + 2500 + 5000 = 15000, and 5000 /
  // 15000 is the expected third. A point-sized outline would be 0 / 0 and has to give 1.
  const Case cases[] = {
      {"centre inside", {{40, 40}, {160, 40}, {160, 160}, {40, 160}}, 28800, 1.0f},
      {"off to a corner", {{0, 0}, {50, 0}, {50, 50}, {0, 50}}, 5000, 1.0f / 3.0f},
      {"no area", {{10, 10}, {10, 10}, {10, 10}, {10, 10}}, 0, 1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(t.d.GetCenterConfidence(c.p, c.area2), c.expected, 1e-5) << c.name;
}

TEST(HoughQuadrangle, ScoreIsTheProductAndStopsUnderTheBest) {
  SquareTables t;
  const float same[4] = {50, 50, 50, 50};
  t.Colours(same, same);
  // Equal colours, full support, right angles and a centred square make the other factors 1, so
  // the score is the size term alone.
  const float full = std::sqrt(120.0f);
  EXPECT_NEAR(t.d.GetConfidence(t.corners, t.quad, 0.0f, 28800), full, 1e-4);
  // The third argument is the best score so far. An outline that cannot beat it scores 0.
  EXPECT_EQ(t.d.GetConfidence(t.corners, t.quad, full + 1.0f, 28800), 0.0f);
  const MyPoint trapezoid[4] = {{10, 40}, {190, 40}, {130, 160}, {70, 160}};
  EXPECT_EQ(t.d.GetConfidence(trapezoid, t.quad, 0.0f, 28800), 0.0f);
  const MyPoint thin[4] = {{40, 40}, {79, 40}, {79, 160}, {40, 160}};
  EXPECT_EQ(t.d.GetConfidence(thin, t.quad, 0.0f, 9360), 0.0f);
  t.Support(1, 77);
  // One side at 77 / 255 scales the whole score by that ratio, because the support of the four
  // sides is multiplied.
  EXPECT_NEAR(t.d.GetConfidence(t.corners, t.quad, 0.0f, 28800), full * 77.0f / 255.0f, 1e-4);
  t.Support(1, 76);  // support 0.3 or less on a detected line
  EXPECT_EQ(t.d.GetConfidence(t.corners, t.quad, 0.0f, 28800), 0.0f);
}

// The corners of the best outline of `d`'s tables, in output order.
bool Search(HoughCornerDetector& d, MyPoint corners[4], float* score = nullptr) {
  d.PrepareIntersectPoint(d.lines);
  const bool found = d.GetBestFourCornersMultiThread(corners);
  if (found) HoughCornerDetector::OrderCorners(corners, d.nWidth, d.nHeight);
  if (score) {
    *score = 0;
    for (int i = 0; i < d.nThreadCount; ++i) *score = std::max(*score, d.pThreadParam[i].fBestScore);
  }
  return found;
}

void ExpectCorners(const MyPoint got[4], const MyPoint expected[4], float tolerance, const char* name) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(got[k].x, expected[k].x, tolerance) << name << ", corner " << k;
    EXPECT_NEAR(got[k].y, expected[k].y, tolerance) << name << ", corner " << k;
  }
}

TEST(HoughQuadrangle, WithoutLinesTheBorderRectangleWins) {
  BgraPicture flat(200, 150);
  HoughCornerDetector d;
  BuildLines(d, flat);
  ASSERT_EQ(d.lines.size(), 4u);
  MyPoint corners[4];
  float score = 0;
  ASSERT_TRUE(Search(d, corners, &score));
  const MyPoint whole[4] = {{0, 0}, {199, 0}, {199, 149}, {0, 149}};
  ExpectCorners(corners, whole, 1e-3f, "search");
  // Size min(149, 0.9 x 150), support 0.3 on each side, colour groups
  // without values, angle and centre factors 1.
  const float colour = ExpectedColour(std::sqrt(30.0f));
  // The shorter side 149 is capped at 135. Four border sides give 0.3 to the fourth power, 0.0081,
  // and the colour factor enters the score with exponent 0.6.
  EXPECT_NEAR(score, std::sqrt(135.0f) * 0.0081f * std::pow(colour, 0.6f), 1e-5);

  AutoNotePoint points[4];
  d.ProcessImage(flat.bytes.data(), 200, 150, flat.stride, 1.0f, 1.0f, points);
  const int64_t expected[4][2] = {{0, 0}, {199, 0}, {199, 149}, {0, 149}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(points[k].x, expected[k][0]) << k;
    EXPECT_EQ(points[k].y, expected[k][1]) << k;
  }
}

TEST(HoughQuadrangle, OutlinesUnderOneTwentyFourthOfThePictureAreNeverChosen) {
  struct Case {
    const char* name;
    float left, right, top, bottom;
    bool chosen;
  };
  // 600 x 100: 1/24 of the picture is 2500 square pixels.
  const Case cases[] = {
      {"30 x 30", 285, 315, 35, 65, false},
      {"60 x 60", 270, 330, 20, 80, true},
  };
  for (const Case& c : cases) {
    LineTables t(600, 100, {Vertical(c.left), Vertical(c.right), Horizontal(c.top), Horizontal(c.bottom)});
    for (int i = 0; i < 4; ++i) t.Support(i, 255);
    MyPoint corners[4];
    // The search must succeed in both cases: without the small square, another outline built from
    // these lines or the borders is chosen.
    ASSERT_TRUE(Search(t.d, corners)) << c.name;
    const MyPoint square[4] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    if (c.chosen) {
      ExpectCorners(corners, square, 1e-3f, c.name);
    } else {
      // The cross product of the diagonals is twice the area, so 12 * area2 is 24 times the area
      // and can be compared with the picture directly.
      const float area2 = std::fabs((corners[0].x - corners[2].x) * (corners[1].y - corners[3].y) -
                                    (corners[0].y - corners[2].y) * (corners[1].x - corners[3].x));
      EXPECT_GE(12.0f * area2, 600.0f * 100.0f) << c.name;
    }
  }
}

// A white quadrilateral on grey.
BgraPicture Quadrilateral(int w, int h, const MyPoint q[4]) {
  BgraPicture picture(w, h);
  picture.Paint([&](int x, int y) {
    for (int k = 0; k < 4; ++k) {
      const MyPoint a = q[k], b = q[(k + 1) % 4];
      if ((b.x - a.x) * (float(y) - a.y) - (b.y - a.y) * (float(x) - a.x) < 0) return uint8_t(90);
    }
    return uint8_t(230);
  });
  return picture;
}

TEST(HoughQuadrangle, FindsADrawnQuadrilateralInOrderWithAnyWorkerCount) {
  const MyPoint q[4] = {{80, 60}, {520, 90}, {500, 420}, {110, 380}};
  const BgraPicture picture = Quadrilateral(600, 450, q);
  AutoNotePoint reference[4];
  // One worker has to come first, because its run fills `reference` for the exact comparisons that
  // follow.
  for (int workers : {1, 2, 8}) {
    // Must be in place before the detector is constructed, as the worker count is fixed there.
    WithWorkers with(workers);
    HoughCornerDetector d;
    ASSERT_EQ(d.nThreadCount, workers);
    AutoNotePoint points[4];
    d.ProcessImage(picture.bytes.data(), 600, 450, picture.stride, 1.0f, 1.0f, points);
    for (int k = 0; k < 4; ++k) {
      if (workers == 1) {
        EXPECT_NEAR(double(points[k].x), q[k].x, 2.0) << "corner " << k;
        EXPECT_NEAR(double(points[k].y), q[k].y, 2.0) << "corner " << k;
        reference[k] = points[k];
      } else {
        EXPECT_EQ(points[k].x, reference[k].x) << workers << " workers, corner " << k;
        EXPECT_EQ(points[k].y, reference[k].y) << workers << " workers, corner " << k;
      }
    }
  }
  // A working picture at half the caller's size: the corners come back
  // doubled.
  HoughCornerDetector d;
  AutoNotePoint halved[4];
  d.ProcessImage(picture.bytes.data(), 600, 450, picture.stride, 0.5f, 0.5f, halved);
  for (int k = 0; k < 4; ++k) {
    // Rounding the reference costs up to half a pixel, which doubling turns into one.
    EXPECT_NEAR(double(halved[k].x), 2.0 * double(reference[k].x), 1.0) << "corner " << k;
    EXPECT_NEAR(double(halved[k].y), 2.0 * double(reference[k].y), 1.0) << "corner " << k;
  }
}

TEST(HoughQuadrangle, ADocumentRunningOffTheBottomClosesWithTheBorder) {
  // The lower corners lie at y = 300 in a picture 200 high, so the sides leave through the last
  // row, y = 199. The right side does so at about x = 240 + 30 * 149 / 250 = 257.9.
  const MyPoint q[4] = {{60, 40}, {240, 50}, {270, 300}, {30, 300}};
  const BgraPicture picture = Quadrilateral(300, 200, q);
  HoughCornerDetector d;
  BuildLines(d, picture);
  MyPoint corners[4];
  ASSERT_TRUE(Search(d, corners));
  EXPECT_NEAR(corners[0].x, 60, 2.5);
  EXPECT_NEAR(corners[0].y, 40, 2.5);
  EXPECT_NEAR(corners[1].x, 240, 2.5);
  EXPECT_NEAR(corners[1].y, 50, 2.5);
  EXPECT_NEAR(corners[2].y, 199, 1e-2);
  EXPECT_NEAR(corners[3].y, 199, 1e-2);
  // The bottom border is the last line in the list.
  const int bottom = int(d.lines.size()) - 1;
  EXPECT_FLOAT_EQ(d.GetLineConfidence(bottom, corners[2], corners[3]), 0.3f);
  EXPECT_EQ(d.lines[size_t(bottom)].fColor2, -1.0f);  // below the picture
}

TEST(HoughQuadrangle, OrderAndScale) {
  struct Case {
    const char* name;
    MyPoint in[4];
    MyPoint out[4];
  };
  const MyPoint tl = {10, 10}, tr = {90, 12}, br = {88, 70}, bl = {12, 68};
  const Case cases[] = {
      {"already in order", {tl, tr, br, bl}, {tl, tr, br, bl}},
      {"rotated", {br, bl, tl, tr}, {tl, tr, br, bl}},
      {"counter-clockwise", {tl, bl, br, tr}, {tl, tr, br, bl}},
      {"counter-clockwise and rotated", {br, tr, tl, bl}, {tl, tr, br, bl}},
  };
  for (const Case& c : cases) {
    // OrderCorners works in place, so the case is copied first.
    MyPoint p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    HoughCornerDetector::OrderCorners(p, 100, 80);
    // Tolerance 0: ordering may only rearrange the points, not change them.
    ExpectCorners(p, c.out, 0.0f, c.name);
  }
  const MyPoint working[4] = {{100.4f, 50.6f}, {0.25f, 0.75f}, {10.5f, 11.5f}, {-3.4f, 0}};
  AutoNotePoint points[4];
  HoughCornerDetector::ScaleCorners(working, 0.5f, 0.5f, points);
  // Working coordinates are divided by the scale and rounded, with halves going to the even
  // number: 0.25 / 0.5 = 0.5 becomes 0, and 0.75 / 0.5 = 1.5 becomes 2. Negative values round to
  // the nearest too, -6.8 to -7.
  const int64_t expected[4][2] = {{201, 101}, {0, 2}, {21, 23}, {-7, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(points[k].x, expected[k][0]) << k;
    EXPECT_EQ(points[k].y, expected[k][1]) << k;
  }
}

}  // namespace
