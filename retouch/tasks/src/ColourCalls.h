// The frame of one block's call shared by the colour-control processors:
// the entry line, the checks, the record of the task data, and the end.
#pragma once

#include <new>

#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/ProcessorKinds.h"

namespace colourcalls {

// A failure is logged as the call's text and returned, success with the
// end line.
inline HRESULT Finish(const char* pszName, const char* pszCall, HRESULT hr) {
  if (hr < 0) {
    DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", pszName, "() end");
  return S_OK;
}

// One block of a processor that maps through the task data's record of
// kind nKind; a missing record reaches the effect as null, which refuses it.
template <class TData, class TEffect, class FCall>
HRESULT ProcessRecord(const char* pszName, const TEffect* m_pProcessor, BaseTaskData* pTaskData, int nKind,
                      const char* pszCall, FCall fnCall) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  return Finish(pszName, pszCall, fnCall(DataOf<TData>(pTaskData, nKind)));
}

// The band record: one handed in goes straight to the effect; a new one is
// initialised first, and discarded when that or the effect fails.
template <class TData, class TEffect>
HRESULT GenerateBandRecord(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffect);
  if (pData) return pEffect->GenerateEffectData(pSetting, pData);
  CBaseEffectData* pEffectData = new (std::nothrow) TData();
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = pEffectData->InitEffectData();
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = pEffect->GenerateEffectData(pSetting, pEffectData);
  if (hr < 0) {
    delete pEffectData;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

}  // namespace colourcalls
