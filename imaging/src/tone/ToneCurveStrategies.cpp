/*
 * Turns a few control points into an integer lookup table with one entry for each input from 0 to
 * the boundary. A strategy is created by NewCurveStrategy, takes its points through an update call
 * that checks and stores them as doubles, and then fills the table in UpdateMappingTable. The
 * Bezier and line forms also need InitCurveStrategy first, because their updates write into arrays
 * it allocates. The curve classes differ in how they interpolate, but they all round and clamp
 * through ToEntry, so a curve that overshoots still gives entries within range.
 */
#include "imaging/tone/ToneCurveStrategies.h"

#include <new>

#include "imaging/common/MathUtility.h"
#include "imaging/common/RetouchAssert.h"

namespace {

// f + 0.5 cut towards zero, clamped to 0 .. boundary; done in reals first so
// that a wild curve value (or NaN) never reaches an integer conversion.
int ToEntry(double f, int nBoundary) {
  const double v = f + 0.5;
  // NaN fails every comparison, so the negated test sends it to 0 along with the negatives; a
  // plain v < 0.0 would let it through to the cast.
  if (!(v >= 0.0)) return 0;
  if (v >= static_cast<double>(nBoundary)) return nBoundary;
  return static_cast<int>(v);
}

// The upper bound is inclusive here and in the fill loops, so a table needs nBoundary + 1 entries:
// 256 for a boundary of 255.
void ZeroTable(int* pnTable, int nBoundary) {
  for (int i = 0; i <= nBoundary; ++i) pnTable[i] = 0;
}

}  // namespace

// Tests only what the integer-pivot curves have in common. Each curve has its own rule for the
// number of points, and some also for their order or place, so those tests stay with the callers.
HRESULT CCurveStrategy::CheckPoints(const int* pPivotX, const int* pPivotY, int nBoundary) {
  _ChkPtrRtn_(pPivotX);
  _ChkPtrRtn_(pPivotY);
  if (nBoundary <= 0) return E_FAIL;
  return S_OK;
}

void CCurveStrategy::StorePoints(const int* pPivotX, const int* pPivotY, int nCount) {
  m_pdCtrlPointX.reset(new double[nCount]);
  m_pdCtrlPointY.reset(new double[nCount]);
  for (int i = 0; i < nCount; ++i) {
    m_pdCtrlPointX[i] = pPivotX[i];
    m_pdCtrlPointY[i] = pPivotY[i];
  }
  m_nCtrlPointCount = nCount;
}

HRESULT CCurveStrategy::GetControlPoints(int* pnCtrlPointX, int* pnCtrlPointY, int nCount) const {
  _ChkPtrRtn_(pnCtrlPointX);
  _ChkPtrRtn_(pnCtrlPointY);
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  // The count has to match the stored one exactly, so the caller's arrays are neither overrun nor
  // left partly filled.
  if (nCount != m_nCtrlPointCount) return E_INVALIDARG;
  for (int i = 0; i < nCount; ++i) {
    pnCtrlPointX[i] = static_cast<int>(m_pdCtrlPointX[i] + 0.5);
    pnCtrlPointY[i] = static_cast<int>(m_pdCtrlPointY[i] + 0.5);
  }
  return S_OK;
}

// Appends to both vectors without emptying them, so a caller that reuses vectors has to clear them
// first.
HRESULT CCurveStrategy::GetControlPoints(std::vector<int>& vecX, std::vector<int>& vecY) const {
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  for (int i = 0; i < m_nCtrlPointCount; ++i) {
    vecX.push_back(static_cast<int>(m_pdCtrlPointX[i] + 0.5));
    vecY.push_back(static_cast<int>(m_pdCtrlPointY[i] + 0.5));
  }
  return S_OK;
}

// Once cleared, the pointer checks stop a table from being built until points are set again. The
// Bezier and line forms need InitCurveStrategy again too, since their updates do not allocate.
void CCurveStrategy::ClearControlPoints() {
  m_pdCtrlPointX.reset();
  m_pdCtrlPointY.reset();
  m_nCtrlPointCount = 0;
}

