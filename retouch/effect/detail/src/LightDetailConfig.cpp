/*
 * Carries the fill light and recovery amounts as a task and converts them to and from the tone
 * record. A stored setting can be compared with a new one through IsEqual and refreshed from it
 * through Update.
 */
#include "retouch/effect/detail/LightDetailConfig.h"

#include <new>

#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/detail/DetailSettingFields.h"

CLightDetailSetting::CLightDetailSetting() {
  eFunctionID = FUNCTION_SET_LIGHT;
  nSettingID = kSettingID;
}

CLightDetailSetting::CLightDetailSetting(const tagToneSetting& setting) : CLightDetailSetting() {
  TakeRecord(*this, setting);
}

CLightDetailSetting::CLightDetailSetting(const tagToneSetting& setting, const CSettingInfo& info)
    : CLightDetailSetting(setting) {
  eEffectVersion = info.eEffectVersion;
}

// A null pointer leaves the default setting.
CLightDetailSetting::CLightDetailSetting(const CLightDetailSetting* pLightDetailSetting) : CLightDetailSetting() {
  if (!pLightDetailSetting) return;
  eFunctionID = pLightDetailSetting->eFunctionID;
  eEffectVersion = pLightDetailSetting->eEffectVersion;
  CopyValues(*this, *pLightDetailSetting);
}

CBaseTaskInfo* CLightDetailSetting::DeepCopy() const { return CopySetting(*this); }

// The setting ID is what makes the static cast valid, so no other class may use it. The effect
// version counts here: equal amounts under another version are unequal.
bool CLightDetailSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CLightDetailSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->eEffectVersion == eEffectVersion && SameValues(*this, *o);
}

// An amount outside -100 to 100 switches the whole setting off: recovery 30 with fill light 101
// gives true.
bool CLightDetailSetting::IsNoEffect() const {
  const auto valid = [](int v) { return v >= -100 && v <= 100; };
  return !valid(nRecovery) || !valid(nFillLight) || (nRecovery == 0 && nFillLight == 0);
}

HRESULT CLightDetailSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagToneSetting);
  return S_OK;
}

HRESULT CLightDetailSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CLightDetailSetting*>(pOther);
  // The stored copy keeps the resize ratio it was made at.
  nFillLight = o->nFillLight;
  nRecovery = o->nRecovery;
  eEffectVersion = o->eEffectVersion;
  return S_OK;
}
