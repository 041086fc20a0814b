// The processors of the masked colour family: white balance (two effect
// versions), saturation, colour replace, HSL and black and white (one mask, several masks,
// tinted) through masks. Each holds its effect object, which it does not
// own, checks the task's masks against its per-mask settings and hands both
// to the effect.
#pragma once

#include "retouch/effect/colour/ColorReplace.h"
#include "retouch/effect/colour/ColorsplashSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/HSVMaskSetting.h"
#include "retouch/effect/colour/MaskBWSetting.h"
#include "retouch/effect/masks/MaskSaturationAdjuster.h"
#include "retouch/effect/masks/MaskWhiteBalanceAdjuster.h"
#include "retouch/tasks/MaskToneProcessors.h"

// Both versions read the list as the version-3 class: the two share the
// setting number, so the cast must not assume the version-4 one.
template <class TEffect>
class CMaskWhiteBalanceProcessor : public CMaskToneFamilyProcessor<TEffect> {
 public:
  using CMaskToneFamilyProcessor<TEffect>::m_pProcessor;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetWhiteBalanceMask : public CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster> {};
class CSetWhiteBalanceMask4 : public CMaskWhiteBalanceProcessor<CMaskWhiteBalanceAdjuster4> {};

class CSetSaturationMask : public CMaskToneFamilyProcessor<CMaskSaturationAdjuster> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// The masked pass starts every mask's replacement from a saved copy of the
// source pixel, so it may run in place although the plain pass does not.
class CSetColorReplaceMask : public CMaskToneFamilyProcessor<CColorReplace> {
 public:
  int IsSupportInPlace() override { return m_pProcessor ? 1 : 0; }
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// The processors over the hue-band colour control.
template <class TBase>
class CMaskColourControlProcessor : public TBase {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<CHSVColorControl*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? 1 : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
  using CBaseTaskProcessor::GenerateEffectData;

  CHSVColorControl* m_pProcessor = nullptr;
};

class CSetHSLColorMask : public CMaskColourControlProcessor<CGlobalMaskEffectTaskProcessor> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// One mixer under the task's first mask.
class CSetBlackWhiteMask : public CMaskColourControlProcessor<CGlobalMaskEffectTaskProcessor> {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// A mixer (or a tint) per mask. For photos the masks are prepared one over
// the other, so the last one holds the whole selection and is applied once,
// inverted on a copy when the setting asks; otherwise mask by mask.
class CSetBWMask : public CMaskColourControlProcessor<CGlobalMaskPhotoEffectTaskProcessor> {
 public:
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetBWTintMask : public CMaskColourControlProcessor<CGlobalMaskPhotoEffectTaskProcessor> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// The dropper mask of the masked splashes
// (FUNCTION_GET_COLORSPLASH_INFO_MASK): made anew from the block's pixels at
// every prepare, into the analysis data its MaskInfoLink names (which it
// makes itself and writes back into the record); the pixels pass untouched.
class CSetMaskColorsplashInfo
    : public CMaskColourControlProcessor<CMaskInfoLinkedProcessor<CGlobalMaskEffectTaskProcessor>> {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
};

// The splash through local masks and the analysis data the pipeline hands
// to the prepare; the image's masks come through the MaskInfoLink.
template <class TBase>
class CMaskColorsplashProcessor : public CMaskColourControlProcessor<CMaskInfoLinkedProcessor<TBase>> {
 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData, CBaseEffectData* pEffectData) override;
  virtual HRESULT PrepareSplashMasks(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                     const tagPixelBuffer& input, MaskData* pMaskData, MaskTaskData* pData) = 0;
};

// One mask (FUNCTION_SET_COLORSPLASH_MASK).
class CSetMaskColorsplash : public CMaskColorsplashProcessor<CGlobalMaskEffectTaskProcessor> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;

 protected:
  HRESULT PrepareSplashMasks(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                             MaskData* pMaskData, MaskTaskData* pData) override;
};

// A list of masks (FUNCTION_SET_COLOR_SPLASH_MASK), all with the first
// entry's parameters: for photos the last, combined mask (inverted on a
// copy when asked), otherwise the first.
class CSetColorsplashMask : public CMaskColorsplashProcessor<CGlobalMaskPhotoEffectTaskProcessor> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;

 protected:
  HRESULT PrepareSplashMasks(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                             MaskData* pMaskData, MaskTaskData* pData) override;
};
