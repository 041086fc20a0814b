#include "imaging/common/MathUtility.h"

#include <cmath>

#include "imaging/common/RetouchAssert.h"

double Combination(int n, int k) {
  const int kk = n / 2 < k ? n - k : k;
  if (kk <= 0) return 1;
  double r = 1;
  for (int i = 0; i < kk; ++i) {
    r *= n - i;
    r /= kk - i;
  }
  return r;
}

namespace {
template <typename Coefficient>
double Bezier(double t, const double* p, int n, Coefficient coefficient) {
  if (!p || n < 1) return 0;
  double r = p[0];
  double power = 1;
  for (int i = 1; i < n; ++i) {
    power *= t;
    r = r * (1 - t) + coefficient(i) * power * p[i];
  }
  return r;
}
}  // namespace

double BezierCurve(double t, const double* p, int n) {
  return Bezier(t, p, n, [n](int i) { return Combination(n - 1, i); });
}

double FastBezierCurve(double t, const double* p, int n, const double* pCoefficients) {
  if (!pCoefficients) return 0;
  return Bezier(t, p, n, [pCoefficients](int i) { return pCoefficients[i]; });
}

double HermiteSpline(double x0, double y0, double x1, double y1, double m0, double m1, double x) {
  const double d = x1 - x0, t = (x - x0) / d, t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * d * m0 + (3 * t2 - 2 * t3) * y1 + (t3 - t2) * d * m1;
}

double CardinalSpline(const double* pdX, const double* pdY, double c, double x) {
  // No points to read: 0, as the other curves answer a missing array,
  // where reading through the null pointer would end the process.
  if (!pdX || !pdY) return 0;
  if (pdX[2] == pdX[0]) return pdY[2];
  if (pdX[3] == pdX[1]) return pdY[3];
  if (pdX[2] == pdX[1]) return pdY[2];
  const double m1 = (1 - c) * (pdY[2] - pdY[0]) / (pdX[2] - pdX[0]);
  const double m2 = (1 - c) * (pdY[3] - pdY[1]) / (pdX[3] - pdX[1]);
  return HermiteSpline(pdX[1], pdY[1], pdX[2], pdY[2], m1, m2, x);
}

double LagrangeInterpolating(const double* pdX, const double* pdY, int n, double x) {
  if (!pdX || !pdY || n <= 0) return 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    double term = pdY[i];
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      term *= x - pdX[j];
      term /= pdX[i] - pdX[j];
    }
    sum += term;
  }
  return sum;
}

double C1InterpolatingMonotonicSpline(const double* pdX, const double* pdY, const double* pdD, int n, double x) {
  // A missing array would be read through the null pointer, and without a
  // knot the last y value is pdY[-1]: 0, as the other curves answer.
  if (!pdX || !pdY || !pdD || n < 1) return 0;
  int k = 0;
  while (k < n && !(x < pdX[k])) ++k;
  if (k == n) return pdY[n - 1];
  if (k == 0) return 0;
  const double y0 = pdY[k - 1], dy = pdY[k] - y0;
  if (dy == 0) return y0;
  const double h = pdX[k] - pdX[k - 1], t = (x - pdX[k - 1]) / h, delta = dy / h;
  const double d0 = pdD[k - 1], d1 = pdD[k], tt = t * (1 - t);
  return y0 + dy * (delta * t * t + d0 * tt) / (delta + (d0 + d1 - 2 * delta) * tt);
}

int SolveTridiagonalMatrix(int n, double** dMatrix, double* v, double* x) {
  _ChkPtrRtnEx_(dMatrix, 0);
  _ChkPtrRtnEx_(v, 0);
  _ChkPtrRtnEx_(x, 0);
  // No row: x[n - 1] would be written before the array. A zero pivot
  // divides by zero and fills x with infinities the curve then maps: both
  // answer 0, the failure the callers test for.
  if (n < 1) return 0;
  for (int i = 0; i + 1 < n; ++i) {
    if (dMatrix[i][i] == 0) return 0;
    const double m = dMatrix[i + 1][i] / dMatrix[i][i];
    dMatrix[i + 1][i + 1] -= dMatrix[i][i + 1] * m;
    v[i + 1] -= m * v[i];
  }
  if (dMatrix[n - 1][n - 1] == 0) return 0;
  x[n - 1] = v[n - 1] / dMatrix[n - 1][n - 1];
  for (int i = n - 2; i >= 0; --i) x[i] = (v[i] - dMatrix[i][i + 1] * x[i + 1]) / dMatrix[i][i];
  return 1;
}

double GaussianValue(int i, double dSigma) {
  return std::exp(double(i) * i / (-2 * dSigma * dSigma)) * (1 / (dSigma * 2.5066282747946493));
}
