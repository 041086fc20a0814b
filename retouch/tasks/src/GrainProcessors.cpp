/*
 * Lays film grain over an image block through a mask, in three stages that share the task record.
 * Generation fills a grain texture record, either new or handed in. Preparation copies that
 * texture, or resamples it to the source's full size, into a buffer of the task's own, notes where
 * the block lies and adds the mask data. Processing then blends the block's part of the grain
 * through the first mask and frees the buffer, so preparation must have succeeded first.
 */
#include "retouch/tasks/GrainProcessors.h"

#include <cstring>
#include <memory>
#include <new>

#include "retouch/common/ImageStretch.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/ProcessorKinds.h"

HRESULT CSetGrain::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth,
                                      int nHeight, float fScale) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pProcessor);
  // A record handed in is regenerated in place and stays the caller's, even when generation fails.
  if (pData) return m_pProcessor->GenerateEffectData(pSetting, pData, nWidth, nHeight, fScale);
  std::unique_ptr<CGrainData> pEffectData(new (std::nothrow) CGrainData());
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = pEffectData->InitEffectData();
  // A failed initialisation is logged and skips generation; its code still reaches the return
  // below.
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = m_pProcessor->GenerateEffectData(pSetting, pEffectData.get(), nWidth, nHeight, fScale);
  // Ownership passes to the caller only on success. On failure pData stays null and the unique_ptr
  // deletes the half-made record.
  pData = hr < 0 ? nullptr : pEffectData.release();
  return hr;
}

int CSetGrain::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  // Both skip answers are 1, so a missing task or one of another class counts as having no effect.
  return NoEffectOf<CGrainSetting>(m_pProcessor, pTaskInfo, &CGrain::IsNoEffect, SkipAnswers{1, 1});
}

HRESULT CSetGrain::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                   const tagPixelBuffer& input, BaseTaskData** ppTaskData,
                                   CBaseEffectData* pEffectData) {
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pLinkInputData);
  _ChkPtrRtn_(ppTaskData);
  // The record is handed out before it is filled, so after a later failure the caller still holds
  // it through ppTaskData.
  auto* pGrainTaskData = new (std::nothrow) GrainTaskData;
  *ppTaskData = pGrainTaskData;
  if (!pGrainTaskData) return E_OUTOFMEMORY;
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  pGrainTaskData->pEffectData = pEffectData;
  pGrainTaskData->fRatio = source.fImageScale;
  pGrainTaskData->nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  pGrainTaskData->nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  pGrainTaskData->nBlockIndex = source.nBlockIndex;
  pGrainTaskData->curROI = BlockRectInImage(prepare);

  // The cast also yields null for a null record, so the next check refuses both a missing record
  // and one of another kind.
  auto* pGrainData = dynamic_cast<CGrainData*>(pEffectData);
  _ChkPtrRtn_(pGrainData);
  _ChkPtrRtn_(pGrainData->pTexture.pBuffer);  // a texture never made would be copied from null
  tagBufferData& grain = pGrainTaskData->bufGrain;
  // Takes over the texture's remaining descriptor fields; size, stride and buffer are then
  // replaced with the task's own.
  grain = pGrainData->pTexture;
  grain.nWidth = pGrainTaskData->nImgWidth;
  grain.nHeight = pGrainTaskData->nImgHeight;
  // Two bytes per grain sample with no row padding: a width of 4000 gives a stride of 8000.
  grain.nStride = 2 * grain.nWidth;
  // An image of no size has no grain rows: a negative size would wrap the
  // byte count below, an empty one would be stretched into nothing.
  if (grain.nWidth <= 0 || grain.nHeight <= 0) return E_INVALIDARG;
  // Widened before multiplying: 30000 x 40000 pixels need 60000 * 40000 = 2,400,000,000 bytes,
  // more than a 32-bit int holds.
  const size_t bytes = static_cast<size_t>(grain.nStride) * static_cast<size_t>(grain.nHeight);
  grain.pBuffer = new (std::nothrow) BYTE[bytes];
  _ChkPtrRtnEx_(pGrainTaskData->bufGrain.pBuffer, E_OUTOFMEMORY);
  const tagBufferData& texture = pGrainData->pTexture;
  HRESULT hr = S_OK;
  // Equal sizes allow one straight copy, which takes the texture's rows to be packed at the same
  // stride.
  if (texture.nWidth == grain.nWidth && texture.nHeight == grain.nHeight) {
    std::memcpy(grain.pBuffer, texture.pBuffer, bytes);
  } else {
    CImageStretch stretch;
    hr = stretch.StretchImage(texture, grain, Vx_STRETCH_IPP_LANCZOS);
    if (hr < 0) {
      pGrainTaskData->FreeGrain();
      return hr;
    }
  }
  // hr is not negative here, so the combined result is negative exactly when the mask step fails.
  return hr | m_fnPrepareMaskTaskData(prepare, pTaskInfo, input, m_pLinkInputData, pGrainTaskData);
}

HRESULT CSetGrain::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                   tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  static const char kName[] = "CSetGrain::m_fnProcessTask";
  DebugMsg("INTERFACE: %s%s", kName, "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  auto* pGrainMaskTaskData = dynamic_cast<GrainTaskData*>(pTaskData);
  const CGrainSetting* pGrainSetting = SettingOf<CGrainSetting>(pTaskInfo);
  const CGrainData* pGrainData = DataOf<CGrainData>(pTaskData, CGrainSetting::kSettingID);
  // Task data another processor made, a task of another class or a pooled record of another kind
  // would be read as fields they do not have.
  if (!pGrainMaskTaskData || !pGrainSetting || !pGrainData) return E_INVALIDARG;
  _ChkPtrRtn_(pGrainMaskTaskData->bufGrain.pBuffer);
  if (pGrainMaskTaskData->nMaskCount <= 0 || !pGrainMaskTaskData->pMaskArray) {
    pGrainMaskTaskData->FreeGrain();
    return E_INVALIDARG;
  }
  // Turns the block's edges into a corner and a size: left 512 and right 1024 become nLeft 512 and
  // nWidth 512. The grain covers the whole image, so this picks the block's part of it.
  const tagVxRECT& block = pGrainMaskTaskData->curROI;
  tagROI grainROI{};
  grainROI.nLeft = static_cast<int>(block.left);
  grainROI.nTop = static_cast<int>(block.top);
  grainROI.nWidth = static_cast<int>(block.right - block.left);
  grainROI.nHeight = static_cast<int>(block.bottom - block.top);
  const tagBufferData bufBrushMask = pGrainMaskTaskData->pMaskArray[0];
  const HRESULT hr = m_pProcessor->ApplyGrainMask(pixelBufferIn, pixelBufferOut, bufBrushMask,
                                                  pGrainMaskTaskData->bufGrain,
                                                  static_cast<float>(pGrainMaskTaskData->fRatio), *pGrainSetting,
                                                  *pGrainData, grainROI);
  // A failure is only logged here, so that the grain buffer is still freed before the code is
  // returned.
  if (hr < 0)
    DebugMsg("[Assert] m_pProcessor->ApplyGrainMask( pixelBufferIn, pixelBufferOut, bufBrushMask, "
             "pGrainMaskTaskData->bufGrain, pGrainMaskTaskData->fRatio, *pGrainSetting, *pGrainData, grainROI ) , "
             "Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  pGrainMaskTaskData->FreeGrain();
  DebugMsg("INTERFACE: %s%s", kName, "() end");
  return hr;
}
