// The warp family: a mesh-warp or a liquify record becomes a generate-warp
// setting, kept as an information task when it has an effect, and a
// parameterless apply-warp task of the run, which the task list merges with
// the run's other one. The pipeline's own processors generate and apply the
// field on the buffer's warping handler.
#include "retouch/Effect/geometry/WarpData.h"
#include "retouch/tasks/EffectFamily.h"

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
};

}  // namespace

extern const EffectFamily kWarpFamily = MakeFamily("warp", kRows);
