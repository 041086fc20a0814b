// The picked-colour family: colour replace (and, to come, colour splash),
// each matching pixels against a colour the user picks.
#include "retouch/Effect/colour/ColorReplace.h"
#include "retouch/tasks/ColourProcessors.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

constexpr ProcessorEntry Host(CBaseTaskProcessor* (*pfnCreate)()) { return {pfnCreate, PROCESSOR_INIT_EFFECT}; }

const FamilyRow kRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_SET_COLORREPLACE, 3, &BuildSetting<CColorReplaceSetting, &tagTaskInfo::tagColorReplaceSetting>,
     &MakeEffect<CColorReplace>, Host(&CreateProcessor<CSetColorReplace>), {}},
};

}  // namespace

extern const EffectFamily kColourFamily = MakeFamily("colour", kRows);
