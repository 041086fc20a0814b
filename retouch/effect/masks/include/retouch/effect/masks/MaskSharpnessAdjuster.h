// Sharpening through local masks: unsharp masking of the luminance plane,
// by the masks' amounts summed per pixel through the strength curve. Only
// the first entry's radius blurs; the colour planes pass through untouched
// between the two conversions of the plain sharpening.
#pragma once

#include <vector>

#include "definitions/MaskDetailSettings.h"
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/masks/MaskDetailListSetting.h"
#include "retouch/effect/masks/MaskStrengthCurve.h"

class CMaskSharpnessSettingArray
    : public CMaskDetailListSetting<MaskSharpnessSetting, tagMaskSharpnessSettingArray,
                                    &tagMaskSharpnessSettingArray::sharpnessSettingArray> {
 public:
  static constexpr int kSettingID = 28;
  CMaskSharpnessSettingArray();
  explicit CMaskSharpnessSettingArray(const tagMaskSharpnessSettingArray& record);
  explicit CMaskSharpnessSettingArray(const CMaskSharpnessSettingArray* pMaskSharp);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<MaskSharpnessSetting> vecMaskSharpnessSetting;
};

// The record of one sharpening run; it lives on the caller's stack. The
// masks share the planes' coordinates.
struct MaskSharpnessParam {
  int nMaskCount = 0;
  int nBoundary = 0;  // the largest luminance
  const tagBufferData* pMaskArray = nullptr;  // one per setting entry, in order
  const std::vector<MaskSharpnessSetting>* pSettings = nullptr;
  const int* pnMBytePerPixel = nullptr;  // bytes per mask pixel, one per mask
};

class CMaskSharpnessAdjuster : public CSharpness {
 public:
  // No effect when an amount leaves -100 ... 100, or when all are 0.
  static bool IsNoEffect(const std::vector<MaskSharpnessSetting>& settings);
  // The first entry's radius, rounded; 0 for an empty list.
  static int GetNeighborSize(const std::vector<MaskSharpnessSetting>& settings);

  // The luminance plane blurred into MaskBuffer with the radius; a radius
  // that rounds outside 1 ... 15 is E_INVALIDARG and leaves MaskBuffer as
  // it was.
  HRESULT GetSharpnessData(const tagPixelBuffer& input, float fRadius, SharpnessData& data) const;
  // The luminance sharpened against its blur, then the planes back into the
  // output; the conversion runs whatever the sharpening answered, and the
  // result is both codes ORed.
  HRESULT AdjustMaskSharpness(tagPixelBuffer& output, SharpnessData& data, tagBufferData* pMaskArray,
                              const std::vector<MaskSharpnessSetting>& settings) const;

  // The luminance plane sharpened in place, in stripes on the pool.
  HRESULT ApplySharpness(tagPixelBuffer& lumiChannel, const tagPixelBuffer& blur, tagBufferData* pMaskArray,
                         const std::vector<MaskSharpnessSetting>& settings) const;
  HRESULT ApplySharpness_Acceleator_ROIProc(const PIXEL* pBlurPtr, PIXEL* pLumiChannel,
                                            const MaskSharpnessParam* pParam, const tagVxRECT& rcSrc,
                                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                            int nDstStep) const;
};
