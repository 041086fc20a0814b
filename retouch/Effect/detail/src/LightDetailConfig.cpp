/*
 * Holds the recovery and fill-light amounts and passes them from the caller's struct to the task
 * record. The delegating constructors set the function and setting ids before any value is copied.
 * The setting id is what the comparison and Update test before they cast a base pointer to this
 * class.
 */
#include "retouch/Effect/detail/LightDetailConfig.h"

#include <new>

#include "retouch/vocabulary/TaskInfo.h"

CLightDetailSetting::CLightDetailSetting() {
  eFunctionID = FUNCTION_SET_LIGHT;
  nSettingID = kSettingID;
}

CLightDetailSetting::CLightDetailSetting(const tagToneSetting& setting) : CLightDetailSetting() {
  nRecovery = setting.nRecovery;
  nFillLight = setting.nFillLight;
}

CLightDetailSetting::CLightDetailSetting(const tagToneSetting& setting, const CSettingInfo& info)
    : CLightDetailSetting(setting) {
  eEffectVersion = info.eEffectVersion;
}

// A null source leaves the defaults. Unlike Update, a copy also takes the function id and
// fResizeRatio.
CLightDetailSetting::CLightDetailSetting(const CLightDetailSetting* pLightDetailSetting) : CLightDetailSetting() {
  if (!pLightDetailSetting) return;
  eFunctionID = pLightDetailSetting->eFunctionID;
  eEffectVersion = pLightDetailSetting->eEffectVersion;
  nRecovery = pLightDetailSetting->nRecovery;
  nFillLight = pLightDetailSetting->nFillLight;
  fResizeRatio = pLightDetailSetting->fResizeRatio;
}

// Null means either a changed setting id or a failed allocation; otherwise the caller owns the
// copy.
CBaseTaskInfo* CLightDetailSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new (std::nothrow) CLightDetailSetting(this) : nullptr;
}

bool CLightDetailSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CLightDetailSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->eEffectVersion == eEffectVersion && o->nFillLight == nFillLight &&
         o->nRecovery == nRecovery;
}

// One amount outside -100 to 100 switches off both: 101 with 20 has no effect, while 0 with -5 has
// one.
bool CLightDetailSetting::IsNoEffect() const {
  const auto valid = [](int v) { return v >= -100 && v <= 100; };
  return !valid(nRecovery) || !valid(nFillLight) || (nRecovery == 0 && nFillLight == 0);
}

HRESULT CLightDetailSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  taskInfo.tagToneSetting.nRecovery = nRecovery;
  taskInfo.tagToneSetting.nFillLight = nFillLight;
  return S_OK;
}

HRESULT CLightDetailSetting::Update(const CBaseEffectSetting* pOther) {
  // A refused setting leaves this object unchanged.
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CLightDetailSetting*>(pOther);
  nFillLight = o->nFillLight;
  nRecovery = o->nRecovery;
  eEffectVersion = o->eEffectVersion;
  return S_OK;
}