// ---- Bezier ----

HRESULT CBezierStrategy::InitCurveStrategy() {
  // Value-initialised, so a table built before any pivot reads zeros.
  m_pdCtrlPointX.reset(new (std::nothrow) double[kValues]());
  _ChkPtrRtnNoMemory_(m_pdCtrlPointX);
  m_pdCtrlPointY.reset(new (std::nothrow) double[kValues]());
  _ChkPtrRtnNoMemory_(m_pdCtrlPointY);
  m_pdCombination.reset(new (std::nothrow) double[kValues]());
  _ChkPtrRtnNoMemory_(m_pdCombination);
  for (int k = 0; k < kValues; ++k) {
    // The binomial factors of a curve of degree kValues - 1 do not depend on t, so they are
    // computed once here and reused for every table entry.
    m_pdCombination[k] = Combination(kValues - 1, k);
    m_pdCtrlPointX[k] = k / 64.0;
  }
  return S_OK;
}

// Resamples the pivots into evenly spaced control values, joined by straight lines from an implied
// (0, 0) to an implied end at nBoundary. With nBoundary = 255 and one pivot (128, 160), 64 * 128 /
// 255 + 0.5 cuts to index 32, so values 1 to 32 rise in steps of 5 to 160 and the rest climb to
// 255.
HRESULT CBezierStrategy::UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) {
  HRESULT hr = CheckPoints(pPivotX, pPivotY, nBoundary);
  if (hr != S_OK) return hr;
  _ChkPtrRtn_(m_pdCtrlPointY);
  if (nCount <= 0 || nCount >= kValues) return E_INVALIDARG;
  double* value = m_pdCtrlPointY.get();
  value[0] = 0.0;
  int p = 0;
  double v = 0.0;
  // One pass more than there are pivots: the last one adds the end point and must not read
  // pPivotX[nCount].
  for (int i = 0; i <= nCount; ++i) {
    const bool bLast = i == nCount;
    // A pivot outside the range lands on the first or last control value
    // instead of outside the array.
    int e = bLast ? kValues - 1 : static_cast<int>(64.0 * pPivotX[i] / nBoundary + 0.5);
    if (e > kValues - 1) e = kValues - 1;
    if (e < 0) e = 0;
    const double target = bLast ? nBoundary : pPivotY[i];
    // When two pivots fall on the same index this loop is empty, so nothing is divided by zero. v
    // still moves on, and the next line starts from the later pivot's height.
    for (int j = 1; j <= e - p; ++j) value[p + j] = v + (static_cast<double>(j) / (e - p)) * (target - v);
    p = e;
    v = target;
  }
  return S_OK;
}

HRESULT CBezierStrategy::UpdateMappingTable(int* pnMappingTable, int nBoundary) {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pdCtrlPointY);
  _ChkPtrRtn_(m_pdCombination);
  if (nBoundary <= 0) return E_FAIL;
  ZeroTable(pnMappingTable, nBoundary);
  for (int i = 0; i <= nBoundary; ++i) {
    // Because the control values are evenly spaced, t is simply the input scaled to 0 .. 1, and no
    // search for the t that belongs to an x is needed.
    const double t = static_cast<double>(i) / nBoundary;
    pnMappingTable[i] = ToEntry(FastBezierCurve(t, m_pdCtrlPointY.get(), kValues, m_pdCombination.get()), nBoundary);
  }
  return S_OK;
}

// ---- Lagrange ----

HRESULT CLagrangeStrategy::UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) {
  HRESULT hr = CheckPoints(pPivotX, pPivotY, nBoundary);
  if (hr != S_OK) return hr;
  // One point is enough, but the x values must differ, because Lagrange interpolation divides by
  // their differences.
  if (nCount <= 0) return E_INVALIDARG;
  StorePoints(pPivotX, pPivotY, nCount);
  return S_OK;
}

