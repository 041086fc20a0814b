// The sharpening: the image-wide edge statistics and the sharpen task share
// one effect class; a sharpen record brings the statistics task before it.
// Both have device forms, which the factory gives only on that vendor's
// devices.
#include "retouch/Effect/detail/Sharpness.h"
#include "retouch/tasks/DetailProcessors.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

std::shared_ptr<CBaseTaskInfo> BuildSharpen(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                            TaskInfoList&) {
  CSettingInfo scan = info;
  scan.eFunctionID = FUNCTION_INTERNAL_SHARPNESS_INFO;
  tasks.push_back(std::make_shared<CSharpenSetting>(r.tagSharpenSetting, scan));
  return std::make_shared<CSharpenSetting>(r.tagSharpenSetting, info);
}

constexpr ProcessorEntry Host(CBaseTaskProcessor* (*pfnCreate)(), int eLink) {
  return {pfnCreate, PROCESSOR_INIT_EFFECT, eLink};
}

const FamilyRow kRows[] = {
    {FUNCTION_INTERNAL_SHARPNESS_INFO, 3, nullptr, &MakeEffect<CSharpness>,
     Host(&CreateProcessor<CInternalSharpnessInfo>, PROCESSOR_LINK_OUTPUT_SHARPNESS_INFO),
     Host(&CreateProcessor<CInternalSharpnessInfoOCL>, PROCESSOR_LINK_OUTPUT_SHARPNESS_INFO)},
    {FUNCTION_SET_SHARP, 3, &BuildSharpen, &MakeEffect<CSharpness>,
     Host(&CreateProcessor<CSetSharpness>, PROCESSOR_LINK_INPUT_SHARPNESS_INFO),
     Host(&CreateProcessor<CSetSharpnessOCL>, PROCESSOR_LINK_INPUT_SHARPNESS_INFO)},
};

}  // namespace

extern const EffectFamily kSharpnessFamily = MakeFamily("sharpness", kRows);
