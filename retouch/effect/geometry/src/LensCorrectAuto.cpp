// The automatic half of lens correction: profile polynomials, their inverses
// by Newton's method precomputed per radius, and the table lookup.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "retouch/effect/geometry/LensCorrect.h"

namespace {

bool HasCoefficients(const tagLensCorrectParams& p) { return p.dParam1 != 0.0 || p.dParam2 != 0.0 || p.dParam3 != 0.0; }

double Polynomial(const tagLensCorrectParams& p, double u) {
  const double u2 = u * u;
  return 1.0 + p.dParam1 * u2 + p.dParam2 * u2 * u2 + p.dParam3 * u2 * u2 * u2;
}

// The root of x + p1 x^3 + p2 x^5 + p3 x^7 = target from x; a zero
// derivative or 10000 steps keep the last value.
double NewtonRoot(const tagLensCorrectParams& p, double target, double x) {
  for (int step = 0; step < 10000; ++step) {
    const double x2 = x * x;
    const double f = x + x * x2 * (p.dParam1 + x2 * (p.dParam2 + x2 * p.dParam3)) - target;
    const double d = 1.0 + x2 * (3.0 * p.dParam1 + x2 * (5.0 * p.dParam2 + x2 * 7.0 * p.dParam3));
    if (d == 0.0) break;
    const double next = x - f / d;
    const bool bDone = std::fabs(x) * 0.00000001 > std::fabs(x - next);
    x = next;
    if (bDone) break;
  }
  return x;
}

int TableSize(double R) { return static_cast<int>(2.5 + R); }

// Entry i becomes the linear interpolation of the entries at i * s.
void Resample(std::vector<double>& t, double s) {
  if (!(s < 1.0)) return;
  const std::vector<double> u = t;
  const int n = static_cast<int>(t.size());
  for (int i = 0; i < n; ++i) {
    const double pos = i * s;
    const int k = static_cast<int>(pos);
    t[i] = k + 1 < n ? u[k] + (u[k + 1] - u[k]) * (pos - k) : u[k];
  }
}

// Hands the table over to the slot (the previous one released first).
HRESULT Store(const std::vector<double>& t, double*& pTable) {
  delete[] pTable;
  pTable = new (std::nothrow) double[t.size()];
  if (!pTable) return E_OUTOFMEMORY;
  std::copy(t.begin(), t.end(), pTable);
  return S_OK;
}

}  // namespace

HRESULT CLensCorrect::m_fnCalRadialVector(double R, const tagLensCorrectParams& set1, const tagLensCorrectParams& set2,
                                          double s, double*& pTable) const {
  std::vector<double> t(TableSize(R), 1.0);
  if (R > 1.0) {
    const bool bTwo = HasCoefficients(set2);
    for (size_t i = 0; i < t.size(); ++i) {
      const double u = i / R;
      t[i] = bTwo ? set1.dWeight * Polynomial(set1, u) + set2.dWeight * Polynomial(set2, u) : Polynomial(set1, u);
    }
    Resample(t, s);
  }
  return Store(t, pTable);
}

HRESULT CLensCorrect::m_fnCalRadialVector_Inv(double R, double Rn, const tagLensCorrectParams& set1,
                                              const tagLensCorrectParams& set2, double s, double*& pTable) const {
  const int n = TableSize(R);
  std::vector<double> t(n, 1.0);
  if (R > 1.0) {
    m_fnCalPolynomRootVector(R, n, set1, t.data());
    if (HasCoefficients(set2)) {
      std::vector<double> t2(n);
      m_fnCalPolynomRootVector(R, n, set2, t2.data());
      for (int i = 0; i < n; ++i) t[i] = set1.dWeight * t[i] + set2.dWeight * t2[i];
    }
    Resample(t, s);
    // Ratios above 1 are scaled down by the largest, keeping their shape
    // (a rising table stays rising); otherwise the entry at Rn becomes 1
    // and the table, once it has fallen, is kept from rising again: a
    // table that rises from its centre keeps that part as it is (carrying
    // the first slope on would make it flat).
    const double largest = *std::max_element(t.begin(), t.end());
    if (largest > 1.0) {
      for (double& v : t) v /= largest;
    } else {
      const double divisor = t[std::min(n - 1, std::max(0, static_cast<int>(Rn)))];
      t[0] /= divisor;
      t[1] /= divisor;
      bool bFallen = t[1] < t[0];
      for (int k = 2; k < n; ++k) {
        t[k] /= divisor;
        if (t[k] < t[k - 1])
          bFallen = true;
        else if (bFallen && t[k] > t[k - 1])
          t[k] = 2.0 * t[k - 1] - t[k - 2];
      }
    }
  }
  return Store(t, pTable);
}

HRESULT CLensCorrect::m_fnCalPolynomRootVector(double R, int n, const tagLensCorrectParams& set, double* pTable) const {
  double x = 1.0 / R;
  for (int k = 1; k < n; ++k) {
    const double target = k / R;
    x = NewtonRoot(set, target, x);
    pTable[k] = x / target;
  }
  if (n > 1) pTable[0] = pTable[1];
  return S_OK;
}

HRESULT CLensCorrect::m_fnCalPolynomRoot(double R, double t, const tagLensCorrectParams& set, double& dRatio) const {
  if (t == 0.0) t = 1.0;
  const double target = t / R;
  dRatio = NewtonRoot(set, target, 1.0 / R) / target;
  return S_OK;
}

HRESULT CLensCorrect::m_fnGetWarpPoint_ALC(double x, double y, double cx, double cy, const tagLensCorrectParams& set1,
                                           const tagLensCorrectParams& set2, double s, double& ox, double& oy,
                                           WarpStyle eStyle) const {
  ox = x;
  oy = y;
  if (!HasCoefficients(set1)) return S_OK;
  const double R = std::sqrt(cx * cx + cy * cy);
  const double dx = x - cx, dy = y - cy;
  const double rho = std::sqrt(dx * dx + dy * dy);
  const double m = std::min(cx, cy);
  const bool bTwo = HasCoefficients(set2);
  auto root = [&](const tagLensCorrectParams& set, double t) {
    double r = 1.0;
    m_fnCalPolynomRoot(R, t, set, r);
    return r;
  };
  auto blend = [&](double t) {
    return bTwo ? set1.dWeight * root(set1, t) + set2.dWeight * root(set2, t) : root(set1, t);
  };
  const double r1 = root(set1, R * s);
  const double N = r1 > 1.0 ? blend(R * s) : blend(m * s);

  double factor;
  if (eStyle == Ref_Forward) {
    const double u = rho / R * s;
    if (u == 0.0)
      factor = N;
    else
      factor =
          N * (bTwo ? set1.dWeight * Polynomial(set1, u) + set2.dWeight * Polynomial(set2, u) : Polynomial(set1, u));
  } else {
    factor = blend(rho * s) / N;
  }
  ox = cx + dx * factor;
  oy = cy + dy * factor;
  return S_OK;
}
