// The per-mask form of a masked processor's call (its opening is
// OpenMaskedCall of the masked processor kinds), shared by the masked
// families' processors.
#pragma once

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/MaskedProcessors.h"
#include "retouch/tasks/ProcessorKinds.h"

namespace {

// A masked call whose setting holds one entry per mask: the shared checks,
// the count matched against the task's masks (else E_INVALIDARG), then
// fnCall's result with the closing log (left out after a failure of the
// call when bEndOnFailure is false).
template <class TSetting, class TEffect, class FnCount, class FnCall>
HRESULT RunPerMaskCall(const char* szName, TEffect* pEffect, const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                       FnCount fnCount, FnCall fnCall, bool bEndOnFailure = true) {
  const TSetting* pSetting = nullptr;
  MaskTaskData* pMaskTaskData = nullptr;
  HRESULT hr = OpenMaskedCall(szName, pEffect, pTaskInfo, pTaskData, pSetting, pMaskTaskData);
  if (hr != S_OK) return hr;
  if (pMaskTaskData->nMaskCount != static_cast<int>(fnCount(*pSetting))) return E_INVALIDARG;
  hr = fnCall(*pSetting, *pMaskTaskData);
  if (hr >= 0 || bEndOnFailure) DebugMsg("INTERFACE: %s%s", szName, "() end");
  return hr;
}

}  // namespace
