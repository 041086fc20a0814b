/*
 * Detectors that measure a picture block and hand back settings for tone, saturation and red eye.
 * The first two pass one effect call to the shared Detect helper, while red eye has a task path of
 * its own. There, m_fnPrepareTask makes a reduced copy of a wide block, m_fnProcessTask runs the
 * detector on that copy or on the block itself, and m_fnRelaseTaskData frees the copy. The two ROI
 * converters shift the search box into the block's coordinates and the found centre back out of
 * them.
 */
#include "retouch/tasks/DetectionProcessors.h"

#include <algorithm>
#include <memory>
#include <new>

#include "retouch/effect/colour/SaturationControl.h"
#include "retouch/effect/tone/AutoToneAdjuster.h"
#include "retouch/common/ImageStretch.h"

// Logs negative results and passes the value through unchanged, so a call can be wrapped in place.
// Zero and positive codes such as S_FALSE go by without a message.
HRESULT LoggedEffectResult(HRESULT hr, const char* pszCall) {
  if (hr < 0) DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
  return hr;
}

// Turns a missing link into E_POINTER; pszMember is text for the log and has no influence on the
// result.
HRESULT RequireLink(const void* pLink, const char* pszMember) {
  if (pLink) return S_OK;
  DebugMsg("[Assert][_ChkPtrRtn_] %s is nullptr!", pszMember);
  return E_POINTER;
}

const StateKey<DetectResultsState> kDetectResults = MakeStateKey<DetectResultsState>("detection answers");

// The pointer is untyped, so the caller must cast it to the record type that belongs to the same
// identifier. It points into results and is valid as long as that object lives; an identifier
// without a record gives null.
void* DetectResultOf(DetectResults& results, _FUNCTION_ID id) {
  switch (id) {
    case FUNCTION_DETECT_AUTO_TONE: return &results.tone;
    case FUNCTION_DETECT_AUTO_WB: return &results.wb;
    case FUNCTION_DETECT_AUTO_SATURATION: return &results.saturation;
    case FUNCTION_DETECT_AUTO_DENOISE: return &results.denoise;
    case FUNCTION_DETECT_AUTO_DEFRINGE: return &results.defringe;
    case FUNCTION_DETECT_RED_EYE: return &results.redEye;
    case FUNCTION_DETECT_SPOT_REMOVE: return &results.spot;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Automatic tone, white balance and saturation

HRESULT CDetectAutoTone::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer& pixelBufferIn,
                                         tagPixelBuffer&) {
  // The lambda holds the step that differs from the saturation detector; Detect supplies the
  // effect and the result record it works on.
  return Detect(__PRETTY_FUNCTION__, "m_pProcessor->GetAutoTone( pixelBufferIn, *pResult )",
                [&](CAutoToneAdjuster& effect, tagToneSetting& result) {
                  return effect.GetAutoTone(pixelBufferIn, result);
                });
}

HRESULT CDetectAutoSaturation::m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer& pixelBufferIn,
                                               tagPixelBuffer&) {
  return Detect(__PRETTY_FUNCTION__, "m_pProcessor->GetAutoSaturation( pixelBufferIn, *pResult )",
                [&](CSaturationControl& effect, tagSaturationSetting& result) {
                  return effect.GetAutoSaturation(pixelBufferIn, result);
                });
}

// ---------------------------------------------------------------------------
// Red eye

bool RedEyeDetectSize(int nWidth, int nHeight, int& nReducedWidth, int& nReducedHeight) {
  // A block at or under the limit is left alone, and the two outputs keep whatever the caller put
  // in them.
  if (nWidth <= kRedEyeDetectMaxWidth) return false;
  // A quarter of the width, but not below the limit. If the limit were 1000, a block of 6000 x
  // 3000 would give max(1000, 1500) = 1500 and a height of 1500 * 0.5 = 750, while a width of 2000
  // would give 1000, since 500 is under the limit.
  nReducedWidth = std::min(nWidth, std::max(kRedEyeDetectMaxWidth, nWidth / 4));
  nReducedHeight = static_cast<int>(nReducedWidth * (static_cast<double>(nHeight) / nWidth));
  return true;
}

