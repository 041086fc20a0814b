// The processors of the tone family: they turn a task's setting into the
// effect's tables once (kept in the effect-data pool) and map every block
// through them. Each holds its effect object, which it does not own.
#pragma once

#include "retouch/effect/detail/LightInfo.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/effect/tone/SplitToneEffect.h"
#include "retouch/effect/tone/ToneControl.h"
#include "retouch/effect/tone/ToneCurveControl.h"
#include "retouch/effect/tone/ToneLevelControl.h"

// What the table effects' processors share: the effect object, the working
// colour space, the effect's in-place flag and the task's own equality.
template <class TEffect>
class CToneTableProcessor : public CEffectObjectProcessor<TEffect> {
 public:
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  // Each maps a pixel's channels through the effect's tables.
  int IsPointwise(const CBaseTaskInfo*) override { return 1; }
  using CBaseTaskProcessor::GenerateEffectData;
  using CEffectObjectProcessor<TEffect>::m_pProcessor;
};

// Levels on the three colour channels (FUNCTION_SET_LEVEL).
class CSetLevel : public CToneTableProcessor<CToneLevelControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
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

// Three channel curves (FUNCTION_SET_TONECURVE).
class CSetToneCurve : public CToneTableProcessor<CToneCurveControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// One curve for all channels keeping hue (FUNCTION_SET_TONECURVE_RGB); its
// record's modes are set afresh on every generation.
class CSetToneCurveRGB : public CToneTableProcessor<CToneCurveControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// Highlight and shadow tint (FUNCTION_SET_SPLITTONE); two of its tasks are
// never the same.
class CSetSplitToneEffect : public CToneTableProcessor<CSplitToneEffect> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  int IsEqualTask(const CBaseTaskInfo*, const CBaseTaskInfo*) override { return 0; }
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// Whites, blacks, brightness and contrast as one merged curve
// (FUNCTION_SET_TONE), versions 3 to 5; CSetTone6 serves versions 6 and 7,
// CSetTone8 versions 8 to 10 with the version-8 data.
class CSetTone : public CToneTableProcessor<CToneControl> {
 public:
  HRESULT LinkInputData(void* pData) override {
    m_pLinkInputData = pData;
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pLinkInputData = nullptr;
    return S_OK;
  }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  void* m_pLinkInputData = nullptr;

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
  int IsPointwise(const CBaseTaskInfo*) override { return 0; }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

class CSetTone8OCL : public CSetTone8 {
 public:
  int IsPointwise(const CBaseTaskInfo*) override { return 0; }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The light analysis of the internal information task
// (FUNCTION_GET_LIGHTING_INFO) into the task's light-information record,
// which the light-detail processors read: version 3 the quantile points,
// version 4 the valleys, version 8 the valleys of the 8-bit histogram.
class CInternalToneInfo : public CGlobalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CLightInfo*>(pEffect);
    return S_OK;
  }
  COLOR_SPACE GetInputColorSpace() override;
  int IsSupportInPlace() override { return 1; }
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;

  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;

  CLightInfo* m_pProcessor = nullptr;

 protected:
  // The analysis of this generation.
  virtual HRESULT Analyse(const tagPixelBuffer& input, const CLightInfoSetting* pSetting, tagLightInfo& info) const;
  virtual HRESULT PreparedResult() const { return S_FALSE; }
  virtual const char* Name() const { return "CInternalToneInfo::m_fnProcessTask"; }
};

class CInternalToneInfo4 : public CInternalToneInfo {
 protected:
  HRESULT Analyse(const tagPixelBuffer& input, const CLightInfoSetting* pSetting, tagLightInfo& info) const override;
  const char* Name() const override { return "CInternalToneInfo4::m_fnProcessTask"; }
};

class CInternalToneInfo8 : public CInternalToneInfo {
 protected:
  HRESULT Analyse(const tagPixelBuffer& input, const CLightInfoSetting* pSetting, tagLightInfo& info) const override;
  HRESULT PreparedResult() const override { return S_OK; }
  const char* Name() const override { return "CInternalToneInfo8::m_fnProcessTask"; }
};
