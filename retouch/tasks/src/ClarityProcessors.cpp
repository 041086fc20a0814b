/*
 * Applies local contrast in two steps: the prepare step obtains a blurred copy of the input, and
 * the process step passes that copy and the setting's strength to the processor. In between, the
 * ROI step can cut a smaller window out of prepared data without copying pixels. The blur lives
 * either in the data cache or in a buffer the task data owns, which decides who frees it. The OCL
 * class does the whole job in one ProcessTask call instead.
 */
#include "retouch/tasks/ClarityProcessors.h"

#include <chrono>
#include <new>

#include "retouch/tasks/TaskCaches.h"

// Cached masks and ROI views borrow their pixels, so deleting them here would pull the memory from
// under its other users. Only the uncached path of the prepare step sets bOwnsMask.
ClarityTaskData::~ClarityTaskData() {
  if (bOwnsMask) delete[] blurMask.pBuffer;
}

int CSetClarity::IsNoEffect(const CBaseTaskInfo* pTaskInfo) {
  if (!pTaskInfo) {
    DebugMsg("[Assert][_ChkPtrRtnEx_] pTaskInfo is nullptr!");
    return 1;
  }
  const CClaritySetting* pSetting = SettingOf<CClaritySetting>(pTaskInfo);
  // A task of another class is not read as this setting: dropped, not run.
  if (!pSetting) return 1;
  const int n = pSetting->nClarity;
  // The conditional covers the whole chain of tests. An out-of-range strength counts as no effect;
  // it is not clamped to the nearest limit.
  return n == 0 || n < CClaritySetting::kMinClarity || n > CClaritySetting::kMaxClarity ? 1 : 0;
}

// Uses the same ImageSize result that the prepare step gives GetBlur. The strength plays no part.
int CSetClarity::GetNeighborSize(const ImageSourceInfo& source, const CBaseTaskInfo*) {
  if (!m_pProcessor) return 0;
  int nWidth = 0, nHeight = 0;
  ImageSize(source, nWidth, nHeight);
  return m_pProcessor->GetNeighborSize(nWidth, nHeight);
}

// The task data is stored in *ppTaskData before the later steps can fail, so those error returns
// leave it with the caller and do not delete it.
HRESULT CSetClarity::m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo,
                                     const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", "CSetClarity::m_fnPrepareTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  auto* pClarityTaskData = new (std::nothrow) ClarityTaskData;
  *ppTaskData = pClarityTaskData;
  if (!pClarityTaskData) return E_OUTOFMEMORY;
  pClarityTaskData->rectProcess = prepare.rectTask;
  // Starts at 1 so that the blur is computed unless the cache clears the flag.
  signed char bNewData = 1;
  // A missing entry and an entry of another type both give null here, and both lead to the
  // privately owned buffer below.
  auto* pCache = dynamic_cast<ClarityTaskCache*>(
      m_pDataCacheManager->GetCacheData(pTaskInfo->eFunctionID, prepare.imageSourceInfo.nBlockIndex,
                                        CacheRectOf(prepare, pixelBufferIn), nullptr, bNewData));
  int nImgWidth = 0, nImgHeight = 0;
  ImageSize(prepare.imageSourceInfo, nImgWidth, nImgHeight);

  tagPixelBuffer& mask = pClarityTaskData->blurMask;
  if (pCache) {
    // The cache leaves the channel count and colour space to the processor.
    pCache->blurMask.nChannelNumber = 4;
    pCache->blurMask.eColorSpace = pixelBufferIn.eColorSpace;
    // Copies the descriptor, not the pixels: GetBlur then writes straight into the cache's buffer,
    // where a later hit finds the result. The fields above must be set before this copy to reach
    // the mask.
    mask = pCache->blurMask;
    if (!bNewData) {
      DebugMsg("[DataCache][CacheHit] Get Clarity mask!");
      DebugMsg("INTERFACE: %s%s", "CSetClarity::m_fnPrepareTask", "() end");
      return S_OK;
    }
  } else {
    mask.nWidth = pixelBufferIn.nWidth;
    mask.nHeight = pixelBufferIn.nHeight;
    // Stride counts PIXEL elements, not bytes: a width of 100 gives 400, and 50 rows then allocate
    // 20,000 elements.
    mask.nStride = 4 * pixelBufferIn.nWidth;
    mask.nChannelNumber = 4;
    mask.nColorDepth = pixelBufferIn.nColorDepth;
    mask.nChannelBoundary = pixelBufferIn.nChannelBoundary;
    mask.eColorSpace = pixelBufferIn.eColorSpace;
    mask.pBuffer = new (std::nothrow) PIXEL[static_cast<size_t>(mask.nStride) * mask.nHeight]();
    if (!mask.pBuffer) {
      DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pClarityTaskData->blurMask.pBuffer is nullptr!");
      return E_OUTOFMEMORY;
    }
    pClarityTaskData->bOwnsMask = true;
  }
  const HRESULT hr = m_pProcessor->GetBlur(pixelBufferIn, nImgWidth, nImgHeight, mask);
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->GetBlur( pixelBufferIn, nImgWidth, nImgHeight, pClarityTaskData->blurMask ) , "
             "Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetClarity::m_fnPrepareTask", "() end");
  return S_OK;
}