HRESULT CLagrangeStrategy::UpdateMappingTable(int* pnMappingTable, int nBoundary) {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  if (nBoundary <= 0) return E_FAIL;
  ZeroTable(pnMappingTable, nBoundary);
  // A single polynomial runs through all the points and can swing far outside the range between
  // them; ToEntry cuts those swings off.
  for (int i = 0; i <= nBoundary; ++i)
    pnMappingTable[i] = ToEntry(
        LagrangeInterpolating(m_pdCtrlPointX.get(), m_pdCtrlPointY.get(), m_nCtrlPointCount, i), nBoundary);
  return S_OK;
}

// ---- cardinal ----

HRESULT CCardinalStrategy::UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) {
  HRESULT hr = CheckPoints(pPivotX, pPivotY, nBoundary);
  if (hr != S_OK) return hr;
  if (nCount <= 0) return E_INVALIDARG;
  StorePoints(pPivotX, pPivotY, nCount);
  return S_OK;
}

HRESULT CCardinalStrategy::UpdateMappingTable(int* pnMappingTable, int nBoundary) {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  if (nBoundary <= 0) return E_FAIL;
  // The zeros matter here: entries left of the first point are never written below, and a first
  // point beyond the boundary leaves the whole table at 0.
  ZeroTable(pnMappingTable, nBoundary);
  const double* X = m_pdCtrlPointX.get();
  const double* Y = m_pdCtrlPointY.get();
  const int n = m_nCtrlPointCount;
  if (X[0] > nBoundary) return S_OK;
  // A first point left of 0 starts the walk at entry 0, inside the table.
  const int nStart = X[0] > 0 ? static_cast<int>(X[0]) : 0;
  double px[4] = {}, py[4] = {};
  // j is the next point the walk has yet to reach. Reaching it loads the four points around the
  // new segment, and the window then stays until the following point.
  int j = 0;
  for (int x = nStart; x <= nBoundary; ++x) {
    if (j < n) {
      if (x >= X[j]) {
        if (j < n - 1) {
          // At the ends a neighbour is repeated instead of reading outside the arrays. With four
          // points the windows are 0,0,1,2, then 0,1,2,3, then 1,2,3,3.
          const int i0 = j > 0 ? j - 1 : 0;
          const int i3 = j + 2 < n ? j + 2 : j + 1;
          const int idx[4] = {i0, j, j + 1, i3};
          for (int k = 0; k < 4; ++k) {
            px[k] = X[idx[k]];
            py[k] = Y[idx[k]];
          }
        }
        // The last point advances j without loading a window, so its own entry still uses the
        // previous segment. From the next entry on, the table holds that point's y.
        ++j;
      }
      pnMappingTable[x] = ToEntry(CardinalSpline(px, py, 0.0, x), nBoundary);
    } else {
      pnMappingTable[x] = ToEntry(Y[n - 1], nBoundary);
    }
  }
  return S_OK;
}

// ---- line ----

HRESULT CLineStrategy::InitCurveStrategy() {
  // A single zeroed point is a valid start: a table built before any pivot is set gets slope 1, so
  // each input maps to itself.
  m_pdCtrlPointX.reset(new (std::nothrow) double[1]());
  _ChkPtrRtnNoMemory_(m_pdCtrlPointX);
  m_pdCtrlPointY.reset(new (std::nothrow) double[1]());
  _ChkPtrRtnNoMemory_(m_pdCtrlPointY);
  return S_OK;
}

HRESULT CLineStrategy::UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) {
  HRESULT hr = CheckPoints(pPivotX, pPivotY, nBoundary);
  if (hr != S_OK) return hr;
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  if (nCount != 1) return E_INVALIDARG;
  const int X = pPivotX[0], Y = pPivotY[0];
  // The pivot must lie on the top or right edge of the square, since it marks where a line from
  // the origin leaves it. That is why one point is enough to fix the slope.
  if (X < 0 || X > nBoundary || Y < 0 || Y > nBoundary || (X != nBoundary && Y != nBoundary)) return E_INVALIDARG;
  m_pdCtrlPointX[0] = X;
  m_pdCtrlPointY[0] = Y;
  return S_OK;
}

