/*
 * Gives tasks without settings their copy, comparison and record form, and turns a setting's
 * parallel mask lists into type and id keys.
 */
#include "retouch/effect/base/BaseTaskInfo.h"

#include <new>

#include "retouch/vocabulary/TaskInfo.h"

CBaseTaskInfo* CNoSettingTask::DeepCopy() const {
  // A non-zero id marks a task with settings, which this copy would slice off, so the caller gets
  // null.
  if (nSettingID != 0) return nullptr;
  return new (std::nothrow) CNoSettingTask(*this);
}

bool CNoSettingTask::IsEqual(const CBaseTaskInfo* pOther) const {
  return pOther && pOther->eFunctionID == eFunctionID;
}

HRESULT CNoSettingTask::Merge(const CBaseTaskInfo* pOther) {
  return pOther && pOther->eFunctionID == eFunctionID ? S_OK : E_INVALIDARG;
}

HRESULT CNoSettingTask::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = static_cast<int32_t>(eFunctionID);
  return S_OK;
}

HRESULT CBaseMaskSettingArray::GetMaskKey(std::vector<std::pair<int, int>>& keys) const {
  // Checked before anything is appended, so a mismatch leaves keys untouched.
  if (m_vecMaskType.size() != m_vecMaskID.size()) return E_FAIL;
  bool warpListed = false;
  for (size_t i = 0; i < m_vecMaskType.size(); ++i) {
    // Warp masks share one key with id 0: warp 4, brush 7, warp 9 gives (warp, 0), (brush, 7).
    if (m_vecMaskType[i] == FUNCTION_EFFECTINFO_WARPMASK) {
      if (!warpListed) keys.emplace_back(FUNCTION_EFFECTINFO_WARPMASK, 0);
      warpListed = true;
      continue;
    }
    keys.emplace_back(m_vecMaskType[i], m_vecMaskID[i]);
  }
  return S_OK;
}

HRESULT CBaseMaskSettingArray::m_fnConvertMaskType(int& nMaskType) {
  switch (nMaskType) {
    case FUNCTION_SET_GRADIENT: nMaskType = FUNCTION_EFFECTINFO_GMASK; break;
    case FUNCTION_SET_BRUSH: nMaskType = FUNCTION_EFFECTINFO_BMASK; break;
    case FUNCTION_SET_SELECTION_LINE: nMaskType = FUNCTION_EFFECTINFO_COMPMASK; break;
    // Other types, including already converted ones, pass unchanged.
    default: break;
  }
  return S_OK;
}
