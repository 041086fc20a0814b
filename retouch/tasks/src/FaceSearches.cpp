// The face family's searches. Each renders what it needs through the image
// object's search site and reads its answer from the detections' records
// (the analysis family's state); the clone-heal searches of one image run
// one at a time (the family's state holds their lock).
#include "FaceSearches.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>

#include "retouch/effect/face/RedEyeDetect.h"
#include "retouch/effect/geometry/CropRotate.h"
#include "retouch/effect/face/SpotRemove.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/BufferControl.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/OutputBufferSetting.h"
#include "retouch/tasks/TaskManager.h"

namespace facesearch {

const StateKey<CloneHealSearchState> kCloneHealSearch = MakeStateKey<CloneHealSearchState>("clone-heal search");

}  // namespace facesearch

namespace {

using PixelBlock = std::unique_ptr<PIXEL, decltype(&std::free)>;
using ByteBlock = std::unique_ptr<BYTE, decltype(&std::free)>;

// Null only when the state could not be made; the detection processors are
// then unlinked and answer E_POINTER before any result is read.
DetectResults* ResultsOf(const CFamilyStateStore& states) { return states.Get(kDetectResults); }

void LogSpotRegionFailure(HRESULT hr, bool bCropped) {
  if (hr >= 0) return;
  if (bCropped)
    DebugMsg("[Assert] pTaskProcessor->GetDetectRegion( cropSourceInfo, pSpotRemoveSetting, roiDetectRegion ) , "
             "Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  else
    DebugMsg("[Assert] pTaskProcessor->GetDetectRegion( imageInfo, pSpotRemoveSetting, roiDetectRegion ) , Error! "
             "(No return) hr=%x",
             static_cast<unsigned>(hr));
}

tagVxRECT RectOf(const tagROI& roi) {
  return {roi.nLeft, roi.nTop, int64_t{roi.nLeft} + roi.nWidth, int64_t{roi.nTop} + roi.nHeight};
}

// The whole source cropped into the output by the image's crop processor
// (the crop narrowed to a region with both sizes); E_FAIL without one.
template <class TIn, class TOut>
HRESULT CropInto(ISearchSite& site, const TIn& input, const tagVxRECT& source, CCropRotateSetting crop,
                 TOut& output) {
  const tagROI whole{};
  CSetCropRotate* cropper = NarrowedCropProcessor(site.Processors(), whole, source, crop);
  if (!cropper) return E_FAIL;
  if constexpr (std::is_same_v<TIn, tagBufferDataChunk> && std::is_same_v<TOut, tagBufferData>)
    return cropper->ProcessBufferDataChunk(input, &crop, output);
  else if constexpr (std::is_same_v<TIn, tagBufferDataChunk>)
    return cropper->ProcessPixelBufferChunk(input, &crop, output);
  else if constexpr (std::is_same_v<TIn, tagBufferData>)
    return cropper->ProcessBufferData(input, &crop, output);
  else
    return cropper->ProcessPixelBuffer(input, &crop, output);
}

// The spot search inside a crop: the source cropped and rotated into a block
// of the crop's size, the spot's destination moved into it and then into the
// spot's region, whose pixels become the working buffer (the caller frees
// it; the cropped block is freed here).
HRESULT CropForSpotDetection(ISearchSite& site, const ImageSourceInfo& imageInfo, const CCropRotateSetting& crop,
                             CBaseTaskProcessor* pTaskProcessor, CSpotRemoveSetting* pSpotRemoveSetting,
                             tagROI& roiDetectRegion, tagPixelBuffer& working) {
  const bool bChunk = imageInfo.bUseChunk;
  const PIXEL_FORMAT eFormat = bChunk ? imageInfo.bufferDataChunk.ePixelFormat : imageInfo.bufferData.ePixelFormat;
  const COLOR_SPACE eSpace = bChunk ? imageInfo.bufferDataChunk.eColorSpace : imageInfo.bufferData.eColorSpace;
  const RawInfo rawInfo = bChunk ? imageInfo.bufferDataChunk.rawInfo : imageInfo.bufferData.rawInfo;
  const int nSrcWidth = bChunk ? imageInfo.bufferDataChunk.nWidth : imageInfo.bufferData.nWidth;
  const int nSrcHeight = bChunk ? imageInfo.bufferDataChunk.nHeight : imageInfo.bufferData.nHeight;
  // The crop reads four values a pixel; other layouts have no working form.
  if (eFormat != PIXEL_ARGB32 && eFormat != PIXEL_ARGB64) return E_NOTIMPL;
  if (crop.nWidth <= 0 || crop.nHeight <= 0) return E_INVALIDARG;
  const bool bEightBit = eFormat == PIXEL_ARGB32;
  const int64_t nRowBytes = int64_t{crop.nWidth} * (bEightBit ? 4 : 8);
  const tagVxRECT source{0, 0, nSrcWidth, nSrcHeight};

  // The cropped picture as a plain description, whichever block holds it.
  tagBufferData cropped;
  cropped.ePixelFormat = eFormat;
  cropped.eColorSpace = eSpace;
  cropped.rawInfo = rawInfo;
  if (nRowBytes > INT32_MAX) {
    DebugMsg(bEightBit ? "[Warning][m_fnCreateBufferDataOut] E_OUTOFMEMORY!"
                       : "[Warning][m_fnCreatePixelBuffer] E_OUTOFMEMORY!");
    return E_OUTOFMEMORY;
  }
  ByteBlock bytes(nullptr, &std::free);
  PixelBlock pixels(nullptr, &std::free);
  HRESULT hr;
  if (bEightBit) {
    hr = site.CreateBufferData(crop.nWidth, crop.nHeight, static_cast<int>(nRowBytes), 8, 255, cropped);
    bytes.reset(cropped.pBuffer);
    if (hr < 0) return E_OUTOFMEMORY;
    hr = bChunk ? CropInto(site, imageInfo.bufferDataChunk, source, crop, cropped)
                : CropInto(site, imageInfo.bufferData, source, crop, cropped);
  } else {
    tagPixelBuffer out;
    out.eColorSpace = eSpace;
    out.rawInfo = rawInfo;
    hr = site.CreatePixelBuffer(crop.nWidth, crop.nHeight, 4 * crop.nWidth, 16, 65535, out);
    pixels.reset(out.pBuffer);
    if (hr < 0) return E_OUTOFMEMORY;
    if (bChunk) {
      hr = CropInto(site, imageInfo.bufferDataChunk, source, crop, out);
    } else {
      const tagBufferData& in = imageInfo.bufferData;
      tagPixelBuffer view;
      view.pBuffer = reinterpret_cast<PIXEL*>(in.pBuffer);
      view.nWidth = in.nWidth;
      view.nHeight = in.nHeight;
      view.nStride = in.nStride / 2;
      view.nColorDepth = in.nColorDepth;
      view.nChannelBoundary = in.nChannelBoundary;
      view.eColorSpace = in.eColorSpace;
      view.rawInfo = in.rawInfo;
      hr = CropInto(site, view, source, crop, out);
    }
    cropped.pBuffer = reinterpret_cast<BYTE*>(out.pBuffer);
    cropped.nWidth = out.nWidth;
    cropped.nHeight = out.nHeight;
    cropped.nStride = static_cast<int>(nRowBytes);
    cropped.nColorDepth = 16;
    cropped.nChannelBoundary = 65535;
  }
  if (hr < 0) return hr;

  // The spot's region is searched in the cropped picture.
  tagSpotRemoveSetting& task = pSpotRemoveSetting->m_Setting;
  task.nDstX -= crop.nLeft;
  task.nDstY -= crop.nTop;
  ImageSourceInfo cropSourceInfo = imageInfo;
  cropSourceInfo.bUseChunk = false;
  cropSourceInfo.bufferData = cropped;
  cropSourceInfo.nSourceWidth = cropped.nWidth;
  cropSourceInfo.nSourceHeight = cropped.nHeight;
  LogSpotRegionFailure(pTaskProcessor->GetDetectRegion(cropSourceInfo, pSpotRemoveSetting, roiDetectRegion), true);
  task.nDstX -= roiDetectRegion.nLeft;
  task.nDstY -= roiDetectRegion.nTop;
  return site.Conversions().m_fnPreProcessInputBufferROI(cropped, working, RectOf(roiDetectRegion), true, false);
}

}  // namespace

namespace facesearch {

// The locals below carry the names the checks' messages spell.
HRESULT FindRedEye(ISearchSite& site, const tagRedEyeDetectionSetting& detectSetting,
                   tagRedEyeRecoverySetting& recovery) {
  auto GetTaskProcesor = [&site](const std::shared_ptr<CBaseTaskInfo>& task, CBaseTaskProcessor** pp) {
    return site.Processors().GetTaskProcesor(task, pp);
  };
  const int m_nExpandRadius = site.ExpandRadius();
  // The crop of the detection setting carries the region to search.
  auto pDetectSetting = std::make_shared<CRedEyeDetectionSetting>(detectSetting);
  if (site.Is360()) pDetectSetting->nLeft += m_nExpandRadius;
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  const std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = pDetectSetting;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  tagROI roiDetectRegion{};
  const HRESULT hrRegion = pTaskProcessor->GetDetectRegion(site.Source(), pDetectSetting.get(), roiDetectRegion);
  if (hrRegion < 0)
    DebugMsg("[Assert] pTaskProcessor->GetDetectRegion(m_SourceInfo, pDetectSetting, roiDetectRegion) , Error! (No "
             "return) hr=%x",
             static_cast<unsigned>(hrRegion));
  // The region carries the crop's position now.
  pDetectSetting->nLeft = 0;
  pDetectSetting->nTop = 0;
  // A copy of the run's copy: the image's own list stays as it was.
  CTaskManager& list = site.TaskList();
  CTaskManager::RunCopy copy(list);
  TaskInfoList tasks = copy.Tasks();
  list.CTaskManager::PushTask(ptrTaskInfo, tasks);
  site.FilterDetectionTasks(DETECTION_KIND_REDEYE, tasks);
  list.SortTask(tasks);
  HRESULT hr = site.RunRegion(roiDetectRegion, tasks);
  if (hr < 0) {
    DebugMsg("[Assert] RunAllTask(roiDetectRegion, m_ptrTaskInfos) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  DetectResults* pResults = ResultsOf(site.States());
  _ChkPtrRtn_(pResults);
  recovery = pResults->redEye;
  recovery.nCx += roiDetectRegion.nLeft;
  recovery.nCy += roiDetectRegion.nTop;
  if (site.Is360()) recovery.nCx -= m_nExpandRadius;
  return S_OK;
}

HRESULT FindCloneHealSource(ISearchSite& site, CSpotRemoveSetting& spotSetting) {
  auto GetTaskProcesor = [&site](const std::shared_ptr<CBaseTaskInfo>& task, CBaseTaskProcessor** pp) {
    return site.Processors().GetTaskProcesor(task, pp);
  };
  CloneHealSearchState* pSearch = site.States().Get(facesearch::kCloneHealSearch);
  _ChkPtrRtn_(pSearch);
  std::lock_guard<std::mutex> serial(pSearch->serial);
  // No answer of an earlier search outlives this one, whatever ends it.
  if (DetectResults* pResults = ResultsOf(site.States())) pResults->spot = tagSpotRemoveSetting{};
  std::shared_ptr<CSpotRemoveSetting> pSpotRemoveSetting(static_cast<CSpotRemoveSetting*>(spotSetting.DeepCopy()));
  _ChkPtrRtn_(pSpotRemoveSetting);
  const std::shared_ptr<CBaseTaskInfo> ptrSpotRemoveSetting = pSpotRemoveSetting;
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrSpotRemoveSetting, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  ImageSourceInfo imageInfo = site.Is360() ? site.SourceUnwidened() : site.Source();
  TaskInfoList tasks = site.TaskList().CopyTasks();
  std::shared_ptr<CBaseTaskInfo> cropTask;
  const bool bCrop = GetTaskInfoPtr(FUNCTION_SET_CROPROTATE, tasks, cropTask, 0) >= 0;
  tagROI roiDetectRegion{};
  tagPixelBuffer working;
  int nCropLeft = 0, nCropTop = 0;
  HRESULT hr;
  if (bCrop) {
    const auto* pCropSetting = dynamic_cast<const CBaseCropSetting*>(cropTask.get());
    _ChkPtrRtn_(pCropSetting);
    nCropLeft = pCropSetting->nLeft;
    nCropTop = pCropSetting->nTop;
    hr = CropForSpotDetection(site, imageInfo, CropRotateCopy(*pCropSetting), pTaskProcessor,
                              pSpotRemoveSetting.get(), roiDetectRegion, working);
  } else {
    LogSpotRegionFailure(pTaskProcessor->GetDetectRegion(imageInfo, pSpotRemoveSetting.get(), roiDetectRegion),
                         false);
    tagSpotRemoveSetting& task = pSpotRemoveSetting->m_Setting;
    task.nSrcX -= roiDetectRegion.nLeft;
    task.nSrcY -= roiDetectRegion.nTop;
    task.nDstX -= roiDetectRegion.nLeft;
    task.nDstY -= roiDetectRegion.nTop;
    const tagVxRECT region = RectOf(roiDetectRegion);
    CBufferControl& conversions = site.Conversions();
    hr = imageInfo.bUseChunk
             ? conversions.m_fnPreProcessInputBufferROI(imageInfo.bufferDataChunk, working, region, true, false)
             : conversions.m_fnPreProcessInputBufferROI(imageInfo.bufferData, working, region, true, false);
  }
  // A conversion that failed part way may still have made its block.
  const PixelBlock pixels(working.pBuffer, &std::free);
  if (hr < 0) return hr;
  // The spot task alone, over the whole working buffer (its coordinates are
  // the region's).
  TaskInfoList spotTasks{ptrSpotRemoveSetting};
  const tagVxRECT rect{0, 0, working.nWidth, working.nHeight};
  hr = site.RunTasksIn(working, rect, spotTasks, imageInfo);
  // A search that failed wrote no answer: the caller's setting stays as it
  // was.
  if (hr < 0) return hr;
  DetectResults* pResults = ResultsOf(site.States());
  _ChkPtrRtn_(pResults);
  CopySpotValues(spotSetting.m_Setting, pResults->spot);
  const int dx = roiDetectRegion.nLeft + nCropLeft, dy = roiDetectRegion.nTop + nCropTop;
  spotSetting.m_Setting.nSrcX += dx;
  spotSetting.m_Setting.nSrcY += dy;
  spotSetting.m_Setting.nDstX += dx;
  spotSetting.m_Setting.nDstY += dy;
  return hr;
}

}  // namespace facesearch
