#include "retouch/tasks/DehazeProcessors.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "retouch/tasks/TaskCaches.h"

namespace {

// A block buffer shaped like the input, with nChannels 16-bit channels; the
// pixels come from the C allocator, as the effect's own maps do.
HRESULT AllocateLike(tagPixelBuffer& buf, const tagPixelBuffer& input, int nChannels) {
  buf.nWidth = input.nWidth;
  buf.nHeight = input.nHeight;
  buf.nStride = nChannels * input.nWidth;
  buf.nChannelNumber = nChannels;
  buf.nColorDepth = input.nColorDepth;
  buf.nChannelBoundary = input.nChannelBoundary;
  buf.eColorSpace = input.eColorSpace;
  const size_t n = static_cast<size_t>(buf.nStride) * static_cast<size_t>(std::max(buf.nHeight, 0));
  // One value at least: calloc of nothing may answer null, and an empty
  // block would then be reported as out of memory.
  buf.pBuffer = static_cast<PIXEL*>(std::calloc(std::max<size_t>(n, 1), sizeof(PIXEL)));
  return buf.pBuffer ? S_OK : E_OUTOFMEMORY;
}

// A view of rect inside a buffer prepared for the rectangle at (left, top).
void ViewInWhole(tagPixelBuffer& view, const tagPixelBuffer& whole, const tagVxRECT& rect, int left, int top) {
  const tagVxRECT inside{rect.left - left, rect.top - top, rect.right - left, rect.bottom - top};
  CBaseTaskProcessor::m_fnROI_ConvertPixelBuffer(inside, whole, view, whole.nChannelNumber);
}

}  // namespace

DehazeTaskData::~DehazeTaskData() {
  if (!bOwnsBuffers) return;
  std::free(dehazeBuf.pBuffer);
  std::free(hazeMask.pBuffer);
}

template <class TSource>
HRESULT CSetDehaze::Generate(CBaseEffectSetting* pSetting, CBaseEffectData*& pData, const TSource& source) {
  _ChkPtrRtn_(pSetting);
  _ChkPtrRtn_(m_pProcessor);
  // The statistics follow the source alone: existing data stays as it is.
  if (pData) return S_OK;
  std::unique_ptr<CDehazeData> pEffectData(new (std::nothrow) CDehazeData());
  _ChkPtrRtnNoMemory_(pEffectData);
  HRESULT hr = pEffectData->InitEffectData();
  if (hr < 0)
    DebugMsg("[Assert] pEffectData->InitEffectData() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  else
    hr = m_pProcessor->GenerateEffectData(pSetting, pEffectData.get(), source);
  pData = hr < 0 ? nullptr : pEffectData.release();
  return hr;
}

HRESULT CSetDehaze::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                       const tagBufferData& source) {
  return Generate(pSetting, pData, source);
}

HRESULT CSetDehaze::GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData*& pData,
                                       const tagBufferDataChunk& source) {
  return Generate(pSetting, pData, source);
}

int CSetDehaze::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  _ChkPtrRtnEx_(pTaskInfo, 1);
  const CDehazeSetting* pSetting = SettingOf<CDehazeSetting>(pTaskInfo);
  // A task of another class is not read as this setting: dropped, not run.
  return !pSetting || pSetting->IsNoEffect() ? 1 : 0;
}

int CSetDehaze::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo*) {
  _ChkPtrRtnEx_(m_pProcessor, 1);
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return static_cast<int>(m_pProcessor->GetNeighborSize(nWidth, nHeight));
}

