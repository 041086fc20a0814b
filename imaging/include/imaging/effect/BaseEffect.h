// The roots of effect objects and of the effect data they cache.
#pragma once

#include "platform/VxResult.h"

class CBaseEffect {
 public:
  CBaseEffect() = default;
  // Every effect passes 1 first; the second says whether it may write its
  // result into its input buffer.
  CBaseEffect(signed char bFirst, signed char bSupportInPlace)
      : m_bFirst(bFirst), m_bSupportInPlace(bSupportInPlace) {}
  virtual ~CBaseEffect() = default;

  signed char m_bFirst = 0;
  signed char m_bSupportInPlace = 0;
  // A pointer-size value the kernel-parameter calls store and return; null
  // when the effect is made.
  void* m_pKernelParam = nullptr;
};

// Data an effect derives once per setting (tables, masks, analysis results),
// kept by the image's effect-data pool and deleted through this base.
class CBaseEffectData {
 public:
  virtual ~CBaseEffectData() = default;
  virtual HRESULT InitEffectData() { return S_OK; }
  virtual HRESULT InitEffectData_OCL() { return S_OK; }

  int nSettingID = 0;
  bool bRefreshed = false;
};

class CBaseInfoData : public CBaseEffectData {};
