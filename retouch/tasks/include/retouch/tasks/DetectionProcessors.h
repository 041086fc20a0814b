// The detections behind the panels' "Auto" buttons and the eye and spot
// pickers: each measures the image (a block of it, or the whole source
// when the image calls it directly) and writes a proposed setting into the
// result record the factory linked, which the image then copies into the
// caller's task record. A failed detection returns its error and the image
// copies nothing.
//
// Automatic tone and saturation are concrete over their effects, and
// red-eye detection over the image analyser's detector. White balance is
// one template over either generation's effect; the defringe, denoise and
// spot detectors are templates over the effect class their family brings.
// Each template names what its effect class must provide.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "retouch/effect/face/RedEyeDetect.h"
#include "retouch/effect/face/RedEyeRecover.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/tasks/DetectResults.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/vocabulary/TaskInfo.h"

class CAutoToneAdjuster;
class CColorTemperature;
class CColorTemperature4;
class CSaturationControl;

// An effect call's failure, logged with the call's text; the result is
// handed back unchanged.
HRESULT LoggedEffectResult(HRESULT hr, const char* pszCall);

// E_POINTER, logged under the member's name, when a link is missing.
HRESULT RequireLink(const void* pLink, const char* pszMember);

// The record a detection processor of the identifier writes; null for other
// identifiers.
void* DetectResultOf(DetectResults& results, _FUNCTION_ID id);

// The effect given to Init and the result record given to LinkOutputData,
// both as their own types.
template <class Effect, class Result, class Base = CDetectTaskProcessor>
class LinkedDetector : public Base {
 public:
  HRESULT Init(void* pEffect) override {
    m_pProcessor = static_cast<Effect*>(pEffect);
    return S_OK;
  }

  Effect* m_pProcessor = nullptr;  // not owned

 protected:
  // The linked record, once the effect and the record are both there.
  HRESULT LinkedResult(Result*& pResult) const {
    HRESULT hr = RequireLink(m_pProcessor, "m_pProcessor");
    if (hr >= 0) hr = RequireLink(this->m_pLinkOutputData, "m_pLinkOutputData");
    if (hr >= 0) pResult = static_cast<Result*>(this->m_pLinkOutputData);
    return hr;
  }

  // measure(effect, record) once both are linked, its failure logged with
  // the call's text; between the entry and end lines of the function named
  // when one is.
  template <class Measure>
  HRESULT Detect(const char* pszSignature, const char* pszCall, Measure measure) const {
    if (pszSignature) DebugMsg("INTERFACE: %s%s", pszSignature, "() entry");
    Result* pResult = nullptr;
    HRESULT hr = LinkedResult(pResult);
    if (hr < 0) return hr;
    hr = LoggedEffectResult(measure(*m_pProcessor, *pResult), pszCall);
    if (hr >= 0 && pszSignature) DebugMsg("INTERFACE: %s%s", pszSignature, "() end");
    return hr;
  }
};

// Detections that measure in the working space the core's ProPhoto switch
// chooses.
template <class Effect, class Result>
class ProPhotoDetector : public LinkedDetector<Effect, Result> {
 public:
  COLOR_SPACE GetInputColorSpace() override { return ProPhotoSwitch(); }
};

// The factory entry of a detection: made on its effect and linked to the
// image's result record of its identifier.
template <class T>
constexpr ProcessorEntry DetectorEntry() {
  return {&CreateProcessor<T>, &Attach<TheEffect, OutputDetectResult>};
}

// ---------------------------------------------------------------------------
// Automatic tone, white balance and saturation

