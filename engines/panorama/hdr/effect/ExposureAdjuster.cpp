/*
 * Turns an exposure in stops into the adjuster's mapping table and keeps two stored copies of that
 * table as presets. In four of the curve modes the retouch core's adjuster, held as a member, is
 * given this mode and boundary, builds the curve and hands over its table; the line mode sets a
 * single pivot point directly. Restoring a preset overwrites the table first and then passes it on
 * to the mapping strategy.
 */
#include "panorama/hdr/effect/ExposureAdjuster.h"

#include <cmath>
#include <new>

#include "imaging/common/RetouchAssert.h"

namespace panorama {

namespace {

void Identity(int* pnTable) {
  for (int i = 0; i < CBasicAdjuster::kTableSize; ++i) pnTable[i] = i;
}

}  // namespace

CExposureAdjuster::CExposureAdjuster() : CRGBColorAdjuster(CARDINAL_STRATEGY) {
  // A failed allocation leaves that preset null, which both preset methods test before they copy.
  for (int p : {1, 0}) {
    m_pnPreset[p].reset(new (std::nothrow) int[kTableSize]);
    _ChkPtrLogVoid_(m_pnPreset[p]);
    if (m_pnPreset[p]) Identity(m_pnPreset[p].get());
  }
}

CExposureAdjuster::~CExposureAdjuster() = default;

template <class Build>
HRESULT CExposureAdjuster::FromRetouchCurve(Build build) {
  _ChkPtrRtn_(m_pnMappingTable);
  const int eMode = GetCurveStrategyMode();
  // Mode and boundary go in before build runs, since the curve is worked out from them.
  if (m_curves.GetCurveStrategyMode() != eMode) _ChkHrRtn_(m_curves.SetCurveStrategy(eMode));
  _ChkHrRtn_(m_curves.SetBoundary(m_nBoundary));
  const HRESULT hr = build(m_curves);
  // Leaving on anything but S_OK keeps a refused curve away from the mapping table.
  if (hr != S_OK) return hr;
  return AddAdjuster(&m_curves, 0);
}

HRESULT CExposureAdjuster::SetExposure(double dExposure) {
  if (!(dExposure >= -4.0 && dExposure <= 4.0)) return E_INVALIDARG;
  switch (GetCurveStrategyMode()) {
    case BEZIER_STRATEGY:
    case LAGRANGE_STRATEGY:
    case CARDINAL_STRATEGY:
    case C1SPLINE_STRATEGY:
      return FromRetouchCurve([dExposure](::CExposureAdjuster& curves) { return curves.SetExposure(dExposure); });
    case LINE_STRATEGY: {
      // A negative exposure puts the point beyond the boundary, which the
      // line strategy refuses.
      const int x[] = {static_cast<int>(m_nBoundary / std::pow(2.0, dExposure) + 0.5)};
      // At a boundary of 65535, one stop gives x = 32768, so that input already reaches full
      // output.
      const int y[] = {m_nBoundary};
      return SetPivotPoint(x, y, 1);
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT CExposureAdjuster::SetLocalExposure(double dExposure) {
  if (!(dExposure >= -12.0 && dExposure <= 12.0)) return E_INVALIDARG;
  if (GetCurveStrategyMode() != C1SPLINE_STRATEGY) return E_NOTIMPL;
  return FromRetouchCurve([dExposure](::CExposureAdjuster& curves) { return curves.SetLocalExposure(dExposure); });
}

HRESULT CExposureAdjuster::CopyMappingTable(int nPreset) {
  if (nPreset != 0 && nPreset != 1) return S_OK;
  _ChkPtrRtn_(m_pnMappingTable);
  _ChkPtrRtn_(m_pnPreset[nPreset]);
  for (int i = 0; i < kTableSize; ++i) m_pnPreset[nPreset][i] = m_pnMappingTable[i];
  return S_OK;
}

HRESULT CExposureAdjuster::InitMappingStrategyPreset(int nPreset) {
  if ((nPreset == 0 || nPreset == 1) && m_pnPreset[nPreset] && m_pnMappingTable)
    for (int i = 0; i < kTableSize; ++i) m_pnMappingTable[i] = m_pnPreset[nPreset][i];
  InitMappingStrategy();
  return S_OK;
}

}  // namespace panorama