HRESULT CLineStrategy::UpdateMappingTable(int* pnMappingTable, int nBoundary) {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  if (nBoundary <= 0) return E_FAIL;
  const double X = m_pdCtrlPointX[0], Y = m_pdCtrlPointY[0];
  if (Y == nBoundary && X == 0.0) {
    // The vertical line: black at 0, white everywhere after it.
    pnMappingTable[0] = 0;
    for (int i = 1; i <= nBoundary; ++i) pnMappingTable[i] = nBoundary;
    return S_OK;
  }
  double slope = 1.0;
  // With nBoundary = 255, pivot (128, 255) gives slope 1.99, so input 100 becomes 199 and
  // everything from 128 up is clamped to 255. Pivot (255, 128) gives slope 0.50, so 100 becomes 50
  // and the table tops out at 128.
  if (Y == nBoundary)
    slope = nBoundary / X;
  else if (X == nBoundary)
    slope = Y / nBoundary;
  for (int i = 0; i <= nBoundary; ++i) pnMappingTable[i] = ToEntry(i * slope, nBoundary);
  return S_OK;
}

// ---- C1 spline ----

HRESULT CC1SplineStrategy::UpdateControlPointsEx(const int* pPivotX, const int* pPivotY, const double* pPivotSlope,
                                                 int nCount, int nBoundary) {
  _ChkPtrRtn_(pPivotX);
  _ChkPtrRtn_(pPivotY);
  _ChkPtrRtn_(pPivotSlope);
  if (nBoundary <= 0) return E_FAIL;
  if (nCount <= 0) return E_INVALIDARG;
  // The arrays are replaced only when the count changes or one is missing, so repeated updates
  // with the same number of points reuse the memory.
  if (nCount != m_nCtrlPointCount || !m_pdCtrlPointX || !m_pdCtrlPointY || !m_pdCtrlPointSlope) {
    m_pdCtrlPointX.reset(new double[nCount]);
    m_pdCtrlPointY.reset(new double[nCount]);
    m_pdCtrlPointSlope.reset(new double[nCount]);
    m_nCtrlPointCount = nCount;
  }
  for (int i = 0; i < nCount; ++i) {
    m_pdCtrlPointX[i] = pPivotX[i];
    m_pdCtrlPointY[i] = pPivotY[i];
    m_pdCtrlPointSlope[i] = pPivotSlope[i];
  }
  return S_OK;
}

HRESULT CC1SplineStrategy::GetControlPointsEx(int* pPivotX, int* pPivotY, int& nCount, int /*nBoundary*/) const {
  _ChkPtrRtn_(pPivotX);
  _ChkPtrRtn_(pPivotY);
  // nCount is output only, so both arrays must already have room for the stored number of points.
  // With no points stored, the call succeeds and writes nothing to them.
  nCount = m_nCtrlPointCount;
  if (!m_pdCtrlPointX || !m_pdCtrlPointY) return S_OK;
  for (int i = 0; i < m_nCtrlPointCount; ++i) {
    pPivotX[i] = static_cast<int>(m_pdCtrlPointX[i]);
    pPivotY[i] = static_cast<int>(m_pdCtrlPointY[i]);
  }
  return S_OK;
}