class CDetectAutoTone : public ProPhotoDetector<CAutoToneAdjuster, tagToneSetting> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// The estimate's temperature and tint go into the record truncated toward
// zero. The first generation (bFromWhitePoint false) estimates alone; from
// version 4 the estimate is relative to the white point already in the
// record, which the image copies from the caller's before the run. Effect
// provides
//   HRESULT GetAutoWhiteBalance(const tagPixelBuffer&, double* pdTemperature, double* pdTint);
// or, from the white point,
//   HRESULT GetAutoWhiteBalance(const tagPixelBuffer&, int nWhitePointTemperature, int nWhitePointTint,
//                               double* pdTemperature, double* pdTint);
template <class Effect, bool bFromWhitePoint>
class AutoWhiteBalanceDetector : public ProPhotoDetector<Effect, tagWBSetting> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo*, BaseTaskData*, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer&) override {
    const char* const pszCall =
        bFromWhitePoint ? "m_pProcessor->GetAutoWhiteBalance(pixelBufferIn, nWhitePointTemperature, "
                          "nWhitePointTint, &dTemperature, &dTint)"
                        : "m_pProcessor->GetAutoWhiteBalance(pixelBufferIn, &dTemperature, &dTint)";
    return this->Detect(nullptr, pszCall, [&](Effect& effect, tagWBSetting& result) {
      double dTemperature = 0.0, dTint = 0.0;
      HRESULT hr;
      if constexpr (bFromWhitePoint)
        hr = effect.GetAutoWhiteBalance(pixelBufferIn, result.nWhitePointTemperature, result.nWhitePointTint,
                                        &dTemperature, &dTint);
      else
        hr = effect.GetAutoWhiteBalance(pixelBufferIn, &dTemperature, &dTint);
      if (hr >= 0) {
        result.nTemperature = static_cast<int>(dTemperature);
        result.nTint = static_cast<int>(dTint);
      }
      return hr;
    });
  }
};

using CDetectAutoWB = AutoWhiteBalanceDetector<CColorTemperature, false>;
using CDetectAutoWB4 = AutoWhiteBalanceDetector<CColorTemperature4, true>;

class CDetectAutoSaturation : public ProPhotoDetector<CSaturationControl, tagSaturationSetting> {
 protected:
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
};

// ---------------------------------------------------------------------------
// Automatic defringe: measured on the whole source, which the image's
// defringe query hands over through ProcessTask; run as a block task it
// changes nothing. Effect provides
//   HRESULT DetectAutoDefringe(tagDefringeSetting&, const tagBufferData&);
//   HRESULT DetectAutoDefringe(tagDefringeSetting&, const tagBufferDataChunk&);
template <class Effect>
class AutoDefringeDetector : public ProPhotoDetector<Effect, tagDefringeSetting> {
 public:
  // The image's entry: the source it holds, chunked or plain.
  HRESULT ProcessTask(const ImageSourceInfo& source, tagPixelBuffer&, tagPixelBuffer&, const tagVxRECT&,
                      const CBaseTaskInfo*, BaseTaskData**, CBaseEffectData*, double*) override {
    return source.bUseChunk ? ProcessTaskChunk(source.bufferDataChunk) : ProcessTask(source.bufferData);
  }
  virtual HRESULT ProcessTaskChunk(const tagBufferDataChunk& bufferDataChunkIn) {
    return this->Detect(nullptr, "m_pProcessor->DetectAutoDefringe(*p, bufferDataChunkIn)",
                        [&](Effect& effect, tagDefringeSetting& p) {
                          return effect.DetectAutoDefringe(p, bufferDataChunkIn);
                        });
  }
  virtual HRESULT ProcessTask(const tagBufferData& bufferDataIn) {
    return this->Detect(nullptr, "m_pProcessor->DetectAutoDefringe(*p, bufferDataIn)",
                        [&](Effect& effect, tagDefringeSetting& p) {
                          return effect.DetectAutoDefringe(p, bufferDataIn);
                        });
  }
};

// ---------------------------------------------------------------------------
// Automatic denoise: the engine denoiser's estimate over the whole source,
// called directly by the image's denoise query with the task's version and
// the video flag. The query reaches it through this untyped base.
class CDenoiseDetectProcessor : public CDetectTaskProcessor {
 public:
  virtual HRESULT ProcessBufferData(const tagBufferData& bufferData, EFFECT_VERSION eEffectVersion,
                                    bool bVideoMode) = 0;
  virtual HRESULT ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunk, EFFECT_VERSION eEffectVersion,
                                         bool bVideoMode) = 0;
};

