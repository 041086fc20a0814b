// The processors of the masked colour family: white balance (two effect
// versions), saturation, colour replace, HSL and black and white (one mask, several masks,
// tinted) through masks. Each holds its effect object, which it does not
// own, checks the task's masks against its per-mask settings and hands both
// to the effect.
#pragma once

#include "retouch/Effect/colour/ColorReplace.h"
#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/Effect/colour/HSVMaskSetting.h"
#include "retouch/Effect/colour/MaskBWSetting.h"
#include "retouch/Effect/masks/MaskSaturationAdjuster.h"
#include "retouch/Effect/masks/MaskWhiteBalanceAdjuster.h"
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