// Evaluates a rational quadratic between two neighbouring points, using the slope given at each.
// The points must be in ascending x; inputs before the first give 0, and those at or past the last
// give its y.
double CC1SplineStrategy::Value(double x) const {
  const double* X = m_pdCtrlPointX.get();
  const double* Y = m_pdCtrlPointY.get();
  const double* D = m_pdCtrlPointSlope.get();
  const int n = m_nCtrlPointCount;
  int k1 = 0;
  while (k1 < n && !(X[k1] > x)) ++k1;
  if (k1 == n) return Y[n - 1];
  if (k1 == 0) return 0.0;
  const int k = k1 - 1;
  const double dy = Y[k1] - Y[k];
  // A level segment stays level whatever its slopes say. Leaving here also keeps delta from being
  // 0 in the denominator below.
  if (dy == 0.0) return Y[k];
  // h is above 0, because the search stopped with X[k] <= x < X[k1]; t therefore lies from 0 up to
  // but not including 1.
  const double h = X[k1] - X[k];
  const double delta = dy / h;
  const double t = (x - X[k]) / h;
  const double tt = t * (1.0 - t);
  // At t = 0 this gives Y[k], and towards t = 1 it tends to Y[k1]. From (0, 0) to (100, 100) with
  // slopes 2 and 0.5, x = 50 gives 100 * 0.75 / 1.125, about 66.7. Slopes that are 0 or share the
  // sign of delta keep the denominator away from 0.
  return Y[k] + dy * (delta * t * t + D[k] * tt) / (delta + (D[k1] + D[k] - 2.0 * delta) * tt);
}

HRESULT CC1SplineStrategy::UpdateMappingTable(int* pnMappingTable, int nBoundary) {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  _ChkPtrRtn_(m_pdCtrlPointSlope);
  if (nBoundary <= 0) return E_FAIL;
  ZeroTable(pnMappingTable, nBoundary);
  for (int i = 0; i <= nBoundary; ++i) pnMappingTable[i] = ToEntry(Value(i), nBoundary);
  return S_OK;
}

// Gives one curve value without building a table, or -1 when no points are stored. It takes no
// boundary, so unlike the table entries the result is not clamped.
int CC1SplineStrategy::CalculateMappingValue(int x) const {
  if (!m_pdCtrlPointX || !m_pdCtrlPointY || !m_pdCtrlPointSlope || m_nCtrlPointCount <= 0) return -1;
  return static_cast<int>(Value(static_cast<float>(x)) + 0.5);
}

void CC1SplineStrategy::ClearControlPoints() {
  CCurveStrategy::ClearControlPoints();
  m_pdCtrlPointSlope.reset();
}

// ---- cubic spline ----

HRESULT CCubicSplineStrategy::UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount,
                                                  int nBoundary) {
  HRESULT hr = CheckPoints(pPivotX, pPivotY, nBoundary);
  if (hr != S_OK) return hr;
  if (nCount < 2) return E_INVALIDARG;
  // The x values must strictly increase, because the spline divides by the gaps between them; 0,
  // 128, 128 is refused before anything stored is changed.
  for (int i = 1; i < nCount; ++i)
    if (pPivotX[i - 1] >= pPivotX[i]) return E_INVALIDARG;
  StorePoints(pPivotX, pPivotY, nCount);
  m_pDataList.reset(new Cubic[nCount]());
  m_ddY.reset(new double[nCount]());
  // Comes last because it reads the stored points and their count and writes into the two arrays
  // just allocated.
  GenerateSplineData();
  return S_OK;
}

