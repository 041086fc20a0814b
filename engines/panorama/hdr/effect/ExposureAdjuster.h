// Exposure in stops as the HDR code's tone curve, with two stored presets.
// The control points of the Bezier, Lagrange, cardinal and C1-spline modes
// and the local exposure are the retouch core's exposure adjuster's: it
// builds the curve at this adjuster's mode and boundary, and its table is
// taken over. The line mode is this engine's own: gain 2^E, one point.
#pragma once

#include <memory>

#include "panorama/hdr/effect/BasicAdjuster.h"
#include "imaging/tone/ToneExposureAdjuster.h"

namespace panorama {

class CExposureAdjuster : public CRGBColorAdjuster {
 public:
  static constexpr int kPresets = 2;

  // Cardinal curve, plain RGB mapping, both presets the identity.
  CExposureAdjuster();
  ~CExposureAdjuster() override;

  // -4 ... 4 stops (else, NaN included, E_INVALIDARG, table unchanged);
  // E_NOTIMPL for curve modes other than 1 to 5; otherwise the curve's
  // result, the table rebuilt only on success.
  HRESULT SetExposure(double dExposure);
  // -12 ... 12 stops, C1-spline mode only (E_NOTIMPL otherwise).
  HRESULT SetLocalExposure(double dExposure);
  // The table as preset 0 or 1; other values change nothing.
  HRESULT CopyMappingTable(int nPreset);
  // Preset 0 or 1 into the table (other values copy nothing), then the
  // table into the mapping strategy either way.
  HRESULT InitMappingStrategyPreset(int nPreset);

  const int* Preset(int nPreset) const { return nPreset == 0 || nPreset == 1 ? m_pnPreset[nPreset].get() : nullptr; }

 private:
  // The retouch core's curve at this mode and boundary, then its table.
  template <class Build>
  HRESULT FromRetouchCurve(Build build);

  ::CExposureAdjuster m_curves;
  std::unique_ptr<int[]> m_pnPreset[kPresets];
};

}  // namespace panorama
