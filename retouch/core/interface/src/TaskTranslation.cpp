// Task records into task objects: the walk over the effect versions, the
// table of which versions know which function identifier, and the objects
// each version builds. A record is translated by the highest version, not
// above its own, that knows its identifier. Objects whose classes are not
// built yet have no builder: such a record stops the walk there with
// E_NOTIMPL and yields nothing, rather than falling to an older version's
// objects or being queued as work nobody will do.
//
// Builders of a family go into this file as one block under a comment
// naming the family, when its setting classes land.
#include <cstdlib>
#include <map>
#include <utility>

#include "CropRotate.h"
#include "HistogramCounter.h"
#include "ImageRetouch.h"
#include "LightInfo.h"
#include "MaskDodgeBurnAdjuster.h"
#include "MaskExposureAdjusterConfig.h"
#include "MaskToneAdjuster.h"
#include "MaskWhitenToothAdjuster.h"
#include "OutputBufferSetting.h"
#include "RetouchAssert.h"
#include "SplitToneEffect.h"
#include "ToneControl.h"
#include "ToneCurveControl.h"
#include "ToneLevelControl.h"

namespace {

// Appends the extras at once; returns the main object, or null.
using Builder = std::shared_ptr<CBaseTaskInfo> (*)(const tagTaskInfo& record, CSettingInfo& info,
                                                   TaskInfoList& tasks, TaskInfoList& infoTasks);

constexpr unsigned V(int v) { return 1u << v; }
constexpr unsigned kV3 = V(3);

// Versions that know each identifier.
const std::map<int, unsigned>& KnownVersions() {
  static const std::map<int, unsigned> table = [] {
    std::map<int, unsigned> t;
    const int versionThreeOnly[] = {
        FUNCTION_SET_BLACKWHITE, FUNCTION_GET_BUFFER, FUNCTION_SET_REDEYERECOVERY, FUNCTION_GET_HISTOGRAM,
        FUNCTION_GET_LEVEL_HISTOGRAM, FUNCTION_GET_LEVEL_RGB_HISTOGRAM, FUNCTION_GET_TONECURVE_HISTOGRAM,
        FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, FUNCTION_DETECT_RED_EYE, FUNCTION_GET_HSL_TAT_MAP,
        FUNCTION_GET_TONECURVE_TAT_MAP, FUNCTION_DETECT_SPOT_REMOVE, FUNCTION_SET_LEVEL, FUNCTION_SET_HSLCOLOR,
        FUNCTION_SET_SHARP_MASK, FUNCTION_SET_CROPROTATE, FUNCTION_SET_CLARITY, FUNCTION_SET_CLARITY_MASK,
        FUNCTION_SET_SATURATION, FUNCTION_GET_LIGHTING_INFO, FUNCTION_SET_SATURATION_MASK, FUNCTION_SET_SHOW_MASK,
        FUNCTION_SET_LEVEL_RGB, FUNCTION_SET_WHITENTOOTH_MASK, FUNCTION_SET_DODGEBURN_MASK, FUNCTION_SET_TONECURVE,
        FUNCTION_SET_TONECURVE_RGB, FUNCTION_SET_BWTINT, FUNCTION_SET_BLACKWHITE_MASK, FUNCTION_SET_BLUR_MASK,
        FUNCTION_SET_SKINSMOOTH, FUNCTION_SET_HSLCOLOR_MASK, FUNCTION_SET_EXPOSURE_MASK, FUNCTION_SET_COLORREPLACE,
        FUNCTION_SET_COLORREPLACE_MASK, FUNCTION_SET_SPLITTONE, FUNCTION_SET_SPOT, FUNCTION_SET_OBJECTCLONE,
        FUNCTION_SET_WRINKLEREMOVAL, FUNCTION_SET_MESHWARP, FUNCTION_SET_LIQUIFY, FUNCTION_SET_SHARP,
        FUNCTION_SET_VIGNETTE, FUNCTION_SET_LENSCORRECT, FUNCTION_SET_LIGHT};
    for (int id : versionThreeOnly) t[id] = kV3;
    for (int id : {FUNCTION_SET_DEHAZE, FUNCTION_SET_DEFRINGE, FUNCTION_SET_MASK_DEFRINGE, FUNCTION_SET_BW_MASK,
                   FUNCTION_SET_COLOR_SPLASH_MASK})
      t[id] = V(9);
    t[FUNCTION_SET_CAMERACORRECT] = V(9) | V(8) | V(6) | kV3;
    for (int id : {FUNCTION_SET_COLORSPLASH, FUNCTION_SET_COLORSPLASH_MASK, FUNCTION_SET_HUESHIFT}) t[id] = V(8);
    for (int id : {FUNCTION_SET_TONE, FUNCTION_SET_TONE_MASK}) t[id] = V(8) | V(6) | V(4) | kV3;
    for (int id : {FUNCTION_SET_EYEENLARGE, FUNCTION_SET_FACETHINNING, FUNCTION_SET_EYEBAGREMOVAL,
                   FUNCTION_SET_LENS_BLUR_MASK, FUNCTION_SET_BWTINT_MASK, FUNCTION_SET_MEAN_BLUR_MASK})
      t[id] = V(7);
    for (int id : {FUNCTION_SET_SKINTONE, FUNCTION_SET_GRAIN}) t[id] = V(6);
    t[FUNCTION_SET_POST_VIGNETTE] = V(6) | kV3;
    for (int id : {FUNCTION_SET_GOSMER_PROPERTY, FUNCTION_SET_NEW_SEGMENT}) t[id] = V(5);
    for (int id : {FUNCTION_SET_NOISE, FUNCTION_SET_NOISE_MASK}) t[id] = V(5) | V(4) | kV3;
    t[FUNCTION_SET_HDR] = V(5) | kV3;
    for (int id : {FUNCTION_DETECT_AUTO_TONE, FUNCTION_DETECT_AUTO_WB, FUNCTION_SET_WB, FUNCTION_SET_WB_MASK})
      t[id] = V(4) | kV3;
    return t;
  }();
  return table;
}

// ---- analysis: output buffer, histograms, the targeted-adjustment maps ----
std::shared_ptr<CBaseTaskInfo> BuildOutputBuffer(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<COutputBufferSetting>(r.tagOutputBufferSetting);
}
std::shared_ptr<CBaseTaskInfo> BuildHistogram(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CHistogramSetting>(r.tagOutputHistogramSetting, info);
}
// Parameterless tasks of the record's identifier, at version 3 (the
// automatic tone and white-balance detections keep 3 at version 4 too).
std::shared_ptr<CBaseTaskInfo> BuildNoSetting3(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CNoSettingTask>(static_cast<_FUNCTION_ID>(r.functionId), EFFECT_VERSION_3);
}
std::shared_ptr<CBaseTaskInfo> BuildNoSetting5(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CNoSettingTask>(static_cast<_FUNCTION_ID>(r.functionId), EFFECT_VERSION_5);
}

// ---- tone: the tone curve, light analysis, levels, curves, split tone ----
// The recovery and fill-light amounts of a tone record belong to the
// light-detail task, which comes with the detail family: a record whose
// amounts would change the picture is not translated rather than rendered
// without them (amounts outside -100..100, or both zero, change nothing).
bool HasLightDetail(const tagToneSetting& tone) {
  const auto in = [](int v) { return v >= -100 && v <= 100; };
  return in(tone.nRecovery) && in(tone.nFillLight) && (tone.nRecovery != 0 || tone.nFillLight != 0);
}
// The tone task, then its exposure through the masked-exposure task; at
// version 4 that task takes the record's own version.
template <bool bRecordVersionExposure>
std::shared_ptr<CBaseTaskInfo> BuildTone(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                         TaskInfoList&) {
  auto tone = std::make_shared<CToneSetting>(r.tagToneSetting, info);
  if (bRecordVersionExposure) info.eEffectVersion = r.effectVersion;
  tasks.push_back(std::make_shared<CExposureSetting>(r.tagToneSetting.dExposure, r.tagMaskToneSettingArray, info));
  return tone;
}
std::shared_ptr<CBaseTaskInfo> BuildLightInfo(const tagTaskInfo&, CSettingInfo& info, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CLightInfoSetting>(static_cast<CONTENT_TYPE>(info.eContentType));
}
std::shared_ptr<CBaseTaskInfo> BuildLevel(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CToneLevelSetting>(r.tagToneLevelSetting, info);
}
std::shared_ptr<CBaseTaskInfo> BuildLevelRGB(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CToneLevelRGBSetting>(r.tagToneLevelRGBSetting, info);
}
std::shared_ptr<CBaseTaskInfo> BuildToneCurve(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CToneCurveSetting>(r.tagToneCurveSetting);
}
std::shared_ptr<CBaseTaskInfo> BuildToneCurveRGB(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CToneCurveRGBSetting>(r.tagToneCurveRGBSetting);
}
std::shared_ptr<CBaseTaskInfo> BuildSplitTone(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CSplitToneEffectSetting>(r.tagSplitToneEffectSetting);
}

// ---- geometry: crop and rotate ----
std::shared_ptr<CBaseTaskInfo> BuildCropRotate(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CCropRotateSetting>(r.tagCropRotateSetting);
}

// ---- masked tone: exposure, tone, dodge and burn, teeth ----
// The exposure of a photo goes through the masked-exposure task: the tone
// record's exposure is its global amount, the masked tone record's entries
// its per-mask amounts.
std::shared_ptr<CBaseTaskInfo> BuildExposureMask(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                                 TaskInfoList&) {
  return std::make_shared<CExposureSetting>(r.tagToneSetting.dExposure, r.tagMaskToneSettingArray, info);
}
// Masked tone: the tone amounts per mask, and before them the exposure task
// of the same record.
std::shared_ptr<CBaseTaskInfo> BuildToneMask(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList& infoTasks) {
  tasks.push_back(BuildExposureMask(r, info, tasks, infoTasks));
  return std::make_shared<CMaskToneSettingArray>(r.tagMaskToneSettingArray);
}
std::shared_ptr<CBaseTaskInfo> BuildDodgeBurnMask(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&,
                                                  TaskInfoList&) {
  return std::make_shared<CMaskDodgeBurnSettingArray>(r.MaskDodgeBurnSetting);
}
std::shared_ptr<CBaseTaskInfo> BuildWhitenToothMask(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&,
                                                    TaskInfoList&) {
  return std::make_shared<CMaskToothSetting>(r.MaskToothSetting);
}

// The builder of (identifier, version), or null while its classes are not built.
Builder FindBuilder(int id, int version) {
  static const std::map<std::pair<int, int>, Builder> builders = {
      {{FUNCTION_GET_BUFFER, 3}, &BuildOutputBuffer},
      {{FUNCTION_GET_HISTOGRAM, 3}, &BuildHistogram},
      {{FUNCTION_GET_LEVEL_HISTOGRAM, 3}, &BuildHistogram},
      {{FUNCTION_GET_LEVEL_RGB_HISTOGRAM, 3}, &BuildHistogram},
      {{FUNCTION_GET_TONECURVE_HISTOGRAM, 3}, &BuildHistogram},
      {{FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, 3}, &BuildHistogram},
      {{FUNCTION_GET_HSL_TAT_MAP, 3}, &BuildNoSetting3},
      {{FUNCTION_GET_TONECURVE_TAT_MAP, 3}, &BuildNoSetting3},
      {{FUNCTION_DETECT_AUTO_TONE, 4}, &BuildNoSetting3},
      {{FUNCTION_DETECT_AUTO_TONE, 3}, &BuildNoSetting3},
      {{FUNCTION_DETECT_AUTO_WB, 4}, &BuildNoSetting3},
      {{FUNCTION_DETECT_AUTO_WB, 3}, &BuildNoSetting3},
      {{FUNCTION_SET_NEW_SEGMENT, 5}, &BuildNoSetting5},
      {{FUNCTION_SET_TONE, 8}, &BuildTone<false>},
      {{FUNCTION_SET_TONE, 6}, &BuildTone<false>},
      {{FUNCTION_SET_TONE, 4}, &BuildTone<true>},
      {{FUNCTION_SET_TONE, 3}, &BuildTone<false>},
      {{FUNCTION_GET_LIGHTING_INFO, 3}, &BuildLightInfo},
      {{FUNCTION_SET_LEVEL, 3}, &BuildLevel},
      {{FUNCTION_SET_LEVEL_RGB, 3}, &BuildLevelRGB},
      {{FUNCTION_SET_TONECURVE, 3}, &BuildToneCurve},
      {{FUNCTION_SET_TONECURVE_RGB, 3}, &BuildToneCurveRGB},
      {{FUNCTION_SET_SPLITTONE, 3}, &BuildSplitTone},
      {{FUNCTION_SET_CROPROTATE, 3}, &BuildCropRotate},
      {{FUNCTION_SET_EXPOSURE_MASK, 3}, &BuildExposureMask},
      {{FUNCTION_SET_TONE_MASK, 8}, &BuildToneMask},
      {{FUNCTION_SET_TONE_MASK, 6}, &BuildToneMask},
      {{FUNCTION_SET_TONE_MASK, 4}, &BuildToneMask},
      {{FUNCTION_SET_TONE_MASK, 3}, &BuildToneMask},
      {{FUNCTION_SET_DODGEBURN_MASK, 3}, &BuildDodgeBurnMask},
      {{FUNCTION_SET_WHITENTOOTH_MASK, 3}, &BuildWhitenToothMask},
  };
  auto found = builders.find({id, version});
  return found == builders.end() ? nullptr : found->second;
}

bool Knows(int id, int version) {
  auto found = KnownVersions().find(id);
  return found != KnownVersions().end() && (found->second & V(version));
}

// One version function: E_INVALIDARG for an identifier it does not know.
HRESULT TranslateByVersion(int version, const tagTaskInfo& record, bool bVideoMode, TaskInfoList& tasks,
                           TaskInfoList& infoTasks) {
  if (!Knows(record.functionId, version)) {
    DebugMsg("[m_fnSourceFilterByVersion<V%d>] Un-expected TaskID %d. Please check it.", version, record.functionId);
    return E_INVALIDARG;
  }
  const Builder build = FindBuilder(record.functionId, version);
  if (!build || (record.functionId == FUNCTION_SET_TONE && HasLightDetail(record.tagToneSetting))) {
    DebugMsg("[m_fnSourceFilterByVersion<V%d>] TaskID %d: its effect is not built.", version, record.functionId);
    return E_NOTIMPL;
  }
  CSettingInfo info;
  info.eFunctionID = static_cast<_FUNCTION_ID>(record.functionId);
  info.eEffectVersion = version;
  info.eContentType = bVideoMode ? CONTENT_TYPE_VIDEO : CONTENT_TYPE_PICTURE;
  std::shared_ptr<CBaseTaskInfo> main = build(record, info, tasks, infoTasks);
  if (main) tasks.push_back(std::move(main));
  return S_OK;
}

}  // namespace

