// The processors that change small regions of the image: the single spot
// repair, prepared from the whole source, the paste of the spot regions and
// of the object results the image's generators made before the tiles, the
// step that turns the brush points queued since the last render into stamps,
// and the recovery of one red eye, measured once on the whole source. None
// widens a block.
#pragma once

#include <new>

#include "retouch/effect/face/ObjectClone.h"
#include "retouch/effect/face/ObjectGenerateSetting.h"
#include "retouch/effect/face/SpotGenerateSetting.h"
#include "retouch/effect/face/SpotRemove.h"
#include "imaging/brush/BrushInfoContainer.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/ProcessorKinds.h"

// The patches of one spot repair; the release step frees them, also those
// of a preparation that failed half way.
struct SpotRemoveTaskData : BaseTaskData {
  PIXEL* pSpotSrc = nullptr;
  PIXEL* pHealTar = nullptr;
  PIXEL* pHealMask = nullptr;
};

// Where the block lies in the picture and the picture's size.
struct ApplyPatchTaskData : BaseTaskData {
  tagVxRECT rectBlock = {};
  int nSrcWidth = 0;
  int nSrcHeight = 0;
};
struct ApplySpotTaskData : ApplyPatchTaskData {};
struct ApplyObjectTaskData : ApplyPatchTaskData {};

// A local processor over the effect Init links; it works in place when the
// effect does.
template <class TEffect>
class CLocalProcessorOn : public CLocalEffectTaskProcessor {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<TEffect*>(pEffect);
    return S_OK;
  }
  int IsSupportInPlace() override { return m_pProcessor ? m_pProcessor->m_bSupportInPlace : 0; }

  TEffect* m_pProcessor = nullptr;
};

using CSpotProcessorBase = CLocalProcessorOn<CSpotRemove>;

// A local processor that prepares from the whole buffer, with the task in
// picture coordinates, and redoes its work only for a changed task.
template <class TEffect>
class CWholeSourceProcessorOn : public CLocalProcessorOn<TEffect> {
 public:
  using CBaseTaskProcessor::SetupTaskData;
  HRESULT SetupTaskData(const ImageSourceInfo& source, tagPixelBuffer& input, const tagVxRECT&,
                        const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData) override {
    return this->PrepareInInputSpace(source, tagVxRECT{0, 0, 0, 0}, pTaskInfo, input, ppTaskData);
  }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    return pA && pB && pA->IsEqual(pB) ? 1 : 0;
  }
};

// FUNCTION_SET_SPOT: one spot cloned or healed, its patches read from the
// whole source before the blocks.
class CSetSpotRemove : public CWholeSourceProcessorOn<CSpotRemove> {
 public:
  // Radius and feather both 0.
  int IsNoEffect(const CBaseTaskInfo* pTaskInfo) override;

 protected:
  // The destination moves to the block; the source stays in picture
  // coordinates, where the prepared patches came from.
  HRESULT m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                  CBaseTaskInfo*& pOut) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
};

// A local processor that pastes into each block the part of every patch of a
// generated list, which the factory links (a TSource).
template <class TEffect, class TSource, class TData>
class CApplyPatchesOn : public CLocalProcessorOn<TEffect> {
 public:
  HRESULT LinkInputData(void* pData) override {
    m_pPatches = static_cast<const TSource*>(pData);
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pPatches = nullptr;
    return S_OK;
  }

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  // The block and the picture's size; the buffer the paste writes covers the
  // group's input region.
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer&,
                          BaseTaskData** ppTaskData) override {
    _ChkPtrRtn_(pTaskInfo);
    _ChkPtrRtn_(ppTaskData);
    auto* pData = new (std::nothrow) TData;
    *ppTaskData = pData;
    if (!pData) return E_OUTOFMEMORY;
    const ImageSourceInfo& info = prepare.imageSourceInfo;
    pData->rectBlock = info.rectGroupInput;
    pData->nSrcWidth = info.bUseChunk ? info.bufferDataChunk.nWidth : info.bufferData.nWidth;
    pData->nSrcHeight = info.bUseChunk ? info.bufferDataChunk.nHeight : info.bufferData.nHeight;
    return S_OK;
  }

  const TSource* m_pPatches = nullptr;
};

// FUNCTION_SET_APPLY_SPOT: the block's part of every generated spot region
// (the image's spot cache).
class CSetApplySpot : public CApplyPatchesOn<CSpotRemove, CSpotPatchSource, ApplySpotTaskData> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// FUNCTION_SET_APPLY_OBJECT: the block's part of every generated object
// result (the image's object cache).
class CSetApplyObject : public CApplyPatchesOn<CVxObjectClone, CObjectPatchSource, ApplyObjectTaskData> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// FUNCTION_SET_ADD_BRUSH_POINT: the queued points become stamps of their
// brushes, their reference colours read through the removed spots (the
// image's spot cache, linked by the factory). It keeps no task data.
class CSetAddBrushPoint : public CLocalEffectTaskProcessor {
 public:
  HRESULT LinkInputData(void* pData) override {
    m_pSpotPixels = static_cast<const CSpotPixelSource*>(pData);
    return S_OK;
  }
  HRESULT UnlinkInputData() override {
    m_pSpotPixels = nullptr;
    return S_OK;
  }
  int IsSupportInPlace() override { return 1; }
  // Nothing to redo while no point is queued.
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override;

 protected:
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepareInfo, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;

  const CSpotPixelSource* m_pSpotPixels = nullptr;
};

// FUNCTION_SET_REDEYERECOVERY: one pupil repainted; the eye is measured once
// on the whole source, before the blocks, and each block recovers its part
// with that measure.
class CSetRedeyeRecovery : public CWholeSourceProcessorOn<CRedEyeRecover> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }

 protected:
  // The centre moves to the region or block; the rest stays.
  HRESULT m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                  CBaseTaskInfo*& pOut) override;
  HRESULT m_fnBlock_ConvertTaskInfo(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo,
                                    CBaseTaskInfo*& pOut) override;
  using CBaseTaskProcessor::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;

 private:
  HRESULT m_fnCentreMovedBy(int64_t nLeft, int64_t nTop, const CBaseTaskInfo* pTaskInfo, CBaseTaskInfo*& pOut);
};
