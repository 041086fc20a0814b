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

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_ADD_BRUSH_POINT, 120},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_CREATE_BRUSH, 200},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_GRADIENT, 50},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_BRUSH, 60},
};

const FamilySteps kSteps = WithDetectionFilters(FamilySteps{}, kDetectionFilters);

}  // namespace

extern const EffectFamily kMaskToolFamily = MakeFamily("mask tools", kRows, kSteps);
