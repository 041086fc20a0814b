// The grain processor: film grain inside the task's masks. The texture is
// the effect data, one per picture; each block resamples it to the rendered
// size and blends its own part of it, so blocks continue one pattern.
#pragma once

#include "retouch/effect/finishing/Grain.h"
#include "retouch/tasks/MaskedProcessors.h"

struct GrainTaskData : MaskTaskData {
  ~GrainTaskData() override { FreeGrain(); }
  void FreeGrain() {
    delete[] bufGrain.pBuffer;
    bufGrain.pBuffer = nullptr;
  }

  double fRatio = 1.0;
  tagBufferData bufGrain;  // the texture at the rendered image's size
};

class CSetGrain : public CGlobalMaskEffectTaskProcessor {
 public:
  ~CSetGrain() override { m_pProcessor = nullptr; }
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CGrain*>(pEffect);
    return S_OK;
  }
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight,
                             float fScale) override;
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;

  CGrain* m_pProcessor = nullptr;

 protected:
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData, CBaseEffectData* pEffectData) override;
};