// The result is a view into the prepared mask, so the prepared data or cache entry behind it must
// outlive it, and rect must lie within the prepared rectProcess.
HRESULT CSetClarity::m_fnROI_ConvertTaskData(const tagVxRECT& rect, BaseTaskData* pTaskData, BaseTaskData** ppTaskDataROI) {
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(ppTaskDataROI);
  auto* pPrepared = dynamic_cast<ClarityTaskData*>(pTaskData);
  // Task data another processor made would be read as fields it does not have.
  if (!pPrepared) return E_INVALIDARG;
  auto* pTaskDataOut = new (std::nothrow) ClarityTaskData;
  *ppTaskDataROI = pTaskDataOut;
  if (!pTaskDataOut) {
    DebugMsg("[Assert][_ChkPtrRtnNoMemory_] pTaskDataOut is nullptr!");
    return E_OUTOFMEMORY;
  }
  const tagPixelBuffer& mask = pPrepared->blurMask;
  tagPixelBuffer& view = pTaskDataOut->blurMask;
  const int dx = rect.left - pPrepared->rectProcess.left;
  const int dy = rect.top - pPrepared->rectProcess.top;
  // Keeps the parent's stride, which a narrower view still needs to step from row to row.
  view = mask;
  view.pSrcBuffer = nullptr;
  view.pOclBuffer = nullptr;
  view.pSrcOclMem = nullptr;
  view.pOclMem = nullptr;
  // With dx 30, dy 10 and a stride of 800, the view starts 10 * 800 + 4 * 30 = 8120 elements into
  // the mask.
  view.pBuffer = mask.pBuffer ? mask.pBuffer + static_cast<ptrdiff_t>(dy) * mask.nStride + 4 * dx : nullptr;
  view.nWidth = rect.right - rect.left;
  view.nHeight = rect.bottom - rect.top;
  // Storing the view's own rectangle lets a further cut measure its offsets from this view.
  pTaskDataOut->rectProcess = rect;
  return S_OK;
}

HRESULT CSetClarity::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                     tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut) {
  DebugMsg("INTERFACE: %s%s", "CSetClarity::m_fnProcessTask", "() entry");
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(pTaskData);
  _ChkPtrRtn_(pTaskInfo);
  const CClaritySetting* pClaritySetting = SettingOf<CClaritySetting>(pTaskInfo);
  auto* pClarityTaskData = dynamic_cast<ClarityTaskData*>(pTaskData);
  // A task of another class or task data another processor made would be read as fields they do not
  // have.
  if (!pClaritySetting || !pClarityTaskData) return E_INVALIDARG;
  // The strength enters only here; GetBlur never receives it.
  const HRESULT hr = m_pProcessor->SetClarity(PixelBufferIn, pixelBufferOut, pClarityTaskData->blurMask,
                                              static_cast<double>(pClaritySetting->nClarity));
  if (hr < 0) {
    DebugMsg("[Assert] m_pProcessor->SetClarity( PixelBufferIn, pixelBufferOut, pClarityTaskData->blurMask, "
             "(double)pClaritySetting->nClarity ) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  DebugMsg("INTERFACE: %s%s", "CSetClarity::m_fnProcessTask", "() end");
  return S_OK;
}

HRESULT CSetClarityOCL::ProcessTask(const ImageSourceInfo& source, tagPixelBuffer& input, tagPixelBuffer& output,
                                    const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo, BaseTaskData** ppTaskData,
                                    CBaseEffectData*, double* pdExeTime) {
  DebugMsg("INTERFACE: %s%s", "CSetClarityOCL::ProcessTask", "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(m_pProcessor);
  _ChkPtrRtn_(ppTaskData);
  _ChkPtrRtn_(m_pDataCacheManager);
  const CClaritySetting* pClaritySetting = SettingOf<CClaritySetting>(pTaskInfo);
  // A task of another class would be read as fields it does not have.
  if (!pClaritySetting) return E_INVALIDARG;
  const auto start = std::chrono::steady_clock::now();
  m_fnReallocateBuffer(input);
  // Follows the reallocation so that output picks up whatever it changed in input. Both then
  // describe the same pixels.
  output = input;
  auto* pClarityTaskData = new (std::nothrow) ClarityTaskData;
  *ppTaskData = pClarityTaskData;
  if (!pClarityTaskData) return E_OUTOFMEMORY;
  pClarityTaskData->rectProcess = rect;
  int nImgWidth = 0, nImgHeight = 0;
  ImageSize(source, nImgWidth, nImgHeight);
  const HRESULT hr = m_pProcessor->Clarity_OCL(input, output, nImgWidth, nImgHeight,
                                               static_cast<double>(pClaritySetting->nClarity),
                                               pClarityTaskData->blurMask);
  // Elapsed time in seconds, including the reallocation, and reported even when the call failed.
  if (pdExeTime) *pdExeTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DebugMsg("INTERFACE: %s%s", "CSetClarityOCL::ProcessTask", "() end");
  return hr;
}
