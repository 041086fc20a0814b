/*
 * Turns an exposure amount into a tone table. CExposureAdjuster chooses a point builder by curve
 * mode; the builders scale fixed fractions by m_nBoundary and pass the points to SetPivotPoint, or
 * with slopes to SetPivotPointEx. CExposureAdjuster8 works without control points: it fills tables
 * for whole stops from fitted formulas, blends them for the requested amount and loads the result
 * into the mapping strategy.
 */
#include "imaging/tone/ToneExposureAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "imaging/tone/TonePivots.h"

namespace {

// X and Y run in parallel. S holds one slope per point for the spline and stays empty for the
// other curves.
struct Points {
  std::vector<int> X, Y;
  std::vector<double> S;
  int Count() const { return static_cast<int>(X.size()); }
  // The two points must differ in X, as the distance is the divisor.
  double Chord(int i, int j) const { return static_cast<double>(Y[j] - Y[i]) / (X[j] - X[i]); }
};

HRESULT ToTable(CBasicAdjuster& a, const Points& p) { return a.SetPivotPoint(p.X.data(), p.Y.data(), p.Count()); }
HRESULT ToSpline(CBasicAdjuster& a, const Points& p) {
  return a.SetPivotPointEx(p.X.data(), p.Y.data(), p.S.data(), p.Count());
}

// Slopes of the brightening five-point curves, whose fourth point is white.
void BrightSlopes(Points& p, int N) {
  const double s0 = static_cast<double>(p.Y[1]) / p.X[1];
  const double s1 = (s0 + p.Chord(1, 2)) / 2;
  const double s2 = static_cast<double>(N - p.Y[2]) / (p.X[3] - p.X[2]) + 0.5;
  // The slope halves at the white point and halves again at the end, so the curve flattens out
  // there.
  p.S = {s0, s1, s2, s2 / 2, s2 / 4};
}

}  // namespace

HRESULT CExposureAdjuster::SetExposure(double e) {
  // Written as a negated range test so that NaN is refused as well.
  if (!(e >= -4 && e <= 4)) return E_INVALIDARG;
  switch (GetCurveStrategyMode()) {
    case BEZIER_STRATEGY: return m_fnSetExposureBezier(e);
    case LAGRANGE_STRATEGY: return m_fnSetExposureLagrange(e);
    case CARDINAL_STRATEGY: return m_fnSetExposureCardinal(e);
    case LINE_STRATEGY: return m_fnSetExposureLine_ProPhotoRGB(e);
    case C1SPLINE_STRATEGY: return m_fnSetExposureC1Spline_ProPhotoRGB(e);
    default: return E_NOTIMPL;
  }
}

