/*
 * Carries the hue shift values between tagHueShiftSetting and a task object, with the
 * field-by-field work left to the shared helpers TakeRecord, CopyValues, SameValues and PutRecord.
 */
#include "retouch/effect/colour/HueShiftSetting.h"

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/ColourSettingFields.h"

CHueShiftSetting::CHueShiftSetting() {
  eFunctionID = FUNCTION_SET_HUESHIFT;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CHueShiftSetting::CHueShiftSetting(const tagHueShiftSetting& setting, const CSettingInfo& info)
    : CHueShiftSetting() {
  // The caller's version replaces the default set by the delegated constructor, so this must come
  // after it.
  eEffectVersion = info.eEffectVersion;
  TakeRecord(*this, setting);
}

CHueShiftSetting::CHueShiftSetting(const CHueShiftSetting* pHueShiftSetting) {
  // The identity starts as unknown and is filled in from the source, so a null source leaves an
  // object that carries no hue shift function.
  eFunctionID = FUNCTION_ID_UNKNOWN;
  nSettingID = 0;
  _ChkPtrRtnVoid_(pHueShiftSetting);
  eFunctionID = pHueShiftSetting->eFunctionID;
  nSettingID = pHueShiftSetting->nSettingID;
  eEffectVersion = pHueShiftSetting->eEffectVersion;
  CopyValues(*this, *pHueShiftSetting);
}

CBaseTaskInfo* CHueShiftSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CHueShiftSetting(this) : nullptr;
}

bool CHueShiftSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CHueShiftSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

HRESULT CHueShiftSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  // Values alone are taken; function ID and effect version stay.
  CopyValues(*this, *static_cast<const CHueShiftSetting*>(pOther));
  return S_OK;
}

HRESULT CHueShiftSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagHueShiftSetting);
  return S_OK;
}
