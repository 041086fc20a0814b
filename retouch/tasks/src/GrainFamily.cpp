// The grain family: film grain inside a mask, from effect version 6 on.
#include "retouch/Effect/finishing/Grain.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/GrainProcessors.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_GRAIN, 6, &BuildSettingWithInfo<CGrainSetting, &tagTaskInfo::MaskGrainSetting>,
     &MakeEffect<CGrain>,
     {&CreateProcessor<CSetGrain>, &Attach<TheEffect, InputMasks>}, {}},
};

}  // namespace

extern const EffectFamily kGrainFamily = MakeFamily("grain", kRows);
