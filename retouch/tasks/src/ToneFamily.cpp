// The tone family: automatic tone, the tone curve of whites, blacks,
// brightness and contrast in its three generations, the light analysis,
// levels, curves and split tone.
#include "retouch/effect/tone/AutoToneAdjuster.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/effect/detail/LightInfo.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/tone/SplitToneEffect.h"
#include "retouch/effect/tone/ToneControl.h"
#include "retouch/effect/tone/ToneCurveControl.h"
#include "retouch/effect/tone/ToneLevelControl.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/LightProcessors.h"
#include "retouch/tasks/ToneProcessors.h"
#include "retouch/tasks/RenderSteps.h"
#include "imaging/common/RetouchAssert.h"
#include "definitions/OutputSettings.h"

namespace {

// The tone task, then its exposure through the masked-exposure task; at
// version 4 that task takes the record's own version. With bLight the
// record's fill light and recovery become the light tasks of the row's
// version.
template <bool bRecordVersionExposure, bool bLight = false>
std::shared_ptr<CBaseTaskInfo> BuildTone(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                         TaskInfoList& infoTasks) {
  auto tone = std::make_shared<CToneSetting>(r.tagToneSetting, info);
  if (bLight) AppendLightTasks(r.tagToneSetting, info, tasks, infoTasks);
  if (bRecordVersionExposure) info.eEffectVersion = r.effectVersion;
  tasks.push_back(std::make_shared<CExposureSetting>(r.tagToneSetting.dExposure, r.tagMaskToneSettingArray, info));
  return tone;
}

std::shared_ptr<CBaseTaskInfo> BuildLightInfo(const tagTaskInfo&, CSettingInfo& info, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CLightInfoSetting>(static_cast<CONTENT_TYPE>(info.eContentType));
}

const FamilyRow kToneRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor, needs an unbuilt family
    {FUNCTION_DETECT_AUTO_TONE, 3, &BuildNoSetting<EFFECT_VERSION_3>, &MakeEffect<CAutoToneAdjuster>,
     DetectorEntry<CDetectAutoTone>(), {}},
    {FUNCTION_DETECT_AUTO_TONE, 4, &BuildNoSetting<EFFECT_VERSION_3>, &MakeEffect<CAutoToneAdjuster>,
     DetectorEntry<CDetectAutoTone>(), {}},
    {FUNCTION_SET_TONE, 3, &BuildTone<false, true>, &MakeEffect<CToneControl>, HostEntry(&CreateProcessor<CSetTone>),
     {}},
    {FUNCTION_SET_TONE, 4, &BuildTone<true, true>, &MakeEffect<CToneControl>, HostEntry(&CreateProcessor<CSetTone>),
     {}},
    {FUNCTION_SET_TONE, 6, &BuildTone<false, true>, &MakeEffect<CToneControl6>, HostEntry(&CreateProcessor<CSetTone6>),
     HostEntry(&CreateProcessor<CSetTone6OCL>)},
    {FUNCTION_SET_TONE, 8, &BuildTone<false, true>, &MakeEffect<CToneControl8>, HostEntry(&CreateProcessor<CSetTone8>),
     HostEntry(&CreateProcessor<CSetTone8OCL>)},
    // The light analysis for fill light and recovery. It reads host pixels
    // only, so no version has a device processor: with OpenCL on it is
    // served by the host table.
    {FUNCTION_GET_LIGHTING_INFO, 3, &BuildLightInfo, &MakeEffect<CLightInfo>,
     HostEntry(&CreateProcessor<CInternalToneInfo>), {}},
    {FUNCTION_GET_LIGHTING_INFO, 4, nullptr, &MakeEffect<CLightInfo>, HostEntry(&CreateProcessor<CInternalToneInfo4>),
     {}},
    {FUNCTION_GET_LIGHTING_INFO, 8, nullptr, &MakeEffect<CLightInfo8>, HostEntry(&CreateProcessor<CInternalToneInfo8>),
     {}},
    // Levels, curves and split tone serve every version from version 3.
    {FUNCTION_SET_LEVEL, 3, &BuildSetting<CToneLevelSetting, &tagTaskInfo::tagToneLevelSetting>,
     &MakeEffect<CToneLevelControl>, HostEntry(&CreateProcessor<CSetLevel>), {}},
    {FUNCTION_SET_LEVEL_RGB, 3, &BuildSetting<CToneLevelRGBSetting, &tagTaskInfo::tagToneLevelRGBSetting>,
     &MakeEffect<CToneLevelControl>, HostEntry(&CreateProcessor<CSetLevelRGB>), {}},
    {FUNCTION_SET_TONECURVE, 3, &BuildSetting<CToneCurveSetting, &tagTaskInfo::tagToneCurveSetting>,
     &MakeEffect<CToneCurveControl>, HostEntry(&CreateProcessor<CSetToneCurve>), {}},
    {FUNCTION_SET_TONECURVE_RGB, 3, &BuildSetting<CToneCurveRGBSetting, &tagTaskInfo::tagToneCurveRGBSetting>,
     &MakeEffect<CToneCurveControl>, HostEntry(&CreateProcessor<CSetToneCurveRGB>), {}},
    {FUNCTION_SET_SPLITTONE, 3, &BuildSetting<CSplitToneEffectSetting, &tagTaskInfo::tagSplitToneEffectSetting>,
     &MakeEffect<CSplitToneEffect>, HostEntry(&CreateProcessor<CSetSplitToneEffect>), {}},
};

