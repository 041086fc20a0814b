// Per-band HSL on 8-bit colour values, in the HSL model on the 0..65532
// scale, with its own bands, curves and arithmetic. It reads the low eight
// bits of each channel of a 16-bit buffer and writes 8-bit values back.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "definitions/SharedConstants.h"
#include "imaging/effect/BaseEffect.h"
#include "imaging/tone/CurveTableAdjuster.h"

class CSRGBColorContext;

class CHSLColorControl : public CBaseEffect {
 public:
  static constexpr int kBoundary = 65532;

  struct SLAdjuster {
    int nLastValue[Hue_COLOR_COUNT] = {};
    CBasicAdjuster adjuster[Hue_COLOR_COUNT];
  };

  CHSLColorControl();
  ~CHSLColorControl() override;
  CHSLColorControl(const CHSLColorControl&) = delete;
  CHSLColorControl& operator=(const CHSLColorControl&) = delete;

  HRESULT SetHSL(const int* pnHue, const int* pnSaturation, const int* pnLuminance);
  HRESULT ApplyHSLMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst);
  HRESULT GetHueWeight(int nHue, HUE_COLOR_DEF& eLower, HUE_COLOR_DEF& eUpper, double& dLower,
                       double& dUpper) const;
  static double m_fnGetChromaWeight(int a, int b);
  HRESULT m_fnAdjustSaturationLuminance(int nHue, int& s, int& l) const;

  const int* HueMap() const { return m_hueAdjuster.GetTable(); }

 protected:
  HRESULT m_fnUpdateHAdjuster(const int* pnColorTable);
  HRESULT m_fnUpdateSAdjuster(const int* pnColorTable);
  HRESULT m_fnUpdateLAdjuster(const int* pnColorTable);

  CSRGBColorContext* m_pColorContext = nullptr;
  int m_nBoundary = kBoundary;
  CBasicAdjuster m_hueAdjuster{0, 0};
  SLAdjuster m_satAdjuster;
  SLAdjuster m_lumAdjuster;
};
