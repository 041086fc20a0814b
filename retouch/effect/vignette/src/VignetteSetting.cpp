/*
 * Holds the vignette's parameters as a task record that can be copied, compared, updated and
 * written out for the renderer. Values move between a setting and its plain record through
 * TakeRecord and PutRecord, and between two settings through CopyValues. The function id and
 * effect version travel separately from those values, so each path decides for itself whether to
 * carry them. nSettingID guards the downcasts.
 */
#include "retouch/effect/vignette/VignetteSetting.h"

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/vignette/VignetteSettingFields.h"

CVignetteSetting::CVignetteSetting() {
  eFunctionID = FUNCTION_SET_VIGNETTE;
  nSettingID = kSettingID;
}

CVignetteSetting::CVignetteSetting(const tagVignetteSetting& s, const CSettingInfo& info) : CVignetteSetting() {
  eFunctionID = info.eFunctionID;
  eEffectVersion = info.eEffectVersion;
  TakeRecord(*this, s);
}

CVignetteSetting::CVignetteSetting(const CVignetteSetting* pOther) : CVignetteSetting() {
  // A null source gives a setting with feather 0, unlike the default constructor, whose feather is
  // 100.
  if (!pOther) {
    nFeather = 0;
    return;
  }
  eFunctionID = pOther->eFunctionID;
  eEffectVersion = pOther->eEffectVersion;
  CopyValues(*this, *pOther);
}

CBaseTaskInfo* CVignetteSetting::DeepCopy() const {
  // The id is a public field, so an object whose id was changed yields null instead of a copy.
  return nSettingID == kSettingID ? new CVignetteSetting(this) : nullptr;
}

bool CVignetteSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a setting of this class is read as one: another class's task has
  // other fields (or none) where the vignette's values would be read.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CVignetteSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

bool CVignetteSetting::IsEqual(const CBaseEffectSetting* pOther) const {
  // As for the task comparison: another class holds no midpoint here.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CVignetteSetting*>(pOther);
  // The extra true narrows the comparison: settings that differ in amount and mode still compare
  // equal here.
  return o->eFunctionID == eFunctionID && SameValues(*this, *o, true);
}

HRESULT CVignetteSetting::Update(const CBaseEffectSetting* pEffectSetting) {
  _ChkPtrRtn_(pEffectSetting);
  if (pEffectSetting->nSettingID != kSettingID) return E_INVALIDARG;
  // Only values are copied; this object keeps its own function id and effect version.
  CopyValues(*this, *static_cast<const CVignetteSetting*>(pEffectSetting));
  return S_OK;
}

HRESULT CVignetteSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagVignetteSetting);
  return S_OK;
}

bool CVignetteSetting::HasNoEffect() const {
  const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  // A value outside its range counts as no effect, so amount 40 with roundness 101 is skipped just
  // like amount 0.
  if (!in(nAmount, -100, 100) || !in(nMidPoint, 0, 100) || !in(nFeather, 0, 100) || !in(nRoundness, -100, 100))
    return true;
  return nAmount == 0;
}

bool CVignetteSetting::SameShape(const CVignetteSetting& o) const {
  return o.nAmount == nAmount && o.nMidPoint == nMidPoint && o.nFeather == nFeather && o.nRoundness == nRoundness;
}
