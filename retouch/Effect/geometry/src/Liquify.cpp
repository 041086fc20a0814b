/*
 * Builds, copies and compares the setting of one liquify stroke set, and passes it on as a task
 * record or a mask key. Every constructor runs the default one first, which stamps the function
 * and setting ids; DeepCopy later tests that setting id before it copies.
 */
#include "retouch/Effect/geometry/Liquify.h"

#include <new>

#include "retouch/common/RetouchAssert.h"
#include "retouch/vocabulary/TaskInfo.h"

CLiquifySetting::CLiquifySetting() {
  eFunctionID = FUNCTION_SET_LIQUIFY;
  nSettingID = kSettingID;
}

CLiquifySetting::CLiquifySetting(const tagLiquifySetting& setting) : CLiquifySetting() {
  nAmount = setting.nAmount;
  nWarpMaskID = setting.nWarpMaskID;
  nProtectMaskID = setting.nProtectMaskID;
}

CLiquifySetting::CLiquifySetting(const CLiquifySetting* pLiquifySetting) : CLiquifySetting() {
  // The default constructor has already finished here, so leaving on null still yields a complete
  // object.
  _ChkPtrRtnVoid_(pLiquifySetting);
  eFunctionID = pLiquifySetting->eFunctionID;
  nSettingID = pLiquifySetting->nSettingID;
  nAmount = pLiquifySetting->nAmount;
  nWarpMaskID = pLiquifySetting->nWarpMaskID;
  nProtectMaskID = pLiquifySetting->nProtectMaskID;
}

CBaseTaskInfo* CLiquifySetting::DeepCopy() const {
  // Null means either a foreign setting id or a failed allocation; otherwise the caller owns the
  // copy.
  return nSettingID == kSettingID ? new (std::nothrow) CLiquifySetting(this) : nullptr;
}

bool CLiquifySetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // A null or differently typed argument casts to null and compares unequal.
  const auto* other = dynamic_cast<const CLiquifySetting*>(pOther);
  return other && other->eFunctionID == eFunctionID && other->nAmount == nAmount &&
         other->nWarpMaskID == nWarpMaskID && other->nProtectMaskID == nProtectMaskID;
}

// Id 0 counts as a mask; nAmount has no say.
bool CLiquifySetting::IsNoEffect() const { return nWarpMaskID < 0 && nProtectMaskID < 0; }

HRESULT CLiquifySetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.tagLiquifySetting.nAmount = nAmount;
  taskInfo.tagLiquifySetting.nWarpMaskID = nWarpMaskID;
  taskInfo.tagLiquifySetting.nProtectMaskID = nProtectMaskID;
  return S_OK;
}

HRESULT CLiquifySetting::GetMaskKey(std::vector<std::pair<int, int>>& keys) const {
  // Appended even when the id is negative; entries already in keys stay.
  keys.emplace_back(FUNCTION_EFFECTINFO_BMASK, nProtectMaskID);
  return S_OK;
}