// Effect provides
//   HRESULT GetAutoDenoise(const tagBufferData&, tagDeNoiseSetting&, EFFECT_VERSION, bool bVideoMode);
//   HRESULT GetAutoDenoise(const tagBufferDataChunk&, tagDeNoiseSetting&, EFFECT_VERSION, bool bVideoMode);
template <class Effect>
class AutoDenoiseDetector : public LinkedDetector<Effect, tagDeNoiseSetting, CDenoiseDetectProcessor> {
 public:
  HRESULT ProcessBufferData(const tagBufferData& bufferData, EFFECT_VERSION eEffectVersion,
                            bool bVideoMode) override {
    return this->Detect(
        __PRETTY_FUNCTION__,
        "m_pProcessor->GetAutoDenoise( bufferData, *pResult, eEffectVersion, bVideoMode)",
        [&](Effect& effect, tagDeNoiseSetting& result) {
          return effect.GetAutoDenoise(bufferData, result, eEffectVersion, bVideoMode);
        });
  }
  HRESULT ProcessBufferDataChunk(const tagBufferDataChunk& bufferDataChunk, EFFECT_VERSION eEffectVersion,
                                 bool bVideoMode) override {
    return this->Detect(
        __PRETTY_FUNCTION__,
        "m_pProcessor->GetAutoDenoise( bufferDataChunk, *pResult, eEffectVersion, bVideoMode )",
        [&](Effect& effect, tagDeNoiseSetting& result) {
          return effect.GetAutoDenoise(bufferDataChunk, result, eEffectVersion, bVideoMode);
        });
  }
};

// ---------------------------------------------------------------------------
// Red eye

// The task data of the red-eye detection and recovery: the recovery's
// setting, and the detection's reduced copy of a wide input (owned).
struct RedeyeTaskData : BaseTaskData {
  RedeyeTaskData() = default;
  RedeyeTaskData(const RedeyeTaskData&) = delete;
  RedeyeTaskData& operator=(const RedeyeTaskData&) = delete;

  CRedEyeRecoverySetting redEyeRecoverySetting;
  tagPixelBuffer redEyeDetectStretchImage;  // its pixels are pStretchPixels'
  int nStretchWidth = 0;
  int nStretchHeight = 0;
  int nStretchStride = 0;
  std::unique_ptr<PIXEL[]> pStretchPixels;
};

// Inputs wider than this are detected on a reduced copy.
constexpr int kRedEyeDetectMaxWidth = 1024;

// The reduced copy's size for an input of nWidth x nHeight: a quarter of
// the width, never below kRedEyeDetectMaxWidth nor above the input; the
// height keeps the aspect (truncated). False when no copy is needed.
bool RedEyeDetectSize(int nWidth, int nHeight, int& nReducedWidth, int& nReducedHeight);

// Searches the task's rectangle (a CRedEyeDetectionSetting) for a red pupil
// and writes it into the linked recovery record, in the coordinates of the
// block's input. Init receives the image analyser's red-eye detector.
class CDetectRedeye : public LinkedDetector<CRedEyeDetect, tagRedEyeRecoverySetting> {
 public:
  HRESULT GetDetectRegion(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo, tagROI& region) override;
  COLOR_SPACE GetInputColorSpace() override { return sRGB_SPACE; }

 protected:
  HRESULT m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                  CBaseTaskInfo*& pOut) override;
  HRESULT m_fnROI_ConvertOutputInfo(const tagVxRECT& rect) override;
  using LinkedDetector::m_fnPrepareTask;
  HRESULT m_fnPrepareTask(const PrepareInfo& prepare, const CBaseTaskInfo* pTaskInfo, const tagPixelBuffer& input,
                          BaseTaskData** ppTaskData) override;
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData* pTaskData, tagPixelBuffer& input,
                          tagPixelBuffer& output) override;
  HRESULT m_fnRelaseTaskData(BaseTaskData* pTaskData) override;
};

