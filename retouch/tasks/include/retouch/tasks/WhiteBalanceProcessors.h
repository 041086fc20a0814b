// The white-balance processors: the adaptation matrix of the task's
// setting (and, from version 4, its blue table) is built once into the
// effect-data pool and every ProPhoto block is multiplied through it, on
// the host or on the device. Each holds its effect object, which it does
// not own.
#pragma once

#include "retouch/effect/colour/ColorTemperature.h"
#include "retouch/effect/colour/ColorTemperature4.h"
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/tasks/ToneProcessors.h"

// The effect link, the working space, the in-place flag and the task's own
// equality are those of every table effect's processor.
template <class TEffect>
class WhiteBalanceProcessor : public CToneTableProcessor<TEffect> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  // The sizes are not used: the data depends on the setting alone.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  using CToneTableProcessor<TEffect>::m_pProcessor;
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