HRESULT CCubicSplineStrategy::GenerateSplineData() {
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  _ChkPtrRtn_(m_pDataList);
  _ChkPtrRtn_(m_ddY);
  const int n = m_nCtrlPointCount;
  const double* X = m_pdCtrlPointX.get();
  const double* Y = m_pdCtrlPointY.get();
  std::unique_ptr<double[]> cells(new (std::nothrow) double[static_cast<size_t>(n) * n]());
  std::unique_ptr<double*[]> rows(new (std::nothrow) double*[n]);
  std::unique_ptr<double[]> rhs(new (std::nothrow) double[n]());
  double** dMatrix = rows.get();
  _ChkPtrRtnNoMemory_(cells);
  _ChkPtrRtnNoMemory_(dMatrix);
  _ChkPtrRtnNoMemory_(rhs);
  for (int i = 0; i < n; ++i) dMatrix[i] = cells.get() + static_cast<size_t>(i) * n;
  // The first and last rows, with their right sides left at 0, fix the second derivative at 0 at
  // both ends. Two points leave no inner rows, so the curve is then a straight line.
  dMatrix[0][0] = 1.0;
  dMatrix[n - 1][n - 1] = 1.0;
  // Each inner row makes the slopes of the two neighbouring segments agree at their shared point;
  // the unknowns are the second derivatives.
  for (int k = 0; k + 2 < n; ++k) {
    const double h0 = X[k + 1] - X[k], h1 = X[k + 2] - X[k + 1];
    dMatrix[k + 1][k] = h0;
    dMatrix[k + 1][k + 1] = 2.0 * (h0 + h1);
    dMatrix[k + 1][k + 2] = h1;
    rhs[k + 1] = 6.0 * ((Y[k + 2] - Y[k + 1]) / h1 - (Y[k + 1] - Y[k]) / h0);
  }
  SolveTridiagonalMatrix(n, dMatrix, rhs.get(), m_ddY.get());
  const double* M = m_ddY.get();
  for (int k = 0; k + 1 < n; ++k) {
    const double h = X[k + 1] - X[k];
    // Coefficients are for u = x - X[k], so d is just the left y. For (0, 0), (1, 1), (2, 0) the
    // middle second derivative is -3, and the first segment becomes -0.5u^3 + 1.5u, which is 1 at
    // u = 1. The last array element stays unused, as n points have n - 1 segments.
    m_pDataList[k] = {(M[k + 1] - M[k]) / (6.0 * h), M[k] / 2.0,
                      (Y[k + 1] - Y[k]) / h - h * M[k] / 3.0 - h * M[k + 1] / 6.0, Y[k]};
  }
  return S_OK;
}

HRESULT CCubicSplineStrategy::UpdateMappingTable(int* pnMappingTable, int nBoundary) {
  _ChkPtrRtn_(pnMappingTable);
  _ChkPtrRtn_(m_pdCtrlPointX);
  _ChkPtrRtn_(m_pdCtrlPointY);
  _ChkPtrRtn_(m_pDataList);
  if (nBoundary <= 0) return E_FAIL;
  const int n = m_nCtrlPointCount;
  const double* X = m_pdCtrlPointX.get();
  const double* Y = m_pdCtrlPointY.get();
  int k = 0;
  for (int x = 0; x <= nBoundary; ++x) {
    double f;
    // Outside the points the table holds the nearest end's y, since the end cubics would run off
    // quickly there.
    if (x < X[0]) {
      f = Y[0];
    } else if (x > X[n - 1]) {
      f = Y[n - 1];
    } else {
      // k only moves forward as x grows, which saves a search for each entry, and k + 2 < n stops
      // it at the last segment. An x exactly on an inner point uses the segment to its left, which
      // ends at the same value.
      if (k + 2 < n && x > X[k + 1]) ++k;
      const Cubic& s = m_pDataList[k];
      const double u = x - X[k];
      f = ((s.a * u + s.b) * u + s.c) * u + s.d;
    }
    pnMappingTable[x] = ToEntry(f, nBoundary);
  }
  return S_OK;
}

void CCubicSplineStrategy::ClearControlPoints() {
  CCurveStrategy::ClearControlPoints();
  m_pDataList.reset();
  m_ddY.reset();
}

// The caller owns the returned object and must check it for null, since the allocation does not
// throw. Any mode without a case of its own gets the Bezier curve.
CCurveStrategy* NewCurveStrategy(int eMode) {
  switch (eMode) {
    case LAGRANGE_STRATEGY: return new (std::nothrow) CLagrangeStrategy();
    case CARDINAL_STRATEGY: return new (std::nothrow) CCardinalStrategy();
    case LINE_STRATEGY: return new (std::nothrow) CLineStrategy();
    case C1SPLINE_STRATEGY: return new (std::nothrow) CC1SplineStrategy();
    case CUBICSPLINE_STRATEGY: return new (std::nothrow) CCubicSplineStrategy();
    default: return new (std::nothrow) CBezierStrategy();
  }
}