// ---------------------------------------------------------------------------
// Spot repair: the best source for a spot, searched around its
// destination. Setting is the spot task's class: a CBaseTaskInfo with a
// copy constructor, a DeepCopy and the record's values as m_Setting (a
// tagSpotRemoveSetting).
// Effect provides
//   HRESULT SpotSettingToDetectRegion(int nWidth, int nHeight, const tagSpotRemoveSetting&, tagVxRECT&);
//   HRESULT DetectSpot(const tagPixelBuffer&, tagSpotRemoveSetting&);
// The linked result is the image's tagSpotRemoveSetting.
template <class Effect, class Setting>
class SpotDetector : public LinkedDetector<Effect, tagSpotRemoveSetting> {
 public:
  HRESULT GetDetectRegion(const ImageSourceInfo& source, const CBaseTaskInfo* pTaskInfo, tagROI& region) override {
    Effect* const pEffect = this->m_pProcessor;
    const HRESULT hrLink = RequireLink(pEffect, "m_pProcessor");
    if (hrLink < 0) return hrLink;
    _ChkPtrRtn_(pTaskInfo);
    const Setting* pSpotRemoveSetting = dynamic_cast<const Setting*>(pTaskInfo);
    if (!pSpotRemoveSetting) return E_INVALIDARG;
    tagVxRECT dstROI{};
    HRESULT hr;
    if (source.bUseChunk)
      hr = LoggedEffectResult(
          pEffect->SpotSettingToDetectRegion(source.bufferDataChunk.nWidth, source.bufferDataChunk.nHeight,
                                             pSpotRemoveSetting->m_Setting, dstROI),
          "m_pProcessor->SpotSettingToDetectRegion(imageSourceInfo.bufferDataChunk.nWidth, "
          "imageSourceInfo.bufferDataChunk.nHeight, *pSpotRemoveSetting, dstROI)");
    else
      hr = LoggedEffectResult(
          pEffect->SpotSettingToDetectRegion(source.bufferData.nWidth, source.bufferData.nHeight,
                                             pSpotRemoveSetting->m_Setting, dstROI),
          "m_pProcessor->SpotSettingToDetectRegion(imageSourceInfo.bufferData.nWidth, "
          "imageSourceInfo.bufferData.nHeight, *pSpotRemoveSetting, dstROI)");
    if (hr < 0) return hr;
    region = tagROI{static_cast<int>(dstROI.left), static_cast<int>(dstROI.top),
                    static_cast<int>(dstROI.right - dstROI.left), static_cast<int>(dstROI.bottom - dstROI.top), 0.0f};
    return S_OK;
  }
  COLOR_SPACE GetInputColorSpace() override {
    return this->m_pProcessor ? sRGB_SPACE : CDetectTaskProcessor::GetInputColorSpace();
  }

 protected:
  HRESULT m_fnROI_ConvertTaskInfo(const tagVxRECT& rect, const CBaseTaskInfo* pTaskInfo,
                                  CBaseTaskInfo*& pOut) override {
    _ChkPtrRtn_(pTaskInfo);
    const Setting* pSetting = dynamic_cast<const Setting*>(pTaskInfo);
    if (!pSetting) return E_INVALIDARG;
    Setting* pCopy = static_cast<Setting*>(pSetting->DeepCopy());
    if (!pCopy) return E_OUTOFMEMORY;
    pCopy->m_Setting.nSrcX = static_cast<int>(pCopy->m_Setting.nSrcX - rect.left);
    pCopy->m_Setting.nSrcY = static_cast<int>(pCopy->m_Setting.nSrcY - rect.top);
    pOut = pCopy;
    return S_OK;
  }
  HRESULT m_fnROI_ConvertOutputInfo(const tagVxRECT& rect) override {
    tagSpotRemoveSetting* pResult = nullptr;
    const HRESULT hr = this->LinkedResult(pResult);
    if (hr < 0) return hr;
    pResult->nSrcX = static_cast<int>(pResult->nSrcX + rect.left);
    pResult->nSrcY = static_cast<int>(pResult->nSrcY + rect.top);
    return S_OK;
  }
  HRESULT m_fnProcessTask(const CBaseTaskInfo* pTaskInfo, BaseTaskData*, tagPixelBuffer& pixelBufferIn,
                          tagPixelBuffer&) override {
    tagSpotRemoveSetting* pLinked = nullptr;
    HRESULT hr = this->LinkedResult(pLinked);
    if (hr < 0) return hr;
    _ChkPtrRtn_(pTaskInfo);
    const Setting* pTask = dynamic_cast<const Setting*>(pTaskInfo);
    if (!pTask) return E_INVALIDARG;
    tagSpotRemoveSetting result = pTask->m_Setting;
    hr = LoggedEffectResult(this->m_pProcessor->DetectSpot(pixelBufferIn, result),
                            "m_pProcessor->DetectSpot(pixelBufferIn, *pResult)");
    if (hr < 0) return hr;
    pLinked->nSrcX = result.nSrcX;
    pLinked->nSrcY = result.nSrcY;
    pLinked->nDstX = result.nDstX;
    pLinked->nDstY = result.nDstY;
    pLinked->nRadius = result.nRadius;
    pLinked->nStyle = result.nStyle;
    pLinked->nOpacity = result.nOpacity;
    pLinked->nFeather = result.nFeather;
    return S_OK;
  }
};
