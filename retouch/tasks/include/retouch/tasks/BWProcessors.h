// The processors of the black-and-white mixer and its tint. Both keep the
// band curves (the tint also its two tint curves) in the image's effect-data
// pool, refilled by the effect when the setting changes; the tint greys and
// tints only where the task's first mask allows.
#pragma once

#include "retouch/effect/colour/BWSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/tasks/HslProcessors.h"
#include "retouch/tasks/MaskedProcessors.h"

// The grey of every pixel by its hue band's luminance slider
// (FUNCTION_SET_BLACKWHITE).
class CSetBlackWhite : public CColourProcessor<CHSVColorControl> {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The device form: the same data, mapped on the device copies of the buffers.
class CSetBlackWhiteOCL : public CSetBlackWhite {
 public:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The masked grey with one tint colour over it (FUNCTION_SET_BWTINT).
class CSetBWTint : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CHSVColorControl*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CHSVColorControl* m_pProcessor = nullptr;
};
