// Fill light and recovery through a local-contrast mask, versions 3 and 4:
// per tile, a 16-bit mask that is high where a pixel is darker than its
// surroundings at three scales (mean log differences to three running-sum
// blurs of a 0.55-power luminance), then the merged fill-light and recovery
// curve applied through that mask. One control serves several tiles at
// once; the work buffers of a mask belong to its call.
#pragma once

#include <memory>

#include "retouch/effect/detail/LightDetailControlBase.h"

class CLightDetailControl : public CLightDetailControlBase {
 public:
  CLightDetailControl();
  ~CLightDetailControl() override;

  virtual HRESULT GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  // The mask-mapped channel mean of every pixel.
  HRESULT GetLuminance(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferLumi) const;
  // The mask itself also holds the blurred luminance while it is built.
  // With bUseRange the divisor is fGradientMin; without it -ln(boundary),
  // and the range is widened to the accumulated values.
  HRESULT GetGradientMask(const tagPixelBuffer& pixelBufferLumi, int nOriWidth, int nOriHeight,
                          tagPixelBuffer& pixelBufferMask, float& fGradientMax, float& fGradientMin,
                          signed char bUseRange) const;
  // The per-tile entry; the range comes from the light analysis, and a range
  // the analysis has not set is refused.
  HRESULT GetLumiGradientMask(const tagPixelBuffer& pixelBufferSrc, const CLightDetailSetting& lightSetting,
                              int nOriWidth, int nOriHeight, tagPixelBuffer& pixelBufferMask, float fGradientMax,
                              float fGradientMin) const;
  int GetNeighborSize(const CLightDetailSetting& setting, int nWidth, int nHeight) const;
  // Nothing is written when the mask has no memory (the task had no effect).
  HRESULT SetLighting(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                      const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const;
  HRESULT ApplyToneMappingMask(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                               const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const;

  std::unique_ptr<double[]> m_pdLogTable;      // ln(i + 1)
  std::unique_ptr<double[]> m_pdExpTable;      // exp(i / 65535 ln 65536)
  std::unique_ptr<double[]> m_pdSigmoidTable;  // the falling logistic of i / 65536
};
