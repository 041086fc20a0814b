/*
 * Moves the grey mixer's and the tint's settings between task records, setting objects and copies,
 * and brings the curves of their effect data to a known starting state. Values enter from a record
 * through TakeRecord, pass between objects through CopyValues and leave through PutRecord.
 * Wherever a base pointer comes in, nSettingID is compared before the static_cast, so the
 * constructors must set it. The tint's effect data extends the mixer's and initialises that part
 * first.
 */
#include "retouch/effect/colour/BWSetting.h"

#include <algorithm>

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/ColourSettingFields.h"
#include "MaskedColour.h"

// ---- mixer ----

CBWSetting::CBWSetting() { nSettingID = kSettingID; }

// The record is read by the delegated constructor, so the info is applied to an object whose
// values are already in place.
CBWSetting::CBWSetting(const tagBWLuminanceSetting& setting, const CSettingInfo& info) : CBWSetting(setting) {
  TakeSettingInfo(info);
}

CBWSetting::CBWSetting(const tagBWLuminanceSetting& setting) : CBWSetting() { TakeRecord(*this, setting); }

CBWSetting::CBWSetting(const CBWSetting* pBWSetting) : CBWSetting() {
  // A null source leaves the defaults set by the delegated constructor.
  _ChkPtrRtnVoid_(pBWSetting);
  eFunctionID = pBWSetting->eFunctionID;
  eEffectVersion = pBWSetting->eEffectVersion;
  CopyValues(*this, *pBWSetting);
}

// An object carrying another ID, as a derived class may, gives null instead of a copy cut down to
// CBWSetting.
CBaseTaskInfo* CBWSetting::DeepCopy() const { return nSettingID == kSettingID ? new CBWSetting(this) : nullptr; }

bool CBWSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CBWSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

// Null or another class's setting is refused with E_INVALIDARG before anything is written, so this
// object keeps its values.
HRESULT CBWSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*this, *static_cast<const CBWSetting*>(pOther));
  return S_OK;
}

HRESULT CBWSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagBWLuminanceSetting);
  return S_OK;
}

// ---- tint ----

CTintSetting::CTintSetting() {
  eFunctionID = FUNCTION_SET_BWTINT;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CTintSetting::CTintSetting(const MaskTintSetting& setting) : CTintSetting() {
  // The record names one mask; its type and ID become the list entry that GetTrTaskInfo later
  // reads back from the front.
  MaskSettingList::AppendKey(*this, setting.nMaskType, setting.nMaskID);
  TakeRecord(*this, setting);
}

CTintSetting::CTintSetting(const CTintSetting* pTintSetting) : CTintSetting() {
  _ChkPtrRtnVoid_(pTintSetting);
  maskedcolour::CopyMaskLists(*pTintSetting, *this);
  CopyValues(*this, *pTintSetting);
}

CBaseTaskInfo* CTintSetting::DeepCopy() const { return nSettingID == kSettingID ? new CTintSetting(this) : nullptr; }

bool CTintSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a tint setting is read as one: another class's task has other
  // fields where the colour and the amount would be read.
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CTintSetting*>(pOther);
  return o->eFunctionID == eFunctionID && SameValues(*this, *o);
}

// Unlike the pointer constructor, this does not call CopyMaskLists; it goes through CopyValues
// alone.
HRESULT CTintSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  CopyValues(*this, *static_cast<const CTintSetting*>(pOther));
  return S_OK;
}

HRESULT CTintSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.MaskTintSetting;
  // The record has room for one mask, so the first key is written; without a key it gets type 0
  // and ID -1.
  rec.nMaskType = m_vecMaskType.empty() ? 0 : m_vecMaskType.front();
  rec.nMaskID = m_vecMaskID.empty() ? -1 : m_vecMaskID.front();
  PutRecord(*this, rec);
  return S_OK;
}

// ---- effect data ----

BWAdjuster::BWAdjuster()
    : bandAdjusters{{CARDINAL_STRATEGY, 0}, {CARDINAL_STRATEGY, 0}, {CARDINAL_STRATEGY, 0},
                    {CARDINAL_STRATEGY, 0}, {CARDINAL_STRATEGY, 0}, {CARDINAL_STRATEGY, 0},
                    {CARDINAL_STRATEGY, 0}, {CARDINAL_STRATEGY, 0}} {}

CBWData::CBWData() { nSettingID = CBWSetting::kSettingID; }

// Stops at the first failure and answers it.
HRESULT CBWData::InitEffectData() {
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    // Cleared together with the band's curve, so that no cached value outlives the table it
    // belonged to. After a failure, the bands before the failing one are already reset.
    bwAdjuster.nCachedLuminance[b] = 0;
    CBasicAdjuster& a = bwAdjuster.bandAdjusters[b];
    HRESULT hr = a.SetCurveStrategy(CARDINAL_STRATEGY);
    if (hr >= 0) hr = a.SetBoundary(65535);
    if (hr >= 0) hr = a.ResetMappingTable();
    if (hr < 0) return hr;
  }
  return S_OK;
}

CTintData::CTintData() { nSettingID = CTintSetting::kSettingID; }

HRESULT CTintData::InitEffectData() {
  // The mixer part comes first; if it fails, the tint curves stay untouched.
  _ChkHrRtnAs_(CBWData::InitEffectData(), "InitBWData()");
  _ChkHrRtn_(tintSatuation.SetCurveStrategy(C1SPLINE_STRATEGY));
  // The tint curves run on the 0..32640 scale that the fast HSV converters use for saturation and
  // value, not on the 65535 of the mixer bands.
  HRESULT hr = tintSatuation.SetBoundary(32640);
  if (hr < 0) return hr;
  _ChkHrRtn_(tintWeighting.SetCurveStrategy(C1SPLINE_STRATEGY));
  hr = tintWeighting.SetBoundary(32640);
  // Any success code is folded into S_OK; failures pass through unchanged.
  return hr < 0 ? hr : S_OK;
}
