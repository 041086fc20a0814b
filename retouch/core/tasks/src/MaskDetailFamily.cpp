// The masked detail and blur family: blur through one mask (every version
// from 3), the mean blur through several masks (from 7).
#include "retouch/tasks/EffectFamily.h"
#include "retouch/Effect/masks/MaskBlurAdjuster.h"
#include "retouch/tasks/MaskDetailProcessors.h"

namespace {

template <class T>
constexpr ProcessorEntry Masked() {
  return {&CreateProcessor<T>, PROCESSOR_INIT_EFFECT, PROCESSOR_LINK_INPUT_MASK_DATA};
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_BLUR_MASK, 3, &BuildSetting<CMaskBlurSetting, &tagTaskInfo::MaskBlurSetting>,
     &MakeEffect<CBlurControl>, Masked<CSetBlurMask>(), {}},
    {FUNCTION_SET_MEAN_BLUR_MASK, 7, &BuildSetting<CMaskBlurSettingArray, &tagTaskInfo::tagMaskBlurSettingArray>,
     &MakeEffect<CBlurControl>, Masked<CSetMeanBlurMask>(), {}},
};

}  // namespace

extern const EffectFamily kMaskDetailFamily = MakeFamily("masked detail", kRows);
