// The dehaze family: haze removal from whole-picture statistics, from effect
// version 9 on.
#include "retouch/Effect/finishing/Dehaze.h"
#include "retouch/tasks/DehazeProcessors.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_DEHAZE, 9, &BuildSettingWithInfo<CDehazeSetting, &tagTaskInfo::tagDehazeSetting>,
     &MakeEffect<CDehaze>, {&CreateProcessor<CSetDehaze>}, {}},
};

}  // namespace

extern const EffectFamily kDehazeFamily = MakeFamily("dehaze", kRows);