HRESULT CSetDehaze::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                    const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData,
                                    CBaseEffectData* pEffectData) {
  DebugMsg("INTERFACE: %s%s", "CSetDehaze::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  auto* pDehazeTaskData = new (std::nothrow) DehazeTaskData;
  *ppTaskData = pDehazeTaskData;
  if (!pDehazeTaskData) return E_OUTOFMEMORY;
  pDehazeTaskData->pEffectData = pEffectData;
  pDehazeTaskData->rectProcess = prepare.rectTask;
  auto* pDehazeData = dynamic_cast<CDehazeData*>(pEffectData);
  _ChkPtrRtn_(pDehazeData);
  if (IsNoEffect(pTaskInfo)) return S_OK;

  const ImageSourceInfo& source = prepare.imageSourceInfo;
  int nImgWidth = 0, nImgHeight = 0;
  ImageSize(source, nImgWidth, nImgHeight);
  pDehazeTaskData->nImgWidth = nImgWidth;
  pDehazeTaskData->nImgHeight = nImgHeight;
  pDehazeTaskData->nBlockIndex = source.nBlockIndex;
  const tagVxRECT curROI = BlockRectInImage(prepare);
  pDehazeTaskData->curROI = curROI;

  // A render without a ratio would divide by zero and hand the effect an
  // infinite ratio: it counts as ratio 1.
  const float ratio = pDehazeData->scale_ratio / (source.fImageScale > 0.0f ? source.fImageScale : 1.0f);
  const int blur_radius = static_cast<int>(static_cast<float>(std::min(nImgWidth, nImgHeight)) * 0.2f + 1.0f);

  signed char bNewData = 1;
  auto* pCache = dynamic_cast<DehazeTaskCache*>(m_pDataCacheManager->GetCacheData(
      FUNCTION_SET_DEHAZE, source.nBlockIndex, CacheRectOf(prepare, pixelBufferIn), nullptr, bNewData));
  if (pCache) {
    pDehazeTaskData->dehazeBuf = pCache->dehazeBuf;
    pDehazeTaskData->hazeMask = pCache->hazeMask;
  } else {
    pDehazeTaskData->bOwnsBuffers = true;
    if (AllocateLike(pDehazeTaskData->dehazeBuf, pixelBufferIn, 4) < 0) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pDehazeTaskData->dehazeBuf.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    if (AllocateLike(pDehazeTaskData->hazeMask, pixelBufferIn, 1) < 0) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pDehazeTaskData->hazeMask.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
  }
  if (pCache && !bNewData) {
    DebugMsg("[DataCache][CacheHit] Apply Dehazing!");
  } else {
    const HRESULT hr = m_pProcessor->PrepareTask(pDehazeTaskData->dehazeBuf, pDehazeTaskData->hazeMask,
                                                 pDehazeData->haze_mask, pDehazeData->sky_mask, pixelBufferIn,
                                                 pDehazeData->atm_light, pDehazeData->atm_light_max, blur_radius,
                                                 curROI, ratio);
    if (hr < 0) {
      DebugMsg("[Assert] m_pProcessor->PrepareTask(pDehazeTaskData->dehazeBuf, pDehazeTaskData->hazeMask, "
               "pDehazeData->haze_mask, pDehazeData->sky_mask, pixelBufferIn, pDehazeData->atm_light, "
               "pDehazeData->atm_light_max, blur_radius, curROI, ratio) , Error! hr=%x",
               static_cast<unsigned>(hr));
      return hr;
    }
  }
  DebugMsg("INTERFACE: %s%s", "CSetDehaze::m_fnPrepareTask", "() end");
  return S_OK;
}

HRESULT CSetDehaze::m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppOut) {
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(ppOut);
  auto* pPrepared = dynamic_cast<DehazeTaskData*>(pTaskData);
  // Task data another processor made would be read as fields it does not have.
  if (!pPrepared) return E_INVALIDARG;
  auto* pView = new (std::nothrow) DehazeTaskData;
  *ppOut = pView;
  if (!pView) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pTaskDataOut is nullptr!");
    return E_OUTOFMEMORY;
  }
  pView->pEffectData = pPrepared->pEffectData;
  const int left = pPrepared->rectProcess.left, top = pPrepared->rectProcess.top;
  ViewInWhole(pView->dehazeBuf, pPrepared->dehazeBuf, rect, left, top);
  ViewInWhole(pView->hazeMask, pPrepared->hazeMask, rect, left, top);
  pView->rectProcess = rect;
  return S_OK;
}

HRESULT CSetDehaze::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                    tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetDehaze::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  const CDehazeSetting* pDehazeSetting = SettingOf<CDehazeSetting>(pTaskInfo);
  _ChkPtrRtnEx_(pDehazeSetting, S_OK);
  auto* pDehazeTaskData = dynamic_cast<DehazeTaskData*>(pTaskData);
  CDehazeData* pDehazeData = DataOf<CDehazeData>(pTaskData, CDehazeSetting::kSettingID);
  // Task data another processor made or a pooled record of another kind would be read as fields
  // they do not have.
  if (!pDehazeTaskData || !pDehazeData) return E_INVALIDARG;
  const CDehazeSetting settingCopy(pDehazeSetting);
  const HRESULT hr = m_pProcessor->ProcessTask(pixelBufferOut, PixelBufferIn, pDehazeTaskData->dehazeBuf,
                                               pDehazeTaskData->hazeMask, settingCopy, pDehazeData->atm_light);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->ProcessTask(pixelBufferOut, PixelBufferIn, pDehazeTaskData->dehazeBuf, "
             "pDehazeTaskData->hazeMask, pDehazeSetting, pDehazeData->atm_light) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetDehaze::m_fnProcessTask", "() end");
  return S_OK;
}

// The task data know whether they own their buffers (the cache's stay with
// the cache, even when it is switched off later), so the release needs no
// cache manager, and a missing one does not leave the record leaked.
HRESULT CSetDehaze::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  DebugMsg("INTERFACE: %s%s", "CSetDehaze::m_fnRelaseTaskData", "() entry");
  _ChkPtrRtn_(pTaskData);
  delete pTaskData;
  DebugMsg("INTERFACE: %s%s", "CSetDehaze::m_fnRelaseTaskData", "() end");
  return S_OK;
}
