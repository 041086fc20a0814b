/*
 * Holds a list of colour entries keyed by mask type and ID, and moves it between the flat record
 * tagMaskHSLSettingArray and an object that can be copied, compared and updated. MaskSettingList
 * walks the entries in both directions, with the mask types and IDs kept in lists beside them. The
 * casts from a base pointer rest on nSettingID, which is tested against kSettingID first.
 */
#include "retouch/effect/colour/HSVMaskSetting.h"

#include <algorithm>

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "MaskedColour.h"

CHSVMaskSetting::CHSVMaskSetting() {
  eFunctionID = FUNCTION_SET_HSLCOLOR_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CHSVMaskSetting::CHSVMaskSetting(const tagMaskHSLSettingArray& setting) : CHSVMaskSetting() {
  MaskSettingList::Read(*this, vecCHSVSetting, setting.hslSettingArray, setting.nMaskType, setting.nMaskID,
                        setting.nCount, [](const auto& e) { return CHSVSetting(e); });
}

CHSVMaskSetting::CHSVMaskSetting(const CHSVMaskSetting* pHSVMaskSetting) : CHSVMaskSetting() {
  _ChkPtrRtnVoid_(pHSVMaskSetting);
  maskedcolour::CopyMaskLists(*pHSVMaskSetting, *this);
  for (const CHSVSetting& e : pHSVMaskSetting->vecCHSVSetting) vecCHSVSetting.emplace_back(&e);
}

CBaseTaskInfo* CHSVMaskSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CHSVMaskSetting(this) : nullptr;
}

bool CHSVMaskSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CHSVMaskSetting*>(pOther);
  return o->eFunctionID == eFunctionID &&
         MaskSettingList::SameEntries(vecCHSVSetting, o->vecCHSVSetting, [](const auto& a, const auto& b) {
           return a.IsEqual(static_cast<const CBaseTaskInfo*>(&b));
         });
}

// Looks at hues alone: the same number of entries and, position by position, Hue_COLOR_COUNT equal
// values. Sizes are compared first because the loop indexes both vectors by the same i.
bool CHSVMaskSetting::IsEqual(const CBaseEffectSetting* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CHSVMaskSetting*>(pOther);
  if (o->vecCHSVSetting.size() != vecCHSVSetting.size()) return false;
  for (size_t i = 0; i < vecCHSVSetting.size(); ++i) {
    const int* a = vecCHSVSetting[i].nColorHue;
    if (!std::equal(a, a + Hue_COLOR_COUNT, o->vecCHSVSetting[i].nColorHue)) return false;
  }
  return true;
}

HRESULT CHSVMaskSetting::Update(const CBaseEffectSetting* pOther) {
  if (!pOther || pOther->nSettingID != kSettingID) return E_INVALIDARG;
  const auto* o = static_cast<const CHSVMaskSetting*>(pOther);
  // Without this return a self-update would clear the vector it is about to read. The function ID
  // and effect version of this object are kept.
  if (o == this) return S_OK;
  m_vecMaskType = o->m_vecMaskType;
  m_vecMaskID = o->m_vecMaskID;
  vecCHSVSetting.clear();
  for (const CHSVSetting& e : o->vecCHSVSetting) vecCHSVSetting.emplace_back(&e);
  return S_OK;
}

HRESULT CHSVMaskSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.tagMaskHSLSettingArray;
  // Each entry fills a zeroed tagTaskInfo of its own and just its tagHSLColorSetting is kept, so
  // nothing else the entry writes reaches taskInfo.
  MaskSettingList::Write(*this, vecCHSVSetting, rec.hslSettingArray, rec.nCount,
                         MaskSettingList::PaddedKeyArrays<maskedcolour::kCapacity>{rec.nMaskType, rec.nMaskID},
                         [](CHSVSetting& entry, auto& record) {
                           tagTaskInfo one{};
                           entry.GetTrTaskInfo(one);
                           record = one.tagHSLColorSetting;
                         });
  return S_OK;
}
