/*
 * Keeps the latest data and setting of an effect under its identifier and version, and tells
 * whether the data has to be computed again. The pool owns both pointers of an entry. Some effects
 * draw on a separate info task, and the bRefreshed flag on that task's data links the two: storing
 * info data raises it, IsEffectDataNeedUpdate for the dependent effect sees it, and storing the
 * dependent effect's data clears it.
 */
#include "retouch/tasks/EffectDataPool.h"

#include "imaging/common/RetouchAssert.h"

// Leads from an effect to the info task whose data it draws on. Two of the mask identifiers share
// one info task and so one flag.
CEffectDataPool::CEffectDataPool()
    : m_mapInfoTask{{FUNCTION_SET_LIGHT, FUNCTION_GET_LIGHTING_INFO},
                    {FUNCTION_SET_HDR, FUNCTION_GET_HDR_INFO},
                    {FUNCTION_SET_APPLY_WARP, FUNCTION_SET_GENERATE_WARP},
                    {FUNCTION_SET_SKINTONE, FUNCTION_GET_SKINTONE_INFO},
                    {FUNCTION_SET_EYEBAGREMOVAL, FUNCTION_GET_EYEBAGREMOVAL_INFO},
                    {FUNCTION_SET_COLORSPLASH, FUNCTION_GET_COLORSPLASH_INFO},
                    {FUNCTION_SET_COLORSPLASH_MASK, FUNCTION_GET_COLORSPLASH_INFO_MASK},
                    {FUNCTION_SET_COLOR_SPLASH_MASK, FUNCTION_GET_COLORSPLASH_INFO_MASK}} {}

CEffectDataPool::~CEffectDataPool() {
  for (auto& entry : m_mapEffectData) {
    delete entry.second.pData;
    delete entry.second.pSetting;
  }
}

CBaseEffectData* CEffectDataPool::GetEffectData(_FUNCTION_ID id, EFFECT_VERSION version) const {
  auto it = m_mapEffectData.find(Key(id, version));
  return it == m_mapEffectData.end() ? nullptr : it->second.pData;
}

CBaseEffectSetting* CEffectDataPool::GetEffectSetting(_FUNCTION_ID id, EFFECT_VERSION version) const {
  auto it = m_mapEffectData.find(Key(id, version));
  return it == m_mapEffectData.end() ? nullptr : it->second.pSetting;
}

CBaseEffectData* CEffectDataPool::GetEffectInfoData(_FUNCTION_ID id, EFFECT_VERSION version) const {
  auto it = m_mapInfoTask.find(id);
  return it == m_mapInfoTask.end() ? nullptr : GetEffectData(it->second, version);
}

bool CEffectDataPool::IsEffectDataNeedUpdate(const CBaseEffectSetting* pEffectSetting) const {
  _ChkPtrRtnEx_(pEffectSetting, false);
  auto it = m_mapEffectData.find(Key(pEffectSetting->eFunctionID, pEffectSetting->eEffectVersion));
  // An entry without a setting has nothing to compare with and counts as outdated.
  if (it == m_mapEffectData.end() || !it->second.pSetting) return true;
  const CBaseEffectData* info = GetEffectInfoData(pEffectSetting->eFunctionID, pEffectSetting->eEffectVersion);
  // Equal settings are not enough: if FUNCTION_GET_HDR_INFO was stored after the last
  // FUNCTION_SET_HDR, the HDR data is stale although its own setting did not change.
  if (info && info->bRefreshed) return true;
  return !it->second.pSetting->IsEqual(pEffectSetting);
}

// Once both pointers have passed the checks, the pool takes over pEffectData. The setting stays
// the caller's; the pool updates or makes its own copy.
HRESULT CEffectDataPool::UpdateEffectDataSetting(const CBaseEffectSetting* pEffectSetting,
                                                 CBaseEffectData* pEffectData) {
  _ChkPtrRtn_(pEffectSetting);
  _ChkPtrRtn_(pEffectData);
  const _FUNCTION_ID id = pEffectSetting->eFunctionID;
  const EFFECT_VERSION version = pEffectSetting->eEffectVersion;
  if (CBaseEffectData* info = GetEffectInfoData(id, version)) info->bRefreshed = false;
  pEffectData->bRefreshed = true;
  auto it = m_mapEffectData.find(Key(id, version));
  if (it != m_mapEffectData.end() && it->second.pSetting) {
    it->second.pSetting->Update(pEffectSetting);
    it->second.pSetting->UpdateTasks(pEffectSetting);
    // The caller may hand back the object already stored; deleting it here would leave the entry
    // dangling.
    if (it->second.pData == pEffectData) return S_OK;
    delete it->second.pData;
    it->second.pData = pEffectData;
    return S_OK;
  }
  CBaseTaskInfo* copy = pEffectSetting->DeepCopy();
  CBaseEffectSetting* setting = dynamic_cast<CBaseEffectSetting*>(copy);
  if (!setting) {
    delete copy;
    if (it == m_mapEffectData.end() || it->second.pData != pEffectData) delete pEffectData;
    return S_OK;
  }
  EffectDS& entry = m_mapEffectData[Key(id, version)];
  if (entry.pData != pEffectData) delete entry.pData;
  entry.pData = pEffectData;
  entry.pSetting = setting;
  return S_OK;
}
