/*
 * Carries one set of Gosmer property values as a task. The values move through shared field
 * helpers: TakeRecord fills them from the plain record, PutRecord writes them back and CopyValues
 * passes them between two settings. The constructors delegate to the default one, so the function
 * and setting IDs are in place before any values arrive.
 */
#include "retouch/effect/detail/GosmerControl.h"

#include <new>

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/detail/DetailSettingFields.h"

CGosmerProertySetting::CGosmerProertySetting() {
  eFunctionID = FUNCTION_SET_GOSMER_PROPERTY;
  nSettingID = kSettingID;
}

CGosmerProertySetting::CGosmerProertySetting(const GosmerProertySetting& setting) : CGosmerProertySetting() {
  TakeRecord(*this, setting);
}

CGosmerProertySetting::CGosmerProertySetting(const GosmerProertySetting& setting, const CSettingInfo& info)
    : CGosmerProertySetting(setting) {
  eEffectVersion = info.eEffectVersion;
}

CGosmerProertySetting::CGosmerProertySetting(const CGosmerProertySetting* pGosmerSetting) : CGosmerProertySetting() {
  _ChkPtrRtnVoid_(pGosmerSetting);
  eFunctionID = pGosmerSetting->eFunctionID;
  nSettingID = pGosmerSetting->nSettingID;
  eEffectVersion = pGosmerSetting->eEffectVersion;
  CopyValues(*this, *pGosmerSetting);
}

CBaseTaskInfo* CGosmerProertySetting::DeepCopy() const { return CopySetting(*this); }

// The cast answers null for a null or foreign task, so both compare as unequal.
bool CGosmerProertySetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CGosmerProertySetting*>(pOther);
  return p && p->eFunctionID == eFunctionID && SameValues(*this, *p);
}

HRESULT CGosmerProertySetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.GosmerProertySetting);
  return S_OK;
}

// Function ID and effect version are not assigned here; the change is left to CopyValues.
HRESULT CGosmerProertySetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* p = dynamic_cast<const CGosmerProertySetting*>(pOther);
  if (!p) return E_INVALIDARG;
  CopyValues(*this, *p);
  return S_OK;
}
