// HSL through masks: one complete HSL setting per mask, and the per-mask
// hue maps, the only part of it that needs tables.
#pragma once

#include <memory>
#include <vector>

#include "definitions/MaskColorSettings.h"
#include "retouch/effect/colour/HSVColorControl.h"

class CHSVMaskSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 43;
  CHSVMaskSetting();
  // Entries past the record's capacity are not read.
  explicit CHSVMaskSetting(const tagMaskHSLSettingArray& setting);
  explicit CHSVMaskSetting(const CHSVMaskSetting* pHSVMaskSetting);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Equal hue sliders in every entry: the hue maps need no rebuild.
  bool IsEqual(const CBaseEffectSetting* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<CHSVSetting> vecCHSVSetting;
};

class CHSVMaskData : public CBaseEffectData {
 public:
  CHSVMaskData() { nSettingID = CHSVMaskSetting::kSettingID; }
  // One map per mask over 0..35999.
  std::unique_ptr<CBasicAdjuster[]> hueAdjusters;
  int nCount = 0;
  bool bHueChanged = false;
};
