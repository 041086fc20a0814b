/*
 * Turns a signed amount into a few curve points across 0 to m_nBoundary and passes them to the
 * CBasicAdjuster base, which makes the mapping curve. The range-checked setters pick a builder by
 * curve strategy mode, and a mode without a builder gives E_NOTIMPL. Builders scale fractions by
 * the boundary and round them first, so slopes derived from chords fit the rounded points. Points
 * with slopes leave through PointsToSpline, points without through PointsToTable, which can also
 * invert the finished table.
 */
#include "retouch/effect/tone/TonePointAdjusters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/tone/TonePivots.h"

namespace {

// A channel coordinate: v (already scaled by the boundary) + 0.5, cut
// towards zero.
bool WithinLimit(double a, double limit) { return a >= -limit && a <= limit; }

// Parallel arrays, one entry per curve point in ascending X. Chord divides by the X distance, so
// its two points need different X values.
struct Points {
  std::vector<int> X, Y;
  // Stays empty for curves that go through PointsToTable, which doesn't read it; PointsToSpline
  // needs one slope per point.
  std::vector<double> S;
  // Chord from point i to point j.
  double Chord(int i, int j) const { return static_cast<double>(Y[j] - Y[i]) / (X[j] - X[i]); }
  // Taken from X alone and passed along with raw pointers, so the other arrays in use must be just
  // as long.
  int Count() const { return static_cast<int>(X.size()); }
};

HRESULT PointsToSpline(CBasicAdjuster& a, const Points& p) {
  return a.SetPivotPointEx(p.X.data(), p.Y.data(), p.S.data(), p.Count());
}

// Positive curves mirrored for negative amounts by inverting the table.
HRESULT PointsToTable(CBasicAdjuster& a, const Points& p, double dAmount, bool bMirror) {
  const HRESULT hr = a.SetPivotPoint(p.X.data(), p.Y.data(), p.Count());
  if (hr != S_OK) return hr;
  // The curve was built from the absolute amount, so swapping input and output gives the negative
  // side: a point at (350, 800) becomes (800, 350).
  if (bMirror && dAmount < 0) return a.TransposeMappingTable();
  return hr;
}

// Two end points with slope 1, which is the identity curve.
Points Diagonal(int n) { return {{0, n}, {0, n}, {1.0, 1.0}}; }

// Slopes of the five-point brightening curves: each inner slope a share of
// the previous one plus the chord after it, the last one given.
void PointBrightSlopes(Points& p, int N, double k1, double k2, double sLast) {
  const double s0 = static_cast<double>(p.Y[1]) / p.X[1];
  // A share of 0.5 would be the plain mean of the two values; a smaller share flattens the curve
  // sooner. For brightness +100 and a boundary of 1000 the points (76, 536), (191, 816), (488,
  // 961) give slopes of about 7.05, 3.98, 2.24, 0.076 and 0.1.
  const double s1 = k1 * (s0 + p.Chord(1, 2));
  const double s2 = k2 * (s1 + p.Chord(2, 3));
  p.S = {s0, s1, s2, static_cast<double>(N - p.Y[3]) / (N - p.X[3]), sLast};
}

// Slopes of the five-point darkening curves: running means of the chords.
void DarkSlopes(Points& p, int N) {
  const double s0 = static_cast<double>(p.Y[1]) / p.X[1];
  const double s1 = 0.5 * (s0 + p.Chord(1, 2));
  const double s2 = 0.5 * (s1 + p.Chord(2, 3));
  // The final chord is averaged in last and the result serves the end point too. Brightness -100
  // gives about 0.15, 0.43, 2.16, 12.4 and 12.4, so the curve stays low and then climbs steeply to
  // white.
  const double s3 = 0.5 * (static_cast<double>(N - p.Y[3]) / (N - p.X[3]) + s2);
  p.S = {s0, s1, s2, s3, s3};
}

}  // namespace

// ---- black point ----

