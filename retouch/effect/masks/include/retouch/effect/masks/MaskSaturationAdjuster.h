// Masked saturation: the HSV saturation of a tile scaled where masks allow
// it, the weighted amounts of all masks summed per pixel; the task's
// setting list (one amount per mask), and the effect the teeth whitening
// desaturates with too.
#pragma once

#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/MaskColorSettings.h"
#include "imaging/common/RegionRect.h"
#include "definitions/BufferDescriptors.h"

class CMaskSaturationSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 30;
  CMaskSaturationSettingArray();
  explicit CMaskSaturationSettingArray(const tagMaskSaturationSettingArray& record);
  // Null leaves no identity and empty lists.
  explicit CMaskSaturationSettingArray(const CMaskSaturationSettingArray* pMaskSaturation);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // The amounts only; the effect version is not compared.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<MaskSaturationSetting> vecMaskSaturationSetting;
};

struct MaskSaturationParam {
  int nMaskCount = 0;
  const int* pnMBytePerPixel = nullptr;
  const tagBufferData* pMaskArray = nullptr;
  const std::vector<MaskSaturationSetting>* pSettings = nullptr;
};

class CMaskSaturationAdjuster : public CBaseEffect {
 public:
  CMaskSaturationAdjuster() : CBaseEffect(1, 1) {}

  static bool IsNoEffect(const std::vector<MaskSaturationSetting>& vecMaskSaturationSetting);
  HRESULT AdjustMaskSaturation(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
                               const std::vector<MaskSaturationSetting>& vecMaskSaturationSetting) const;

  HRESULT AdjustMaskSaturationFast_ProphotoRGB_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst,
                                                                 const MaskSaturationParam* param,
                                                                 const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                                                                 int nSrcStride, int nDstStride, int nSrcStep,
                                                                 int nDstStep) const;
  HRESULT AdjustMaskSaturation_Acceleator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const MaskSaturationParam* param,
                                                 const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                 int nDstStride, int nSrcStep, int nDstStep) const;

 private:
  HRESULT Run(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
              const std::vector<MaskSaturationSetting>& settings, bool bProPhoto) const;
  template <bool bProPhoto>
  HRESULT Stripe(const PIXEL* pSrc, PIXEL* pDst, const MaskSaturationParam* param, const tagVxRECT& rcSrc,
                 const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep, int nDstStep) const;
};
