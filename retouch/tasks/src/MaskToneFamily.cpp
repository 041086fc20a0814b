// The masked tone family: exposure through masks (versions 3, 6 and 8, the
// later two with OpenCL twins), the camera-correction exposure on the same
// effects (versions 8 and 9), tone, dodge and burn, teeth.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/effect/masks/MaskDodgeBurnAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "retouch/tasks/MaskToneProcessors.h"
#include "retouch/effect/masks/MaskWhitenToothAdjuster.h"

namespace {

// The exposure of a photo goes through the masked-exposure task: the tone
// record's exposure is its global amount, the masked tone record's entries
// its per-mask amounts.
std::shared_ptr<CBaseTaskInfo> BuildExposureMask(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                                 TaskInfoList&) {
  return std::make_shared<CExposureSetting>(r.tagToneSetting.dExposure, r.tagMaskToneSettingArray, info);
}
// Masked tone: the tone amounts per mask, and before them the exposure task
// of the same record.
std::shared_ptr<CBaseTaskInfo> BuildToneMask(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList& infoTasks) {
  tasks.push_back(BuildExposureMask(r, info, tasks, infoTasks));
  return std::make_shared<CMaskToneSettingArray>(r.tagMaskToneSettingArray);
}

template <class T>
constexpr ProcessorEntry Unmasked() {
  return {&CreateProcessor<T>};
}

const FamilyRow kMaskToneRows[] = {
    {FUNCTION_SET_EXPOSURE_MASK, 3, &BuildExposureMask, &MakeEffect<CMaskExposureAdjuster>,
     MaskedEntry<CSetExposureMask>(), {}},
    {FUNCTION_SET_EXPOSURE_MASK, 6, nullptr, &MakeEffect<CMaskExposureAdjuster6>, MaskedEntry<CSetExposureMask6>(),
     MaskedEntry<CSetExposureMask6OCL>()},
    {FUNCTION_SET_EXPOSURE_MASK, 8, nullptr, &MakeEffect<CMaskExposureAdjuster8>, MaskedEntry<CSetExposureMask8>(),
     MaskedEntry<CSetExposureMask8OCL>()},
    // The camera-correction exposure runs on the previous version's exposure
    // effect.
    {FUNCTION_SET_CAMERACORRECT_EXPOSURE, 8, nullptr, &MakeEffect<CMaskExposureAdjuster6>,
     Unmasked<CSetCameraCorrectExp>(), Unmasked<CSetCameraCorrectExpOCL>()},
    {FUNCTION_SET_CAMERACORRECT_EXPOSURE, 9, nullptr, &MakeEffect<CMaskExposureAdjuster8>,
     MaskedEntry<CSetCameraCorrectExp9>(), MaskedEntry<CSetCameraCorrectExp9OCL>()},
    {FUNCTION_SET_TONE_MASK, 3, &BuildToneMask, &MakeEffect<CMaskToneAdjuster>, MaskedEntry<CSetToneMask>(), {}},
    {FUNCTION_SET_TONE_MASK, 4, &BuildToneMask, &MakeEffect<CMaskToneAdjuster>, MaskedEntry<CSetToneMask>(), {}},
    {FUNCTION_SET_TONE_MASK, 6, &BuildToneMask, nullptr, {}, {}},
    {FUNCTION_SET_TONE_MASK, 8, &BuildToneMask, nullptr, {}, {}},
    {FUNCTION_SET_DODGEBURN_MASK, 3,
     &BuildSetting<CMaskDodgeBurnSettingArray, &tagTaskInfo::MaskDodgeBurnSetting>,
     &MakeEffect<CMaskDodgeBurnAdjuster>, MaskedEntry<CSetDodgeBurnMask>(), {}},
    {FUNCTION_SET_WHITENTOOTH_MASK, 3, &BuildSetting<CMaskToothSetting, &tagTaskInfo::MaskToothSetting>,
     &MakeEffect<CMaskWhitenToothAdjuster>, MaskedEntry<CSetWhitenToothMask>(), {}},
};

}  // namespace

extern const EffectFamily kMaskedToneFamily = MakeFamily("masked tone", kMaskToneRows);