HRESULT CBlackPointAdjuster::SetBlackPoint(double a) {
  // NaN fails both comparisons and is therefore refused along with amounts beyond the limit; -100
  // and 100 themselves pass.
  if (!WithinLimit(a, 100)) return E_INVALIDARG;
  switch (GetCurveStrategyMode()) {
    case CARDINAL_STRATEGY: return m_fnSetBlackPointCardinal(a);
    case C1SPLINE_STRATEGY: return m_fnSetBlackPointC1Spline_ProPhotoRGB(a);
    default: return E_NOTIMPL;
  }
}

HRESULT CBlackPointAdjuster::m_fnSetBlackPointCardinal(double a) {
  const double n = m_nBoundary;
  // With a = 100 and a boundary of 1000 the inner points are (300, 0) and (550, 450): the first
  // pins the shadows to black, the second pulls the middle down.
  Points p{{0, RoundPivot(0.3 * n * a / 100), RoundPivot(0.5 * n + 0.05 * n * a / 100), m_nBoundary},
           {0, 0, RoundPivot(0.5 * n - 0.05 * n * a / 100), m_nBoundary},
           {}};
  return PointsToTable(*this, p, a, false);
}

HRESULT CBlackPointAdjuster::m_fnSetBlackPointC1Spline_ProPhotoRGB(double a) {
  const int N = m_nBoundary;
  const double n = N, t = std::fabs(a) / 100;
  // Zero needs its own exit. The branch for negative amounts would start from (0.056, 0.05) at t =
  // 0, which is off the diagonal.
  if (a == 0) return PointsToSpline(*this, Diagonal(N));
  Points p;
  if (a > 0) {
    // The first two points both have output 0, so the dark end is held at black up to 0.13 of the
    // range at a = 100.
    p.X = {0, RoundPivot(0.13 * t * n), RoundPivot(0.30518 * n), RoundPivot(0.45777 * n), N};
    p.Y = {0, 0, RoundPivot((0.30518 - 0.23651 * t) * n), RoundPivot((0.45777 - 0.19837 * t) * n), N};
    // This slope equals the chord from point 3 to white and is used at both of its ends, which
    // asks for a straight run through the highlights.
    const double s3 = static_cast<double>(N - p.Y[3]) / (N - p.X[3]);
    // The slope where the curve leaves black falls from 1 towards 0 as the amount grows, making
    // the departure softer.
    p.S = {0.0, 1.0 - t, p.Chord(2, 3), s3, s3};
  } else {
    // Negative amounts lift the shadows: at -100 the inner points are (0.046, 0.08) and (0.154,
    // 0.222) of the range. Point 3 stays on the diagonal with slope 1, so the brightest inputs
    // keep their values.
    p.X = {0, RoundPivot((0.056 - 0.01 * t) * n), RoundPivot((0.18019 - 0.0262 * t) * n), RoundPivot(0.97 * n), N};
    p.Y = {0, RoundPivot((0.05 + 0.03 * t) * n), RoundPivot((0.18019 + 0.04181 * t) * n), RoundPivot(0.97 * n), N};
    const double s0 = static_cast<double>(p.Y[1]) / p.X[1];
    const double s1 = (s0 + p.Chord(1, 2)) / 2;
    const double s2 = (s1 + p.Chord(2, 3)) / 2;
    p.S = {s0, s1, s2, 1.0, 1.0};
  }
  return PointsToSpline(*this, p);
}

// ---- white point ----

HRESULT CWhitePointAdjuster::SetWhitePoint(double a) {
  if (!WithinLimit(a, 100)) return E_INVALIDARG;
  // Only the spline mode has a white point curve. The range is tested first, so a bad amount gives
  // E_INVALIDARG in every mode.
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetWhitePointC1Spline_ProPhotoRGB(a);
}

