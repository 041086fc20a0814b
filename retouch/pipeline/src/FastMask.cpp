/*
 * Redraws a brush stroke by pasting the small region that changed into the output kept by the
 * cache manager. CImage::RunAllTask must first render that region into m_FastMaskRegion.subBuffer;
 * RunAllTaskFastMask then pastes it. With no tail tasks the updated output is copied whole to the
 * output task's buffer, otherwise it becomes the input of m_fnProcessTail. A separate check
 * decides whether a task list suits a partial mask and tells the mask makers so.
 */
#include <cstring>

#include "retouch/exec/ColorTransform.h"
#include "retouch/pipeline/Image.h"
#include "retouch/tasks/MaskMakers.h"
#include "imaging/common/RetouchAssert.h"

bool CImage::m_fnIsNeedFastBrush(const TaskInfoList& tasks) {
  if (!m_bEnableFastMask) return false;
  // Only points added under an unchanged brush qualify; new brush info asks for the full mask.
  if (m_pMasks->HasNewPoints() && !m_pMasks->HasNewBrushInfo()) {
    bool bFast = false;
    bool bForbidden = false;
    for (const auto& task : tasks) {
      if (!task) continue;
      switch (task->eFunctionID) {
        case FUNCTION_GET_BUFFER: bFast = true; break;
        // These need the whole picture.
        case FUNCTION_GET_HISTOGRAM:
        case FUNCTION_GET_LEVEL_HISTOGRAM:
        case FUNCTION_GET_LEVEL_RGB_HISTOGRAM:
        case FUNCTION_GET_TONECURVE_HISTOGRAM:
        case FUNCTION_GET_TONECURVE_RGB_HISTOGRAM:
        case FUNCTION_SET_NOISE: bForbidden = true; break;
        default: break;
      }
      // The break inside the switch leaves only the switch; this one ends the search, as one
      // forbidding task settles it.
      if (bForbidden) break;
    }
    if (!bForbidden) {
      // A list that neither asks for a buffer nor forbids the fast way still gets the full mask.
      m_pMasks->SetFullMaskRegion(!bFast);
      return bFast;
    }
  }
  m_pMasks->SetFullMaskRegion(true);
  return false;
}

HRESULT CImage::RunAllTaskFastMask(tagROI roiRegion, TaskInfoList& vecPtrTaskInfos) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::RunAllTaskFastMask()", "() entry");
  // The kept output comes from the cache manager: an image without one has
  // no canvas, and asking it would go through the null pointer.
  _ChkPtrRtn_(m_pImageCacheManager);
  _ChkHrRtn_(m_fnCheckROIValid(roiRegion));
  _ChkHrRtn_(m_fnUpdateInfo(roiRegion, vecPtrTaskInfos));
  m_fnRunInit();
  m_nBlockCount = 1;
  m_fnInitBrushAdjuster(1);
  m_fnFilterTask(vecPtrTaskInfos);
  TaskInfoList tail;
  m_fnDispatchTailTaskinfos(vecPtrTaskInfos, tail);

  COutputBufferSetting cache = m_pImageCacheManager->GetOutputCache();
  const tagVxRECT rectCache = m_pImageCacheManager->GetOutputCacheRect();
  COutputBufferSetting output;
  std::shared_ptr<CBaseTaskInfo> outputTask;
  // With tail tasks present, output stays empty and the tail does the writing. The setting
  // identifier is checked before the static_cast relies on it.
  if (tail.empty() && GetTaskInfoPtr(FUNCTION_GET_BUFFER, vecPtrTaskInfos, outputTask, 0) == S_OK && outputTask &&
      outputTask->nSettingID == COutputBufferSetting::kSettingID)
    output = *static_cast<const COutputBufferSetting*>(outputTask.get());
  HRESULT hr = m_fnProcessFastMask(rectCache, cache, output);
  if (hr == S_OK && !tail.empty()) {
    const HRESULT hrTail = m_fnProcessTail(roiRegion, rectCache, tail, cache);
    // Failure codes have the top bit set, so the combined value is negative if either part failed.
    hr = static_cast<HRESULT>(static_cast<unsigned>(hr) | static_cast<unsigned>(hrTail));
  }
  m_fnRemoveInfoTask(vecPtrTaskInfos);
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::RunAllTaskFastMask()", "() end");
  return hr;
}

HRESULT CImage::m_fnProcessFastMask(tagVxRECT rectCache, const COutputBufferSetting& cache,
                                    const COutputBufferSetting& output) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFastMask()", "() entry");
  _ChkPtrRtn_(cache.pBuffer);
  _ChkPtrRtn_(m_FastMaskRegion.subBuffer.pBuffer);
  tagPixelBuffer& sub = m_FastMaskRegion.subBuffer;
  if (cache.eColorSpace != sub.eColorSpace) g_ColorTransform.DoTransform(sub, cache.eColorSpace, true);

  HRESULT hr = S_OK;
  const tagROI& roi = m_FastMaskRegion.roiRegion;
  // Place of the sub-region inside the kept output: a left edge of 1100 in a rectangle starting at
  // 1000 gives dx = 100, or 400 bytes into an ARGB32 row.
  const int64_t dx = roi.nLeft - rectCache.left, dy = roi.nTop - rectCache.top;
  const int bytesPerPixel = cache.ePixelFormat == PIXEL_ARGB32 ? 4 : cache.ePixelFormat == PIXEL_ARGB64 ? 8 : 0;
  // The sub-region was clipped to the kept rectangle when it was made; a
  // paste that would leave the kept output is refused instead of written.
  if (bytesPerPixel == 0) {
    hr = E_INVALIDARG;
  } else if (dx < 0 || dy < 0 || dx + sub.nWidth > cache.nWidth || dy + sub.nHeight > cache.nHeight) {
    hr = E_INVALIDARG;
  } else {
    for (int y = 0; y < sub.nHeight; ++y) {
      // This stride counts PIXEL values, while the kept output's stride counts bytes.
      const PIXEL* src = sub.pBuffer + static_cast<size_t>(y) * sub.nStride;
      BYTE* dst = cache.pBuffer + static_cast<size_t>(dy + y) * cache.nStride + static_cast<size_t>(dx) * bytesPerPixel;
      if (bytesPerPixel == 8) {
        std::memcpy(dst, src, static_cast<size_t>(sub.nWidth) * 8);
      } else {
        // Keeps the low byte without scaling, so the values must already lie in 0 to 255.
        for (int i = 0; i < 4 * sub.nWidth; ++i) dst[i] = static_cast<BYTE>(src[i] & 0xFF);
      }
    }
  }

  const bool bHasBuffer = output.bBufferChunk ? output.ppBuffer != nullptr : output.pBuffer != nullptr;
  if (bHasBuffer) {
    // Rows are copied whole, padding included, so stride and height must match exactly.
    if (output.nStride != cache.nStride || output.nHeight != cache.nHeight) {
      hr = E_FAIL;
    } else if (output.bBufferChunk) {
      for (int r = 0; r < cache.nHeight; ++r)
        std::memcpy(output.ppBuffer[r], cache.pBuffer + static_cast<size_t>(r) * cache.nStride,
                    static_cast<size_t>(cache.nStride));
    } else {
      std::memcpy(output.pBuffer, cache.pBuffer, static_cast<size_t>(cache.nStride) * cache.nHeight);
    }
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessFastMask()", "() end");
  return hr;
}
