// The mask tools: the overlay of one mask (every version from 3) and the
// internal task that makes the brush masks, which no record builds.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/MaskToolProcessors.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_SHOW_MASK, 3, &BuildSetting<CShowMaskSetting, &tagTaskInfo::tagShowMaskSetting>,
     &MakeEffect<CMaskEffectAdjustment>,
     {&CreateProcessor<CSetShowMask>, &Attach<TheEffect, InputMasks>}, {}},
    {FUNCTION_INTERNAL_CREATE_BRUSH, 3, nullptr, nullptr,
     {&CreateProcessor<CInternalCreateBrush>, &Attach<Nothing, InputMasks>}, {}},
};

}  // namespace

extern const EffectFamily kMaskToolFamily = MakeFamily("mask tools", kRows);
