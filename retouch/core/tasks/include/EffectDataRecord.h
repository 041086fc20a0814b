// How a processor's GenerateEffectData builds or refreshes its effect data
// record: a record handed in is regenerated in place; a new one (from
// fnMake) is discarded when its initialisation or generation fails, and a
// failed initialisation skips the generation.
#pragma once

#include <new>

#include "retouch/Effect/base/BaseEffect.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/common/RetouchDebug.h"

enum RecordInit {
  kInitNone,   // the record needs no initialisation
  kInitNew,    // a new record is initialised before its generation
  kInitEvery,  // every record is, the reused one too
};

template <class TEffect, class FMake>
HRESULT GenerateRecord(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData, FMake fnMake,
                       RecordInit eInit) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffect);
  const bool bReused = pData != nullptr;
  CBaseEffectData* pEffectData = bReused ? pData : fnMake();
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = S_OK;
  if (eInit == kInitEvery || (eInit == kInitNew && !bReused)) {
    hr = pEffectData->InitEffectData();
    if (hr < 0)
      DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  if (hr >= 0) hr = pEffect->GenerateEffectData(pSetting, pEffectData);
  if (hr < 0 && !bReused) {
    delete pEffectData;
    return hr;
  }
  pData = pEffectData;
  return hr;
}

template <class TData>
CBaseEffectData* MakeRecord() {
  return new (std::nothrow) TData();
}
