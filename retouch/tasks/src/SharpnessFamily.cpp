// The sharpening: the image-wide edge statistics and the sharpen task share
// one effect class; a sharpen record brings the statistics task before it.
// Both have device forms, which the factory gives only on that vendor's
// devices.
#include "retouch/effect/detail/Sharpness.h"
#include "retouch/effect/detail/SharpnessInfoData.h"
#include "retouch/tasks/DetailProcessors.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

// The sharpening statistics of an image object's whole source, scanned once
// by the statistics task and read by every sharpen task.
struct SharpnessInfoState : CFamilyState, SharpnessInfoData {};

constexpr StateKey<SharpnessInfoState> kSharpnessInfo = MakeStateKey<SharpnessInfoState>("sharpening statistics");
constexpr LinkPart kOutputInfo = &OutputState<SharpnessInfoData, kSharpnessInfo>;
constexpr LinkPart kInputInfo = &InputState<SharpnessInfoData, kSharpnessInfo>;

std::shared_ptr<CBaseTaskInfo> BuildSharpen(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                            TaskInfoList&) {
  CSettingInfo scan = info;
  scan.eFunctionID = FUNCTION_INTERNAL_SHARPNESS_INFO;
  tasks.push_back(std::make_shared<CSharpenSetting>(r.tagSharpenSetting, scan));
  return std::make_shared<CSharpenSetting>(r.tagSharpenSetting, info);
}

const FamilyRow kSharpnessRows[] = {
    {FUNCTION_INTERNAL_SHARPNESS_INFO, 3, nullptr, &MakeEffect<CSharpness>,
     HostEntry(&CreateProcessor<CInternalSharpnessInfo>, &Attach<TheEffect, kOutputInfo>),
     HostEntry(&CreateProcessor<CInternalSharpnessInfoOCL>, &Attach<TheEffect, kOutputInfo>)},
    {FUNCTION_SET_SHARP, 3, &BuildSharpen, &MakeEffect<CSharpness>,
     HostEntry(&CreateProcessor<CSetSharpness>, &Attach<TheEffect, kInputInfo>),
     HostEntry(&CreateProcessor<CSetSharpnessOCL>, &Attach<TheEffect, kInputInfo>)},
};

const FamilyStateKey* const kSharpnessStates[] = {&kSharpnessInfo.key};

// The sharpening radii (the analysis task keeps its radii: the statistics
// are of the source).
HRESULT ScaleSharpen(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CSharpenSetting*>(&task);
  _ChkPtrRtn_(pSetting);
  auto scaled = [fScale](float r) {
    double x = static_cast<double>(r) / static_cast<double>(fScale);
    if (static_cast<double>(fScale) > 3.33) x = x * 7 / 15 + 1.6;
    return static_cast<float>(x < 1.6 ? 1.6 : x);
  };
  pSetting->m_Setting.fRadius = scaled(pSetting->m_Setting.fRadius);
  pSetting->m_Setting.fMidRadius = scaled(pSetting->m_Setting.fMidRadius);
  return S_OK;
}

const TaskScale kSharpnessScale[] = {{FUNCTION_SET_SHARP, &ScaleSharpen}};
// The statistics are gathered over the whole source before the blocks.
const _FUNCTION_ID kSharpnessFrontTasks[] = {FUNCTION_INTERNAL_SHARPNESS_INFO};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kSharpnessDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_SHARPNESS_INFO, 30},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_SHARP, 80},
};

const DataCacheKind kSharpnessDataCaches[] = {
    {FUNCTION_SET_SHARP, 10, &MakeDataCache<CSharpnessDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kSharpnessSteps =
    WithDataCaches(WithDetectionFilters(WithFrontTasks(MakeScaling(kSharpnessScale), kSharpnessFrontTasks),
                                        kSharpnessDetectionFilters),
                   kSharpnessDataCaches);

}  // namespace

extern const EffectFamily kSharpnessFamily = MakeFamily("sharpness", kSharpnessRows, kSharpnessStates, kSharpnessSteps);
