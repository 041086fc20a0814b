// Detections and pixel queries of an image object. The answers come from
// detection processors linked to the analysis family's result records (a
// state of the image object); an effect or
// processor this core does not carry yet answers its absence, never success.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "imaging/common/FastHSV.h"
#include "retouch/pipeline/Image.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/tasks/DetectResults.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "definitions/SettingRecords.h"
#include "StepSite.h"

namespace {

// Compares the four extents only; the fifth member, which the initialisers below set to 0.0f,
// plays no part. All zeros is how a region that was not given is written, the same test
// m_fnUpdate360ROIRegion makes.
bool IsZero(const tagROI& r) { return r.nLeft == 0 && r.nTop == 0 && r.nWidth == 0 && r.nHeight == 0; }

// Null only when the state could not be made; the detection processors are
// then unlinked and answer E_POINTER before any result is read.
DetectResults* ResultsOf(const CFamilyStateStore& states) { return states.Get(kDetectResults); }

}  // namespace

const DetectResults* CImage::GetDetectResults() const { return ResultsOf(m_FamilyStates); }

// Runs one detection as an ordinary render: a task with the detection's identifier joins the
// image's own list, the whole list runs, and the answer is left in the DetectResults state.
// Nothing is handed back but the HRESULT, so the Detect methods copy their part of that state once
// this has succeeded.
HRESULT CImage::m_fnRunPipelineDetection(tagTaskInfo& taskInfo, bool bWhiteBalance, bool bExposureAlone) {
  // Registration may have put off the working copy, and m_SourceInfo is read directly below
  // instead of through GetSourceInfo. Without this call its pBuffer could still be null.
  _ChkHrRtn_(MakeWorkingPicture());
  // Carries an identifier and a version but none of the caller's settings; input a detection needs
  // has to reach it another way, as the white point does below.
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  // The list's own exposure task stands in it again once the run is over,
  // whichever way it ends: the renders after see the user's setting.
  struct ListExposure {
    // A reference, so the destructor searches the list as the run left it, not as it was at the
    // swap.
    TaskInfoList& list;
    std::shared_ptr<CBaseTaskInfo> own, alone;
    ~ListExposure() {
      for (auto& task : list)
        if (alone && task == alone) task = own;
    }
  } listExposure{m_ptrTaskInfos, nullptr, nullptr};
  if (bExposureAlone)
    listExposure.own = m_fnExposureAloneForToneDetection(ptrTaskInfo->eEffectVersion, &listExposure.alone);
  CTaskManager::PushTask(ptrTaskInfo, m_ptrTaskInfos);
  m_fnDetectFilterTask(m_ptrTaskInfos);
  // The push above does not go through CImage::PushTask, which sorts as part of pushing, so the
  // effect order is restored here before the run.
  SortTask(m_ptrTaskInfos);
  tagROI roiDetectRegion{};
  const HRESULT hrRegion = pTaskProcessor->GetDetectRegion(m_SourceInfo, ptrTaskInfo.get(), roiDetectRegion);
  // A failed region query is logged and the detection goes on with the region as it stands, all
  // zeros unless the processor wrote to it.
  if (hrRegion < 0)
    DebugMsg("[Assert] pTaskProcessor->GetDetectRegion(m_SourceInfo, ptrTaskInfo.get(), roiDetectRegion) , Error! "
             "(No return) hr=%x",
             static_cast<unsigned>(hrRegion));
  if (bWhiteBalance) {
    // The region is given in registered coordinates, without the margins on both sides. With a
    // margin of 1000 and a widened width of 6000 it becomes 4000 wide, starting at 0.
    if (m_Property.b360Mode && IsZero(roiDetectRegion))
      roiDetectRegion = tagROI{0, 0, SourceWidth() - 2 * m_nExpandRadius, SourceHeight(), 0.0f};
    // The caller's white point travels through the shared record, since the task carries no
    // settings. It must be there before the run; DetectColorTemperature later copies the whole
    // record back over the caller's.
    if (DetectResults* pResults = ResultsOf(m_FamilyStates)) {
      pResults->wb.nWhitePointTemperature = taskInfo.tagWBSetting.nWhitePointTemperature;
      pResults->wb.nWhitePointTint = taskInfo.tagWBSetting.nWhitePointTint;
    }
  }
  _ChkHrRtn_(RunAllTask(roiDetectRegion, m_ptrTaskInfos));
  return S_OK;
}

