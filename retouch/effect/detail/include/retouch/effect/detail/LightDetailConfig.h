// The fill-light and recovery task: two amounts from the tone record, and
// the size of the working image against the full-size one, which scales the
// version-4 neighbourhood.
#pragma once

#include "definitions/ToneSettings.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CLightDetailSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 11;
  CLightDetailSetting();
  explicit CLightDetailSetting(const tagToneSetting& setting);
  CLightDetailSetting(const tagToneSetting& setting, const CSettingInfo& info);
  explicit CLightDetailSetting(const CLightDetailSetting* pLightDetailSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // The ratio is left out: a reduced image renders the same adjustment.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  // Amounts and version; the ratio stays this setting's own.
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  int nRecovery = 0;
  int nFillLight = 0;
  float fResizeRatio = 1.0f;
};
