/*
 * Carries the settings of a get-buffer task between its record form, its object form and the
 * general task record, and compares and clones them. It also holds the lookup that finds a task by
 * function identifier in a task list.
 */
#include "retouch/tasks/OutputBufferSetting.h"

#include <new>

#include "imaging/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/tasks/TasksSettingFields.h"

COutputBufferSetting::COutputBufferSetting() {
  eFunctionID = FUNCTION_GET_BUFFER;
  nSettingID = kSettingID;
}

COutputBufferSetting::COutputBufferSetting(const tagOutputBufferSetting& setting)
    : COutputBufferSetting() {
  TakeRecord(*this, setting);
}

// Does not go through the default constructor, so the identifiers are copied from the source one
// by one. A null source is logged and nothing is copied.
COutputBufferSetting::COutputBufferSetting(const COutputBufferSetting* pOutputBufferSetting) {
  if (!pOutputBufferSetting) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pOutputBufferSetting is nullptr!");
    return;
  }
  eFunctionID = pOutputBufferSetting->eFunctionID;
  nSettingID = pOutputBufferSetting->nSettingID;
  eEffectVersion = pOutputBufferSetting->eEffectVersion;
  CopyValues(*this, *pOutputBufferSetting);
}

CBaseTaskInfo* COutputBufferSetting::DeepCopy() const { return CopySetting(*this); }

bool COutputBufferSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID) return false;
  // The cast relies on the identifier test before it, which ties the function identifier to this
  // class.
  const auto* other = static_cast<const COutputBufferSetting*>(pOther);
  return SameValues(*this, *other);
}

HRESULT COutputBufferSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  PutRecord(*this, taskInfo.tagOutputBufferSetting);
  return S_OK;
}

// Finds the first task with the identifier, skipping null entries; out is untouched on E_FAIL.
HRESULT GetTaskInfoPtr(_FUNCTION_ID id, TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& out,
                       signed char bErase) {
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    if (!*it || (*it)->eFunctionID != id) continue;
    out = *it;
    // out already shares ownership, so the task survives the erase. The iterator is invalid
    // afterwards, hence the immediate return.
    if (bErase) tasks.erase(it);
    return S_OK;
  }
  return E_FAIL;
}
