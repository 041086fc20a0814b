/*
 * Holds the noise reduction values as one setting and as a list of masked settings, and converts
 * both from and to the plain task records. Constructors first set the identity through the default
 * constructor, then take values from a record, so a copy from null still has its identity. The
 * masked form builds a CNoiseSetting for a record entry and later writes it back through that
 * setting's own GetTrTaskInfo. Mask types, mask IDs and entries are parallel lists and must stay
 * in step.
 */
#include "retouch/effect/detail/NoiseSetting.h"

#include <algorithm>
#include <memory>
#include <new>

#include "retouch/effect/base/MaskSettingList.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/detail/DetailSettingFields.h"

CNoiseSetting::CNoiseSetting() { nSettingID = kSettingID; }

CNoiseSetting::CNoiseSetting(CONTENT_TYPE eContent) : CNoiseSetting() { eContentType = eContent; }

CNoiseSetting::CNoiseSetting(const tagDeNoiseSetting& setting, const CSettingInfo& info) : CNoiseSetting() {
  m_fnTakeRecord(setting);
  TakeSettingInfo(info);
}

CNoiseSetting::CNoiseSetting(const tagDeNoiseSetting& setting, CONTENT_TYPE eContent) : CNoiseSetting() {
  m_fnTakeRecord(setting);
  eContentType = eContent;
}

// A null source leaves a default setting. Otherwise the whole object is assigned, base members
// included.
CNoiseSetting::CNoiseSetting(const CNoiseSetting* pNoiseSetting) : CNoiseSetting() {
  _ChkPtrRtnVoid_(pNoiseSetting);
  *this = *pNoiseSetting;
  // Must follow the assignment, which would otherwise bring in the source's class and info flag.
  eSettingClass = SETTING_CLASS_SIMPLE;
  bInfoTask = false;
}

void CNoiseSetting::m_fnTakeRecord(const tagDeNoiseSetting& s) {
  TakeRecord(*this, s);
  // Reset here, so a setting built from a record starts without overlap; the copy constructor
  // carries the source's overlap over instead.
  nOverlapSize = 0;
}

CBaseTaskInfo* CNoiseSetting::DeepCopy() const { return CopySetting(*this); }

// A null or differently typed argument fails the cast and compares unequal.
bool CNoiseSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CNoiseSetting*>(pOther);
  return p && p->eFunctionID == eFunctionID && p->eEffectVersion == eEffectVersion && SameValues(*this, *p);
}

HRESULT CNoiseSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagDeNoiseSetting);
  return S_OK;
}

// Both limits are allowed values. Luminance and colour strengths share the same range, and one
// value outside it is enough to fail.
bool CNoiseSetting::HasStrengthsInRange() const {
  for (int v : {nLAmount, nLDetail, nLContrast, nCAmount, nCDetail})
    if (v < kMinStrength || v > kMaxStrength) return false;
  return true;
}

// ---------------------------------------------------------------- masks

CMaskNoiseSettingArray::CMaskNoiseSettingArray() {
  eFunctionID = FUNCTION_SET_NOISE_MASK;
  nSettingID = kSettingID;
}

CMaskNoiseSettingArray::CMaskNoiseSettingArray(CONTENT_TYPE eContent) : CMaskNoiseSettingArray() {
  eContentType = eContent;
}

CMaskNoiseSettingArray::CMaskNoiseSettingArray(const tagMaskDeNoiseSettingArray& setting, CONTENT_TYPE eContent)
    : CMaskNoiseSettingArray() {
  // The version given here goes to the entries; the list's own eEffectVersion stays as the default
  // constructor left it.
  m_fnTakeRecord(setting, eContent, EFFECT_VERSION_3);
}

CMaskNoiseSettingArray::CMaskNoiseSettingArray(const tagMaskDeNoiseSettingArray& setting, const CSettingInfo& info)
    : CMaskNoiseSettingArray() {
  // The list and its entries get the same version, so the two levels agree when they are compared
  // or exported.
  eEffectVersion = info.eEffectVersion;
  m_fnTakeRecord(setting, info.eContentType, info.eEffectVersion);
}

CMaskNoiseSettingArray::CMaskNoiseSettingArray(const CMaskNoiseSettingArray* pMaskNoise) : CMaskNoiseSettingArray() {
  _ChkPtrRtnVoid_(pMaskNoise);
  eFunctionID = pMaskNoise->eFunctionID;
  nSettingID = pMaskNoise->nSettingID;
  eEffectVersion = pMaskNoise->eEffectVersion;
  // The three lists are copied together, because an entry is matched to its mask by position.
  m_vecMaskType = pMaskNoise->m_vecMaskType;
  m_vecMaskID = pMaskNoise->m_vecMaskID;
  vecCNoiseSetting = pMaskNoise->vecCNoiseSetting;
}

// A count beyond the record's arrays would read past them: it is clamped.
void CMaskNoiseSettingArray::m_fnTakeRecord(const tagMaskDeNoiseSettingArray& setting, CONTENT_TYPE eContent,
                                            EFFECT_VERSION eVersion) {
  MaskSettingList::Read(*this, vecCNoiseSetting, setting.noiseSettingArray, setting.nMaskType, setting.nMaskID,
                        setting.nCount, [&](const auto& record) {
                          // The entry constructor used here takes content type but no version, so
                          // the version is set separately before the entry is stored.
                          CNoiseSetting entry(record, eContent);
                          entry.eEffectVersion = eVersion;
                          return entry;
                        });
}

CBaseTaskInfo* CMaskNoiseSettingArray::DeepCopy() const { return CopySetting(*this); }

bool CMaskNoiseSettingArray::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CMaskNoiseSettingArray*>(pOther);
  if (!p || p->eFunctionID != eFunctionID || p->eEffectVersion != eEffectVersion) return false;
  // Entries compare by their data key: the modes and the resize ratio are
  // not the masked removal's.
  return MaskSettingList::SameEntries(vecCNoiseSetting, p->vecCNoiseSetting,
                                      [](const CNoiseSetting& a, const CNoiseSetting& b) { return SameValues(a, b, true); });
}

HRESULT CMaskNoiseSettingArray::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  // Refers into the caller's record, so the entries and the count are written in place.
  tagMaskDeNoiseSettingArray& s = taskInfo.tagMaskDeNoiseSettingArray;
  // The task record is large: one scratch record serves every entry.
  auto scratch = std::make_unique<tagTaskInfo>();
  MaskSettingList::Write(*this, vecCNoiseSetting, s.noiseSettingArray, s.nCount,
                         MaskSettingList::PaddedKeyArrays<kMaxMasks>{s.nMaskType, s.nMaskID},
                         [&scratch](CNoiseSetting& entry, auto& record) {
                           *scratch = tagTaskInfo();
                           // The entry writes a complete task record, of which just the noise part
                           // is kept. Clearing the scratch record beforehand keeps one entry's
                           // fields from reaching the next.
                           entry.GetTrTaskInfo(*scratch);
                           record = scratch->tagDeNoiseSetting;
                         });
  return S_OK;
}