// Takes a wider range than SetExposure, but only in C1 spline mode.
HRESULT CExposureAdjuster::SetLocalExposure(double e) {
  if (!(e >= -12 && e <= 12)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetLocalExposureC1Spline_ProPhotoRGB(e);
}

HRESULT CExposureAdjuster::m_fnSetExposureC1Spline_ProPhotoRGB(double e) {
  const int N = m_nBoundary;
  // b runs from -1 to 1 over the accepted range and scales the point shifts.
  const double n = N, b = e / 4;
  Points p;
  if (e == 0) {
    p = {{0, N}, {0, N}, {1.0, 1.0}};
  } else if (e > 0) {
    // Brightening moves the inner points left and up. At e = 4 they sit at 0.01, 0.05804 and
    // 0.12208 of the range, and levels from the last of these on are white.
    p.X = {0, RoundPivot((0.30518 - 0.29518 * b) * n), RoundPivot((0.61036 - 0.55232 * b) * n), RoundPivot((1 - 0.87792 * b) * n), N};
    p.Y = {0, RoundPivot((0.30518 + 0.14759 * b) * n), RoundPivot((0.61036 + 0.27616 * b) * n), N, N};
    BrightSlopes(p, N);
  } else {
    // Darkening keeps X fixed and lowers Y: at e = -4 the third inner point drops from 0.91554 to
    // 0.54932 of the range, while the end stays at white.
    p.X = {0, RoundPivot(0.30518 * n), RoundPivot(0.76295 * n), RoundPivot(0.91554 * n), N};
    p.Y = {0, RoundPivot((0.30518 + 0.27466 * b) * n), RoundPivot((0.76295 + 0.48829 * b) * n), RoundPivot((0.91554 + 0.36622 * b) * n), N};
    const double s0 = static_cast<double>(p.Y[1]) / p.X[1];
    const double s1 = (s0 + p.Chord(1, 2)) / 2;
    const double s2 = (s1 + p.Chord(2, 3)) / 2;
    const double s3 = (s2 + static_cast<double>(N - p.Y[3]) / (N - p.X[3])) / 2;
    p.S = {s0, s1, s2, s3, 1.4 * s3};
  }
  return ToSpline(*this, p);
}

HRESULT CExposureAdjuster::m_fnSetExposureCardinal(double e) {
  const int N = m_nBoundary;
  const double n = N;
  Points p;
  if (e == 0)
    p = {{0, N}, {0, N}, {}};
  else if (e > 0)
    p = {{0, RoundPivot(n - 0.1875 * n * e), N}, {0, N, N}, {}};
  else
    p = {{0, RoundPivot(0.95 * n), N}, {0, RoundPivot(0.95 * n + 0.15 * n * e), RoundPivot(n + 0.0625 * n * e)}, {}};
  return ToTable(*this, p);
}

HRESULT CExposureAdjuster::m_fnSetExposureLagrange(double e) {
  const int N = m_nBoundary;
  const double n = N;
  // Only the middle point moves, and sideways: mid grey output is reached at 0.125 of the range
  // for e = 4 and at 0.875 for e = -4.
  return ToTable(*this, {{0, RoundPivot(0.5 * n - 0.09375 * n * e), N}, {0, RoundPivot(0.5 * n), N}, {}});
}

HRESULT CExposureAdjuster::m_fnSetExposureLine_ProPhotoRGB(double e) {
  const int N = m_nBoundary;
  const int a = RoundPivot(N / std::pow(2.0, e / 2));
  Points p;
  if (e >= 0)
    p = {{a}, {N}, {}};
  else
    p = {{N}, {static_cast<int>(static_cast<int64_t>(N) * N / a)}, {}};
  return ToTable(*this, p);
}

// P holds the resting places, Q the shift to the left and S the shift upwards. At e = 4 the first
// point goes from (0.5, 0.5) to about (0.111, 0.833). A negative e turns both shifts round.
HRESULT CExposureAdjuster::m_fnSetExposureBezier(double e) {
  const int N = m_nBoundary;
  const double n = N;
  std::vector<double> P, Q, S;
  if (e > 0) {
    P = {0.5, 2.0 / 3, 1};
    Q = {7 * e / 72, e / 12, e / 9};
    S = {e / 12, e / 12, 0};
  } else if (e < 0) {
    P = {0.4, 1};
    Q = {e / 15, 0};
    S = {7 * e / 120, e / 24};
  }
  Points p;
  for (size_t k = 0; k < P.size(); ++k) {
    p.X.push_back(std::clamp(RoundPivot((P[k] - Q[k]) * n), 0, N));
    p.Y.push_back(std::clamp(RoundPivot((P[k] + S[k]) * n), 0, N));
  }
  // A zero amount fills none of the lists, so a single point at the origin is passed.
  if (P.empty()) p = {{0}, {0}, {}};
  return ToTable(*this, p);
}

HRESULT CExposureAdjuster::m_fnSetLocalExposureC1Spline_ProPhotoRGB(double e) {
  if (e >= 0 && e <= 4) return m_fnSetExposureC1Spline_ProPhotoRGB(e);
  const int N = m_nBoundary;
  const double n = N;
  Points p;
  if (e > 4) {
    // t runs from 0 at e = 4 to 1 at e = 12. At t = 0 the points equal those of the ordinary curve
    // at e = 4, so the two ranges join without a jump.
    const double t = (e / 4 - 1) / 2;
    p.X = {0, RoundPivot((0.01 - 0.005 * t) * n), RoundPivot((0.05804 - 0.05 * t) * n), RoundPivot((0.12208 - 0.1 * t) * n), N};
    p.Y = {0, RoundPivot((0.45277 + 0.0025 * t) * n), RoundPivot((0.88652 + 0.025 * t) * n), N, N};
    BrightSlopes(p, N);
  } else {
    const double q = std::fabs(e) / 4;
    if (q <= 1) {
      // Only the white end drops here: e = -2 gives q = 0.5 and an end at 0.56104 of the range,
      // with half that slope at black.
      const int Y1 = RoundPivot((1 - 0.87792 * q) * n);
      p = {{0, N}, {0, Y1}, {(1 - q) * Y1 / n, Y1 / n}};
    } else {
      // Picks up at 0.12208, where the branch above ends, and reaches 0 at e = -12; e = -8 gives
      // 0.06104. Both slopes equal the chord.
      const int Y1 = RoundPivot((0.12208 - 0.12208 * std::min((q - 1) / 2, 1.0)) * n);
      p = {{0, N}, {0, Y1}, {Y1 / n, Y1 / n}};
    }
  }
  return ToSpline(*this, p);
}

// ---- version 8 ----

namespace {

// One formula segment of a stop curve. Segments are listed by rising limit, and c is subtracted in
// the exponential form but added in the power form.
struct Piece {
  double limit;   // the piece serves i <= trunc(limit * n); the last piece has limit > 1
  bool power;     // a * f^b + c in place of a * e^(b f) - c * e^(d f)
  double a, b, c, d;
};

// +1 .. +5, then -1 .. -5 stops.
const std::vector<Piece> kStops[10] = {
    {{0.009123, false, 0.2221, 38.34, 0.2221, 29.72},
     {0.11173, false, 0.1585, 6.372, 0.1606, -11.84},
     {0.8026, false, 0.8065, 0.2708, 0.7827, -3.141},
     {2, false, 41, -0.8493, 41.1596, -0.9119}},
    {{0.00662, false, 1.184, 38.05, 1.184, 33.61},
     {0.20721, false, 0.8144, -0.01532, 0.8221, -9.851},
     {0.8233, false, 0.8808, 0.1452, 0.662, -5.713},
     {2, false, 0.9346, 0.067744, 391.8, -15.1}},
    {{0.1, false, 0.6308, 2.21, 0.6308, -33.88}, {2, false, 0.9651, 0.03594, 0.474113, -8.479}},
    {{0.05, false, 0.7447, 1.845, 0.7447, -76.39}, {2, false, 0.9779, 0.0227, 0.408954, -16.56}},
    {{0.05, false, 0.8467, 2.144, 0.8467, -151}, {2, false, 0.9947, 0.00545, 0.156104, -21.64}},
    {{0.8, false, 0.07856, 2.481, 0.07856, -2.102}, {2, true, 0.5768, 6.54435, 0.4232, 0}},
    {{0.8, false, 0.02122, 3.108, 0.02122, -3.82}, {2, true, 0.3614, 7.7214, 0.1895, 0}},
    {{0.9, false, 0.006612, 3.44, 0.006612, -6.527}, {2, true, 0.1402, 15.2998, 0.1182, 0}},
    {{0.9, false, 0.002375, 3.521, 0.002375, -20.69}, {2, true, 0.05715, 16.3462, 0.04627, 0}},
    {{0.9, false, 0.001291, 3.054, 0.001291, -19.67}, {2, true, 0.02243, 19.2977, 0.01723, 0}},
};

// N must be above 0, as it divides i. The first segment whose limit covers i wins, and the last
// one serves the rest: with limit 0.05 and N = 65535, entries up to 3276 use the first segment.
// First segments have equal a and c, so entry 0 comes out as 0.
void FillStopTable(int* pnTable, const std::vector<Piece>& pieces, int N) {
  for (int i = 0; i <= N; ++i) {
    const double f = static_cast<double>(i) / N;
    const Piece* p = &pieces.back();
    for (const Piece& q : pieces)
      if (q.limit <= 1 && i <= static_cast<int>(q.limit * N)) {
        p = &q;
        break;
      }
    const double v = p->power ? p->a * std::pow(f, p->b) + p->c
                              : p->a * std::exp(p->b * f) - p->c * std::exp(p->d * f);
    pnTable[i] = std::clamp(RoundPivot(N * v), 0, N);
  }
}

}  // namespace

static void FillStopSide(int* pnTable, int nStep, bool bPositive, int N) {
  // Steps count from 1, and the darkening rows follow the five brightening ones: step 3 on the
  // negative side is row 7.
  FillStopTable(pnTable, kStops[(bPositive ? 0 : 5) + nStep - 1], N);
}

HRESULT CExposureAdjuster8::m_fnInitMappingTables() { return BuildTables(m_nBoundary, &FillStopSide); }

HRESULT CExposureAdjuster8::SetExposure(double e) {
  if (!(e >= -5 && e <= 5)) return E_INVALIDARG;
  _ChkPtrRtn_(m_pnMappingTable);
  // The whole-stop tables must exist before the blend reads them. The blend gets size and side
  // separately, with 0 on the positive side.
  _ChkHrRtn_(m_fnInitMappingTables());
  BlendTables(m_pnMappingTable, m_nBoundary, std::fabs(e), e >= 0);
  // Hands the finished table to the mapping strategy, a step CExposureAdjuster::SetExposure leaves
  // to its caller.
  InitMappingStrategy();
  return S_OK;
}
