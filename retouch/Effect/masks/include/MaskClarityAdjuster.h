// Clarity through local masks on the plain clarity's blurred copy. The
// masked blend itself is not built yet and answers E_NOTIMPL.
#pragma once

#include <vector>

#include "MaskDetailSettings.h"
#include "retouch/Effect/detail/ClarityAdjuster.h"
#include "retouch/Effect/masks/MaskDetailListSetting.h"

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

class CMaskClarityAdjuster : public CClarityAdjuster {
 public:
  // No effect when an amount leaves -100 ... 100, or when all are 0.
  static bool IsNoEffect(const std::vector<MaskClaritySetting>& settings);
  HRESULT AdjustMaskClarity_Fast(const tagPixelBuffer& input, tagPixelBuffer& output, const tagPixelBuffer& blur,
                                 tagBufferData* pMaskArray, const std::vector<MaskClaritySetting>& settings) const;
};
