// The white-balance processors: the adaptation matrix of the task's
// setting (and, from version 4, its blue table) is built once into the
// effect-data pool and every ProPhoto block is multiplied through it, on
// the host or on the device. Each holds its effect object, which it does
// not own.
#pragma once

#include "retouch/Effect/colour/ColorTemperature.h"
#include "retouch/Effect/colour/ColorTemperature4.h"
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/ProcessorKinds.h"

template <class TEffect>
class WhiteBalanceProcessor : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  // The sizes are not used: the data depends on the setting alone.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  TEffect* m_pProcessor = nullptr;
};

// Version 3 (FUNCTION_SET_WB at versions 3).
class CSetWhiteBalance : public WhiteBalanceProcessor<CColorTemperature> {};

// Version 4 and later.
class CSetWhiteBalance4 : public WhiteBalanceProcessor<CColorTemperature4> {};

// Version 4 and later on the device; a device failure is the task's
// failure.
class CSetWhiteBalance4OCL : public CSetWhiteBalance4 {
 public:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The droppers of the two generations (FUNCTION_GET_DROP_TEMPERATURE).
using CGetDropTemperature = DropTemperatureReader<CColorTemperature>;
using CGetDropTemperature4 = DropTemperatureReader<CColorTemperature4>;
