/*
 * Checks numeric helpers against values worked out by hand or by a direct formula. Results that
 * pass through rounding mostly get a small tolerance, while branches that hand back a stored value
 * or a fixed fallback are compared exactly. The fallbacks are part of the contract: unusable input
 * yields a plain 0 or 1 rather than an exception. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LogCapture.h"
#include "imaging/common/MathUtility.h"

TEST(RetouchMathUtility, Combination) {
  EXPECT_EQ(Combination(64, 0), 1);
  EXPECT_EQ(Combination(64, 64), 1);
  // Choosing more items than exist gives 1 here, not the mathematical 0.
  EXPECT_EQ(Combination(5, 7), 1);
  EXPECT_EQ(Combination(5, 2), 10);
  // A double near 1.8e18 can only step by 256, so the tolerance of 1e4 allows about 39 such steps
  // of accumulated rounding.
  EXPECT_NEAR(Combination(64, 32), 1832624140942590534.0, 1e4);
  EXPECT_EQ(Combination(10, 7), Combination(10, 3));
}

TEST(RetouchMathUtility, BezierHermiteCardinalLagrange) {
  const double one[1] = {0.7};
  for (double t : {0.0, 0.3, 1.0}) EXPECT_DOUBLE_EQ(BezierCurve(t, one, 1), 0.7);
  const double two[2] = {2, 6};
  // Two points reduce to a straight blend: 0.75 * 2 + 0.25 * 6 = 3.
  EXPECT_DOUBLE_EQ(BezierCurve(0.25, two, 2), 3);
  const double four[4] = {0, 1, 3, 2};
  const double t = 0.4;
  const double direct = std::pow(1 - t, 3) * 0 + 3 * t * std::pow(1 - t, 2) * 1 + 3 * t * t * (1 - t) * 3 + t * t * t * 2;
  EXPECT_NEAR(BezierCurve(t, four, 4), direct, 1e-12);
  // Entries 1 to 3 are the cubic binomials 3, 3, 1. The first control point is 0, so the weight of
  // entry 0 cannot alter this sum.
  const double coeffs[4] = {99, 3, 3, 1};
  EXPECT_NEAR(FastBezierCurve(t, four, 4, coeffs), direct, 1e-12);
  EXPECT_EQ(BezierCurve(t, nullptr, 4), 0);

  // At either end of the span the curve must return the stored Y, whatever the slopes 0.5 and -2
  // are.
  EXPECT_DOUBLE_EQ(HermiteSpline(1, 5, 3, 9, 0.5, -2, 1), 5);
  EXPECT_DOUBLE_EQ(HermiteSpline(1, 5, 3, 9, 0.5, -2, 3), 9);

  // Tension 1: zero slopes, a smooth step between Y1 and Y2.
  const double X[4] = {0, 1, 2, 3}, Y[4] = {0, 10, 20, 30};
  EXPECT_DOUBLE_EQ(CardinalSpline(X, Y, 1.0, 1.5), 15);
  EXPECT_DOUBLE_EQ(CardinalSpline(X, Y, 1.0, 1.25), 10 + 10 * (3 * 0.0625 - 2 * 0.015625));
  // The two middle knots coincide, so the span has zero width; the result is the later knot's Y,
  // 20, instead of a division by zero.
  const double Xs[4] = {0, 1, 1, 3};
  EXPECT_DOUBLE_EQ(CardinalSpline(Xs, Y, 0.5, 1.0), 20);

  const double lx[3] = {0, 1, 3}, ly[3] = {2, -1, 5};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(LagrangeInterpolating(lx, ly, 3, lx[i]), ly[i], 1e-12);
  EXPECT_EQ(LagrangeInterpolating(lx, ly, 0, 1), 0);
}

TEST(RetouchMathUtility, MonotoneSpline) {
  const double x[4] = {0, 1, 2, 4}, y[4] = {0, 2, 2, 5}, d[4] = {2, 1, 0, 1.5};
  EXPECT_EQ(C1InterpolatingMonotonicSpline(x, y, d, 4, -1), 0);  // before the first knot
  EXPECT_EQ(C1InterpolatingMonotonicSpline(x, y, d, 4, 4), 5);
  EXPECT_EQ(C1InterpolatingMonotonicSpline(x, y, d, 4, 9), 5);
  // An ordinary Hermite blend with slopes 1 and 0 would bulge to 2.125 here, so equal end values
  // must override the derivatives.
  EXPECT_EQ(C1InterpolatingMonotonicSpline(x, y, d, 4, 1.5), 2);  // flat span
  // Monotone between knots with non-negative derivatives.
  double last = 0;
  for (double v = 0; v < 4; v += 0.01) {
    const double s = C1InterpolatingMonotonicSpline(x, y, d, 4, v);
    EXPECT_GE(s, last - 1e-12) << v;
    last = s;
  }
  EXPECT_NEAR(C1InterpolatingMonotonicSpline(x, y, d, 4, 1.0), 2, 1e-12);
}

TEST(RetouchMathUtility, TridiagonalAndGaussian) {
  // 4x + y = 6; x + 4y + z = 12; y + 4z = 14  ->  x = 1, y = 2, z = 3
  std::vector<double> rows[3] = {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}};
  // The solver takes an array of row pointers, so the rows must outlive the calls that use m.
  double* m[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
  double v[3] = {6, 12, 14}, x[3];
  ASSERT_EQ(SolveTridiagonalMatrix(3, m, v, x), 1);
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-12);
  EXPECT_NEAR(x[2], 3, 1e-12);
  double one[1] = {4}, *m1[1] = {one}, v1[1] = {2}, x1[1];
  ASSERT_EQ(SolveTridiagonalMatrix(1, m1, v1, x1), 1);
  EXPECT_EQ(x1[0], 0.5);
  double zero[1] = {0}, *mz[1] = {zero};
  EXPECT_EQ(SolveTridiagonalMatrix(1, mz, v1, x1), 0);  // a zero pivot is no solution
  // The capture has to exist before the null call, or the assertion message would be missed.
  LogCapture log;
  EXPECT_EQ(SolveTridiagonalMatrix(3, m, nullptr, x), 0);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnEx_] v is nullptr!"));

  EXPECT_DOUBLE_EQ(GaussianValue(0, 1), 1 / 2.5066282747946493);
  EXPECT_DOUBLE_EQ(GaussianValue(3, 1.7), GaussianValue(-3, 1.7));
  // With x = 2 and sigma = 2 the exponent is -4 / (2 * 4) = -0.5, and the peak is divided by sigma
  // times the square root of 2 pi.
  EXPECT_NEAR(GaussianValue(2, 2), std::exp(-0.5) / (2 * 2.5066282747946493), 1e-15);
}