HRESULT CImageRetouch::m_fnSourceFilter(const tagTaskInfo& taskInfo, TaskInfoList& tasks, TaskInfoList& infoTasks) {
  const bool bVideoMode = m_Setting.bVideoMode;
  for (int v = taskInfo.effectVersion; v > 3; --v) {
    if (v > 9) continue;
    const HRESULT hr = TranslateByVersion(v, taskInfo, bVideoMode, tasks, infoTasks);
    if (hr >= 0 || hr == E_NOTIMPL) return hr;
  }
  return TranslateByVersion(3, taskInfo, bVideoMode, tasks, infoTasks);
}

bool CImageRetouch::IsEffectModified(int* nEffectID_Ori, int* nEffectVer_Ori, int nCountOri, int* nEffectID_New,
                                     int* nEffectVer_New, int nCountNew) {
  _ChkPtrRtnEx_(nEffectID_Ori, true);
  _ChkPtrRtnEx_(nEffectVer_Ori, true);
  _ChkPtrRtnEx_(nEffectID_New, true);
  _ChkPtrRtnEx_(nEffectVer_New, true);
  if (nCountOri != nCountNew) return true;
  for (int i = 0; i < nCountNew; ++i) {
    bool bFound = false;
    for (int j = 0; j < nCountOri; ++j) {
      if (nEffectID_Ori[j] != nEffectID_New[i]) continue;
      bFound = true;
      if (nEffectVer_Ori[j] != nEffectVer_New[i] && nEffectVer_New[i] > EFFECT_VERSION_6) return true;
    }
    if (!bFound) return true;
  }
  return false;
}

