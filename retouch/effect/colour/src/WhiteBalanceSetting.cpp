/*
 * Carries a white-balance choice between its flat record, the task record and other settings with
 * the same id. The default constructor sets the function and setting ids and the other
 * constructors run it first, so the id tests in IsEqual, Update and DeepCopy hold for each new
 * object.
 */
#include "retouch/effect/colour/WhiteBalanceSetting.h"

#include "retouch/effect/colour/ColourSettingFields.h"
#include "retouch/vocabulary/TaskInfo.h"

CWhiteBalanceSetting::CWhiteBalanceSetting() {
  eFunctionID = FUNCTION_SET_WB;
  nSettingID = kSettingID;
}

CWhiteBalanceSetting::CWhiteBalanceSetting(const tagWBSetting& s) : CWhiteBalanceSetting() { TakeRecord(*this, s); }

CWhiteBalanceSetting::CWhiteBalanceSetting(const tagWBSetting& s, const CSettingInfo& info)
    : CWhiteBalanceSetting(s) {
  eEffectVersion = info.eEffectVersion;
  eContentType = info.eContentType;
}

// A null source leaves a default setting with its ids already set.
CWhiteBalanceSetting::CWhiteBalanceSetting(const CWhiteBalanceSetting* p) : CWhiteBalanceSetting() {
  if (!p) return;
  eFunctionID = p->eFunctionID;
  eEffectVersion = p->eEffectVersion;
  CopyValues(*this, *p);
}

// The caller owns the copy; an object whose nSettingID was changed yields null.
CBaseTaskInfo* CWhiteBalanceSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CWhiteBalanceSetting(this) : nullptr;
}

bool CWhiteBalanceSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // The id test keeps the down-cast safe; equal ids mean this class.
  if (!pOther || pOther->nSettingID != kSettingID || pOther->eSettingClass != SETTING_CLASS_EFFECT) return false;
  const auto* o = static_cast<const CWhiteBalanceSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->eEffectVersion == eEffectVersion && SameValues(*this, *o);
}

// Leaves eFunctionID as it is, unlike the copying constructor.
HRESULT CWhiteBalanceSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CWhiteBalanceSetting*>(pOther);
  CopyValues(*this, *o);
  eEffectVersion = o->eEffectVersion;
  return S_OK;
}

HRESULT CWhiteBalanceSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagWBSetting);
  return S_OK;
}

bool CWhiteBalanceSetting::HasValidChoice() const {
  return nTemperature >= kMinTemperature && nTemperature <= kMaxTemperature && nTint >= -kMaxTint &&
         nTint <= kMaxTint;
}

// An out-of-range choice counts as no effect, as does one equal to the white point, such as 5000 K
// and tint 10 against the same pair.
bool CWhiteBalanceSetting::IsNoEffect(const CWhiteBalanceSetting& s) {
  if (!s.HasValidChoice()) return true;
  return s.nTemperature == s.nWhitePointTemperature && s.nTint == s.nWhitePointTint;
}
