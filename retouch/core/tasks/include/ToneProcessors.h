// The processors of the tone family: they turn a task's setting into the
// effect's tables once (kept in the effect-data pool) and map every block
// through them. Each holds its effect object, which it does not own.
#pragma once

#include "ProcessorKinds.h"
#include "ToneControl.h"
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

// Whites, blacks, brightness and contrast as one merged curve
// (FUNCTION_SET_TONE), versions 3 to 5; CSetTone6 serves versions 6 and 7,
// CSetTone8 versions 8 to 10 with the version-8 data.
class CSetTone : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override;
  HRESULT LinkInputData(void* pData) override {
    m_pLinkInputData = pData;
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pLinkInputData = nullptr;
    return S_OK;
  }
  COLOR_SPACE GetInputColorSpace() override;
  int IsSupportInPlace() override;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  void* m_pLinkInputData = nullptr;
  CToneControl* m_pProcessor = nullptr;

 protected:
  // A new record of this generation's kind.
  virtual CBaseEffectData* NewToneData() const;
};

class CSetTone6 : public CSetTone {};

class CSetTone8 : public CSetTone {
 protected:
  CBaseEffectData* NewToneData() const override;
};

// The device forms: the merged curve mapped on the device copies of the
// buffers; a device failure is the task's failure.
class CSetTone6OCL : public CSetTone6 {
 public:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

class CSetTone8OCL : public CSetTone8 {
 public:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};
