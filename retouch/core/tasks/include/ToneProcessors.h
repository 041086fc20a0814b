// The processors of the tone family: they turn a task's setting into the
// effect's tables once (kept in the effect-data pool) and map every block
// through them. Each holds its effect object, which it does not own.
#pragma once

#include "ProcessorKinds.h"
#include "ToneLevelControl.h"

// Levels on the three colour channels (FUNCTION_SET_LEVEL).
class CSetLevel : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  COLOR_SPACE GetInputColorSpace() override;
  int IsSupportInPlace() override;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CToneLevelControl* m_pProcessor = nullptr;
};

// One level curve for all three channels (FUNCTION_SET_LEVEL_RGB).
class CSetLevelRGB : public CSetLevel {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
