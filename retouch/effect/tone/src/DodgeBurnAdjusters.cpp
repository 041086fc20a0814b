#include "retouch/effect/tone/DodgeBurnAdjusters.h"

#include <vector>

#include "imaging/tone/TonePivots.h"

namespace {

// The five points (0, 0), three inner points given as fractions of n, (n, n).
struct Curve {
  Curve(int N, const double (&x)[3], const double (&y)[3]) : n(N) {
    X = {0, RoundPivot(x[0] * N), RoundPivot(x[1] * N), RoundPivot(x[2] * N), N};
    Y = {0, RoundPivot(y[0] * N), RoundPivot(y[1] * N), RoundPivot(y[2] * N), N};
  }
  double Chord(int k) const { return static_cast<double>(Y[k + 1] - Y[k]) / (X[k + 1] - X[k]); }
  double Ratio(int k) const { return static_cast<double>(Y[k]) / X[k]; }
  double Span(int a, int b) const { return static_cast<double>(Y[b] - Y[a]) / (X[b] - X[a]); }
  HRESULT Apply(CBasicAdjuster& a) const { return a.SetPivotPointEx(X.data(), Y.data(), S.data(), 5); }
  int n;
  std::vector<int> X, Y;
  std::vector<double> S;
};

HRESULT Identity(CBasicAdjuster& a, int N) {
  const int x[] = {0, N};
  const double s[] = {1.0, 1.0};
  return a.SetPivotPointEx(x, x, s, 2);
}

bool InExposureRange(double e) { return e >= -12 && e <= 12; }

}  // namespace

HRESULT CDodgeBurnExposureAdjuster::SetLocalExposure(double e) {
  if (!InExposureRange(e)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetLocalExposureC1Spline_ProPhotoRGB(e);
}

HRESULT CDodgeBurnExposureAdjuster::m_fnSetLocalExposureC1Spline_ProPhotoRGB(double e) {
  const int N = m_nBoundary;
  if (e == 0) return Identity(*this, N);
  if (e > 0) {
    const double c = e / 4, u = e / 12;
    Curve p = e <= 4 ? Curve(N, {0.07843, 0.1569, 0.3922}, {0.07843 + 0.34907 * c, 0.1569 + 0.3725 * c, 0.3922 + 0.3098 * c})
                     : Curve(N, {0.04314, 0.1882, 0.4588},
                             {0.0281 + 0.8268 * u, 0.37958 + 0.53022 * u, 0.63325 + 0.31575 * u});
    const double s3 = static_cast<double>(N - p.Y[2]) / (N - p.X[2]);
    p.S = {2 * p.Ratio(1), 0.8 * p.Ratio(2), p.Span(1, 3), s3, (e <= 4 ? 0.8 : 0.6) * s3};
    return p.Apply(*this);
  }
  const double c = e / 4, u = -e / 12;
  Curve p = e >= -4 ? Curve(N, {0.3176, 0.6902, 0.9059}, {0.3176 + 0.24701 * c, 0.6902 + 0.3726 * c, 0.9059 + 0.2 * c})
                    : Curve(N, {0.30518, 0.87843, 0.97254},
                            {0.09611 - 0.09219 * u, 0.95344 - 0.91815 * u, 1.24776 - 1.01247 * u});
  const double s0 = p.Ratio(1);
  const double s1 = (s0 + p.Chord(1)) / 2;
  const double s2 = (s1 + p.Chord(2)) / 2;
  const double s3 = (s2 + p.Chord(3)) / 2;
  p.S = {s0, s1, s2, s3, (e >= -4 ? 1.4 : 2.0) * s3};
  return p.Apply(*this);
}

HRESULT CDodgeBurnSaturationAdjuster::SetLocalSaturation(double e) {
  if (!InExposureRange(e)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetLocalSaturationC1Spline_ProPhotoRGB(e);
}

HRESULT CDodgeBurnSaturationAdjuster::m_fnSetLocalSaturationC1Spline_ProPhotoRGB(double e) {
  const int N = m_nBoundary;
  if (e == 0) return Identity(*this, N);
  if (e > 0) {
    const double c = e / 4, u = e / 12;
    const bool bNear = e <= 4;
    Curve p = bNear ? Curve(N, {0.1451, 0.3255, 0.5373}, {0.1451 + 0.4667 * c, 0.3255 + 0.5216 * c, 0.5373 + 0.4039 * c})
                    : Curve(N, {0.0549, 0.1216, 0.3882},
                            {0.87501 * u - 0.03971, 0.60492 * u + 0.33628, 0.16119 * u + 0.83101});
    const double dTrim = bNear ? 0.05 : 0.0;
    const double s0 = p.Ratio(1);
    const double s1 = (s0 + p.Chord(1)) / 2;
    const double s2 = p.Span(1, 3) - dTrim;
    const double s3 = (s2 + p.Chord(3)) / 2 - dTrim;
    p.S = {s0, s1, s2, s3, s3 / 2};
    return p.Apply(*this);
  }
  const double c = e / 4, u = -e / 12;
  const bool bNear = e >= -4;
  Curve p = bNear ? Curve(N, {0.3059, 0.7686, 0.9451}, {0.3059 + 0.21178 * c, 0.7686 + 0.4862 * c, 0.9451 + 0.5059 * c})
                  : Curve(N, {0.3059, 0.7686, 0.9451},
                          {0.12744 - 0.09999 * u, 0.38244 - 0.30009 * u, 0.59212 - 0.45882 * u});
  const double s3 = static_cast<double>(N - p.Y[2]) / (N - p.X[2]);
  p.S = {p.Ratio(1), p.Ratio(2), p.Span(1, 3), bNear ? s3 : 0.5 * s3, (bNear ? 1.2 : 2.0) * p.Chord(3)};
  return p.Apply(*this);
}
