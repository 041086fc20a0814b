// Hooks for an alternative engine meant for video content. The engine is
// absent on this platform: the control answers every request with S_FALSE
// and changes nothing, while the property setting takes part in the task
// list like any other.
#pragma once

#include "definitions/PerformanceDeviceSettings.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"

class CGosmerProertySetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 73;

  CGosmerProertySetting();
  explicit CGosmerProertySetting(const GosmerProertySetting& setting);
  CGosmerProertySetting(const GosmerProertySetting& setting, const CSettingInfo& info);
  // Null keeps the defaults.
  explicit CGosmerProertySetting(const CGosmerProertySetting* pGosmerSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  long long llTimeStamp = 0;
};

class CGosmerControl : public CBaseEffect {
 public:
  CGosmerControl() : CBaseEffect(1, 1) {}

  HRESULT SetNewSegment() { return S_FALSE; }
  HRESULT SetGosmerProperty(const CGosmerProertySetting&) { return S_FALSE; }
  HRESULT CreateGosmerInstance(EFFECT_VERSION) { return S_FALSE; }

 private:
  void* m_pGosmer = nullptr;
};
