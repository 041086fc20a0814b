// The processors of the masked detail and blur family: blur through one
// mask, the mean blur through several, and the lens blur, whose blurred copy
// of a block is kept in the image's data cache between renders; skin
// smoothing through one mask; sharpening and clarity through masks. These
// effects read neighbouring pixels, so each reports the border it needs.
// Each holds its effect object, which it does not own.
#pragma once

#include "retouch/effect/masks/MaskBlurAdjuster.h"
#include "retouch/effect/masks/MaskClarityAdjuster.h"
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/effect/masks/MaskSkinSmoothAdjuster.h"
#include "retouch/effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/tasks/MaskedProcessors.h"

// The masked task data of a block with the block's blurred copy. The copy's
// pixels belong to the data cache while caching is on; otherwise the
// processor that made them frees them at release.
struct BlurMaskTaskData : MaskTaskData {
  ~BlurMaskTaskData() override;
  tagPixelBuffer blurMask;
  bool bOwnsBlurMask = false;  // made without the cache
};

// bEffectInPlace: in place as the effect's flag says; otherwise in place
// once the effect is there.
template <class TEffect, bool bEffectInPlace = false>
class CMaskDetailProcessor : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override {
    if (!m_pProcessor) return 0;
    return bEffectInPlace ? m_pProcessor->m_bSupportInPlace : 1;
  }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }

  TEffect* m_pProcessor = nullptr;
};

// The skip test and border come from the effect on the setting (the blurs
// and skin smoothing).
template <class TEffect, class TSetting, bool bEffectInPlace = false>
class CBlurMaskProcessor : public CMaskDetailProcessor<TEffect, bEffectInPlace> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;
};

class CSetBlurMask : public CBlurMaskProcessor<CBlurControl, CMaskBlurSetting> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// Every entry blends from the block's unchanged input, so the output shows
// the last entry whose blur succeeded.
class CSetMeanBlurMask : public CBlurMaskProcessor<CBlurControl, CMaskBlurSettingArray> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// The blurred block is made when the task is prepared (or found unchanged
// in the data cache) and blended when it runs.
class CSetLensBlurMask : public CBlurMaskProcessor<CLensBlurControl, CMaskLensBlurSetting> {
 protected:
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                          const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
};

// Smooths through the first mask; the radii follow the whole image.
class CSetSkinSmooth : public CBlurMaskProcessor<CMaskSkinSmoothAdjuster, CSkinSmoothSetting, true> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// The result is the codes of the conversion, the blur and the sharpening
// ORed; after a failed blur the block is only converted back.
class CSetSharpnessMask : public CMaskDetailProcessor<CMaskSharpnessAdjuster, true> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class CSetClarityMask : public CMaskDetailProcessor<CMaskClarityAdjuster, true> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

class IEffectProvider;

// The engine's lens-blur work buffers of the provider's lens blur; the next
// bokeh render sends its source again (the owner's flag, when there is one).
HRESULT ReleaseLensBlurBuffers(IEffectProvider* m_pEffectHandler, signed char* pReloadBlurSource);
