// The processors of the picked-colour effects, colour replace and colour
// splash: each holds its effect object (not owned) and hands it every block
// with the task's setting. The splash is a pair: the analysis builds the
// dropper mask (repainted by the brush) into the image's effect-data pool,
// and the effect reads it back through its link.
#pragma once

#include "retouch/effect/colour/ColorReplace.h"
#include "retouch/effect/colour/ColorsplashSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/tasks/HslProcessors.h"
#include "retouch/tasks/MaskedProcessors.h"

// Colours near a source colour moved to a destination colour
// (FUNCTION_SET_COLORREPLACE).
class CSetColorReplace : public CColourProcessor<CColorReplace> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The dropper mask of the whole-image splash (FUNCTION_GET_COLORSPLASH_INFO):
// prepared per mask key from the picked colour and the key's brush strokes,
// then copied into the analysis data; the pixels pass untouched. Linked to
// the image's MaskInfoLink.
class CSetColorsplashInfo : public CMaskInfoLinkedProcessor<CGlobalMaskEffectTaskProcessor> {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CHSVColorControl*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  using CBaseTaskProcessor::GenerateEffectData;
  // A new analysis data of the image's size; one handed in is kept.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  // The first key's mask into the analysis data, which takes the mask's size
  // first when the image's size changed.
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

  CHSVColorControl* m_pProcessor = nullptr;

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

 private:
  HRESULT PrepareSplashMask(const PrepareInfo& prepare, const CColorsplashInfoSetting& setting, MaskKey key,
                            const tagPixelBuffer& input, MaskProperty& record);
};

// The whole-image splash (FUNCTION_SET_COLORSPLASH) through the analysis
// data its link names.
class CSetColorsplash : public CLinkedGlobalProcessor<CHSVColorControl, CColorsplashInfoData> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
};
