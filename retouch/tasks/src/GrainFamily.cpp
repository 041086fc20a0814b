// The grain family: film grain inside a mask, from effect version 6 on.
#include "retouch/effect/finishing/Grain.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/GrainProcessors.h"

namespace {

const FamilyRow kGrainRows[] = {
    {FUNCTION_SET_GRAIN, 6, &BuildSettingWithInfo<CGrainSetting, &tagTaskInfo::MaskGrainSetting>,
     &MakeEffect<CGrain>,
     {&CreateProcessor<CSetGrain>, &Attach<TheEffect, InputMasks>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kGrainDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_GRAIN, 220},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_GRAIN, 90},
};

const FamilySteps kGrainSteps = WithDetectionFilters(FamilySteps{}, kGrainDetectionFilters);

}  // namespace

extern const EffectFamily kGrainFamily = MakeFamily("grain", kGrainRows, kGrainSteps);