// The light analysis records the list it depends on. The record appends,
// and the task stays in the image's list from render to render: it is
// cleared first, or every render would add the whole list to it again.
HRESULT PrepareLightingInfo(CBaseTaskInfo& lighting, const TaskInfoList& tasks, tagROI&) {
  auto* pLightingInfoSetting = dynamic_cast<CLightInfoSetting*>(&lighting);
  _ChkPtrRtn_(pLightingInfoSetting);
  pLightingInfoSetting->m_vecPreTasks.clear();
  pLightingInfoSetting->UpdateTasks(tasks);
  return S_OK;
}

const RenderPreparation kTonePreparation[] = {{FUNCTION_GET_LIGHTING_INFO, 20, &PrepareLightingInfo}};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kToneDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_GET_LIGHTING_INFO, 230},
};

// The tone curve's weights of a picked pixel (16-bit ProPhoto values).
HRESULT ToneCurveWeights(IEffectProvider& effects, tagPixelInfo& pixelInfo) {
  auto* pToneCurveControl = dynamic_cast<CToneCurveControl*>(
      static_cast<CBaseEffect*>(effects.GetEffectByID(FUNCTION_SET_TONECURVE, EFFECT_VERSION_3)));
  _ChkPtrRtn_(pToneCurveControl);
  const HRESULT hr = pToneCurveControl->GetTonePixelMap(
      pixelInfo.ROMMRGB[0], pixelInfo.ROMMRGB[1], pixelInfo.ROMMRGB[2], pixelInfo.dToneWeight[0],
      pixelInfo.dToneWeight[1], pixelInfo.dToneWeight[2], pixelInfo.dToneWeight[3], 65535);
  if (hr < 0)
    DebugMsg("[Assert] dynamic_cast<CToneCurveControl*>(pToneCurveControl)->GetTonePixelMap( pixelInfo.ROMMRGB[0], "
             "pixelInfo.ROMMRGB[1], pixelInfo.ROMMRGB[2], pixelInfo.dToneWeight[0], pixelInfo.dToneWeight[1], "
             "pixelInfo.dToneWeight[2], pixelInfo.dToneWeight[3] ) , Error! hr=%x",
             static_cast<unsigned>(hr));
  return hr;
}

// The automatic tone analysis sees the exposure of the picture, not of its
// masks or its camera correction.
std::shared_ptr<CBaseTaskInfo> ToneDetectionExposure(const CBaseTaskInfo& exposure, EFFECT_VERSION eVersion) {
  if (exposure.eFunctionID != FUNCTION_SET_EXPOSURE_MASK || exposure.nSettingID != CExposureSetting::kSettingID)
    return nullptr;
  auto alone = std::make_shared<CExposureSetting>();
  alone->eEffectVersion = eVersion;
  alone->dExposure = static_cast<const CExposureSetting&>(exposure).dExposure;
  return alone;
}

constexpr FamilySearches kToneSearches =
    Answering(&FamilySearches::pfnToneCurveWeights, &ToneCurveWeights,
              Answering(&FamilySearches::pfnToneDetectionExposure, &ToneDetectionExposure));

const FamilySteps kToneSteps = WithSearches(
    WithDetectionFilters(WithRenderPreparation(FamilySteps{}, kTonePreparation), kToneDetectionFilters), kToneSearches);

}  // namespace

extern const EffectFamily kToneFamily = MakeFamily("tone", kToneRows, kToneSteps);
