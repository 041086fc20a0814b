// The warp family: a mesh-warp or a liquify record becomes a generate-warp
// setting, kept as an information task when it has an effect, and a
// parameterless apply-warp task of the run, which the task list merges with
// the run's other one. Its processors generate the field from the picture's
// warp history and resample the blocks along it, both on the buffer's
// warping handler.
#include "retouch/Effect/geometry/WarpData.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/WarpProcessors.h"

namespace {

template <auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildWarp(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&,
                                         TaskInfoList& infoTasks) {
  auto generate = std::make_shared<CWarpGenerateSetting>(r.*Slot);
  if (!generate->IsNoEffect()) infoTasks.push_back(std::move(generate));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_WARP);
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_MESHWARP, 3, &BuildWarp<&tagTaskInfo::tagMeshWarpSetting>, nullptr, {}, {}},
    {FUNCTION_SET_LIQUIFY, 3, &BuildWarp<&tagTaskInfo::tagLiquifySetting>, nullptr, {}, {}},
    {FUNCTION_SET_GENERATE_WARP, 3, nullptr, nullptr, {&CreateProcessor<CSetGenerateWarp>, &Attach<TheWarpingHandler>},
     {}},
    {FUNCTION_SET_APPLY_WARP, 3, nullptr, nullptr,
     {&CreateProcessor<CSetApplyWarp>, &Attach<TheWarpingHandler, InputEffectPool>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_GENERATE_WARP, 140},
    {DETECTION_KIND_AUTO, FUNCTION_SET_APPLY_WARP, 150},
};

const FamilySteps kSteps = WithDetectionFilters(FamilySteps{}, kDetectionFilters);

}  // namespace

extern const EffectFamily kWarpFamily = MakeFamily("warp", kRows, kSteps);