// The automatic tone analysis runs after the list's exposure, but only its
// exposure value: the list's masked exposure task gives way, for the run,
// to one that carries that value alone, at the detection's version (put in
// *pAlone); the list's own task is answered, null when none gave way.
std::shared_ptr<CBaseTaskInfo> CImage::m_fnExposureAloneForToneDetection(EFFECT_VERSION eVersion,
                                                                          std::shared_ptr<CBaseTaskInfo>* pAlone) {
  const auto pfnAlone = AllSearches().pfnToneDetectionExposure;
  if (!pfnAlone) return nullptr;
  for (auto& task : m_ptrTaskInfos) {
    if (!task || task->eFunctionID != FUNCTION_SET_EXPOSURE_MASK) continue;
    std::shared_ptr<CBaseTaskInfo> alone = pfnAlone(*task, eVersion);
    // Leaves *pAlone null, so the caller's guard has nothing to undo.
    if (!alone) return nullptr;
    *pAlone = alone;
    std::swap(task, alone);
    return alone;  // the list's own task
  }
  return nullptr;
}

HRESULT CImage::DetectAutoTone(tagTaskInfo& taskInfo) {
  _ChkHrRtn_(m_fnRunPipelineDetection(taskInfo, false, true));
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  taskInfo.tagToneSetting = pResults->tone;
  return S_OK;
}

// taskInfo.tagWBSetting is input as well as output: its white point must be filled in before the
// call.
HRESULT CImage::DetectColorTemperature(tagTaskInfo& taskInfo) {
  _ChkHrRtn_(m_fnRunPipelineDetection(taskInfo, true));
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  taskInfo.tagWBSetting = pResults->wb;
  return S_OK;
}

// Here the list's exposure task runs with all it carries, and no white point is passed on.
HRESULT CImage::DetectAutoSaturation(tagTaskInfo& taskInfo) {
  _ChkHrRtn_(m_fnRunPipelineDetection(taskInfo, false));
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  _ChkPtrRtn_(pResults);
  taskInfo.tagSaturationSetting = pResults->saturation;
  return S_OK;
}

// The searches are the families': the image answers through its site.
HRESULT CImage::DetectRedeye(const tagRedEyeDetectionSetting& detectSetting, tagRedEyeRecoverySetting& recovery) {
  const auto pfnSearch = AllSearches().pfnRedEye;
  // No search registered is answered as not implemented, and recovery is left untouched.
  if (!pfnSearch) return E_NOTIMPL;
  StepSite site(*this);
  return pfnSearch(site, detectSetting, recovery);
}

HRESULT CImage::DetectCloneHeal(CSpotRemoveSetting& spotSetting) {
  const auto pfnSearch = AllSearches().pfnCloneHeal;
  if (!pfnSearch) return E_NOTIMPL;
  StepSite site(*this);
  return pfnSearch(site, spotSetting);
}

HRESULT CImage::DetectAutoDenoise(tagTaskInfo& taskInfo) {
  // Checked first, so that an unsupported version does not cost a conversion of the picture.
  if (taskInfo.effectVersion < EFFECT_VERSION_5) return E_INVALIDARG;
  _ChkHrRtn_(MakeWorkingPicture());
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  // Another identifier's processor makes no estimate.
  const auto pfnEstimate = AllSearches().pfnNoiseEstimate;
  if (!pfnEstimate) return E_INVALIDARG;
  // The estimate is of the whole (unwidened) source, with the task's version
  // and the video flag.
  const ImageSourceInfo& source = m_Property.b360Mode ? m_SourceInfoOri : m_SourceInfo;
  const HRESULT hr =
      pfnEstimate(*pTaskProcessor, source, static_cast<EFFECT_VERSION>(taskInfo.effectVersion), m_bVideoMode);
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  // The setting is replaced only after a successful estimate; the processor's code is returned
  // either way.
  if (hr >= 0 && pResults) taskInfo.tagDeNoiseSetting = pResults->denoise;
  return hr;
}

