/*
 * Checks how a detected outline is refined when its sides lie on the picture's border. Sides on
 * the border are found first; for one or two of them, trial outlines are rectified and graded, and
 * the corners are then re-expressed in the frame of the best trial. The tests take these steps
 * singly and together, on synthetic patterns whose grade is known or at least varies. The
 * detector's grade counter shows how much searching took place, so it is cleared before each
 * counted call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HoughFixture.h"

namespace {

using photo::HoughCornerDetector;
using photo::MyPoint;

// A tolerance of 0 demands exact equality, which the tests use to show that corners were not
// touched at all.
void ExpectCorners(const MyPoint got[4], const MyPoint expected[4], float tolerance, const char* name) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(got[k].x, expected[k].x, tolerance) << name << ", corner " << k;
    EXPECT_NEAR(got[k].y, expected[k].y, tolerance) << name << ", corner " << k;
  }
}

// A detector holding the grey plane of `level`(x, y) on w x h.
struct GreyPicture {
  GreyPicture(int w, int h, const std::function<uint8_t(int, int)>& level) : picture(w, h) {
    // Painting has to come before BuildStructure, which prepares the detector from the picture's
    // pixels.
    picture.Paint(level);
    BuildStructure(d, picture);
  }
  BgraPicture picture;
  HoughCornerDetector d;
};

// Even columns are 0 and odd ones 255, the strongest change possible from column to column.
uint8_t Stripes(int x, int) { return x % 2 ? 255 : 0; }

TEST(HoughBorder, BorderSides) {
  struct Case {
    const char* name;
    MyPoint p[4];
    // Side k runs from corner k to the next one: 0 top, 1 right, 2 bottom, 3 left. It counts when
    // both ends round to the same row or column and that lies on the border or beyond it. Rows 0.3
    // and -0.4 both round to 0, whereas 0.4 and 0.6 round to 0 and 1.
    std::vector<int> sides;
  };
  // 200 x 150
  const Case cases[] = {
      {"inside", {{10, 10}, {190, 12}, {185, 140}, {12, 138}}, {}},
      {"top on row 0", {{10, 0.3f}, {190, -0.4f}, {185, 140}, {12, 138}}, {0}},
      {"top rounds to different rows", {{10, 0.4f}, {190, 0.6f}, {185, 140}, {12, 138}}, {}},
      {"right beyond the last column", {{10, 10}, {205, 5}, {205, 140}, {12, 138}}, {1}},
      {"bottom and left", {{0, 10}, {100, 10}, {100, 149}, {0, 149}}, {2, 3}},
      {"an end rounding to another row", {{0, 0}, {199, 0}, {199, 149}, {50, 149.6f}}, {0, 1}},
      {"three sides", {{0, 0}, {199, 0}, {199, 149}, {0, 120}}, {0, 1, 3}},
      {"the whole picture", {{0, 0}, {199, 0}, {199, 149}, {0, 149}}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    int sides[4];
    const int count = HoughCornerDetector::FindBorderSides(c.p, 200, 150, sides);
    // Comparing vectors checks the count and the ascending order together; entries past the count
    // are not read.
    EXPECT_EQ(std::vector<int>(sides, sides + count), c.sides) << c.name;
  }
}

TEST(HoughBorder, RefinementGradesOnlyOneOrTwoBorderSides) {
  // Cells of 7 x 5 pixels at levels 0, 100 and 200 give the trials something to grade.
  GreyPicture g(340, 250, [](int x, int y) { return uint8_t((x / 7 + y / 5) % 3 * 100); });
  struct Case {
    const char* name;
    MyPoint p[4];
    int64_t grades;  // the initial outline and ten trials for each end, per side visited
    bool unchanged;
  };
  // One side costs 1 + 2 * 10 = 21 grades. With two sides the count is four such visits, 84
  // grades. With none, three or four border sides no search is made and the corners must stay
  // exactly as given.
  const Case cases[] = {
      {"inside", {{20, 20}, {300, 25}, {310, 220}, {15, 230}}, 0, true},
      {"one border side", {{20, 0}, {300, 0}, {310, 220}, {15, 230}}, 21, false},
      {"two border sides", {{0, 0}, {300, 0}, {310, 220}, {0, 230}}, 4 * 21, false},
      {"three border sides", {{0, 0}, {339, 0}, {339, 249}, {0, 230}}, 0, true},
      {"the whole picture", {{0, 0}, {339, 0}, {339, 249}, {0, 249}}, 0, true},
  };
  for (const Case& c : cases) {
    // The call rewrites its corners in place, so it works on a copy and the case keeps the
    // originals.
    MyPoint p[4] = {c.p[0], c.p[1], c.p[2], c.p[3]};
    g.d.nGradeCount = 0;
    g.d.HandleEdgeOutOfBoundary(p, 340, 250);
    EXPECT_EQ(g.d.nGradeCount, c.grades) << c.name;
    if (c.unchanged) ExpectCorners(p, c.p, 0.0f, c.name);
  }
}

TEST(HoughBorder, OneSideTrialsSlideOneEndAlongItsNeighbour) {
  GreyPicture g(340, 250, [](int x, int y) { return uint8_t((x / 7 + y / 5) % 3 * 100); });
  // Top side on row 0; the left and right sides are 240 long, so a trial
  // moves corner 0 or corner 1 down by a multiple of 4.8 up to 48.
  const MyPoint in[4] = {{50, 0}, {300, 0}, {300, 240}, {50, 240}};
  MyPoint out[4];
  const float initial = g.d.ComputeTransformedGrade(in);
  // Cleared after the grade above, so that only the grades taken inside the search are counted.
  g.d.nGradeCount = 0;
  const float best = g.d.HandleOneEdgeOutOfBoundary(in, out, 340, 250, 0);
  EXPECT_EQ(g.d.nGradeCount, 21);
  // The unmoved outline is itself among the graded ones, so the best can never be worse than it.
  EXPECT_GE(best, initial);
  EXPECT_FLOAT_EQ(best, g.d.ComputeTransformedGrade(out));
  EXPECT_EQ(out[0].x, 50.0f);
  EXPECT_EQ(out[1].x, 300.0f);
  // A trial moves one end and leaves the other, so at least one of the two corners is still on row
  // 0.
  EXPECT_TRUE(out[0].y == 0.0f || out[1].y == 0.0f);
  for (int k = 0; k < 2; ++k) {
    // For example, a corner at y = 14.4 is 3 steps down; ten steps reach 48, a fifth of the side.
    const float steps = out[k].y / 4.8f;
    EXPECT_NEAR(steps, std::round(steps), 1e-3) << k;
    EXPECT_LE(steps, 10.0f + 1e-3f) << k;
  }
  for (int k = 2; k < 4; ++k) {
    EXPECT_EQ(out[k].x, in[k].x) << k;
    EXPECT_EQ(out[k].y, in[k].y) << k;
  }
}

TEST(HoughBorder, GradeOfRectifiedProfiles) {
  GreyPicture stripes(340, 250, Stripes);
  GreyPicture flat(340, 250, [](int, int) { return uint8_t(100); });
  struct Case {
    const char* name;
    GreyPicture* g;
    MyPoint p[4];
    float expected;
  };
  // Columns alternate 0 and 255: 318 interior terms of 510; every row mean
  // is (160 x 255 + 160) / 320 = 128.
  const float stripeGrade = 318.0f * 510.0f / 556.0f;
  const Case cases[] = {
      {"stripes, shifted by 5", &stripes, {{5, 0}, {325, 0}, {325, 240}, {5, 240}}, stripeGrade},
      {"flat", &flat, {{5, 5}, {325, 5}, {325, 245}, {5, 245}}, 0.0f},
      {"no transform", &stripes, {{0, 0}, {100, 0}, {200, 0}, {300, 0}}, 0.0f},
  };
  // The first outline is 320 x 240 already, so shifting it by 5 needs no resampling and the
  // stripes stay sharp. Four corners on one line allow no transform and grade 0.
  for (const Case& c : cases) EXPECT_NEAR(c.g->d.ComputeTransformedGrade(c.p), c.expected, 1e-3) << c.name;
}

TEST(HoughBorder, NoImprovingTrialMapsTheCornersOntoThemselves) {
  // Any trial shears the stripes and blurs the column means.
  GreyPicture g(340, 250, Stripes);
  const MyPoint in[4] = {{5, 0}, {325, 0}, {325, 240}, {5, 240}};
  MyPoint p[4] = {in[0], in[1], in[2], in[3]};
  g.d.nGradeCount = 0;
  g.d.HandleEdgeOutOfBoundary(p, 340, 250);
  EXPECT_EQ(g.d.nGradeCount, 21);
  // The corners still pass through a transform to the frame and back, so they return with rounding
  // error rather than bit for bit.
  ExpectCorners(p, in, 1e-3f, "stripes");

  // A grade of 0 everywhere leaves them as they are.
  GreyPicture flat(340, 250, [](int, int) { return uint8_t(100); });
  const MyPoint q[4] = {{20, 0}, {300, 0}, {310, 220}, {15, 230}};
  MyPoint r[4] = {q[0], q[1], q[2], q[3]};
  flat.d.HandleEdgeOutOfBoundary(r, 340, 250);
  // Here the tolerance is 0: without a grade above 0 the corners are not even mapped.
  ExpectCorners(r, q, 0.0f, "flat");
}

TEST(HoughBorder, ReExpressionInTheRefinedFrame) {
  struct Case {
    const char* name;
    // The corners are mapped into the rectangle of the refined outline, enclosed in an upright box
    // there, and the box is mapped back. In the axis-aligned case x spans 12 to 310 and y 0 to
    // 230, which are the expected corners. In its own frame an outline fills the box exactly and
    // comes back unchanged.
    MyPoint corners[4], refined[4], expected[4];
  };
  const Case cases[] = {
      {"own frame, rectangle",
       {{5, 0}, {325, 0}, {325, 240}, {5, 240}},
       {{5, 0}, {325, 0}, {325, 240}, {5, 240}},
       {{5, 0}, {325, 0}, {325, 240}, {5, 240}}},
      {"own frame, perspective",
       {{20, 0}, {300, 0}, {310, 220}, {15, 230}},
       {{20, 0}, {300, 0}, {310, 220}, {15, 230}},
       {{20, 0}, {300, 0}, {310, 220}, {15, 230}}},
      // In an axis-aligned frame: the bounding box of the corners.
      {"bounding box",
       {{12, 3}, {300, 0}, {310, 220}, {15, 230}},
       {{0, 0}, {320, 0}, {320, 240}, {0, 240}},
       {{12, 0}, {310, 0}, {310, 230}, {12, 230}}},
      {"refined frame fixes no transform",
       {{12, 3}, {300, 0}, {310, 220}, {15, 230}},
       {{0, 0}, {100, 0}, {200, 0}, {300, 0}},
       {{12, 3}, {300, 0}, {310, 220}, {15, 230}}},
  };
  for (const Case& c : cases) {
    MyPoint p[4] = {c.corners[0], c.corners[1], c.corners[2], c.corners[3]};
    HoughCornerDetector::CalculateOutOfBoundaryCorner(p, c.refined);
    ExpectCorners(p, c.expected, 1e-3f, c.name);
  }
}

TEST(HoughBorder, TransformPoint) {
  struct Case {
    // Row-major 3 x 3 matrix with a division by the third coordinate. In the second case (1, 1)
    // gives (3, 5, 2) and so (1.5, 2.5); in the third the divisor depends on x: 1 + 1 = 2.
    float m[9];
    MyPoint in, out;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 4}, {3, 4}},
      {{2, 0, 1, 0, 3, 2, 0, 0, 2}, {1, 1}, {1.5f, 2.5f}},
      {{1, 0, 0, 0, 1, 0, 1, 0, 1}, {1, 2}, {0.5f, 1}},
  };
  for (const Case& c : cases) {
    MyPoint out;
    HoughCornerDetector::TransformPoint(c.in, out, c.m);
    EXPECT_FLOAT_EQ(out.x, c.out.x) << &c - cases;
    EXPECT_FLOAT_EQ(out.y, c.out.y) << &c - cases;
  }
}

}  // namespace
