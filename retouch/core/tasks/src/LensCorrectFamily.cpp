// Lens correction: one row at version 3, which serves every later version.
#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LensCorrectProcessor.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_LENSCORRECT,
     3,
     &BuildSettingWithInfo<CLensCorrectSetting, &tagTaskInfo::tagLensCorrectSetting>,
     &MakeEffect<CLensCorrect>,
     {&CreateProcessor<CSetLensCorrect>, PROCESSOR_INIT_EFFECT},
     {}},
};

}  // namespace

extern const EffectFamily kLensCorrectFamily = MakeFamily("lens correction", kRows);
