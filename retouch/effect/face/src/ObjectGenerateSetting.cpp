/*
 * Holds the objects to generate together with mask type and mask ID lists that run parallel to
 * them by index. Merge uses a mask type and ID pair as the key to an object, so whatever adds an
 * object must add its key as well. Copies take both the mask part and the object vector.
 */
#include "retouch/effect/face/ObjectGenerateSetting.h"

#include <new>

#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/base/MaskSettingList.h"

namespace {

bool SameRoi(const ROI& a, const ROI& b) {
  return a.nLeft == b.nLeft && a.nTop == b.nTop && a.nWidth == b.nWidth && a.nHeight == b.nHeight;
}

// Every field must match exactly, fScale included, which is compared as a float without tolerance.
bool SameObject(const tagObjectCloneSetting& a, const tagObjectCloneSetting& b) {
  return a.nMaskType == b.nMaskType && a.nMaskID == b.nMaskID && SameRoi(a.rectSrc, b.rectSrc) &&
         SameRoi(a.rectDst, b.rectDst) && a.nMode == b.nMode && a.fScale == b.fScale && a.nBlendType == b.nBlendType;
}

}  // namespace

CObjectGenerateSetting::CObjectGenerateSetting() {
  eFunctionID = FUNCTION_INTERNAL_GENERATE_OBJECT;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CObjectGenerateSetting::CObjectGenerateSetting(const tagObjectCloneSetting& setting) : CObjectGenerateSetting() {
  MaskSettingList::AppendKey(*this, setting.nMaskType, setting.nMaskID);
  m_vecObjects.push_back(setting);
}

CObjectGenerateSetting::CObjectGenerateSetting(const CObjectGenerateSetting* pObjectSetting)
    : CObjectGenerateSetting() {
  // A null source leaves an empty setting with an unknown function ID, so Merge and IsEqual on a
  // normal setting turn it down.
  if (!pObjectSetting) {
    eFunctionID = FUNCTION_ID_UNKNOWN;
    nSettingID = 0;
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pObjectSetting is nullptr!");
    return;
  }
  TakeMaskSetting(*pObjectSetting);
  m_vecObjects = pObjectSetting->m_vecObjects;
}

CBaseTaskInfo* CObjectGenerateSetting::DeepCopy() const { return CopySetting(*this); }

// Order counts: the same objects in another sequence compare as different.
bool CObjectGenerateSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CObjectGenerateSetting*>(pOther);
  if (!p || p->eFunctionID != eFunctionID || p->m_vecObjects.size() != m_vecObjects.size()) return false;
  for (size_t i = 0; i < m_vecObjects.size(); ++i)
    if (!SameObject(m_vecObjects[i], p->m_vecObjects[i])) return false;
  return true;
}

HRESULT CObjectGenerateSetting::Merge(const CBaseTaskInfo* pOther) {
  const auto* p = dynamic_cast<const CObjectGenerateSetting*>(pOther);
  // The function ID is checked besides the class, because a setting built from null has the right
  // class but an unknown ID.
  if (!pOther || pOther->eFunctionID != eFunctionID || !p) return E_INVALIDARG;
  for (size_t j = 0; j < p->m_vecObjects.size(); ++j) {
    const int nType = j < p->m_vecMaskType.size() ? p->m_vecMaskType[j] : 0;
    const int nID = j < p->m_vecMaskID.size() ? p->m_vecMaskID[j] : 0;
    // Looks for an object with the same key: with keys (1,5) held and (1,5), (2,7) coming in, the
    // first is replaced in place and the second is appended. Both mask lists must be at least as
    // long as m_vecObjects.
    size_t k = 0;
    while (k < m_vecObjects.size() && !(m_vecMaskType[k] == nType && m_vecMaskID[k] == nID)) ++k;
    if (k < m_vecObjects.size()) {
      m_vecObjects[k] = p->m_vecObjects[j];
      continue;
    }
    m_vecObjects.push_back(p->m_vecObjects[j]);
    m_vecMaskType.push_back(nType);
    m_vecMaskID.push_back(nID);
  }
  return S_OK;
}