HRESULT CImage::DetectAutoDefringe(tagTaskInfo& taskInfo) {
  _ChkHrRtn_(MakeWorkingPicture());
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor(ptrTaskInfo, &pTaskProcessor));
  _ChkPtrRtn_(pTaskProcessor);
  // The processor measures the whole (unwidened) source in place.
  ImageSourceInfo imageInfo = m_Property.b360Mode ? m_SourceInfoOri : m_SourceInfo;
  tagPixelBuffer none;
  BaseTaskData* pTaskData = nullptr;
  // Called directly, without a list run. The two empty buffers and the zero rectangle stand where
  // a render would pass its pixels and area; the answer comes through the results state.
  const HRESULT hr = pTaskProcessor->ProcessTask(imageInfo, none, none, tagVxRECT{0, 0, 0, 0}, ptrTaskInfo.get(),
                                                 &pTaskData, nullptr, nullptr);
  // The processor may hand back task data, which this method then owns. It is freed before the
  // result is looked at, so a failure does not leak it; deleting null does nothing.
  delete pTaskData;
  DetectResults* pResults = ResultsOf(m_FamilyStates);
  if (hr >= 0 && pResults) taskInfo.tagDefringeSetting = pResults->defringe;
  return hr;
}

HRESULT CImage::QueryTATMapInfo(int x, int y, tagPixelInfo& pixelInfo) {
  _ChkPtrRtn_(m_pEffectHandler);
  _ChkPtrRtn_(m_pImageCacheManager);
  // Callers give registered coordinates, while the cached map has the left margin: with a margin
  // of 1000, x = 10 reads column 1010. Rows are not shifted.
  if (m_Property.b360Mode) x += m_nExpandRadius;
  const HRESULT hr = m_pImageCacheManager->ReadCachePixel(pixelInfo.ROMMRGB, x, y, TAT_MAP_CACHE);
  // Anything but S_OK goes back, success codes such as S_FALSE included, before the HSV fields are
  // written.
  if (hr != S_OK) return hr;
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(pixelInfo.ROMMRGB[0], pixelInfo.ROMMRGB[1], pixelInfo.ROMMRGB[2], h, s, v);
  pixelInfo.HSV[0] = static_cast<INT>(h);
  pixelInfo.HSV[1] = static_cast<INT>(s);
  pixelInfo.HSV[2] = static_cast<INT>(v);
  // A grey pixel has no hue, so it belongs to no band: both bands are -1 with zero weights. Since
  // this precedes the lookup of the band function, greys are answered even when none is
  // registered.
  if (pixelInfo.HSV[1] == 0) {
    pixelInfo.hueColor1 = static_cast<HUE_COLOR_DEF>(-1);
    pixelInfo.hueColor2 = static_cast<HUE_COLOR_DEF>(-1);
    pixelInfo.dWeight1 = 0.0;
    pixelInfo.dWeight2 = 0.0;
    return S_OK;
  }
  const auto pfnBands = AllSearches().pfnHueBands;
  if (!pfnBands) return E_NOTIMPL;
  _ChkHrRtnAs_(pfnBands(pixelInfo.HSV[0], pixelInfo.hueColor1, pixelInfo.hueColor2, pixelInfo.dWeight1,
                        pixelInfo.dWeight2),
               "dynamic_cast<CHSVColorControl*>(pHSVControl)->GetHueWeight( pixelInfo.HSV[0], pixelInfo.hueColor1, "
               "pixelInfo.hueColor2, pixelInfo.dWeight1, pixelInfo.dWeight2 )");
  return S_OK;
}

HRESULT CImage::QueryToneCurveTATMapInfo(int x, int y, tagPixelInfo& pixelInfo) {
  _ChkPtrRtn_(m_pEffectHandler);
  _ChkPtrRtn_(m_pImageCacheManager);
  if (m_Property.b360Mode) x += m_nExpandRadius;
  HRESULT hr = m_pImageCacheManager->ReadCachePixel(pixelInfo.ROMMRGB, x, y, TONE_CURVE_MAP_CACHE);
  if (hr != S_OK) return hr;
  // The cached map holds 16-bit ProPhoto values.
  const auto pfnWeights = AllSearches().pfnToneCurveWeights;
  if (!pfnWeights) return E_NOTIMPL;
  return pfnWeights(*m_pEffectHandler, pixelInfo);
}

