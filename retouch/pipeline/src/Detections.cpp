// Detections and pixel queries of an image object. The answers come from
// detection processors linked to the analysis family's result records (a
// state of the image object); an effect or
// processor this core does not carry yet answers its absence, never success.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/Effect/face/RedEyeDetect.h"
#include "retouch/Effect/face/SpotRemove.h"
#include "retouch/Effect/tone/ToneCurveControl.h"
#include "retouch/common/FastHSV.h"
#include "retouch/pipeline/Image.h"
#include "retouch/common/RetouchAssert.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/CropRotateProcessor.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "SettingRecords.h"

namespace {

bool IsZero(const tagROI& r) { return r.nLeft == 0 && r.nTop == 0 && r.nWidth == 0 && r.nHeight == 0; }

// Null only when the state could not be made; the detection processors are
// then unlinked and answer E_POINTER before any result is read.
DetectResults* ResultsOf(const CFamilyStateStore& states) { return states.Get(kDetectResults); }

}  // namespace

const DetectResults* CImage::GetDetectResults() const { return ResultsOf(m_FamilyStates); }

HRESULT CImage::m_fnRunPipelineDetection(tagTaskInfo& taskInfo, bool bWhiteBalance) {
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  CTaskManager::PushTask(ptrTaskInfo, m_ptrTaskInfos);
  m_fnDetectFilterTask(m_ptrTaskInfos);
  SortTask(m_ptrTaskInfos);
  tagROI roiDetectRegion{};
  const HRESULT hrRegion = pTaskProcessor->GetDetectRegion(m_SourceInfo, ptrTaskInfo.get(), roiDetectRegion);
  if (hrRegion < 0)
    DebugMsg("[Assert] pTaskProcessor->GetDetectRegion(m_SourceInfo, ptrTaskInfo.get(), roiDetectRegion) , Error! "
             "(No return) hr=%x",
             static_cast<unsigned>(hrRegion));
  if (bWhiteBalance) {
    if (m_Property.b360Mode && IsZero(roiDetectRegion))
      roiDetectRegion = tagROI{0, 0, SourceWidth() - 2 * m_nExpandRadius, SourceHeight(), 0.0f};
    if (DetectResults* pResults = ResultsOf(m_FamilyStates)) {
      pResults->wb.nWhitePointTemperature = taskInfo.tagWBSetting.nWhitePointTemperature;
      pResults->wb.nWhitePointTint = taskInfo.tagWBSetting.nWhitePointTint;
    }
  }
  _ChkHrRtn_(RunAllTask(roiDetectRegion, m_ptrTaskInfos));
  return S_OK;
}

HRESULT CImage::DetectAutoTone(tagTaskInfo& taskInfo) {
  // The exposure task keeps its place: the exposure setting class that
  // would carry only its exposure value comes with the exposure family.
  _ChkHrRtn_(m_fnRunPipelineDetection(taskInfo, false));
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  taskInfo.tagToneSetting = pResults->tone;
  return S_OK;
}

HRESULT CImage::DetectColorTemperature(tagTaskInfo& taskInfo) {
  _ChkHrRtn_(m_fnRunPipelineDetection(taskInfo, true));
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  taskInfo.tagWBSetting = pResults->wb;
  return S_OK;
}

HRESULT CImage::DetectAutoSaturation(tagTaskInfo& taskInfo) {
  _ChkHrRtn_(m_fnRunPipelineDetection(taskInfo, false));
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  taskInfo.tagSaturationSetting = pResults->saturation;
  return S_OK;
}