HRESULT CDetectRedeye::GetDetectRegion(const ImageSourceInfo&, const CBaseTaskInfo* pTaskInfo, tagROI& region) {
  _ChkPtrRtn_(pTaskInfo);
  // The cast checks the real type: a task of another kind gives E_INVALIDARG and leaves region as
  // it was.
  const auto* pSetting = dynamic_cast<const CRedEyeDetectionSetting*>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  region = tagROI{pSetting->nLeft, pSetting->nTop, pSetting->nWidth, pSetting->nHeight, pSetting->fAngle};
  return S_OK;
}

HRESULT CDetectRedeye::m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                               CBaseTaskInfo*& pOut) {
  _ChkPtrRtn_(pTaskInfo);
  const auto* pSetting = dynamic_cast<const CRedEyeDetectionSetting*>(pTaskInfo);
  if (!pSetting) return E_INVALIDARG;
  // The shift is made on a copy, because the task passed in is const and keeps its position in the
  // whole picture. Ownership of the copy passes out through pOut. With rect.left at 500, a box at
  // nLeft 800 becomes 300.
  auto* pCopy = new (std::nothrow) CRedEyeDetectionSetting(pSetting);
  if (!pCopy) return E_OUTOFMEMORY;
  pCopy->nLeft = static_cast<int>(pCopy->nLeft - rect.left);
  pCopy->nTop = static_cast<int>(pCopy->nTop - rect.top);
  pOut = pCopy;
  return S_OK;
}

HRESULT CDetectRedeye::m_fnROI_ConvertOutputInfo(const tagVxRECT& rect) {
  _ChkPtrRtn_(m_pLinkOutputData);
  auto* pResult = static_cast<tagRedEyeRecoverySetting*>(m_pLinkOutputData);
  // The opposite shift to m_fnROI_ConvertTaskInfo: a centre at 310 in a block that starts at 500
  // becomes 810. The semi-axes are lengths, so they need no change.
  pResult->nCx = static_cast<int>(pResult->nCx + rect.left);
  pResult->nCy = static_cast<int>(pResult->nCy + rect.top);
  return S_OK;
}

HRESULT CDetectRedeye::m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* pTaskInfo,
                                       const tagPixelBuffer& pixelBufferIn, BaseTaskData** ppTaskData) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(ppTaskData);
  *ppTaskData = nullptr;
  // Held by a unique_ptr until the end, so that the early returns free the record and its pixels;
  // *ppTaskData stays null on those paths.
  std::unique_ptr<RedeyeTaskData> pRedeyeTaskData(new (std::nothrow) RedeyeTaskData);
  if (!pRedeyeTaskData) return E_OUTOFMEMORY;
  int w = 0, h = 0;
  // When no reduction is needed, the stretch image gets no buffer, and m_fnProcessTask takes that
  // as the sign to search the full block.
  if (RedEyeDetectSize(pixelBufferIn.nWidth, pixelBufferIn.nHeight, w, h)) {
    DebugMsg("[CDetectRedeye][m_fnPrepareTask]  Strectch Image Width = %d", w);
    tagPixelBuffer& stretch = pRedeyeTaskData->redEyeDetectStretchImage;
    // Four values per pixel; the product is formed in 64 bits so that a large image does not
    // overflow int.
    const int64_t nValues = static_cast<int64_t>(w) * 4 * h;
    pRedeyeTaskData->pStretchPixels.reset(new (std::nothrow) PIXEL[static_cast<size_t>(nValues)]);
    if (!pRedeyeTaskData->pStretchPixels) return E_OUTOFMEMORY;
    stretch.pBuffer = pRedeyeTaskData->pStretchPixels.get();
    stretch.nWidth = w;
    stretch.nHeight = h;
    stretch.nStride = w * 4;
    stretch.nChannelNumber = 4;
    stretch.nColorDepth = pixelBufferIn.nColorDepth;
    stretch.nChannelBoundary = pixelBufferIn.nChannelBoundary;
    stretch.eColorSpace = pixelBufferIn.eColorSpace;
    pRedeyeTaskData->nStretchWidth = w;
    pRedeyeTaskData->nStretchHeight = h;
    pRedeyeTaskData->nStretchStride = w * 4;
    CImageStretch imageStretch;
    const HRESULT hr =
        LoggedEffectResult(imageStretch.StretchImage(pixelBufferIn, stretch, Vx_STRETCH_IPP_LINEAR),
                           "imageStretch.StretchImage(pixelBufferIn,pRedeyeTaskData->redEyeDetectStretchImage,Vx_"
                           "STRETCH_IPP_LINEAR);");
    if (hr < 0) return hr;
    // The full-size path reads the block converted to the detector's space;
    // the reduced copy is taken from the unconverted block, so it goes
    // through the same conversion here.
    const HRESULT hrSpace = LoggedEffectResult(m_fnColorSpace_ConvertPixelBuffer(stretch, GetInputColorSpace()),
                                               "m_fnColorSpace_ConvertPixelBuffer(stretch, GetInputColorSpace())");
    if (hrSpace < 0) return hrSpace;
  }
  *ppTaskData = pRedeyeTaskData.release();
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return S_OK;
}

