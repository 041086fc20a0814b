/*
 * Carries a list of spots as one task, which starts from a single record and grows when Merge
 * appends the spots of another such task. Equality goes by function id and by the spots in their
 * order, so the same spots listed differently compare unequal.
 */
#include "retouch/effect/face/SpotGenerateSetting.h"

#include <new>

#include "imaging/common/RetouchAssert.h"

CSpotGenerateSetting::CSpotGenerateSetting() {
  eFunctionID = FUNCTION_INTERNAL_GENERATE_SPOT;
  nSettingID = kSettingID;
  eEffectVersion = EFFECT_VERSION_3;
}

CSpotGenerateSetting::CSpotGenerateSetting(const tagSpotRemoveSetting& setting) : CSpotGenerateSetting() {
  m_vecSpots.emplace_back(setting);
}

CSpotGenerateSetting::CSpotGenerateSetting(const CSpotGenerateSetting* pSpotSetting) : CSpotGenerateSetting() {
  if (!pSpotSetting) {
    // Takes back the ids set by the delegated constructor, so Merge on a regular spot list refuses
    // this empty object.
    eFunctionID = FUNCTION_ID_UNKNOWN;
    nSettingID = 0;
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pSpotSetting is nullptr!");
    return;
  }
  eFunctionID = pSpotSetting->eFunctionID;
  nSettingID = pSpotSetting->nSettingID;
  eEffectVersion = pSpotSetting->eEffectVersion;
  m_vecSpots = pSpotSetting->m_vecSpots;
}

CBaseTaskInfo* CSpotGenerateSetting::DeepCopy() const { return CopySetting(*this); }

bool CSpotGenerateSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  const auto* p = dynamic_cast<const CSpotGenerateSetting*>(pOther);
  if (!p || p->eFunctionID != eFunctionID || p->m_vecSpots.size() != m_vecSpots.size()) return false;
  for (size_t i = 0; i < m_vecSpots.size(); ++i)
    if (!m_vecSpots[i].IsEqual(&p->m_vecSpots[i])) return false;
  return true;
}

HRESULT CSpotGenerateSetting::Merge(const CBaseTaskInfo* pOther) {
  const auto* p = dynamic_cast<const CSpotGenerateSetting*>(pOther);
  // The null test stands first because the next one reads through pOther. On refusal the list is
  // unchanged.
  if (!pOther || pOther->eFunctionID != eFunctionID || !p) return E_INVALIDARG;
  m_vecSpots.insert(m_vecSpots.end(), p->m_vecSpots.begin(), p->m_vecSpots.end());
  return S_OK;
}
