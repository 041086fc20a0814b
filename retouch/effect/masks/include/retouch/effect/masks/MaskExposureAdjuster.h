// Masked exposure: a global exposure plus, inside local masks, per-mask
// exposures (stops) summed per pixel and applied once to the three colour
// channels, followed by the middle-channel hue fix. Three generations:
//  CMaskExposureAdjuster  (version 3) fixed-point formula; a negative global
//                         exposure goes through the global curve instead.
//  CMaskExposureAdjuster6 (version 6) the formula for every sign, and an
//                         OpenCL form.
//  CMaskExposureAdjuster8 (version 8) interpolation between whole-stop
//                         curves, masks weighted in floating point.
// The effects keep no state; the tables are the task's effect data.
#pragma once

#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/effect/StripeMode.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/common/RegionRect.h"

class CExposureData;
class CExposureData8;

// The record a weighted pass hands its stripes.
struct MaskExposureFastParam : StripeModeRecord {
  int nMaskCount = 0;
  int nBoundary = 0;
  const int* pnMilliExposure = nullptr;
  const int* pnMBytePerPixel = nullptr;
  const tagBufferData* pMaskArray = nullptr;
  double dExposure = 0.0;
  const std::vector<double>* pvecExposure = nullptr;
  const void* pExposureData = nullptr;
  // Without masks: the formula of the pass's exposure for every level.
  const int* pnFixedTable = nullptr;
};

// The OpenCL layer's failure result.
constexpr HRESULT kOclFailure = static_cast<HRESULT>(0x81000001);

class CMaskExposureAdjuster : public CBaseEffect {
 public:
  CMaskExposureAdjuster() : CBaseEffect(1, 1) {}

  virtual HRESULT AdjustExposure(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                                 const tagBufferData* pMaskArray, const std::vector<double>& vecExposure,
                                 CExposureData* pExposureData);
  virtual bool IsNoEffect(double dExposure, const std::vector<double>& vecExposure,
                          double dCameraCorrectExposure) const;
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  HRESULT m_fnAdjustGlobalExposure(const tagPixelBuffer& input, tagPixelBuffer& output,
                                   CExposureData* pExposureData) const;
  HRESULT m_fnAdjustMaskExposureProPhoto_Fast(const tagPixelBuffer& input, tagPixelBuffer& output,
                                              const tagBufferData* pMaskArray, double dExposure,
                                              std::vector<double> vecExposure,
                                              const CExposureData* pExposureData) const;
  HRESULT AdjustMaskExposureProPhoto_Fast_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                              const MaskExposureFastParam* param,
                                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                              int nSrcStride, int nDstStride, int nSrcStep,
                                                              int nDstStep) const;
  // One pixel, the exposure in thousandths of a stop; srcBGR may be dstBGR.
  HRESULT m_fnApplyWeightExposure(int nExposure, const int* srcBGR, int* dstBGR,
                                  const CExposureData* pExposureData) const;
  HRESULT m_fnAvoidHueShift(const PIXEL* srcBGR, int* dstBGR) const;
};

class CMaskExposureAdjuster6 : public CMaskExposureAdjuster {
 public:
  HRESULT AdjustExposure(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                         const tagBufferData* pMaskArray, const std::vector<double>& vecExposure,
                         CExposureData* pExposureData) override;
  HRESULT AdjustExposure_OCL(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                             const tagBufferData* pMaskArray, const std::vector<double>& vecExposure,
                             CExposureData* pExposureData);
  // The global exposure alone, on the device.
  HRESULT AdjustMaskExposureProPhoto_OCL(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                                         const CExposureData* pExposureData) const;
  bool IsNoEffect(double dExposure, const std::vector<double>& vecExposure,
                  double dCameraCorrectExposure) const override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) override;
};

class CMaskExposureAdjuster8 : public CBaseEffect {
 public:
  CMaskExposureAdjuster8() : CBaseEffect(1, 1) {}

  HRESULT AdjustExposure(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                         const tagBufferData* pMaskArray, const std::vector<double>& vecExposure,
                         CExposureData8* pExposureData);
  HRESULT AdjustExposure_OCL(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                             const tagBufferData* pMaskArray, const std::vector<double>& vecExposure,
                             CExposureData8* pExposureData);
  HRESULT AdjustMaskExposureProPhoto_OCL(const tagPixelBuffer& input, tagPixelBuffer& output, double dExposure,
                                         const CExposureData8* pExposureData) const;
  virtual bool IsNoEffect(double dExposure, const std::vector<double>& vecExposure,
                          double dCameraCorrectExposure) const;
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  HRESULT m_fnAdjustMaskExposureProPhoto_Fast(const tagPixelBuffer& input, tagPixelBuffer& output,
                                              const tagBufferData* pMaskArray, double dExposure,
                                              std::vector<double> vecExposure,
                                              const CExposureData8* pExposureData) const;
  HRESULT AdjustMaskExposureProPhoto_Fast_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                              const MaskExposureFastParam* param,
                                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                              int nSrcStride, int nDstStride, int nSrcStep,
                                                              int nDstStep) const;
  // One pixel, the exposure in stops (-5 .. 5).
  HRESULT m_fnApplyWeightExposure(double dExposure, const int* srcBGR, int* dstBGR,
                                  const CExposureData8* pExposureData) const;
  HRESULT m_fnAvoidHueShift(const PIXEL* srcBGR, int* dstBGR) const;
};
