// What the colour-splash processors share: the block's size and place in
// their task data, the opening of an analysis prepare, the analysis data
// made once, and a block's own splash mask.
#pragma once

#include <new>

#include "retouch/effect/colour/ColorsplashSetting.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/MaskData.h"
#include "retouch/tasks/ProcessorKinds.h"

namespace splashcalls {

inline void TakeBlock(const PrepareInfo& prepare, BaseTaskData& data) {
  const ImageSourceInfo& source = prepare.imageSourceInfo;
  data.nImgWidth = source.bUseChunk ? source.bufferDataChunk.nWidth : source.bufferData.nWidth;
  data.nImgHeight = source.bUseChunk ? source.bufferDataChunk.nHeight : source.bufferData.nHeight;
  data.nBlockIndex = source.nBlockIndex;
  data.curROI = source.rectGroupInput;
}

// The entry line and the checks of an analysis prepare, then its task data
// (handed out at once, so a later failure still leaves it to the pipeline).
template <class TEffect>
HRESULT OpenAnalysisPrepare(const char* pszName, const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                            const MaskInfoLink* pLinkRecord, BaseTaskData** ppTaskData, const TEffect* m_pProcessor,
                            const IDataCacheAccess* m_pDataCacheManager, MaskTaskData*& pData) {
  DebugMsg("INTERFACE: %s%s", pszName, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  if (!pLinkRecord) {
    DebugMsg("[Assert][_ChkPtrRtn_] m_pLinkInputData is nullptr!");
    return E_POINTER;
  }
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(m_pDataCacheManager);
  pData = new (std::nothrow) MaskTaskData;
  *ppTaskData = pData;
  if (!pData) return E_OUTOFMEMORY;
  TakeBlock(prepare, *pData);
  return S_OK;
}

// A new analysis data of the given size when none is handed in (one that
// is kept as it is); the link record's slot gets what the caller holds.
template <class TData>
HRESULT GenerateAnalysisData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, int nWidth, int nHeight,
                             MaskInfoLink* pLinkRecord) {
  _ChkPtrRtn_(pSetting);
  HRESULT hr = S_OK;
  if (!pData) {
    TData* pEffectData = new (std::nothrow) TData(nWidth, nHeight);
    _ChkPtrRtnNoMemory_(pEffectData);
    hr = pEffectData->InitEffectData();
    if (hr < 0) {
      DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
      delete pEffectData;
      pEffectData = nullptr;
    }
    pData = pEffectData;
  }
  if (pLinkRecord) pLinkRecord->pEffectData = pData;
  return hr;
}

// A block's splash mask of the given size, its pixels cleared and owned by
// the mask record (freed with delete[]).
inline HRESULT LayOutBlockMask(tagBufferData& mask, int nWidth, int nHeight) {
  delete[] mask.pBuffer;
  colorsplash::LayOutMask(mask, nWidth, nHeight);
  const size_t bytes = static_cast<size_t>(mask.nStride) * static_cast<size_t>(mask.nHeight);
  mask.pBuffer = new (std::nothrow) BYTE[bytes ? bytes : 1]();
  _ChkPtrRtnNoMemory_(mask.pBuffer);
  return S_OK;
}

}  // namespace splashcalls
