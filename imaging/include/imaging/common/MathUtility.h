// Numeric helpers of the curve strategies and smoothing kernels, in double
// precision: binomial coefficients, Bezier polynomials, Hermite, cardinal,
// Lagrange and monotone rational splines, a tridiagonal solver and the
// Gaussian density.
#pragma once

// C(n, k), computed over the smaller of k and n - k; 1 when that is 0 or less.
double Combination(int n, int k);
// The Bezier polynomial of degree n - 1 with control values p at t; 0 when p
// is null or n < 1.
double BezierCurve(double t, const double* p, int n);
// The same with coefficient i taken from pCoefficients[i] (entry 0 unread).
double FastBezierCurve(double t, const double* p, int n, const double* pCoefficients);
// Cubic Hermite value at x between (x0, y0) and (x1, y1) with slopes m0, m1.
double HermiteSpline(double x0, double y0, double x1, double y1, double m0, double m1, double x);
// Cardinal spline with tension c between the second and third of four points.
double CardinalSpline(const double* pdX, const double* pdY, double c, double x);
// The Lagrange polynomial through n points at x; 0 for null arrays or n <= 0.
double LagrangeInterpolating(const double* pdX, const double* pdY, int n, double x);
// Monotone rational (Delbourgo-Gregory) spline through n knots with the given
// derivatives: 0 before the first knot, the last value at and past the last.
double C1InterpolatingMonotonicSpline(const double* pdX, const double* pdY, const double* pdD, int n, double x);
// Solves a tridiagonal system in place (Gaussian elimination without
// pivoting; only the three diagonals of the full rows are read). 1 when
// solved; 0 for a null pointer, n < 1 or a zero pivot.
int SolveTridiagonalMatrix(int n, double** dMatrix, double* v, double* x);
// exp(i^2 / (-2 sigma^2)) / (sigma sqrt(2 pi)).
double GaussianValue(int i, double dSigma);
