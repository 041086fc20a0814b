// Clarity through local masks: the masks' amounts, summed per pixel through
// the strength curve, push each channel away from (or towards) the plain
// clarity's blurred copy, weighted by the plain clarity's mid-tone tables.
#pragma once

#include <vector>

#include "definitions/MaskDetailSettings.h"
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/effect/masks/MaskDetailListSetting.h"
#include "retouch/effect/masks/MaskStrengthCurve.h"

class CMaskClaritySettingArray
    : public CMaskDetailListSetting<MaskClaritySetting, tagMaskClaritySettingArray,
                                    &tagMaskClaritySettingArray::claritySettingArray> {
 public:
  static constexpr int kSettingID = 29;
  CMaskClaritySettingArray();
  explicit CMaskClaritySettingArray(const tagMaskClaritySettingArray& record);
  explicit CMaskClaritySettingArray(const CMaskClaritySettingArray* pMaskClarity);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<MaskClaritySetting> vecMaskClaritySetting;
};

// The record of one fast run; it lives on the caller's stack. The blurred
// buffer and the masks share the source's coordinates.
struct MaskClarityFastParam {
  const tagPixelBuffer* pBlurBuffer = nullptr;
  const MaskWeights* pWeights = nullptr;
  int nBoundary = 0;  // the largest output value
  COLOR_SPACE eColorSpace = ROMMRGB_SPACE;
};

class CMaskClarityAdjuster : public CClarityAdjuster {
 public:
  // No effect when an amount leaves -100 ... 100, or when all are 0.
  static bool IsNoEffect(const std::vector<MaskClaritySetting>& settings);

  // The integer form, in stripes on the pool. Where the summed amount is 0
  // the output keeps what it held; alpha is never written.
  HRESULT AdjustMaskClarity_Fast(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                                 tagBufferData* pMaskArray, const std::vector<MaskClaritySetting>& settings) const;
  HRESULT AdjustMaskClarity_Fast_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                    const MaskClarityFastParam* pParam, const tagVxRECT& rcSrc,
                                                    const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                    int nSrcStep, int nDstStep) const;

  // The floating-point reference form, on the calling thread; it writes
  // every pixel's colour channels.
  HRESULT AdjustMaskClarity(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                            tagBufferData* pMaskArray, const std::vector<MaskClaritySetting>& settings) const;

  // Logs how far the two forms are apart over a tile; nothing else.
  HRESULT TestPSNR(const tagPixelBuffer& input, const tagPixelBuffer& blur, tagBufferData* pMaskArray,
                   const std::vector<MaskClaritySetting>& settings) const;
};
