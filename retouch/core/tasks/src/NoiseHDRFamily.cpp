// Noise removal, through masks too, the HDR look and the video engine's
// state tasks. A noise record brings the noise-information task before it;
// an HDR record with an effect brings the HDR-information task. The noise
// tasks and the release run on the image's own denoise object; the state
// tasks exist from version 5 on.
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/NoiseHDRProcessors.h"

const StateKey<DenoiserState> kDenoiser = MakeStateKey<DenoiserState>("denoise object");

void* TheImageDenoiser(IProcessorSite& site) {
  DenoiserState* pState = site.States().Get(kDenoiser);
  return pState ? &pState->denoiser : nullptr;
}

namespace {

std::shared_ptr<CBaseTaskInfo> BuildNoise(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                          TaskInfoList&) {
  CSettingInfo analysis = info;
  analysis.eFunctionID = FUNCTION_INTERNAL_NOISE_INFO;
  tasks.push_back(std::make_shared<CNoiseSetting>(r.tagDeNoiseSetting, analysis));
  return std::make_shared<CNoiseSetting>(r.tagDeNoiseSetting, info);
}

// Below version 5 a masked noise record is always a picture's.
std::shared_ptr<CBaseTaskInfo> BuildMaskNoise(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                              TaskInfoList&) {
  if (info.eEffectVersion < EFFECT_VERSION_5) info.eContentType = CONTENT_TYPE_PICTURE;
  return std::make_shared<CMaskNoiseSettingArray>(r.tagMaskDeNoiseSettingArray, info);
}

std::shared_ptr<CBaseTaskInfo> BuildHDR(const tagTaskInfo& r, CSettingInfo&, TaskInfoList&,
                                        TaskInfoList& infoTasks) {
  auto hdr = std::make_shared<CHDRSetting>(r.tagHDRSetting, CONTENT_TYPE_PICTURE);
  if (!hdr->IsNoEffect()) infoTasks.push_back(std::make_shared<CHDRInfoSetting>());
  return hdr;
}

// The "Auto" of the noise panel: the engine denoiser's estimate, on the
// image's own denoise object, from version 5 on.
using CDetectAutoDenoise = AutoDenoiseDetector<CVxNoiseRemove>;

constexpr ProcessorEntry Host(CBaseTaskProcessor* (*pfnCreate)(), ProcessorAttach pfnAttach = &AttachEffect) {
  return {pfnCreate, pfnAttach};
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_NOISE, 3, &BuildNoise, nullptr, Host(&CreateProcessor<CSetNoise>, &Attach<TheImageDenoiser>), {}},
    {FUNCTION_SET_NOISE, 4, &BuildNoise, nullptr, Host(&CreateProcessor<CSetNoise>, &Attach<TheImageDenoiser>), {}},
    {FUNCTION_SET_NOISE, 5, &BuildNoise, nullptr, {}, {}},
    {FUNCTION_SET_NOISE_MASK, 3, &BuildMaskNoise, nullptr,
     Host(&CreateProcessor<CSetNoiseMask>, &Attach<TheImageDenoiser, InputMasks>), {}},
    {FUNCTION_SET_NOISE_MASK, 4, &BuildMaskNoise, nullptr,
     Host(&CreateProcessor<CSetNoiseMask>, &Attach<TheImageDenoiser, InputMasks>), {}},
    {FUNCTION_SET_NOISE_MASK, 5, &BuildMaskNoise, nullptr, {}, {}},
    {FUNCTION_INTERNAL_NOISE_INFO, 3, nullptr, &MakeEffect<CNoiseRemove>, Host(&CreateProcessor<CInternalNoiseInfo>), {}},
    {FUNCTION_INTERNAL_NOISE_INFO, 4, nullptr, &MakeEffect<CNoiseRemove>, Host(&CreateProcessor<CInternalNoiseInfo>), {}},
    {FUNCTION_INTERNAL_RELEASE_DENOISE, 4, nullptr, nullptr,
     Host(&CreateProcessor<CInternalReleaseDenoise>, &Attach<TheImageDenoiser>), {}},
    {FUNCTION_INTERNAL_CREATE_NOISE, 5, nullptr, &MakeEffect<CGosmerControl>,
     Host(&CreateProcessor<CCreateNoiseInstProcessor>), {}},
    {FUNCTION_INTERNAL_CREATE_HDR, 5, nullptr, &MakeEffect<CGosmerControl>,
     Host(&CreateProcessor<CCreateHDRInstProcessor>), {}},
    {FUNCTION_SET_GOSMER_PROPERTY, 5, &BuildSettingWithInfo<CGosmerProertySetting, &tagTaskInfo::GosmerProertySetting>,
     &MakeEffect<CGosmerControl>, Host(&CreateProcessor<CGosmertSettingProcessor>), {}},
    {FUNCTION_SET_NEW_SEGMENT, 5, &BuildNoSetting<EFFECT_VERSION_5>, &MakeEffect<CGosmerControl>,
     Host(&CreateProcessor<CNewSegmentProcessor>), {}},
    {FUNCTION_GET_HDR_INFO, 3, nullptr, &MakeEffect<CHDRControl>, Host(&CreateProcessor<CSetHDRInfo>), {}},
    {FUNCTION_SET_HDR, 3, &BuildHDR, &MakeEffect<CHDRControl>,
     Host(&CreateProcessor<CSetHDR>, &Attach<TheEffect, InputEffectInfo>), {}},
    {FUNCTION_SET_HDR, 5, &BuildHDR, nullptr, {}, {}},
    {FUNCTION_DETECT_AUTO_DENOISE, 5, nullptr, nullptr,
     Host(&CreateProcessor<CDetectAutoDenoise>, &Attach<TheImageDenoiser, OutputDetectResult>), {}},
};

const FamilyStateKey* const kStates[] = {&kDenoiser.key};

}  // namespace

extern const EffectFamily kNoiseHDRFamily = MakeFamily("noise/HDR", kRows, kStates);
