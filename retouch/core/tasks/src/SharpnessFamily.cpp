// The sharpening: the image-wide edge statistics and the sharpen task share
// one effect class. Their processors and the record translation come with
// the sharpness processors; until then only the effect registry knows them.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/Effect/detail/Sharpness.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_INTERNAL_SHARPNESS_INFO, 3, nullptr, &MakeEffect<CSharpness>, {}, {}},
    {FUNCTION_SET_SHARP, 3, nullptr, &MakeEffect<CSharpness>, {}, {}},
};

}  // namespace

extern const EffectFamily kSharpnessFamily = MakeFamily("sharpness", kRows);
