// The steps the table effects' processors share: building their effect
// data record and handing one block to the effect's pixel call.
#pragma once

#include <new>

#include "imaging/effect/BaseEffect.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/TaskProcessor.h"

enum RecordInit {
  kInitNone,   // the record needs no initialisation
  kInitNew,    // a new record is initialised before its generation
  kInitEvery,  // every record is, the reused one too
};

// A record handed in is regenerated in place; a new one (from fnMake) is
// discarded when its initialisation or generation fails, and a failed
// initialisation skips the generation.
template <class TEffect, class FMake>
HRESULT GenerateRecord(TEffect* pEffect, CBaseEffectSetting* pSetting, CBaseEffectData*& pData, FMake fnMake,
                       RecordInit eInit) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(pEffect);  // the generation below calls through the effect object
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

// Every block is the effect's to take.
struct AnyBlock {
  HRESULT operator()() const { return S_OK; }
};

// One block through the effect's pixel call, with the entry and end lines.
// fnRefuse may turn the block away first, silently, with its answer; a
// failure of the call is logged as the call's text and returned.
template <class TEffect, class FCall, class FRefuse = AnyBlock>
HRESULT ProcessBlock(const char* pszName, const TEffect* m_pProcessor, const BaseTaskData* pTaskData,
                     const char* pszCall, FCall fnCall, FRefuse fnRefuse = {}) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  HRESULT hr = fnRefuse();
  if (hr != S_OK) return hr;
  hr = fnCall();
  if (hr < 0) {
    DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", pszName, "() end");
  return S_OK;
}
