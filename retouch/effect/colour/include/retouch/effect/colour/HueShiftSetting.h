// The hue shift's setting: one rotation of every pixel's hue, in half turns
// (-1..1 is -180..+180 degrees).
#pragma once

#include "definitions/ColorMixSettings.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CHueShiftSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 63;
  CHueShiftSetting();
  CHueShiftSetting(const tagHueShiftSetting& setting, const CSettingInfo& info);
  explicit CHueShiftSetting(const CHueShiftSetting* pHueShiftSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  float fHueShift = 0.0f;
};