HRESULT CImage::QueryColorTemperature(int x, int y, tagTaskInfo& taskInfo) {
  _ChkHrRtn_(MakeWorkingPicture());
  std::shared_ptr<CBaseTaskInfo> pTaskInfo = std::make_shared<CNoSettingTask>(
      static_cast<_FUNCTION_ID>(taskInfo.functionId), static_cast<EFFECT_VERSION>(taskInfo.effectVersion));
  CBaseTaskProcessor* pTaskProcessor = nullptr;
  _ChkHrRtn_(GetTaskProcesor( pTaskInfo, &pTaskProcessor ));
  _ChkPtrRtn_(pTaskProcessor);
  // Another identifier's processor has no dropper to ask.
  const FamilySearches& searches = AllSearches();
  // The pointers are tested before pfnIsDropper is called through; the order of the conditions
  // matters.
  if (!searches.pfnIsDropper || !searches.pfnDropTemperature || !searches.pfnIsDropper(*pTaskProcessor))
    return E_INVALIDARG;
  // The input pixel is read from the widened source, hence the shift.
  if (m_Property.b360Mode) x += m_nExpandRadius;
  int rgb[3] = {};
  HRESULT hr = m_SourceInfo.bUseChunk ? m_fnPreProcessInputPixel(m_SourceInfo.bufferDataChunk, x, y, rgb)
                                      : m_fnPreProcessInputPixel(m_SourceInfo.bufferData, x, y, rgb);
  if (hr < 0) return hr;
  const COLOR_SPACE eSpace = m_bChunk ? m_BufferDataChunk.eColorSpace : m_BufferData.eColorSpace;
  PIXEL r = static_cast<PIXEL>(rgb[0]), g = static_cast<PIXEL>(rgb[1]), b = static_cast<PIXEL>(rgb[2]);
  // The dropper works on ProPhoto values: the two sRGB spaces are converted, ROMMRGB_SPACE passes
  // unchanged and any other space is refused.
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
  hr = searches.pfnDropTemperature(*pTaskProcessor, dDropperRGB, dWhitePointTemperature, dWhitePointTint,
                                   nChannelBoundary, dTemperature, dTint);
  if (hr < 0) {
    DebugMsg(
        "[Assert] pDropProcessor->GetDropColorTemperature( dDropperRGB, dWhitePointTemperature, dWhitePointTint, "
        "&dTemperature, &dTint, m_fnGetBufferChannelBoundary(), eColorSpace ) , Error! (No return) hr=%x",
        static_cast<unsigned>(hr));
    return hr;
  }
  taskInfo.tagWBSetting.nTemperature = static_cast<int>(dTemperature + 0.5);
  // Tint can be negative and the cast cuts towards zero, so the half is added away from zero: -3.6
  // becomes -4.1 and then -4, where adding 0.5 would give -3.
  taskInfo.tagWBSetting.nTint = static_cast<int>(dTint >= 0 ? dTint + 0.5 : dTint - 0.5);
  return S_OK;
}

HRESULT CImage::Query_CropRotateSetting(tagCropRotateSetting& setting) {
  // Divides by the image scale and rounds to nearest for non-negative values: 100 at scale 0.5
  // gives 200. m_fScale must not be zero.
  auto scale = [this](int v) { return static_cast<int>(static_cast<double>(static_cast<float>(v) / m_fScale) + 0.5); };
  setting.nLeft = scale(setting.nLeft);
  setting.nTop = scale(setting.nTop);
  setting.nWidth = scale(setting.nWidth);
  setting.nHeight = scale(setting.nHeight);
  // A small extent can round to nothing: 1 at scale 4 is 0.25, which becomes 0. The crop is kept
  // at least one pixel wide and high.
  if (setting.nWidth == 0) setting.nWidth = 1;
  if (setting.nHeight == 0) setting.nHeight = 1;
  return S_OK;
}
