// The mask tools: the overlay of one mask (every version from 3) and the
// internal task that makes the brush masks, which no record builds.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/MaskToolProcessors.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_SHOW_MASK, 3, &BuildSetting<CShowMaskSetting, &tagTaskInfo::tagShowMaskSetting>,
     &MakeEffect<CMaskEffectAdjustment>,
     {&CreateProcessor<CSetShowMask>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA}, {}},
    {FUNCTION_INTERNAL_CREATE_BRUSH, 3, nullptr, nullptr,
     {&CreateProcessor<CInternalCreateBrush>, PROCESSOR_INIT_NONE, PROCESSOR_LINK_INPUT_MASK_DATA}, {}},
};

}  // namespace

extern const EffectFamily kMaskToolFamily = MakeFamily("mask tools", kRows);
