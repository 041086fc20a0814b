// The vignette family: the vignette over the whole image with its internal
// shape-drawing task, and the post-crop vignette of the render's tail in its
// version-3 and version-6 generations.
#include "retouch/Effect/vignette/Vignette.h"
#include "retouch/Effect/vignette/VignetteMaskData.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/VignetteProcessors.h"

namespace {

// The drawn vignette shape of an image object, kept from render to render:
// the internal task draws it, the vignette task reads it.
struct VignetteMaskState : CFamilyState, VignetteMaskData {};

constexpr StateKey<VignetteMaskState> kVignetteMask = MakeStateKey<VignetteMaskState>("vignette shape");
constexpr LinkPart kDrawnShape = &OutputState<VignetteMaskData, kVignetteMask>;
constexpr LinkPart kShapeToApply = &InputState<VignetteMaskData, kVignetteMask>;

// The vignette task and, before the blocks, the companion task that draws
// its shape from the same values.
std::shared_ptr<CBaseTaskInfo> BuildVignette(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList&) {
  CSettingInfo mask = info;
  mask.eFunctionID = FUNCTION_INTERNAL_VIGNETTE_MASK;
  tasks.push_back(std::make_shared<CVignetteSetting>(r.tagVignetteSetting, mask));
  return std::make_shared<CVignetteSetting>(r.tagVignetteSetting, info);
}

constexpr ProcessorEntry Host(CBaseTaskProcessor* (*pfnCreate)(), ProcessorAttach pfnAttach = &AttachEffect) {
  return {pfnCreate, pfnAttach};
}

const FamilyRow kRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_INTERNAL_VIGNETTE_MASK, 3, nullptr, &MakeEffect<CVignette>,
     Host(&CreateProcessor<CInternalVignetteMask>, &Attach<TheEffect, kDrawnShape>), {}},
    {FUNCTION_SET_VIGNETTE, 3, &BuildVignette, &MakeEffect<CVignette>,
     Host(&CreateProcessor<CSetVignette>, &Attach<TheEffect, kShapeToApply>), {}},
    {FUNCTION_SET_POST_VIGNETTE, 3, &BuildSettingWithInfo<CVignetteSetting, &tagTaskInfo::tagVignetteSetting>,
     &MakeEffect<CVignette>, Host(&CreateProcessor<CSetPostVignette>), {}},
    {FUNCTION_SET_POST_VIGNETTE, 6, &BuildSettingWithInfo<CVignetteSetting, &tagTaskInfo::tagVignetteSetting>,
     &MakeEffect<CVignette6>, Host(&CreateProcessor<CSetPostVignette6>), {}},
};

const FamilyStateKey* const kStates[] = {&kVignetteMask.key};

}  // namespace

extern const EffectFamily kVignetteFamily = MakeFamily("vignette", kRows, kStates);
