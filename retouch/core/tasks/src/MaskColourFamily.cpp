// The masked colour family: white balance through masks (versions 3 and 4)
// and saturation through masks. The masked HSL, colour-replace,
// black-and-white and colour-splash rows come with their effects.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/MaskColourProcessors.h"

namespace {

template <class T>
constexpr ProcessorEntry Masked() {
  return {&CreateProcessor<T>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA};
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_WB_MASK, 3, &BuildSetting<CMaskWBSettingArray, &tagTaskInfo::tagMaskWBSettingArray>,
     &MakeEffect<CMaskWhiteBalanceAdjuster>, Masked<CSetWhiteBalanceMask>(), {}},
    {FUNCTION_SET_WB_MASK, 4, &BuildSetting<CMaskWBSettingArray4, &tagTaskInfo::tagMaskWBSettingArray>,
     &MakeEffect<CMaskWhiteBalanceAdjuster4>, Masked<CSetWhiteBalanceMask4>(), {}},
    {FUNCTION_SET_SATURATION_MASK, 3,
     &BuildSetting<CMaskSaturationSettingArray, &tagTaskInfo::tagMaskSaturationSettingArray>,
     &MakeEffect<CMaskSaturationAdjuster>, Masked<CSetSaturationMask>(), {}},
};

}  // namespace

extern const EffectFamily kMaskColourFamily = MakeFamily("masked colour", kRows);
