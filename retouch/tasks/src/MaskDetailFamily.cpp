// The masked detail and blur family: blur and skin smoothing through one
// mask, sharpening and clarity through several (every version from 3), the
// mean blur through several masks and the lens blur (from 7), whose engine
// is handed the image's source once per render before the blocks.
#include "retouch/common/RetouchAssert.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/Effect/masks/MaskBlurAdjuster.h"
#include "retouch/Effect/masks/MaskClarityAdjuster.h"
#include "retouch/Effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/Effect/masks/MaskSkinSmoothAdjuster.h"
#include "retouch/Effect/masks/v7/MaskLensBlurAdjuster.h"
#include "retouch/tasks/MaskDetailProcessors.h"

namespace {

template <class T>
constexpr ProcessorEntry Masked() {
  return {&CreateProcessor<T>, &Attach<TheEffect, InputMasks>};
}

// The lens blur's per-block setting, and before it the source preparation
// the front step runs once per render.
std::shared_ptr<CBaseTaskInfo> BuildLensBlur(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList&) {
  info.eFunctionID = FUNCTION_INTERNAL_BLUR_INFO;
  tasks.push_back(std::make_shared<CMaskBlurInfoSetting>(r.MaskLensBlurSetting, info));
  return std::make_shared<CMaskLensBlurSetting>(r.MaskLensBlurSetting);
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_BLUR_MASK, 3, &BuildSetting<CMaskBlurSetting, &tagTaskInfo::MaskBlurSetting>,
     &MakeEffect<CBlurControl>, Masked<CSetBlurMask>(), {}},
    {FUNCTION_SET_SHARP_MASK, 3,
     &BuildSetting<CMaskSharpnessSettingArray, &tagTaskInfo::tagMaskSharpnessSettingArray>,
     &MakeEffect<CMaskSharpnessAdjuster>, Masked<CSetSharpnessMask>(), {}},
    {FUNCTION_SET_CLARITY_MASK, 3, &BuildSetting<CMaskClaritySettingArray, &tagTaskInfo::tagMaskClaritySettingArray>,
     &MakeEffect<CMaskClarityAdjuster>, Masked<CSetClarityMask>(), {}},
    {FUNCTION_SET_SKINSMOOTH, 3, &BuildSetting<CSkinSmoothSetting, &tagTaskInfo::tagSkinSmoothSetting>,
     &MakeEffect<CMaskSkinSmoothAdjuster>, Masked<CSetSkinSmooth>(), {}},
    {FUNCTION_SET_MEAN_BLUR_MASK, 7, &BuildSetting<CMaskBlurSettingArray, &tagTaskInfo::tagMaskBlurSettingArray>,
     &MakeEffect<CBlurControl>, Masked<CSetMeanBlurMask>(), {}},
    {FUNCTION_SET_LENS_BLUR_MASK, 7, &BuildLensBlur, &MakeEffect<CLensBlurControl>, Masked<CSetLensBlurMask>(), {}},
    // The front step's source preparation calls the effect directly.
    {FUNCTION_INTERNAL_BLUR_INFO, 7, nullptr, &MakeEffect<CLensBlurControl>, {}, {}},
};

CLensBlurControl* LensBlurControl(IEffectProvider* m_pEffectHandler) {
  _ChkPtrRtnEx_(m_pEffectHandler, nullptr);
  void* pEffect = m_pEffectHandler->GetEffectByID(FUNCTION_SET_LENS_BLUR_MASK, EFFECT_VERSION_7);
  CLensBlurControl* pBlurControl = dynamic_cast<CLensBlurControl*>(static_cast<CBaseEffect*>(pEffect));
  _ChkPtrRtnEx_(pBlurControl, nullptr);
  return pBlurControl;
}

// The engine's lens blurs are handed this image's source once per render,
// before any block asks for its region.
HRESULT GenerateBlurInfo(IRenderStepSite& site, const CBaseTaskInfo* pTaskInfo) {
  IEffectProvider* m_pEffectHandler = site.Effects();  // named as the check's message names it
  _ChkPtrRtn_(m_pEffectHandler);
  const auto* pBlurInfoSetting = dynamic_cast<const CMaskBlurInfoSetting*>(pTaskInfo);
  _ChkPtrRtn_(pBlurInfoSetting);
  CLensBlurControl* pBlurControl = LensBlurControl(m_pEffectHandler);
  if (!pBlurControl) return E_POINTER;
  return site.IsChunk() ? pBlurControl->SetBlurSrcImage(site.ImageChunk(), site.MasterImageChunk(), pBlurInfoSetting,
                                                        site.BlurReloadFlag())
                        : pBlurControl->SetBlurSrcImage(site.Image(), site.MasterImage(), pBlurInfoSetting,
                                                        site.BlurReloadFlag());
}

HRESULT PrepareBlurSource(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, const TaskInfoList&,
                          const tagVxRECT&) {
  return GenerateBlurInfo(site, task.get());
}

const FrontStep kFront[] = {{FUNCTION_INTERNAL_BLUR_INFO, 30, &PrepareBlurSource}};

// The radial blurs' centres are in pixels of the photo.
HRESULT ScaleLensBlur(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<LensBlurParameters*>(&task);
  _ChkPtrRtn_(pSetting);
  if (pSetting->eBlurType == BLUR_TYPE_ZOOM) {
    pSetting->settingZoom.fCenterX /= fScale;
    pSetting->settingZoom.fCenterY /= fScale;
  } else if (pSetting->eBlurType == BLUR_TYPE_CIRCULAR) {
    pSetting->settingCircular.fCenterX /= fScale;
    pSetting->settingCircular.fCenterY /= fScale;
  }
  return S_OK;
}

const TaskScale kScale[] = {
    {FUNCTION_INTERNAL_BLUR_INFO, &ScaleLensBlur},
    {FUNCTION_SET_LENS_BLUR_MASK, &ScaleLensBlur},
};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_BLUR_INFO, 60},
    {DETECTION_KIND_REDEYE, FUNCTION_INTERNAL_BLUR_INFO, 40},
};

const DataCacheKind kDataCaches[] = {
    {FUNCTION_SET_LENS_BLUR_MASK, 120, &MakeDataCache<CMaskBlurDataCache>, CACHE_CHECK_TASKS},
};

constexpr FamilyRecords kRecords = Answering(&FamilyRecords::pfnReleaseLensBlur, &ReleaseLensBlurBuffers);

const FamilySteps kSteps = WithRecords(
    WithDataCaches(WithDetectionFilters(WithScaling(MakeFrontSteps(kFront), kScale), kDetectionFilters),
                   kDataCaches),
    kRecords);

}  // namespace

HRESULT ReleaseLensBlurBuffers(IEffectProvider* m_pEffectHandler, signed char* pReloadBlurSource) {
  _ChkPtrRtn_(m_pEffectHandler);
  CLensBlurControl* pBlurControl = LensBlurControl(m_pEffectHandler);
  if (!pBlurControl) return E_POINTER;
  const HRESULT hr = pBlurControl->ReleaseLensBlurBuffers();
  if (pReloadBlurSource) *pReloadBlurSource = 1;
  return hr;
}

extern const EffectFamily kMaskDetailFamily = MakeFamily("masked detail", kRows, kSteps);
