// The processors of the masked detail and blur family: blur through one
// mask, the mean blur through several, and the lens blur, whose blurred copy
// of a block is kept in the image's data cache between renders. These
// effects read neighbouring pixels, so each reports the border it needs.
// Each holds its effect object, which it does not own.
#pragma once

#include "retouch/Effect/masks/MaskBlurAdjuster.h"
#include "retouch/Effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/tasks/MaskedProcessors.h"

// The masked task data of a block with the block's blurred copy. The copy's
// pixels belong to the data cache while caching is on; otherwise the
// processor that made them frees them at release.
struct BlurMaskTaskData : MaskTaskData {
  ~BlurMaskTaskData() override;
  tagPixelBuffer blurMask;
  bool bOwnsBlurMask = false;  // made without the cache
};

template <class TEffect>
class CMaskDetailProcessor : public CGlobalMaskEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  // Blocks are blended in place once the effect is there.
  int IsSupportInPlace() override { return m_pProcessor ? 1 : 0; }
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }

  TEffect* m_pProcessor = nullptr;
};

class CSetBlurMask : public CMaskDetailProcessor<CBlurControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// Every entry blends from the block's unchanged input, so the output shows
// the last entry whose blur succeeded.
class CSetMeanBlurMask : public CMaskDetailProcessor<CBlurControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
};

// The blurred block is made when the task is prepared (or found unchanged
// in the data cache) and blended when it runs.
class CSetLensBlurMask : public CMaskDetailProcessor<CLensBlurControl> {
 public:
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;
  using CBaseTaskProcessor::GetNeighborSize;
  int GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo) override;

 protected:
  using CGlobalMaskEffectTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                          const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer& pixelBufferOut) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
};