// ---- the single-image task list ----

#define VX_ENTRY(phase) DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, phase)

HRESULT CImageRetouch::PushTask(tagTaskInfo taskInfo) {
  VX_ENTRY("() entry");
  TaskInfoList tasks, infoTasks;
  HRESULT hr = m_fnSourceFilter(taskInfo, tasks, infoTasks);
  for (auto& task : tasks) {
    hr = static_cast<HRESULT>(static_cast<unsigned>(hr) | static_cast<unsigned>(m_EffectHandler.PushTask(task)));
    if (hr < 0) DebugMsg("[Assert] hr , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::PopTask(tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo;
  _ChkHrNoRtn_(m_EffectHandler.PopTask(ptrTaskInfo));
  // An empty list hands out nothing: the record is left as it was.
  HRESULT hr = S_FALSE;
  if (ptrTaskInfo) {
    hr = ptrTaskInfo->GetTrTaskInfo(taskInfo);
    if (hr < 0)
      DebugMsg("[Assert] ptrTaskInfo->GetTrTaskInfo(taskInfo) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  }
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::EraseTask(unsigned int beginIndex, unsigned int endIndex) {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.EraseTask(beginIndex, endIndex);
  if (hr < 0)
    DebugMsg("[Assert] m_EffectHandler.EraseTask(beginIndex, endIndex) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::ClearTask() {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.ClearTask();
  if (hr < 0) DebugMsg("[Assert] m_EffectHandler.ClearTask() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::GetTask(unsigned int index, tagTaskInfo& taskInfo) {
  VX_ENTRY("() entry");
  std::shared_ptr<CBaseTaskInfo> ptrTaskInfo;
  HRESULT hr = m_EffectHandler.GetTask(index, ptrTaskInfo);
  if (hr < 0 || !ptrTaskInfo) {
    DebugMsg("[Assert] m_EffectHandler.GetTask(index, ptrTaskInfo) , Error! (No return) hr=%x",
             static_cast<unsigned>(hr));
    VX_ENTRY("() end");
    return hr < 0 ? hr : E_FAIL;
  }
  hr = ptrTaskInfo->GetTrTaskInfo(taskInfo);
  if (hr < 0)
    DebugMsg("[Assert] ptrTaskInfo->GetTrTaskInfo(taskInfo) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::AddEffectInfo(tagEffectInfo& effectInfo) {
  const HRESULT hr = m_EffectHandler.AddEffectInfo(effectInfo);
  DebugMsg("[Assert] m_EffectHandler.AddEffectInfo( effectInfo ) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CImageRetouch::ClearAllEffectInfo() {
  VX_ENTRY("() entry");
  const HRESULT hr = m_EffectHandler.ClearAllEffectInfo();
  DebugMsg("[Assert] m_EffectHandler.ClearAllEffectInfo() , Error! (No return) hr=%x", static_cast<unsigned>(hr));
  VX_ENTRY("() end");
  return hr;
}

HRESULT CImageRetouch::RunAllTask(const tagBufferData& input, tagBufferData& output) {
  VX_ENTRY("() entry");
  tagPixelBuffer in, out;
  in.nChannelNumber = out.nChannelNumber = 4;
  // An empty list has nothing to run: the output is not touched, and the
  // call does not report work as done.
  if (m_EffectHandler.Tasks().empty()) {
    DebugMsg("[Assert] m_EffectHandler.RunAllTask(PixelBufferIn, PixelBufferOut) , Error! (No return) hr=%x",
             static_cast<unsigned>(S_FALSE));
    VX_ENTRY("() end");
    return S_FALSE;
  }
  HRESULT hr = m_fnPreProcessInputBuffer(input, in, true);
  PIXEL* const pInBlock = hr >= 0 ? in.pBuffer : nullptr;
  if (hr < 0) {
    hr = E_FAIL;
  } else {
    hr = m_EffectHandler.RunAllTask(in, out);
    if (hr < 0)
      DebugMsg("[Assert] m_EffectHandler.RunAllTask(PixelBufferIn, PixelBufferOut) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
    // Whatever the output record now describes goes to the caller when it
    // has the output's size; an empty run made nothing to write.
    const bool bSized = out.pBuffer && out.nWidth == output.nWidth && out.nHeight == output.nHeight && output.pBuffer;
    HRESULT hrBack = E_FAIL;
    if (bSized) {
      const int w = output.nWidth, h = output.nHeight;
      if (output.ePixelFormat == PIXEL_ARGB64)
        hrBack = ARGB_Transform_ROI<PIXEL, PIXEL>(0, 0, w, h, out.nStride, out.pBuffer, 0, 0, w, h, output.nStride / 2,
                                                  reinterpret_cast<PIXEL*>(output.pBuffer));
      else if (output.ePixelFormat == PIXEL_ARGB32)
        hrBack = ARGB_Transform_ROI<PIXEL, BYTE>(0, 0, w, h, out.nStride, out.pBuffer, 0, 0, w, h, output.nStride,
                                                 output.pBuffer);
    }
    if (hrBack < 0)
      DebugMsg("[Assert] m_fnPostProcessBuffer(input, output, PixelBufferIn, PixelBufferOut) , Error! (No return) "
               "hr=%x",
               static_cast<unsigned>(hrBack));
    // The records may have been exchanged: the handler frees what it made,
    // this call the input copy it made.
    m_EffectHandler.FreeRunBuffer(in);
    m_EffectHandler.FreeRunBuffer(out);
  }
  std::free(pInBlock);
  VX_ENTRY("() end");
  return hr;
}