HRESULT CWhitePointAdjuster::m_fnSetWhitePointC1Spline_ProPhotoRGB(double a) {
  const int N = m_nBoundary;
  const double n = N, t = std::fabs(a) / 100;
  if (a == 0) return PointsToSpline(*this, Diagonal(N));
  Points p;
  if (a > 0) {
    // Grows faster than the amount: t = 0.5 gives 1.75 and t = 1 gives 6. The input that reaches
    // white then drops to about 0.893 and 0.634 of the range.
    const double g = t * (1 + 5 * t);
    p.X = {0, RoundPivot((0.1675 - 0.01125 * g) * n), RoundPivot((0.8495 - 0.06256 * g) * n), RoundPivot((0.954 - 0.06432 * g) * n),
           RoundPivot((1 - 0.06104 * g) * n), N};
    // Outputs stay fixed while the inputs above slide left. The last two are both N, which forms
    // the white plateau.
    p.Y = {0, RoundPivot(0.1675 * n), RoundPivot(0.8495 * n), RoundPivot(0.954 * n), N, N};
    const double s0 = static_cast<double>(p.Y[1]) / p.X[1];
    const double s1 = (s0 + p.Chord(1, 2)) / 2;
    const double s2 = (s1 + p.Chord(2, 3)) / 2;
    // White is reached at point 4, not at N, so the last rising chord is measured to X[4].
    const double s3 = (s2 + static_cast<double>(N - p.Y[3]) / (p.X[4] - p.X[3])) / 2;
    // Half the slope at the plateau's start and 0 at its end ease the curve into white.
    p.S = {s0, s1, s2, s3, s3 / 2, 0.0};
  } else {
    // Runs from 0 to about 0.301 and rises quickest at first: half the amount already gives 0.176.
    // It moves the middle points, while the two highlight points follow t linearly.
    const double d = std::log10(1 + t);
    p.X = {0,
           RoundPivot(0.0065 * n),
           RoundPivot(0.13599 * n),
           RoundPivot((0.40101 + 0.13571 * d + 0.00215) * n),
           RoundPivot(0.6 * n),
           RoundPivot((0.7884 + 0.0914 * t) * n),
           RoundPivot((0.8605 + 0.0715 * t) * n),
           N};
    // The point at 0.0065 lies on the diagonal with slope 1, so the darkest inputs are left alone.
    p.Y = {0,
           RoundPivot(0.0065 * n),
           RoundPivot((0.13599 - 0.03191 * d - 0.0039) * n),
           RoundPivot((0.40101 - 0.13571 * d - 0.00215) * n),
           RoundPivot((0.6 - 0.44845 * d) * n),
           RoundPivot((0.7884 - 0.0914 * t) * n),
           RoundPivot((0.8605 - 0.0715 * t) * n),
           N};
    // A mean in which slope 1 counts twice, keeping the curve near the diagonal here. At -100 the
    // chord is about 0.765 and the slope about 0.92.
    const double s2 = (p.Chord(2, 3) + 2) / 3;
    const double s3 = (s2 + p.Chord(3, 4)) / 2;
    const double s4 = (s3 + p.Chord(4, 5)) / 2;
    const double s5 = (s4 + p.Chord(5, 6)) / 2;
    const double s6 = (s5 + static_cast<double>(N - p.Y[6]) / (N - p.X[6])) / 2;
    p.S = {1.0, 1.0, s2, s3, s4, s5, s6, s6};
  }
  return PointsToSpline(*this, p);
}

// ---- brightness ----

HRESULT CBrightnessAdjuster::SetBrightness(double a) {
  if (!WithinLimit(a, 100)) return E_INVALIDARG;
  switch (GetCurveStrategyMode()) {
    case LAGRANGE_STRATEGY: return m_fnSetBrightnessLagrange(a);
    case CARDINAL_STRATEGY: return m_fnSetBrightnessCardinal(a);
    case C1SPLINE_STRATEGY: return m_fnSetBrightnessC1Spline_ProPhotoRGB(a);
    default: return E_NOTIMPL;
  }
}

