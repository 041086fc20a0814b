// The white-balance task's setting: the picture's reference white (as shot)
// and the temperature and tint the user chose. Both white-balance effect
// versions read it and share its no-effect rule.
#pragma once

#include "definitions/WhiteBalanceSettings.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CWhiteBalanceSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 1;
  static constexpr int kMinTemperature = 2000;
  static constexpr int kMaxTemperature = 50000;
  static constexpr int kMaxTint = 300;

  CWhiteBalanceSetting();
  explicit CWhiteBalanceSetting(const tagWBSetting& setting);
  CWhiteBalanceSetting(const tagWBSetting& setting, const CSettingInfo& info);
  // Null gives the defaults.
  explicit CWhiteBalanceSetting(const CWhiteBalanceSetting* pSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // True when the chosen temperature or tint is out of range, or equals the
  // white point: the task is then skipped rather than refused.
  static bool IsNoEffect(const CWhiteBalanceSetting& setting);
  // The chosen pair lies in the range the matrix generators accept.
  bool HasValidChoice() const;

  int nWhitePointTemperature = 5000;
  int nWhitePointTint = 0;
  int nTemperature = 5000;
  int nTint = 0;
  bool bSimd = true;
  // Never filled from a record: the effects read the raw source of the
  // pixel buffer, not of the setting.
  RawInfo rawInfo = {};
};