HRESULT CImage::DetectRedeye(const tagRedEyeDetectionSetting& detectSetting, tagRedEyeRecoverySetting& recovery) {
  // The crop of the detection setting carries the region to search.
  auto pDetectSetting = std::make_shared<CRedEyeDetectionSetting>(detectSetting);
  if (m_Property.b360Mode) pDetectSetting->nLeft += m_nExpandRadius;
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  const std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = pDetectSetting;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  tagROI roiDetectRegion{};
  const HRESULT hrRegion = pTaskProcessor->GetDetectRegion(m_SourceInfo, pDetectSetting.get(), roiDetectRegion);
  if (hrRegion < 0)
    DebugMsg("[Assert] pTaskProcessor->GetDetectRegion(m_SourceInfo, pDetectSetting, roiDetectRegion) , Error! (No "
             "return) hr=%x",
             static_cast<unsigned>(hrRegion));
  // The region carries the crop's position now.
  pDetectSetting->nLeft = 0;
  pDetectSetting->nTop = 0;
  // A copy of the run's copy: the image's own list stays as it was.
  RunCopy copy(*this);
  TaskInfoList tasks = copy.Tasks();
  CTaskManager::PushTask(ptrTaskInfo, tasks);
  m_fnDetectRedeyeFilterTask(tasks);
  SortTask(tasks);
  HRESULT hr = RunAllTask(roiDetectRegion, tasks);
  if (hr < 0) {
    DebugMsg("[Assert] RunAllTask(roiDetectRegion, m_ptrTaskInfos) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  recovery = pResults->redEye;
  recovery.nCx += roiDetectRegion.nLeft;
  recovery.nCy += roiDetectRegion.nTop;
  if (m_Property.b360Mode) recovery.nCx -= m_nExpandRadius;
  return S_OK;
}

namespace {

using PixelBlock = std::unique_ptr<PIXEL, decltype(&std::free)>;
using ByteBlock = std::unique_ptr<BYTE, decltype(&std::free)>;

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

}  // namespace

HRESULT CImage::m_fnCropForSpotDetection(const ImageSourceInfo& imageInfo, const CCropRotateSetting& crop,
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
  const tagROI whole{};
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
    hr = m_fnCreateBufferData(crop.nWidth, crop.nHeight, static_cast<int>(nRowBytes), 8, 255, cropped);
    bytes.reset(cropped.pBuffer);
    if (hr < 0) return E_OUTOFMEMORY;
    hr = bChunk ? m_fnProcessCropRotateChunk(imageInfo.bufferDataChunk, whole, source, crop, cropped)
                : m_fnProcessCropRotate(imageInfo.bufferData, whole, source, crop, cropped);
  } else {
    tagPixelBuffer out;
    out.eColorSpace = eSpace;
    out.rawInfo = rawInfo;
    hr = m_fnCreatePixelBuffer(crop.nWidth, crop.nHeight, 4 * crop.nWidth, 16, 65535, out);
    pixels.reset(out.pBuffer);
    if (hr < 0) return E_OUTOFMEMORY;
    if (bChunk) {
      hr = m_fnProcessCropRotateChunk(imageInfo.bufferDataChunk, whole, source, crop, out);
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
      hr = m_fnProcessCropRotate(view, whole, source, crop, out);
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
  return m_fnPreProcessInputBufferROI(cropped, working, RectOf(roiDetectRegion), true, false);
}

HRESULT CImage::DetectCloneHeal(CSpotRemoveSetting& spotSetting) {
  std::lock_guard<std::mutex> serial(m_mutexCloneHeal);
  // No answer of an earlier search outlives this one, whatever ends it.
  if (DetectResults* pResults = ResultsOf(m_FamilyStates)) pResults->spot = tagSpotRemoveSetting{};
  std::shared_ptr<CSpotRemoveSetting> pSpotRemoveSetting(static_cast<CSpotRemoveSetting*>(spotSetting.DeepCopy()));
  _ChkPtrRtn_(pSpotRemoveSetting);
  const std::shared_ptr<CBaseTaskInfo> ptrSpotRemoveSetting = pSpotRemoveSetting;
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrSpotRemoveSetting, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  ImageSourceInfo imageInfo = m_Property.b360Mode ? m_SourceInfoOri : m_SourceInfo;
  TaskInfoList tasks = CopyTasks();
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
    hr = m_fnCropForSpotDetection(imageInfo, CropRotateCopy(*pCropSetting), pTaskProcessor,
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
    hr = imageInfo.bUseChunk ? m_fnPreProcessInputBufferROI(imageInfo.bufferDataChunk, working, region, true, false)
                             : m_fnPreProcessInputBufferROI(imageInfo.bufferData, working, region, true, false);
  }
  // A conversion that failed part way may still have made its block.
  const PixelBlock pixels(working.pBuffer, &std::free);
  if (hr < 0) return hr;
  // The spot task alone, over the whole working buffer (its coordinates are
  // the region's).
  TaskInfoList spotTasks{ptrSpotRemoveSetting};
  const tagVxRECT rect{0, 0, working.nWidth, working.nHeight};
  hr = m_fnProcess(working, rect, 0, spotTasks, imageInfo);
  // A search that failed wrote no answer: the caller's setting stays as it
  // was.
  if (hr < 0) return hr;
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  CopySpotValues(spotSetting.m_Setting, pResults->spot);
  const int dx = roiDetectRegion.nLeft + nCropLeft, dy = roiDetectRegion.nTop + nCropTop;
  spotSetting.m_Setting.nSrcX += dx;
  spotSetting.m_Setting.nSrcY += dy;
  spotSetting.m_Setting.nDstX += dx;
  spotSetting.m_Setting.nDstY += dy;
  return hr;
}

HRESULT CImage::DetectAutoDenoise(tagTaskInfo& taskInfo) {
  if (taskInfo.effectVersion < EFFECT_VERSION_5) return E_INVALIDARG;
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  auto* pDetector = dynamic_cast<CDenoiseDetectProcessor*>(pTaskProcessor);
  if (!pDetector) return E_INVALIDARG;
  // The estimate is of the whole (unwidened) source, with the task's version
  // and the video flag.
  const ImageSourceInfo& source = m_Property.b360Mode ? m_SourceInfoOri : m_SourceInfo;
  const EFFECT_VERSION eVersion = static_cast<EFFECT_VERSION>(taskInfo.effectVersion);
  const HRESULT hr = source.bUseChunk
                         ? pDetector->ProcessBufferDataChunk(source.bufferDataChunk, eVersion, m_bVideoMode)
                         : pDetector->ProcessBufferData(source.bufferData, eVersion, m_bVideoMode);
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  if (hr >= 0 && pResults) taskInfo.tagDeNoiseSetting = pResults->denoise;
  return hr;
}

HRESULT CImage::DetectAutoDefringe(tagTaskInfo& taskInfo) {
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  // The processor measures the whole (unwidened) source in place.
  ImageSourceInfo imageInfo = m_Property.b360Mode ? m_SourceInfoOri : m_SourceInfo;
  tagPixelBuffer none;
  BaseTaskData* pTaskData = nullptr;
  const HRESULT hr = pTaskProcessor->ProcessTask(imageInfo, none, none, tagVxRECT{0, 0, 0, 0}, ptrTaskInfo.get(),
                                                 &pTaskData, nullptr, nullptr);
  delete pTaskData;
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  if (hr >= 0 && pResults) taskInfo.tagDefringeSetting = pResults->defringe;
  return hr;
}

HRESULT CImage::QueryTATMapInfo(int x, int y, tagPixelInfo& pixelInfo) {
  _ChkPtrRtn_(m_pEffectHandler);
  _ChkPtrRtn_(m_pImageCacheManager);
  if (m_Property.b360Mode) x += m_nExpandRadius;
  const HRESULT hr = m_pImageCacheManager->ReadCachePixel(pixelInfo.ROMMRGB, x, y, TAT_MAP_CACHE);
  if (hr != S_OK) return hr;
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(pixelInfo.ROMMRGB[0], pixelInfo.ROMMRGB[1], pixelInfo.ROMMRGB[2], h, s, v);
  pixelInfo.HSV[0] = static_cast<INT>(h);
  pixelInfo.HSV[1] = static_cast<INT>(s);
  pixelInfo.HSV[2] = static_cast<INT>(v);
  if (pixelInfo.HSV[1] == 0) {
    pixelInfo.hueColor1 = static_cast<HUE_COLOR_DEF>(-1);
    pixelInfo.hueColor2 = static_cast<HUE_COLOR_DEF>(-1);
    pixelInfo.dWeight1 = 0.0;
    pixelInfo.dWeight2 = 0.0;
    return S_OK;
  }
  return CHSVColorControl::HueBandWeights(pixelInfo.HSV[0], pixelInfo.hueColor1, pixelInfo.hueColor2,
                                          pixelInfo.dWeight1, pixelInfo.dWeight2);
}

HRESULT CImage::QueryToneCurveTATMapInfo(int x, int y, tagPixelInfo& pixelInfo) {
  _ChkPtrRtn_(m_pEffectHandler);
  _ChkPtrRtn_(m_pImageCacheManager);
  if (m_Property.b360Mode) x += m_nExpandRadius;
  HRESULT hr = m_pImageCacheManager->ReadCachePixel(pixelInfo.ROMMRGB, x, y, TONE_CURVE_MAP_CACHE);
  if (hr != S_OK) return hr;
  auto* pToneCurveControl = dynamic_cast<CToneCurveControl*>(
      static_cast<CBaseEffect*>(m_pEffectHandler->GetEffectByID(FUNCTION_SET_TONECURVE, EFFECT_VERSION_3)));
  _ChkPtrRtn_(pToneCurveControl);
  // The cached map holds 16-bit ProPhoto values.
  hr = pToneCurveControl->GetTonePixelMap(pixelInfo.ROMMRGB[0], pixelInfo.ROMMRGB[1], pixelInfo.ROMMRGB[2],
                                          pixelInfo.dToneWeight[0], pixelInfo.dToneWeight[1],
                                          pixelInfo.dToneWeight[2], pixelInfo.dToneWeight[3], 65535);
  if (hr < 0)
    DebugMsg("[Assert] dynamic_cast<CToneCurveControl*>(pToneCurveControl)->GetTonePixelMap( pixelInfo.ROMMRGB[0], "
             "pixelInfo.ROMMRGB[1], pixelInfo.ROMMRGB[2], pixelInfo.dToneWeight[0], pixelInfo.dToneWeight[1], "
             "pixelInfo.dToneWeight[2], pixelInfo.dToneWeight[3] ) , Error! hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT CImage::QueryColorTemperature(int x, int y, tagTaskInfo& taskInfo) {
  std::shared_ptr<CBaseTaskInfo> pTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor( pTaskInfo, &pTaskProcessor ));
  _ChkPtrRtn_(pTaskProcessor);
  auto* pDropProcessor = dynamic_cast<CDropTemperatureProcessor*>(pTaskProcessor);
  // Another identifier's processor has no dropper to ask.
  if (!pDropProcessor) return E_INVALIDARG;
  if (m_Property.b360Mode) x += m_nExpandRadius;
  int rgb[3] = {};
  HRESULT hr = m_SourceInfo.bUseChunk ? m_fnPreProcessInputPixel(m_SourceInfo.bufferDataChunk, x, y, rgb)
                                      : m_fnPreProcessInputPixel(m_SourceInfo.bufferData, x, y, rgb);
  if (hr < 0) return hr;
  const COLOR_SPACE eSpace = m_bChunk ? m_BufferDataChunk.eColorSpace : m_BufferData.eColorSpace;
  PIXEL r = static_cast<PIXEL>(rgb[0]), g = static_cast<PIXEL>(rgb[1]), b = static_cast<PIXEL>(rgb[2]);
  if (eSpace == sRGB_SPACE)
    hr = g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535);
  else if (eSpace == sRGB64_SPACE)
    hr = g_ColorTransform.FastPixelSRGB64toProPhotoRGB(r, g, b, 65535);
  else if (eSpace != ROMMRGB_SPACE)
    return E_INVALIDARG;
  if (hr < 0) return hr;
  double dDropperRGB[3] = {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
  const double dWhitePointTemperature = taskInfo.tagWBSetting.nWhitePointTemperature;
  const double dWhitePointTint = taskInfo.tagWBSetting.nWhitePointTint;
  const int nChannelBoundary = m_bChunk ? m_BufferDataChunk.nChannelBoundary : m_BufferData.nChannelBoundary;
  double dTemperature = 0, dTint = 0;
  hr = pDropProcessor->GetDropColorTemperature(dDropperRGB, dWhitePointTemperature, dWhitePointTint, dTemperature,
                                               dTint, nChannelBoundary, ROMMRGB_SPACE);
  if (hr < 0) {
    DebugMsg(
        "[Assert] pDropProcessor->GetDropColorTemperature( dDropperRGB, dWhitePointTemperature, dWhitePointTint, "
        "&dTemperature, &dTint, m_fnGetBufferChannelBoundary(), eColorSpace ) , Error! (No return) hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  taskInfo.tagWBSetting.nTemperature = static_cast<int>(dTemperature + 0.5);
  taskInfo.tagWBSetting.nTint = static_cast<int>(dTint >= 0 ? dTint + 0.5 : dTint - 0.5);
  return S_OK;
}

HRESULT CImage::Query_CropRotateSetting(tagCropRotateSetting& setting) {
  auto scale = [this](int v) { return static_cast<int>(static_cast<double>(static_cast<float>(v) / m_fScale) + 0.5); };
  setting.nLeft = scale(setting.nLeft);
  setting.nTop = scale(setting.nTop);
  setting.nWidth = scale(setting.nWidth);
  setting.nHeight = scale(setting.nHeight);
  if (setting.nWidth == 0) setting.nWidth = 1;
  if (setting.nHeight == 0) setting.nHeight = 1;
  return S_OK;
}

HRESULT CImage::m_fnProcessCropRotateChunk(const tagBufferDataChunk& input, const tagROI& roi, const tagVxRECT& rect,
                                           CCropRotateSetting crop, tagBufferDataChunk& output) {
  CSetCropRotate* cropper = NarrowedCropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  if (output.ePixelFormat == PIXEL_RGB24 || output.ePixelFormat == PIXEL_ARGB32) return cropper->ProcessBufferDataChunk(input, &crop, output);
  return cropper->ProcessPixelBufferChunk(input, &crop, output);
}

HRESULT CImage::m_fnProcessCropRotateChunk(const tagBufferDataChunk& input, const tagROI& roi, const tagVxRECT& rect,
                                           CCropRotateSetting crop, tagBufferData& output) {
  CSetCropRotate* cropper = NarrowedCropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessBufferDataChunk(input, &crop, output);
}

HRESULT CImage::m_fnProcessCropRotateChunk(const tagBufferDataChunk& input, const tagROI& roi, const tagVxRECT& rect,
                                           CCropRotateSetting crop, tagPixelBuffer& output) {
  CSetCropRotate* cropper = NarrowedCropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessPixelBufferChunk(input, &crop, output);
}

HRESULT CImage::m_fnProcessCropRotate(const tagBufferData& input, const tagROI& roi, const tagVxRECT& rect,
                                      CCropRotateSetting crop, tagBufferData& output) {
  CSetCropRotate* cropper = NarrowedCropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessBufferData(input, &crop, output);
}

HRESULT CImage::m_fnProcessCropRotate(const tagPixelBuffer& input, const tagROI& roi, const tagVxRECT& rect,
                                      CCropRotateSetting crop, tagPixelBuffer& output) {
  CSetCropRotate* cropper = NarrowedCropProcessor(*this, roi, rect, crop);
  if (!cropper) return E_FAIL;
  return cropper->ProcessPixelBuffer(input, &crop, output);
}