HRESULT CDetectRedeye::m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData,
                                       tagPixelBuffer& pixelBufferIn, tagPixelBuffer&) {
  tagRedEyeRecoverySetting* pResult = nullptr;
  HRESULT hr = LinkedResult(pResult);
  if (hr < 0) return hr;
  _ChkPtrRtn_(pTaskInfo);
  _ChkPtrRtn_(pTaskData);
  const auto* pDetectSetting = dynamic_cast<const CRedEyeDetectionSetting*>(pTaskInfo);
  auto* pRedEyeTaskData = dynamic_cast<RedeyeTaskData*>(pTaskData);
  if (!pDetectSetting || !pRedEyeTaskData) return E_INVALIDARG;
  // The detector writes only when it finds a pupil; the record is written
  // back only on success.
  CRedEyeRecoverySetting found(*pResult);
  const tagPixelBuffer& stretch = pRedEyeTaskData->redEyeDetectStretchImage;
  if (!stretch.pBuffer) {
    hr = LoggedEffectResult(m_pProcessor->RedEyeDetection(pixelBufferIn, *pDetectSetting, found, 0),
                            "m_pProcessor->RedEyeDetection(pixelBufferIn, *pDetectSetting, *pResult)");
    if (hr < 0) return hr;
    *pResult = found.m_Setting;
    return hr;
  }
  // One factor serves both axes, since RedEyeDetectSize derives the height from the width's ratio.
  // For a block 6000 wide and a copy 1500 wide, s is 0.25: a box at nLeft 800 is searched at 200,
  // and a centre found at 210 returns as 840.
  const double s = static_cast<double>(stretch.nWidth) / pixelBufferIn.nWidth;
  CRedEyeDetectionSetting tempRedEyeDetectionSetting(pDetectSetting);
  tempRedEyeDetectionSetting.nLeft = static_cast<int>(pDetectSetting->nLeft * s);
  tempRedEyeDetectionSetting.nTop = static_cast<int>(pDetectSetting->nTop * s);
  // The minimum keeps the scaled box no larger than the reduced image itself.
  tempRedEyeDetectionSetting.nWidth = std::min(static_cast<int>(pDetectSetting->nWidth * s), stretch.nWidth);
  tempRedEyeDetectionSetting.nHeight = std::min(static_cast<int>(pDetectSetting->nHeight * s), stretch.nHeight);
  hr = LoggedEffectResult(
      m_pProcessor->RedEyeDetection(stretch, tempRedEyeDetectionSetting, found, 1),
      "m_pProcessor ->RedEyeDetection(pRedEyeTaskData->redEyeDetectStretchImage, tempRedEyeDetectionSetting, "
      "*pResult, TRUE)");
  if (hr < 0) return hr;
  tagRedEyeRecoverySetting& r = found.m_Setting;
  // Centre and semi-axes are both in reduced pixels here and are divided by the same factor; the
  // cast drops the fraction.
  for (int* v : {&r.nCx, &r.nCy, &r.nSemiMajor, &r.nSemiMinor, &r.nOuterSemiMajor, &r.nOuterSemiMinor})
    *v = static_cast<int>(*v / s);
  *pResult = r;
  return hr;
}

HRESULT CDetectRedeye::m_fnRelaseTaskData(BaseTaskData* pTaskData) {
  // Takes back what m_fnPrepareTask released into *ppTaskData; deleting null does nothing. The
  // delete goes through the base class, which therefore needs a virtual destructor for the
  // stretched pixels to be freed.
  delete pTaskData;
  return S_OK;
}
