// Version 4 of the light detail: radii that follow the full-size image
// through the resize ratio, float logarithms, the saturation curves, and
// four forms of the mask (block or stripes on the owner's pool, plain or
// SSE4.1) chosen per call. The SSE4.1 luminance rounds where the plain one
// truncates, and its blur may differ by one level, so its mask can differ
// slightly; the other forms give the same mask.
#pragma once

#include <memory>

#include "retouch/effect/detail/LightDetailControlBase.h"
#include "imaging/common/RegionRect.h"

class CLightDetailControl4 : public CLightDetailControlBase {
 public:
  CLightDetailControl4();
  ~CLightDetailControl4() override;

  // Writes m_pnMappingTable: not concurrently on one control.
  virtual HRESULT GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  HRESULT GetLuminance_Block(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferLumi) const;
  HRESULT GetLuminance_Accelerator(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferLumi) const;
  HRESULT GetLuminance_SSE4_Block(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferLumi) const;
  HRESULT GetLuminance_SSE4_Accelerator(const tagPixelBuffer& pixelBufferSrc,
                                        tagPixelBuffer& pixelBufferLumi) const;

  // The mask doubles as the blurred luminance while it is built. With
  // bUseRange the divisor is fGradientMin, else -ln(boundary); the block
  // forms then widen the range to the accumulated values, the stripe forms
  // leave it.
  HRESULT GetGradientMask_Block(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio, int nOriWidth,
                                int nOriHeight, tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                float& fGradientMin, signed char bUseRange) const;
  HRESULT GetGradientMask_Accelerator(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio, int nOriWidth,
                                      int nOriHeight, tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                      float& fGradientMin, signed char bUseRange) const;
  HRESULT GetGradientMask_SSE4_Block(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio, int nOriWidth,
                                     int nOriHeight, tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                     float& fGradientMin, signed char bUseRange) const;
  HRESULT GetGradientMask_SSE4_Accelerator(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio,
                                           int nOriWidth, int nOriHeight, tagPixelBuffer& pixelBufferMask,
                                           float& fGradientMax, float& fGradientMin, signed char bUseRange) const;
  // The apply step of the stripe forms over an accumulator of rows of
  // nStride floats.
  HRESULT m_fnGetGradientMaskAPPLY(tagPixelBuffer& pixelBufferMask, const float* pMaskWeighting, int nWidth,
                                   int nHeight, int nStride, int nBoundary, float fMax, float fMin,
                                   float fBoundary, signed char bUseRange) const;

  // The per-tile entry, by the stripe and SSE4.1 switches; a range the
  // light analysis has not set is refused.
  HRESULT GetLumiGradientMask(const tagPixelBuffer& pixelBufferSrc, const CLightDetailSetting& lightSetting,
                              int nOriWidth, int nOriHeight, tagPixelBuffer& pixelBufferMask, float fGradientMax,
                              float fGradientMin) const;
  int GetGradientRadiusSize(int nOriWidth, int nOriHeight, float fResizeRatio, int nPass) const;
  int GetNeighborSize(const CLightDetailSetting& setting, int nWidth, int nHeight) const;
  HRESULT SetLighting(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                      const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const;
  HRESULT ApplyToneMappingMask(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                               const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const;
  HRESULT GetMappingTable(int* pnMappingTable, int& nCount) const;

  // The device forms: planes on the device as packed rows, the luminance,
  // blurred luminance, accumulator and blur scratch from the owner's memory
  // pool (objects 1 to 4 of the light pool). The mask equals the host block
  // form with bUseRange; a tile too narrow for the device blur takes the
  // host form and its mask is copied to the device.
  HRESULT GetLuminance_Block_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferLumi) const;
  HRESULT GetGradientMask_Block_OCL(const tagPixelBuffer& pixelBufferLumi, float fResizeRatio, int nOriWidth,
                                    int nOriHeight, tagPixelBuffer& pixelBufferMask, float& fGradientMax,
                                    float& fGradientMin, signed char bUseRange) const;
  HRESULT GetLumiGradientMask_OCL(const tagPixelBuffer& pixelBufferSrc, const CLightDetailSetting& lightSetting,
                                  int nOriWidth, int nOriHeight, tagPixelBuffer& pixelBufferMask,
                                  float fGradientMax, float fGradientMin) const;
  HRESULT SetLighting_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                          const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const;
  HRESULT ApplyToneMappingMask_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                   const tagPixelBuffer& pixelBufferMask, CLightDetailData* pLightData) const;

  // Stripe bodies (regions in pixels of planes of the tile's size).
  struct LumiParam;
  struct WeightParam;
  struct ApplyParam;
  HRESULT GetLuminance_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer, const LumiParam& param,
                                           const tagVxRECT& rect) const;
  HRESULT GetLuminance_SSE4_Accelerator_ROIProc(const PIXEL* pSrcBuffer, PIXEL* pDstBuffer,
                                                const LumiParam& param, const tagVxRECT& rect) const;
  HRESULT ApplyUnitMaskWeight_Accelerator_ROIProc(const PIXEL* pLumi, float* pMaskFloat, const WeightParam& param,
                                                  const tagVxRECT& rect) const;
  HRESULT ApplyUnitMaskWeight_SSE4_Accelerator_ROIProc(const PIXEL* pLumi, float* pMaskFloat,
                                                       const WeightParam& param, const tagVxRECT& rect) const;
  HRESULT ApplyUnitGradientMask_Accelerator_ROIProc(const float* pMaskFloat, PIXEL* pMask, const ApplyParam& param,
                                                    const tagVxRECT& rect) const;

  std::unique_ptr<float[]> m_pfLogTable;  // ln(i + 1) rounded to single precision
  std::unique_ptr<int[]> m_pnMappingTable;  // scratch of GenerateEffectData

 private:
  HRESULT HostMaskOnDevice(const tagPixelBuffer& src, const CLightDetailSetting& lightSetting, int nOriWidth,
                           int nOriHeight, tagPixelBuffer& mask, float fGradientMax, float fGradientMin) const;
  enum class Form { kBlock, kStripes };
  HRESULT Luminance(const tagPixelBuffer& src, tagPixelBuffer& lumi, bool bSSE41, Form form) const;
  HRESULT GradientMask(const tagPixelBuffer& lumi, float fResizeRatio, int nOriWidth, int nOriHeight,
                       tagPixelBuffer& mask, float& fGradientMax, float& fGradientMin, signed char bUseRange,
                       bool bSSE41, Form form) const;
};
