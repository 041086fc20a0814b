// Perspective coefficients: corners land on the quadrangle, degenerate
// input is refused and leaves the output alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImagePrimitives.h"

namespace {

void Map(const double c[3][3], double x, double y, double& X, double& Y) {
  const double n = c[2][0] * x + c[2][1] * y + c[2][2];
  X = (c[0][0] * x + c[0][1] * y + c[0][2]) / n;
  Y = (c[1][0] * x + c[1][1] * y + c[1][2]) / n;
}

TEST(GetPerspectiveTransform, CornersLandOnTheQuadrangle) {
  const IppiRect roi = {250, 120, 500, 300};
  const double quad[4][2] = {{240.5, 131.25}, {760.0, 110.0}, {731.75, 421.0}, {262.0, 409.5}};
  double c[3][3];
  ASSERT_EQ(ippiGetPerspectiveTransform(roi, quad, c), ippStsNoErr);
  EXPECT_EQ(c[2][2], 1.0);
  const double xs[4] = {250, 749, 749, 250}, ys[4] = {120, 120, 419, 419};
  for (int i = 0; i < 4; ++i) {
    double X, Y;
    Map(c, xs[i], ys[i], X, Y);
    EXPECT_NEAR(X, quad[i][0], 1e-4) << i;
    EXPECT_NEAR(Y, quad[i][1], 1e-4) << i;
  }
}

TEST(GetPerspectiveTransform, RectangleOntoItsOwnCornersIsIdentity) {
  const IppiRect roi = {4, 6, 9, 5};
  const double quad[4][2] = {{4, 6}, {12, 6}, {12, 10}, {4, 10}};
  double c[3][3];
  ASSERT_EQ(ippiGetPerspectiveTransform(roi, quad, c), ippStsNoErr);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[r][k], r == k ? 1.0 : 0.0, 1e-12) << r << k;
}

TEST(GetPerspectiveTransform, RefusesWhatDescribesNoTransform) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double good[4][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
  const double collinear[4][2] = {{0, 0}, {5, 0}, {10, 0}, {0, 9}};
  const double coincident[4][2] = {{3, 3}, {3, 3}, {3, 3}, {3, 3}};
  const double notFinite[4][2] = {{0, 0}, {9, nan}, {9, 9}, {0, 9}};
  struct Case {
    IppiRect roi;
    const double (*quad)[2];
    IppStatus expected;
  } cases[] = {
      {{0, 0, 0, 10}, good, ippStsSizeErr},      {{0, 0, 10, -1}, good, ippStsSizeErr},
      {{0, 0, 1, 10}, good, ippStsRectErr},      {{0, 0, 10, 1}, good, ippStsRectErr},
      {{0, 0, 10, 10}, collinear, ippStsCoeffErr}, {{0, 0, 10, 10}, coincident, ippStsCoeffErr},
      {{0, 0, 10, 10}, notFinite, ippStsCoeffErr},
  };
  for (const Case& k : cases) {
    double c[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(ippiGetPerspectiveTransform(k.roi, k.quad, c), k.expected);
    for (auto& row : c)
      for (double v : row) EXPECT_EQ(v, 7.0);
  }
  double c[3][3];
  EXPECT_EQ(ippiGetPerspectiveTransform({0, 0, 10, 10}, nullptr, c), ippStsNullPtrErr);
  EXPECT_EQ(ippiGetPerspectiveTransform({0, 0, 10, 10}, good, nullptr), ippStsNullPtrErr);
}

TEST(GetPerspectiveBound, BoxOfTheMappedCornersOrRefusal) {
  struct Case {
    double c[3][3];
    IppStatus status;
    double bound[2][2];
  } cases[] = {
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, ippStsNoErr, {{0, 0}, {9, 4}}},
      {{{-1, 0, 3}, {0, 2, 1}, {0, 0, 1}}, ippStsNoErr, {{-6, 1}, {3, 9}}},
      {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, ippStsNoErr, {{0, 0}, {9, 4}}},
      // A corner on or behind the horizon: w = 1 - 0.25 x reaches 0 at x = 4.
      {{{1, 0, 0}, {0, 1, 0}, {-0.25, 0, 1}}, ippStsCoeffErr, {{7, 7}, {7, 7}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, ippStsCoeffErr, {{7, 7}, {7, 7}}},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, std::nan("")}}, ippStsCoeffErr, {{7, 7}, {7, 7}}},
  };
  for (const Case& k : cases) {
    double bound[2][2] = {{7, 7}, {7, 7}};
    ASSERT_EQ(ippiGetPerspectiveBound({0, 0, 10, 5}, bound, k.c), k.status);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) EXPECT_DOUBLE_EQ(bound[r][c], k.bound[r][c]);
  }
  double bound[2][2];
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(ippiGetPerspectiveBound({0, 0, 0, 5}, bound, identity), ippStsSizeErr);
  EXPECT_EQ(ippiGetPerspectiveBound({0, 0, 10, 5}, nullptr, identity), ippStsNullPtrErr);
}

}  // namespace
