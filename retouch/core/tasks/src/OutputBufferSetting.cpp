#include "retouch/tasks/OutputBufferSetting.h"

#include <new>

#include "retouch/common/RetouchDebug.h"
#include "retouch/vocabulary/TaskInfo.h"

COutputBufferSetting::COutputBufferSetting() {
  eFunctionID = FUNCTION_GET_BUFFER;
  nSettingID = kSettingID;
}

namespace {

// The eight fields the setting and its record share.
template <class To, class From>
void CopyOutputFields(To& to, const From& from) {
  to.pBuffer = from.pBuffer;
  to.ppBuffer = from.ppBuffer;
  to.bBufferChunk = from.bBufferChunk;
  to.nWidth = from.nWidth;
  to.nHeight = from.nHeight;
  to.nStride = from.nStride;
  to.ePixelFormat = from.ePixelFormat;
  to.eColorSpace = from.eColorSpace;
}

}  // namespace

COutputBufferSetting::COutputBufferSetting(const tagOutputBufferSetting& setting)
    : COutputBufferSetting() {
  CopyOutputFields(*this, setting);
}

COutputBufferSetting::COutputBufferSetting(const COutputBufferSetting* pOutputBufferSetting) {
  if (!pOutputBufferSetting) {
    DebugMsg("[Assert][_ChkPtrRtnVoid_] pOutputBufferSetting is nullptr!");
    eSettingClass = SETTING_CLASS_NONE;
    return;
  }
  eFunctionID = pOutputBufferSetting->eFunctionID;
  nSettingID = pOutputBufferSetting->nSettingID;
  eEffectVersion = pOutputBufferSetting->eEffectVersion;
  CopyOutputFields(*this, *pOutputBufferSetting);
}

CBaseTaskInfo* COutputBufferSetting::DeepCopy() const {
  if (nSettingID != kSettingID) return nullptr;
  return new (std::nothrow) COutputBufferSetting(this);
}

bool COutputBufferSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  if (!pOther || pOther->eFunctionID != eFunctionID) return false;
  const auto* other = static_cast<const COutputBufferSetting*>(pOther);
  return pBuffer == other->pBuffer && ppBuffer == other->ppBuffer &&
         bBufferChunk == other->bBufferChunk && nWidth == other->nWidth &&
         nHeight == other->nHeight && nStride == other->nStride &&
         ePixelFormat == other->ePixelFormat && eColorSpace == other->eColorSpace;
}

HRESULT COutputBufferSetting::GetTrTaskInfo(tagTaskInfo& taskInfo) {
  taskInfo.functionId = eFunctionID;
  taskInfo.effectVersion = eEffectVersion;
  CopyOutputFields(taskInfo.tagOutputBufferSetting, *this);
  return S_OK;
}

HRESULT GetTaskInfoPtr(_FUNCTION_ID id, TaskInfoList& tasks, std::shared_ptr<CBaseTaskInfo>& out,
                       signed char bErase) {
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    if (!*it || (*it)->eFunctionID != id) continue;
    out = *it;
    if (bErase) tasks.erase(it);
    return S_OK;
  }
  return E_FAIL;
}
