/*
 * Turns a slider value from -100 to 100 into the pivot points of a curve, straight lines for
 * saturation and a cardinal curve for vibrance; other curve modes are refused.
 */
#include "retouch/effect/colour/SaturationAdjusters.h"

namespace {
int Point(double x) { return static_cast<int>(x + 0.5); }
bool InSliderRange(double v) { return v >= -100 && v <= 100; }
}  // namespace

HRESULT CSaturationAdjuster::SetSaturation(double s) {
  if (!InSliderRange(s)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != LINE_STRATEGY) return E_NOTIMPL;
  return m_fnSetSaturationLine(s);
}

HRESULT CSaturationAdjuster::m_fnSetSaturationLine(double s) {
  const double b = m_nBoundary;
  int x, y;
  // With boundary 255, 50 puts the pivot at (191, 255) and -40 at (255, 153).
  if (s >= 0) {
    x = Point(b * 0.5 / -100 * s + b);
    y = m_nBoundary;
  } else {
    x = m_nBoundary;
    y = Point(b / 100 * s + b);
  }
  return SetPivotPoint(&x, &y, 1);
}

HRESULT CVibranceAdjuster::SetVibrance(double v) {
  if (!InSliderRange(v)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != CARDINAL_STRATEGY) return E_NOTIMPL;
  return m_fnSetVibranceCardinal(v);
}

HRESULT CVibranceAdjuster::m_fnSetVibranceCardinal(double v) {
  const double b = m_nBoundary, h = b * 0.5;
  // With boundary 255, 20 gives a middle point (121, 153), and -40 lowers the end point to 204.
  if (v > 0) {
    const int x[3] = {0, Point(b * 0.125 / -100 * v + h), m_nBoundary};
    const int y[3] = {0, Point(h / 100 * v + h), m_nBoundary};
    return SetPivotPoint(x, y, 3);
  }
  const int x[2] = {0, m_nBoundary};
  const int y[2] = {0, v == 0 ? m_nBoundary : Point(h / 100 * v + b)};
  return SetPivotPoint(x, y, 2);
}
