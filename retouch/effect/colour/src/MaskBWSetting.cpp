/*
 * Holds black-and-white settings that apply through masks, in three forms: one mixer with its
 * mask, a list of such mixers, and a list of tints. Records are read into members on construction
 * and written back by GetTrTaskInfo, with MaskSettingList running the loops for the lists. In the
 * two list forms the mask type and ID travel inside each record entry, and one bInverseMask covers
 * the whole list. Copying goes through constructors that take a pointer, and comparison tests
 * nSettingID before casting.
 */
#include "retouch/effect/colour/MaskBWSetting.h"

#include <algorithm>
#include <new>

#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/ColourSettingFields.h"
#include "MaskedColour.h"

// ---- one mask ----

CMaskBWSetting::CMaskBWSetting() {
  eFunctionID = FUNCTION_SET_BLACKWHITE_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CMaskBWSetting::CMaskBWSetting(const tagMaskBWSetting& setting) : CMaskBWSetting() {
  // The key goes into the same lists the array settings use, so a setting made from a record holds
  // one type and one ID.
  MaskSettingList::AppendKey(*this, setting.nMaskType, setting.nMaskID);
  bwSetting = CBWSetting(setting.bwSetting);
}

CMaskBWSetting::CMaskBWSetting(const CMaskBWSetting* pMaskBW) : CMaskBWSetting() {
  _ChkPtrRtnVoid_(pMaskBW);
  maskedcolour::CopyMaskLists(*pMaskBW, *this);
  bwSetting = CBWSetting(&pMaskBW->bwSetting);
}

CBaseTaskInfo* CMaskBWSetting::DeepCopy() const {
  return nSettingID == kSettingID ? new CMaskBWSetting(this) : nullptr;
}

bool CMaskBWSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CMaskBWSetting*>(pOther);
  // Function and mixer values decide; the mask type and ID are not compared here.
  return o->eFunctionID == eFunctionID && bwSetting.IsEqual(&o->bwSetting);
}

HRESULT CMaskBWSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.tagMaskBWSetting;
  // The record has room for one key, so the first of each list is written. With empty lists it
  // gets type 0 and ID -1.
  rec.nMaskType = m_vecMaskType.empty() ? 0 : m_vecMaskType.front();
  rec.nMaskID = m_vecMaskID.empty() ? -1 : m_vecMaskID.front();
  PutRecord(bwSetting, rec.bwSetting);
  return S_OK;
}

// ---- mixer per mask ----

CMaskBWSettingArray::CMaskBWSettingArray() {
  eFunctionID = FUNCTION_SET_BW_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_9;
}

CMaskBWSettingArray::CMaskBWSettingArray(const tagMaskBWSettingArray& setting, const CSettingInfo& info)
    : CMaskBWSettingArray() {
  // KeysInEntry tells the reader that type and ID sit in each element rather than in arrays beside
  // them, unlike the HSL record.
  MaskSettingList::Read(*this, vecMaskBWSetting, setting.bwSettingArray, setting.nCount,
                        MaskSettingList::KeysInEntry{}, [](const auto& e) { return CMaskBWSetting(e); });
  bInverseMask = setting.bInverseMask;
  eContentType = info.eContentType;
}

CMaskBWSettingArray::CMaskBWSettingArray(const CMaskBWSettingArray* pMaskBWSetting) : CMaskBWSettingArray() {
  _ChkPtrRtnVoid_(pMaskBWSetting);
  maskedcolour::CopyMaskLists(*pMaskBWSetting, *this);
  // The flag is not among the members CopyMaskLists copies, so it needs its own line.
  bInverseMask = pMaskBWSetting->bInverseMask;
  // The vector is assigned whole, so its elements bring their own mask lists as well as their
  // mixer values.
  vecMaskBWSetting = pMaskBWSetting->vecMaskBWSetting;
}

CBaseTaskInfo* CMaskBWSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskBWSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CMaskBWSettingArray*>(pOther);
  // A differing inverse flag is enough to make two settings unequal, before the entries are looked
  // at.
  return o->eFunctionID == eFunctionID && o->bInverseMask == bInverseMask &&
         MaskSettingList::SameEntries(vecMaskBWSetting, o->vecMaskBWSetting,
                                      [](const CMaskBWSetting& a, const CMaskBWSetting& b) { return a.IsEqual(&b); });
}

HRESULT CMaskBWSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.tagMaskBWSettingArray;
  rec.bInverseMask = bInverseMask;
  MaskSettingList::Write(*this, vecMaskBWSetting, rec.bwSettingArray, rec.nCount, MaskSettingList::KeysInEntry{},
                         [](CMaskBWSetting& entry, auto& record) {
                           // The entry writes its own function ID and version into the task info
                           // it is given, so it gets a temporary; passing taskInfo would replace
                           // the array's header.
                           tagTaskInfo one{};
                           entry.GetTrTaskInfo(one);
                           record = one.tagMaskBWSetting;
                         });
  return S_OK;
}

// ---- tint per mask ----

// The bands' initialisation, its failure named as the tint's.
HRESULT CBWTintMaskData::InitEffectData() {
  _ChkHrRtnAs_(CBWData::InitEffectData(), "InitBWData()");
  return S_OK;
}

CBWTintMaskSettingArray::CBWTintMaskSettingArray() {
  eFunctionID = FUNCTION_SET_BWTINT_MASK;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_7;
}

CBWTintMaskSettingArray::CBWTintMaskSettingArray(const tagMaskBWTintSettingArray& setting,
                                                 const CSettingInfo& info)
    : CBWTintMaskSettingArray() {
  // The entries are kept as the record's own MaskTintSetting, so no conversion is needed here or
  // when writing.
  MaskSettingList::Read(*this, vecTintSetting, setting.tintSettingArray, setting.nCount,
                        MaskSettingList::KeysInEntry{}, [](const MaskTintSetting& e) { return e; });
  bInverseMask = setting.bInverseMask;
  eContentType = info.eContentType;
}

CBWTintMaskSettingArray::CBWTintMaskSettingArray(const CBWTintMaskSettingArray* pMaskBWTint)
    : CBWTintMaskSettingArray() {
  _ChkPtrRtnVoid_(pMaskBWTint);
  maskedcolour::CopyMaskLists(*pMaskBWTint, *this);
  bInverseMask = pMaskBWTint->bInverseMask;
  vecTintSetting = pMaskBWTint->vecTintSetting;
}

CBaseTaskInfo* CBWTintMaskSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CBWTintMaskSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->nSettingID != kSettingID) return false;
  const auto* o = static_cast<const CBWTintMaskSettingArray*>(pOther);
  return o->eFunctionID == eFunctionID && o->bInverseMask == bInverseMask &&
         MaskSettingList::SameEntries(vecTintSetting, o->vecTintSetting,
                                      [](const auto& a, const auto& b) { return SameValues(a, b); });
}

HRESULT CBWTintMaskSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  auto& rec = taskInfo.tagMaskBWTintSettingArray;
  rec.bInverseMask = bInverseMask;
  MaskSettingList::Write(*this, vecTintSetting, rec.tintSettingArray, rec.nCount, MaskSettingList::KeysInEntry{},
                         [](const MaskTintSetting& entry, MaskTintSetting& record) { record = entry; });
  return S_OK;
}
