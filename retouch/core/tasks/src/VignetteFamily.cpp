// The vignette family: the vignette over the whole image with its internal
// shape-drawing task, and the post-crop vignette of the render's tail in its
// version-3 and version-6 generations.
#include "retouch/Effect/vignette/Vignette.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/VignetteProcessors.h"

namespace {

// The vignette task and, before the blocks, the companion task that draws
// its shape from the same values.
std::shared_ptr<CBaseTaskInfo> BuildVignette(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList&) {
  CSettingInfo mask = info;
  mask.eFunctionID = FUNCTION_INTERNAL_VIGNETTE_MASK;
  tasks.push_back(std::make_shared<CVignetteSetting>(r.tagVignetteSetting, mask));
  return std::make_shared<CVignetteSetting>(r.tagVignetteSetting, info);
}

constexpr ProcessorEntry Host(CBaseTaskProcessor* (*pfnCreate)(), int eLink = PROCESSOR_LINK_NONE) {
  return {pfnCreate, PROCESSOR_INIT_EFFECT, eLink};
}

const FamilyRow kRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_INTERNAL_VIGNETTE_MASK, 3, nullptr, &MakeEffect<CVignette>,
     Host(&CreateProcessor<CInternalVignetteMask>, PROCESSOR_LINK_OUTPUT_VIGNETTE_MASK), {}},
    {FUNCTION_SET_VIGNETTE, 3, &BuildVignette, &MakeEffect<CVignette>,
     Host(&CreateProcessor<CSetVignette>, PROCESSOR_LINK_INPUT_VIGNETTE_MASK), {}},
    {FUNCTION_SET_POST_VIGNETTE, 3, &BuildSettingWithInfo<CVignetteSetting, &tagTaskInfo::tagVignetteSetting>,
     &MakeEffect<CVignette>, Host(&CreateProcessor<CSetPostVignette>), {}},
    {FUNCTION_SET_POST_VIGNETTE, 6, &BuildSettingWithInfo<CVignetteSetting, &tagTaskInfo::tagVignetteSetting>,
     &MakeEffect<CVignette6>, Host(&CreateProcessor<CSetPostVignette6>), {}},
};

}  // namespace

extern const EffectFamily kVignetteFamily = MakeFamily("vignette", kRows);
