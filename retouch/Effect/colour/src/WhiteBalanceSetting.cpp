/*
 * Carries one white balance choice, a temperature and tint with the white point they are measured
 * against, from the caller's plain struct to the task record. The constructors build on one
 * another so that the function and setting ids are set first. The setting id then guards each
 * down-cast from a base pointer, and Update changes an existing object in place where DeepCopy
 * makes a new one.
 */
#include "retouch/Effect/colour/WhiteBalanceSetting.h"

#include "retouch/vocabulary/TaskInfo.h"

CWhiteBalanceSetting::CWhiteBalanceSetting() {
  eFunctionID = FUNCTION_SET_WB;
  nSettingID = kSettingID;
}

CWhiteBalanceSetting::CWhiteBalanceSetting(const tagWBSetting& s) : CWhiteBalanceSetting() {
  nWhitePointTemperature = s.nWhitePointTemperature;
  nWhitePointTint = s.nWhitePointTint;
  nTemperature = s.nTemperature;
  nTint = s.nTint;
  bSimd = s.bSimd;
}

CWhiteBalanceSetting::CWhiteBalanceSetting(const tagWBSetting& s, const CSettingInfo& info)
    : CWhiteBalanceSetting(s) {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

// A null source is allowed and leaves the default setting with its ids.
CWhiteBalanceSetting::CWhiteBalanceSetting(const CWhiteBalanceSetting* p) : CWhiteBalanceSetting() {
  if (!p) return;
  eFunctionID = p->eFunctionID;
  eEffectVersion = p->eEffectVersion;
  nWhitePointTemperature = p->nWhitePointTemperature;
  nWhitePointTint = p->nWhitePointTint;
  nTemperature = p->nTemperature;
  nTint = p->nTint;
  bSimd = p->bSimd;
}

// The caller owns the copy. An object whose setting id was changed gives null.
CBaseTaskInfo* CWhiteBalanceSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CWhiteBalanceSetting(this) : nullptr;
}

bool CWhiteBalanceSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The id test keeps the down-cast safe; equal ids mean this class.
  if (!pOther || pOther->nSettingID != kSettingID || pOther->eSettingClass != SETTING_CLASS_EFFECT) return false;
  const auto* o = static_cast<const CWhiteBalanceSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->eEffectVersion == eEffectVersion &&
         o->nWhitePointTemperature == nWhitePointTemperature && o->nWhitePointTint == nWhitePointTint &&
         o->nTemperature == nTemperature && o->nTint == nTint && o->bSimd == bSimd;
}

// A null or foreign setting is refused before any field changes. The function id stays as it is.
HRESULT CWhiteBalanceSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CWhiteBalanceSetting*>(pOther);
  nWhitePointTemperature = o->nWhitePointTemperature;
  nWhitePointTint = o->nWhitePointTint;
  nTemperature = o->nTemperature;
  nTint = o->nTint;
  bSimd = o->bSimd;
  eEffectVersion = o->eEffectVersion;
  return S_OK;
}

HRESULT CWhiteBalanceSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagWBSetting& r = taskInfo.tagWBSetting;
  r.nWhitePointTemperature = nWhitePointTemperature;
  r.nWhitePointTint = nWhitePointTint;
  r.nTemperature = nTemperature;
  r.nTint = nTint;
  r.bSimd = bSimd;
  return S_OK;
}

// Both limits are inclusive. Only the chosen pair is tested, not the white point.
bool CWhiteBalanceSetting::HasValidChoice() const {
  return nTemperature >= kMinTemperature && nTemperature <= kMaxTemperature && nTint >= -kMaxTint &&
         nTint <= kMaxTint;
}

// A choice out of range counts as no effect rather than as an error. Within range, 5500 and 10
// against a white point of 5500 and 10 is neutral, while a tint of 11 is not.
bool CWhiteBalanceSetting::IsNoEffect(const CWhiteBalanceSetting& s) {
  if (!s.HasValidChoice()) return true;
  return s.nTemperature == s.nWhitePointTemperature && s.nTint == s.nWhitePointTint;
}
