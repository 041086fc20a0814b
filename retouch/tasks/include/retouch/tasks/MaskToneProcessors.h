// The processors of the masked tone family: exposure through masks (three
// effect versions, the later two with OpenCL twins), the camera-correction
// exposure that reuses those effects without masks, tone, dodge and burn
// and teeth whitening through masks. Each holds its effect object, which it
// does not own; the exposure processors keep their tables in the task's
// effect data.
#pragma once

#include "retouch/effect/masks/ExposureData.h"
#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "retouch/effect/masks/MaskDodgeBurnAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "retouch/effect/masks/MaskWhitenToothAdjuster.h"
#include "retouch/tasks/MaskedProcessors.h"

// A processor over one effect object of the family: masked, or (the
// camera-correction exposure) on the whole block.
template <class TEffect, class TBase = CGlobalMaskEffectTaskProcessor>
class CMaskToneFamilyProcessor : public TBase {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }
  // The working space while it is switched on, else sRGB.
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }

  TEffect* m_pProcessor = nullptr;
};

// Exposure through masks. bOCL selects the effect's OpenCL entry.
template <class TEffect, class TData, bool bOCL>
class CExposureMaskProcessor : public CMaskToneFamilyProcessor<TEffect> {
 public:
  using CMaskToneFamilyProcessor<TEffect>::m_pProcessor;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  // On the host, a task without masks: one curve for every pixel.
  int IsPointwise(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;

  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetExposureMask : public CExposureMaskProcessor<CMaskExposureAdjuster, CExposureData, false> {};
class CSetExposureMask6 : public CExposureMaskProcessor<CMaskExposureAdjuster6, CExposureData, false> {};
class CSetExposureMask6OCL : public CExposureMaskProcessor<CMaskExposureAdjuster6, CExposureData, true> {};
class CSetExposureMask8 : public CExposureMaskProcessor<CMaskExposureAdjuster8, CExposureData8, false> {};
class CSetExposureMask8OCL : public CExposureMaskProcessor<CMaskExposureAdjuster8, CExposureData8, true> {};

// The camera-correction exposure: the whole block, no masks.
template <class TEffect, class TData, bool bOCL>
class CCameraCorrectExpProcessor : public CMaskToneFamilyProcessor<TEffect, CGlobalEffectTaskProcessor> {
 public:
  using CMaskToneFamilyProcessor<TEffect, CGlobalEffectTaskProcessor>::m_pProcessor;
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GenerateEffectData;
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                             int nHeight) override;

  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetCameraCorrectExp : public CCameraCorrectExpProcessor<CMaskExposureAdjuster6, CExposureData, false> {};
class CSetCameraCorrectExpOCL : public CCameraCorrectExpProcessor<CMaskExposureAdjuster6, CExposureData, true> {};
class CSetCameraCorrectExp9 : public CCameraCorrectExpProcessor<CMaskExposureAdjuster8, CExposureData8, false> {};
class CSetCameraCorrectExp9OCL : public CCameraCorrectExpProcessor<CMaskExposureAdjuster8, CExposureData8, true> {};

class CSetToneMask : public CMaskToneFamilyProcessor<CMaskToneAdjuster> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetDodgeBurnMask : public CMaskToneFamilyProcessor<CMaskDodgeBurnAdjuster> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// Only the first mask of the task is used.
class CSetWhitenToothMask : public CMaskToneFamilyProcessor<CMaskWhitenToothAdjuster> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};
