// Curves of a saturation slider over the curve engine's HSL-saturation
// table: a straight gain through the origin, and a bent curve that lifts
// weak saturation more than strong. Both place control points only; the
// table is the curve strategy's work. The full scale is the adjuster's
// boundary.
#pragma once

#include "imaging/tone/CurveTableAdjuster.h"

class CSaturationAdjuster : public CBasicAdjuster {
 public:
  CSaturationAdjuster() : CBasicAdjuster(LINE_STRATEGY, HSL_SATURATION_STRATEGY) {}
  // s in -100..100 (E_INVALIDARG otherwise, table unchanged); E_NOTIMPL once
  // the curve is no longer the line.
  HRESULT SetSaturation(double s);
  HRESULT m_fnSetSaturationLine(double s);
};

class CVibranceAdjuster : public CBasicAdjuster {
 public:
  CVibranceAdjuster() : CBasicAdjuster(CARDINAL_STRATEGY, HSL_SATURATION_STRATEGY) {}
  HRESULT SetVibrance(double v);
  HRESULT m_fnSetVibranceCardinal(double v);
};
