// The light-detail family: fill light and recovery through a local-contrast
// mask. The effects of versions 3 and 4 are registered; their processors
// and the tone record's translation into the task come later, so the task
// takes the factory's not-found path until then.
#include "retouch/Effect/detail/LightDetailControl.h"
#include "retouch/Effect/detail/LightDetailControl4.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_LIGHT, 3, nullptr, &MakeEffect<CLightDetailControl>, {}, {}},
    {FUNCTION_SET_LIGHT, 4, nullptr, &MakeEffect<CLightDetailControl4>, {}, {}},
};

}  // namespace

extern const EffectFamily kLightDetailFamily = MakeFamily("light detail", kRows);
