/*
 * Carries the vignette parameters between the plain tagVignetteSetting record and the setting
 * object that tasks copy, compare and update. Values enter through a constructor or Update and
 * leave through GetTrTaskInfo, which fills the task record. nSettingID acts as the type tag: the
 * comparisons and Update test it before downcasting a base pointer.
 */
#include "retouch/Effect/vignette/VignetteSetting.h"

#include "retouch/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

CVignetteSetting::CVignetteSetting() {
  eFunctionID = FUNCTION_SET_VIGNETTE;
  nSettingID = kSettingID;
}

// Delegating to the default constructor sets nSettingID, which info does not supply here; the
// default eFunctionID is then replaced by the one in info.
CVignetteSetting::CVignetteSetting(const tagVignetteSetting& s, const CSettingInfo& info) : CVignetteSetting() {
  eFunctionID = info.eFunctionID;
  eEffectVersion = info.eEffectVersion;
  nAmount = s.nAmount, nMidPoint = s.nMidPoint, nFeather = s.nFeather, nRoundness = s.nRoundness;
  nMode = s.nMode;
  nCropWidth = s.nCropWidth, nCropHeight = s.nCropHeight;
  nROILeft = s.nROILeft, nROITop = s.nROITop, nROIRight = s.nROIRight, nROIBottom = s.nROIBottom;
}

CVignetteSetting::CVignetteSetting(const CVignetteSetting* pOther) : CVignetteSetting() {
  if (!pOther) {
    nFeather = 0;
    return;
  }
  eFunctionID = pOther->eFunctionID;
  eEffectVersion = pOther->eEffectVersion;
  CopyValues(*pOther);
}

// Leaves eFunctionID and eEffectVersion alone, so the copying constructor assigns them itself,
// while Update keeps the target's own.
void CVignetteSetting::CopyValues(const CVignetteSetting& o) {
  nAmount = o.nAmount, nMidPoint = o.nMidPoint, nFeather = o.nFeather, nRoundness = o.nRoundness;
  nMode = o.nMode;
  nCropWidth = o.nCropWidth, nCropHeight = o.nCropHeight;
  nROILeft = o.nROILeft, nROITop = o.nROITop, nROIRight = o.nROIRight, nROIBottom = o.nROIBottom;
}

// The caller owns the new object; an object whose nSettingID has been changed yields nullptr.
CBaseTaskInfo* CVignetteSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CVignetteSetting(this) : nullptr;
}

// Crop size, ROI and eEffectVersion are not compared, so settings differing only in those count as
// equal.
bool CVignetteSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CVignetteSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->nMode == nMode && SameShape(*o);
}

bool CVignetteSetting::IsEqual(const CBaseEffectSetting* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CVignetteSetting*>(pOther);
  return o->eFunctionID == eFunctionID && o->nMidPoint == nMidPoint;
}

HRESULT CVignetteSetting::Update(const CBaseEffectSetting* pEffectSetting) {
  _ChkPtrRtn_(pEffectSetting);
  if (pEffectSetting->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*static_cast<const CVignetteSetting*>(pEffectSetting));
  return S_OK;
}

HRESULT CVignetteSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  tagVignetteSetting& s = taskInfo.tagVignetteSetting;
  s.nAmount = nAmount, s.nMidPoint = nMidPoint, s.nFeather = nFeather, s.nRoundness = nRoundness;
  s.nMode = static_cast<Vignette_MODE>(nMode);
  s.nCropWidth = nCropWidth, s.nCropHeight = nCropHeight;
  s.nROILeft = nROILeft, s.nROITop = nROITop, s.nROIRight = nROIRight, s.nROIBottom = nROIBottom;
  return S_OK;
}

bool CVignetteSetting::HasNoEffect() const {
  const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  // One value out of range makes the whole setting count as having no effect: nAmount 50 with
  // nFeather 101 returns true, whereas nFeather 100 passes, the bounds being inclusive.
  if (!in(nAmount, -100, 100) || !in(nMidPoint, 0, 100) || !in(nFeather, 0, 100) || !in(nRoundness, -100, 100))
    return true;
  return nAmount == 0;
}

bool CVignetteSetting::SameShape(const CVignetteSetting& o) const {
  return o.nAmount == nAmount && o.nMidPoint == nMidPoint && o.nFeather == nFeather && o.nRoundness == nRoundness;
}
