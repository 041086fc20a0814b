// Global saturation: a positive slider scales the chroma of CIE LAB, a
// negative one that of CIE LUV, both against the working space's D50
// white, so lightness and hue stay. The CPU task takes the fixed-point
// converters (with four-pixel forms), the device task and the double
// references follow the chroma curve; buffers whose channels end at 255
// take the sRGB route. The object also proposes a slider for an image
// (GetAutoSaturation).
//
// The entry calls keep boundary, slider and curve on their own stack: the
// pipeline runs several blocks of one processor at once on one control.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/ColorMixSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "retouch/effect/colour/SaturationAdjusters.h"
#include "retouch/common/LUVColorContext.h"
#include "imaging/common/RegionRect.h"

class CSRGBColorContext;

class CSaturationSetting : public CSimpleEffectSetting {
 public:
  static constexpr int kSettingID = 59;
  CSaturationSetting();
  explicit CSaturationSetting(const tagSaturationSetting& setting);
  explicit CSaturationSetting(const CSaturationSetting* pSaturation);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nSaturation = 0;
};

// What one call works with: the slider, the buffer's boundary, the chroma
// curve made for them, and the fixed-point factor m (100 + s for whole s).
struct SaturationPass {
  double dSaturation = 0;
  int nBoundary = 65535;
  int nFactor = 100;
  float fFactor = 1.0f;
  const CSaturationAdjuster* pCurve = nullptr;
};

class CSaturationControl : public CBaseEffect {
 public:
  // CIE u* -134..220 and v* -140..122 on the fast converters' scale.
  static constexpr int kMinU = -87817, kMaxU = 144177, kMinV = -91749, kMaxV = 79953;
  // The LAB chroma of the working space's green primary: the curve's full
  // chroma scale.
  static constexpr double kMaxChroma = 240.11214;
  static constexpr unsigned kOclFailure = 0x81000001u;

  CSaturationControl();
  ~CSaturationControl() override;
  CSaturationControl(const CSaturationControl&) = delete;
  CSaturationControl& operator=(const CSaturationControl&) = delete;

  static bool IsNoEffect(const CSaturationSetting& setting);
  int GetNeighborSize(int /*nWidth*/, int /*nHeight*/) const { return 0; }

  HRESULT SetSaturationEffect(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                              const CSaturationSetting& setting) const;
  HRESULT SetSaturationEffect_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                  const CSaturationSetting& setting) const;

  // The object's own slider and boundary, read by the single-pass entries
  // below (the task entries above do not use them).
  HRESULT SetSaturation(double dSaturation);
  HRESULT SetBoundary(int nBoundary);

  HRESULT ApplySaturationProPhotoRGB(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  HRESULT ApplySaturation(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  // The fast paths without the sign dispatch (four-pixel forms where the
  // processor has them).
  HRESULT ApplySaturationProPhotoRGB_FastLAB(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  HRESULT ApplySaturationProPhotoRGB_FastLUV(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  // Double-precision references, the arithmetic the device kernels follow.
  HRESULT ApplySaturationProPhotoRGB_LAB(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  HRESULT ApplySaturationProPhotoRGB_LUV(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  HRESULT ApplySaturationProPhotoRGB_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  HRESULT ApplySaturationProPhotoRGB_LAB_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst) const;
  HRESULT ApplySaturationProPhotoRGB_LUV_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst) const;

  // A slider 0..30 for an image, the greyer the larger; E_OUTOFMEMORY (the
  // output unchanged) when its work arrays cannot be had.
  HRESULT GetAutoSaturation(const tagPixelBuffer& pixelBuffer, tagSaturationSetting& setting) const;
  HRESULT m_fnEstimateColourfulness(const tagPixelBuffer& pixelBuffer, double& dColourfulness) const;
  static HRESULT m_fnCalcMean_StdDev(const double* pdValues, int64_t nCount, int64_t nDivisor, double& dMean,
                                     double& dStdDev);

  static HRESULT m_fnLuminanceGaussianWeight(double* pdGaussianMask, int nRadius, double dPeak);
  const double* LWeightsD() const { return m_pdLWeighting.get(); }
  const int* LWeights() const { return m_pnLWeighting.get(); }
  const CSaturationAdjuster& Curve() const { return m_saturationCurve; }

  // Per-stripe routines over a pass record.
  using Stripe = HRESULT (CSaturationControl::*)(const PIXEL*, PIXEL*, const SaturationPass*, const tagVxRECT&,
                                                 const tagVxRECT&, int, int, int, int) const;
  HRESULT FastLABStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass, const tagVxRECT& rcSrc,
                        const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                        int nDstChannels) const;
  HRESULT FastLABStripe_SSE41(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                              int nSrcChannels, int nDstChannels) const;
  HRESULT FastLUVStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass, const tagVxRECT& rcSrc,
                        const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                        int nDstChannels) const;
  HRESULT FastLUVStripe_SSE41(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass,
                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                              int nSrcChannels, int nDstChannels) const;
  HRESULT LABStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass, const tagVxRECT& rcSrc,
                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                    int nDstChannels) const;
  HRESULT LUVStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass, const tagVxRECT& rcSrc,
                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                    int nDstChannels) const;
  HRESULT SRGBStripe(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const SaturationPass* pPass, const tagVxRECT& rcSrc,
                     const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                     int nDstChannels) const;

  // The fixed-point factor of a slider.
  static int Factor(double dSaturation);

 private:
  HRESULT m_fnGenerateLWeighting();
  // The pass of the object's own slider and boundary.
  SaturationPass OwnPass() const;
  // Builds a call's pass and its curve; the result is the curve's boundary
  // answer (the slider's refusal is not reported).
  static HRESULT MakePass(int nBoundary, double dSaturation, CSaturationAdjuster& curve, SaturationPass& pass);
  HRESULT RunFast(const tagPixelBuffer& src, tagPixelBuffer& dst, const SaturationPass& pass, bool bLAB) const;
  HRESULT RunPass(Stripe fn, const tagPixelBuffer& src, tagPixelBuffer& dst, const SaturationPass& pass) const;
  HRESULT ProPhotoPass(const tagPixelBuffer& src, tagPixelBuffer& dst, const SaturationPass& pass) const;
  HRESULT RunKernel(const tagPixelBuffer& src, tagPixelBuffer& dst, const SaturationPass& pass, bool bLAB) const;

  CSaturationAdjuster m_saturationCurve;
  std::unique_ptr<CSRGBColorContext> m_pSRGBContext;
  CLUVColorContext m_luvContext;
  int m_nBoundary = 65535;
  double m_dSaturation = 0;
  std::unique_ptr<double[]> m_pdLWeighting;
  std::unique_ptr<int[]> m_pnLWeighting;
};