HRESULT CBrightnessAdjuster::SetLocalBrightness(double a) {
  // The local form accepts three times the normal range; its builder hands amounts up to 100 to
  // the normal curve.
  if (!WithinLimit(a, 300)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetLocalBrightnessC1Spline_ProPhotoRGB(a);
}

HRESULT CBrightnessAdjuster::m_fnSetBrightnessLagrange(double a) {
  const double n = m_nBoundary;
  // The sign is already in the middle point's height, 125 to 875 for a boundary of 1000, so the
  // table must not be mirrored as well.
  Points p{{0, RoundPivot(0.5 * n), m_nBoundary}, {0, RoundPivot(0.5 * n + 0.375 * n * a / 100), m_nBoundary}, {}};
  return PointsToTable(*this, p, a, false);
}

HRESULT CBrightnessAdjuster::m_fnSetBrightnessCardinal(double a) {
  const double n = m_nBoundary, t = std::fabs(a) / 100;
  Points p{{0, RoundPivot(0.5 * n - 0.15 * n * t), m_nBoundary}, {0, RoundPivot(0.5 * n + 0.3 * n * t), m_nBoundary}, {}};
  return PointsToTable(*this, p, a, true);
}

HRESULT CBrightnessAdjuster::m_fnSetBrightnessC1Spline_ProPhotoRGB(double a) {
  const int N = m_nBoundary;
  const double n = N, t = std::fabs(a) / 100;
  Points p;
  if (a == 0) {
    // The identity needs explicit slopes: at t = 0 the brightening branch would also put its
    // points on the diagonal, but with slopes such as 0.84 and 0.6.
    p.X = {0, RoundPivot(0.30602 * n), RoundPivot(0.50355 * n), RoundPivot(0.7248 * n), N};
    p.Y = p.X;
    p.S = {1, 1, 1, 1, 1};
  } else if (a > 0) {
    // Each inner point moves left by the same fraction as it moves up, hence at right angles to
    // the diagonal.
    p.X = {0, RoundPivot((0.30602 - 0.22972 * t) * n), RoundPivot((0.50355 - 0.31281 * t) * n), RoundPivot((0.7248 - 0.23651 * t) * n), N};
    p.Y = {0, RoundPivot((0.30602 + 0.22972 * t) * n), RoundPivot((0.50355 + 0.31281 * t) * n), RoundPivot((0.7248 + 0.23651 * t) * n), N};
    PointBrightSlopes(p, N, 0.42, 0.5, 0.5 * (1 - t) + 0.1);
  } else {
    p.X = {0, RoundPivot((0.38148 + 0.27924 * t) * n), RoundPivot((0.57984 + 0.31281 * t) * n), RoundPivot((0.8011 + 0.18201 * t) * n), N};
    p.Y = {0, RoundPivot((0.38148 - 0.27924 * t) * n), RoundPivot((0.57984 - 0.31281 * t) * n), RoundPivot((0.8011 - 0.18201 * t) * n), N};
    DarkSlopes(p, N);
  }
  return PointsToSpline(*this, p);
}

HRESULT CBrightnessAdjuster::m_fnSetLocalBrightnessC1Spline_ProPhotoRGB(double a) {
  if (WithinLimit(a, 100)) return m_fnSetBrightnessC1Spline_ProPhotoRGB(a);
  const int N = m_nBoundary;
  // Maps 100 to 300 onto 0 to 1, so 200 gives 0.5. The cap holds r at 1 for a larger amount.
  const double n = N, r = std::min((std::fabs(a) / 100 - 1) / 2, 1.0);
  Points p;
  if (a > 0) {
    // At r = 0 these are the points of the +100 curve, so positions carry on without a jump; the
    // dark branch likewise starts from the -100 points.
    p.X = {0, RoundPivot((0.0763 - 0.0663 * r) * n), RoundPivot((0.19074 - 0.12074 * r) * n), RoundPivot((0.48829 - 0.01869 * r) * n), N};
    p.Y = {0, RoundPivot((0.53574 + 0.0663 * r) * n), RoundPivot((0.81636 + 0.12074 * r) * n), RoundPivot((0.96131 + 0.01869 * r) * n), N};
    PointBrightSlopes(p, N, 0.42, 0.1, 0.5 * (1 - r) + 0.02);
  } else {
    p.X = {0, RoundPivot((0.66072 + 0.06928 * r) * n), RoundPivot((0.89265 + 0.05735 * r) * n), RoundPivot((0.98311 + 0.00889 * r) * n), N};
    p.Y = {0, RoundPivot((0.10224 - 0.06928 * r) * n), RoundPivot((0.26703 - 0.05735 * r) * n), RoundPivot((0.61909 - 0.00889 * r) * n), N};
    DarkSlopes(p, N);
  }
  return PointsToSpline(*this, p);
}

// ---- contrast ----

HRESULT CContrastAdjuster::SetContrast(double a) {
  if (!WithinLimit(a, 100)) return E_INVALIDARG;
  switch (GetCurveStrategyMode()) {
    case LAGRANGE_STRATEGY: return m_fnSetContrastLagrange(a);
    case C1SPLINE_STRATEGY: return m_fnSetContrastC1Spline_ProPhotoRGB(a);
    default: return E_NOTIMPL;
  }
}

HRESULT CContrastAdjuster::SetLocalContrast(double a) {
  if (!WithinLimit(a, 300)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetLocalContrastC1Spline_ProPhotoRGB(a);
}

HRESULT CContrastAdjuster::m_fnSetContrastLagrange(double a) {
  const double n = m_nBoundary, t = std::fabs(a) / 100;
  // The middle point is fixed while the quarter points move apart: at 100 and a boundary of 1000
  // they are (250, 150) and (750, 850).
  Points p{{0, RoundPivot(0.25 * n), RoundPivot(0.5 * n), RoundPivot(0.75 * n), m_nBoundary},
           {0, RoundPivot(0.25 * n - 0.1 * n * t), RoundPivot(0.5 * n), RoundPivot(0.75 * n + 0.1 * n * t), m_nBoundary},
           {}};
  return PointsToTable(*this, p, a, true);
}

HRESULT CContrastAdjuster::m_fnSetContrastC1Spline_ProPhotoRGB(double a) {
  const int N = m_nBoundary;
  const double n = N, c = a / 100;
  Points p;
  p.X = {0, RoundPivot(0.10681 * n), RoundPivot(0.21363 * n), RoundPivot(0.61036 * n), N};
  // Points 1 and 3 move in opposite directions around point 2, which stays on the diagonal. The
  // signed c covers both directions, and c = 0 gives the identity without a separate branch.
  p.Y = {0, RoundPivot((0.10681 - 0.03052 * c) * n), RoundPivot(0.21363 * n), RoundPivot((0.61036 + 0.15259 * c) * n), N};
  // Chord reads X and Y, so both must be filled before this line.
  p.S = {1 - 0.8 * c, 1, p.Chord(2, 3), 1, 1 - 0.8 * c};
  return PointsToSpline(*this, p);
}

HRESULT CContrastAdjuster::m_fnSetLocalContrastC1Spline_ProPhotoRGB(double a) {
  if (WithinLimit(a, 100)) return m_fnSetContrastC1Spline_ProPhotoRGB(a);
  const int N = m_nBoundary;
  const double n = N, r = std::min((std::fabs(a) / 100 - 1) / 2, 1.0);
  Points p;
  p.X = {0, RoundPivot(0.10681 * n), RoundPivot(0.21363 * n), RoundPivot(0.61036 * n), N};
  if (a > 0) {
    p.Y = {0, RoundPivot((0.07629 - 0.06629 * r) * n), RoundPivot(0.21363 * n), RoundPivot((0.76295 + 0.13705 * r) * n), N};
    p.S = {1 - 0.8 * r, 1, p.Chord(2, 3), 1, 1 - 0.8 * r};
  } else {
    p.Y = {0, RoundPivot((0.13733 + 0.06629 * r) * n), RoundPivot(0.21363 * n), RoundPivot((0.45777 - 0.13705 * r) * n), N};
    // The chord from point 1 to point 3 spans the fixed point, so it covers the flattened stretch
    // on both sides. At r = 1 it is about 0.23, while the end slopes reach 3.
    p.S = {1 + 2 * r, 1, p.Chord(1, 3), 1, 1 + 2 * r};
  }
  return PointsToSpline(*this, p);
}

HRESULT CGradientContrastAdjuster::SetContrast(double a) {
  // Neither the range nor the curve mode is tested here. The fixed point sits at a quarter of the
  // range, and at 100 its neighbours become (0.2, 0.1) and (0.3, 0.45).
  const double n = m_nBoundary, t = std::fabs(a) / 100;
  Points p{{0, RoundPivot(0.2 * n), RoundPivot(0.25 * n), RoundPivot(0.3 * n), m_nBoundary},
           {0, RoundPivot(0.2 * n - 0.1 * n * t), RoundPivot(0.25 * n), RoundPivot(0.3 * n + 0.15 * n * t), m_nBoundary},
           {}};
  return PointsToTable(*this, p, a, true);
}
