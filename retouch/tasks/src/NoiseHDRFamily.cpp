// Noise removal, through masks too, the HDR look and the video engine's
// state tasks. A noise record brings the noise-information task before it;
// an HDR record with an effect brings the HDR-information task. The noise
// tasks and the release run on the image's own denoise object; the state
// tasks exist from version 5 on. Before the blocks the noise information is
// prepared over the render's region and the video engine's state tasks run;
// the tail releases the denoise object.
#include <algorithm>
#include <cstdlib>

#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/NoiseHDRProcessors.h"

const StateKey<DenoiserState> kDenoiser = MakeStateKey<DenoiserState>("denoise object");

void* TheImageDenoiser(IProcessorSite& site) {
  DenoiserState* pState = site.States().Get(kDenoiser);
  return pState ? &pState->denoiser : nullptr;
}

namespace {

// Version 5 creates the video engine's denoiser first in video mode, and
// versions 4 and 5 release the image's denoisers after the render; below
// version 5 a noise record is always a picture's.
std::shared_ptr<CBaseTaskInfo> BuildNoise(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                          TaskInfoList&) {
  const EFFECT_VERSION eVersion = static_cast<EFFECT_VERSION>(info.eEffectVersion);
  if (eVersion < EFFECT_VERSION_5) info.eContentType = CONTENT_TYPE_PICTURE;
  auto noise = std::make_shared<CNoiseSetting>(r.tagDeNoiseSetting, info);
  if (eVersion >= EFFECT_VERSION_5 && info.eContentType == CONTENT_TYPE_VIDEO)
    tasks.push_back(std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_CREATE_NOISE, eVersion));
  CSettingInfo analysis = info;
  analysis.eFunctionID = FUNCTION_INTERNAL_NOISE_INFO;
  tasks.push_back(std::make_shared<CNoiseSetting>(r.tagDeNoiseSetting, analysis));
  if (eVersion >= EFFECT_VERSION_4)
    tasks.push_back(std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_RELEASE_DENOISE, eVersion));
  return noise;
}

// Below version 5 a masked noise record is always a picture's.
std::shared_ptr<CBaseTaskInfo> BuildMaskNoise(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                              TaskInfoList&) {
  if (info.eEffectVersion < EFFECT_VERSION_5) info.eContentType = CONTENT_TYPE_PICTURE;
  return std::make_shared<CMaskNoiseSettingArray>(r.tagMaskDeNoiseSettingArray, info);
}

// An HDR record that changes nothing yields no task. Version 5 keeps the
// content type and in video mode creates the video engine's HDR object
// first; version 3 is always a picture's.
std::shared_ptr<CBaseTaskInfo> BuildHDR(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                        TaskInfoList& infoTasks) {
  const bool bVersion5 = info.eEffectVersion >= EFFECT_VERSION_5;
  const CONTENT_TYPE eType = bVersion5 ? static_cast<CONTENT_TYPE>(info.eContentType) : CONTENT_TYPE_PICTURE;
  auto hdr = std::make_shared<CHDRSetting>(r.tagHDRSetting, eType);
  if (hdr->IsNoEffect()) return nullptr;
  if (bVersion5 && eType == CONTENT_TYPE_VIDEO)
    tasks.push_back(std::make_shared<CNoSettingTask>(FUNCTION_INTERNAL_CREATE_HDR, EFFECT_VERSION_5));
  infoTasks.push_back(std::make_shared<CHDRInfoSetting>());
  return hdr;
}

// The "Auto" of the noise panel: the engine denoiser's estimate, on the
// image's own denoise object, from version 5 on.
using CDetectAutoDenoise = AutoDenoiseDetector<CVxNoiseRemove>;

const FamilyRow kNoiseHDRRows[] = {
    {FUNCTION_SET_NOISE,
     3,
     &BuildNoise,
     nullptr,
     HostEntry(&CreateProcessor<CSetNoise>, &Attach<TheImageDenoiser>),
     {}},
    {FUNCTION_SET_NOISE,
     4,
     &BuildNoise,
     nullptr,
     HostEntry(&CreateProcessor<CSetNoise>, &Attach<TheImageDenoiser>),
     {}},
    {FUNCTION_SET_NOISE, 5, &BuildNoise, nullptr, {}, {}},
    {FUNCTION_SET_NOISE_MASK,
     3,
     &BuildMaskNoise,
     nullptr,
     HostEntry(&CreateProcessor<CSetNoiseMask>, &Attach<TheImageDenoiser, InputMasks>),
     {}},
    {FUNCTION_SET_NOISE_MASK,
     4,
     &BuildMaskNoise,
     nullptr,
     HostEntry(&CreateProcessor<CSetNoiseMask>, &Attach<TheImageDenoiser, InputMasks>),
     {}},
    {FUNCTION_SET_NOISE_MASK, 5, &BuildMaskNoise, nullptr, {}, {}},
    {FUNCTION_INTERNAL_NOISE_INFO,
     3,
     nullptr,
     &MakeEffect<CNoiseRemove>,
     HostEntry(&CreateProcessor<CInternalNoiseInfo>),
     {}},
    {FUNCTION_INTERNAL_NOISE_INFO,
     4,
     nullptr,
     &MakeEffect<CNoiseRemove>,
     HostEntry(&CreateProcessor<CInternalNoiseInfo>),
     {}},
    {FUNCTION_INTERNAL_RELEASE_DENOISE,
     4,
     nullptr,
     nullptr,
     HostEntry(&CreateProcessor<CInternalReleaseDenoise>, &Attach<TheImageDenoiser>),
     {}},
    {FUNCTION_INTERNAL_CREATE_NOISE,
     5,
     nullptr,
     &MakeEffect<CGosmerControl>,
     HostEntry(&CreateProcessor<CCreateNoiseInstProcessor>),
     {}},
    {FUNCTION_INTERNAL_CREATE_HDR,
     5,
     nullptr,
     &MakeEffect<CGosmerControl>,
     HostEntry(&CreateProcessor<CCreateHDRInstProcessor>),
     {}},
    {FUNCTION_SET_GOSMER_PROPERTY,
     5,
     &BuildSettingWithInfo<CGosmerProertySetting, &tagTaskInfo::GosmerProertySetting>,
     &MakeEffect<CGosmerControl>,
     HostEntry(&CreateProcessor<CGosmertSettingProcessor>),
     {}},
    {FUNCTION_SET_NEW_SEGMENT,
     5,
     &BuildNoSetting<EFFECT_VERSION_5>,
     &MakeEffect<CGosmerControl>,
     HostEntry(&CreateProcessor<CNewSegmentProcessor>),
     {}},
    {FUNCTION_GET_HDR_INFO, 3, nullptr, &MakeEffect<CHDRControl>, HostEntry(&CreateProcessor<CSetHDRInfo>), {}},
    {FUNCTION_SET_HDR,
     3,
     &BuildHDR,
     &MakeEffect<CHDRControl>,
     HostEntry(&CreateProcessor<CSetHDR>, &Attach<TheEffect, InputEffectInfo>),
     {}},
    {FUNCTION_SET_HDR, 5, &BuildHDR, nullptr, {}, {}},
    {FUNCTION_DETECT_AUTO_DENOISE,
     5,
     nullptr,
     nullptr,
     HostEntry(&CreateProcessor<CDetectAutoDenoise>, &Attach<TheImageDenoiser, OutputDetectResult>),
     {}},
};

const FamilyStateKey* const kNoiseHDRStates[] = {&kDenoiser.key};

// The alternative engine's state tasks act only in video mode; a missing
// processor or a failed step ends the front stage.
HRESULT RunStateTask(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, const TaskInfoList&,
                     const tagVxRECT&) {
  if (!site.IsVideoMode()) return S_OK;
  CBaseTaskProcessor* processor = nullptr;
  if (site.Processors().GetTaskProcesor(task, &processor) < 0 || !processor) return E_FAIL;
  auto* state = dynamic_cast<CGosmerStateProcessor*>(processor);
  if (!state) return S_OK;
  const HRESULT hr = state->RunStateTask(*task);
  if (hr >= 0) return hr;
  const char* pszCall = "m_fnSetGosmerSetting( gosmerPropertyTask, pGosmerPropertySetting )";
  if (task->eFunctionID == FUNCTION_INTERNAL_CREATE_NOISE)
    pszCall = "m_fnCreateNoise( createDenoiseTask )";
  else if (task->eFunctionID == FUNCTION_INTERNAL_CREATE_HDR)
    pszCall = "m_fnCreateHdr( createHdrTask )";
  else if (task->eFunctionID == FUNCTION_SET_NEW_SEGMENT)
    pszCall = "m_fnSetGosmerNewSegment( newSegmentTask )";
  DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
  return hr;
}

// The image's denoise object prepares the render's region (the whole source
// when it is empty) with the noise-information task's setting.
HRESULT GenerateDenoiseInfo(IRenderStepSite& site, const tagVxRECT& expandROI, const CBaseTaskInfo* pTask) {
  DenoiserState* pDenoiser = site.States().Get(kDenoiser);
  _ChkPtrRtn_(pDenoiser);
  CVxNoiseRemove& denoiser = pDenoiser->denoiser;
  const CNoiseSetting* pNoiseSetting = SettingOf<CNoiseSetting>(pTask);
  _ChkPtrRtn_(pNoiseSetting);
  if (pNoiseSetting->IsInactive()) return S_OK;
  tagVxRECT region = expandROI;
  const ImageSourceInfo& sourceInfo = site.Source();
  if (sourceInfo.bUseChunk) {
    const tagBufferDataChunk& source = sourceInfo.bufferDataChunk;
    if (IsEmptyVxRect(region)) region = tagVxRECT{0, 0, source.nWidth, source.nHeight};
    return denoiser.PreProcessNoiseInfo(source, region, *pNoiseSetting);
  }
  const tagBufferData& source = sourceInfo.bufferData;
  if (IsEmptyVxRect(region)) region = tagVxRECT{0, 0, source.nWidth, source.nHeight};
  return denoiser.PreProcessNoiseInfo(source, region, *pNoiseSetting);
}

HRESULT PrepareNoiseInfo(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, const TaskInfoList&,
                         const tagVxRECT& rect) {
  const HRESULT hr = GenerateDenoiseInfo(site, rect, task.get());
  if (hr < 0)
    DebugMsg("[Assert] m_fnGenerateDenoiseInfo( expandROI, pNoiseSetting ) , Error! hr=%x", static_cast<unsigned>(hr));
  return hr;
}

HRESULT ReleaseDenoise(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, TailFrame*) {
  CBaseTaskProcessor* processor = nullptr;
  const HRESULT hr = site.Processors().GetTaskProcesor(task, &processor);
  if (hr < 0 || !processor) return hr < 0 ? hr : E_FAIL;
  if (auto* release = dynamic_cast<CInternalReleaseDenoise*>(processor)) release->ReleaseDenoise();
  return S_OK;
}

const FrontStep kNoiseHDRFront[] = {
    {FUNCTION_INTERNAL_CREATE_NOISE, 10, &RunStateTask},
    {FUNCTION_INTERNAL_CREATE_HDR, 11, &RunStateTask},
    {FUNCTION_SET_NEW_SEGMENT, 12, &RunStateTask},
    {FUNCTION_SET_GOSMER_PROPERTY, 13, &RunStateTask},
    {FUNCTION_INTERNAL_NOISE_INFO, 20, &PrepareNoiseInfo},
};
const TailStep kNoiseHDRTail[] = {{FUNCTION_INTERNAL_RELEASE_DENOISE, 10, TAIL_STAGE_RELEASE, &ReleaseDenoise}};

// The denoisers size their neighbourhoods by how much smaller than the
// photo they work.
HRESULT ScaleNoise(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CNoiseSetting*>(&task);
  _ChkPtrRtn_(pSetting);
  pSetting->fResizeRatio = 1.0f / fScale;
  return S_OK;
}

HRESULT ScaleMaskNoise(CBaseTaskInfo& task, float fScale) {
  auto* pSetting = dynamic_cast<CMaskNoiseSettingArray*>(&task);
  _ChkPtrRtn_(pSetting);
  for (CNoiseSetting& entry : pSetting->vecCNoiseSetting) entry.fResizeRatio = 1.0f / fScale;
  return S_OK;
}

const TaskScale kNoiseHDRScale[] = {
    {FUNCTION_INTERNAL_NOISE_INFO, &ScaleNoise},
    {FUNCTION_SET_NOISE, &ScaleNoise},
    {FUNCTION_SET_NOISE_MASK, &ScaleMaskNoise},
};
// The denoiser blends its tiles over the rows by which neighbouring
// blocks' inputs overlap: the most, over each pair of blocks, between one
// block's input top and the previous one's input bottom.
bool NoiseOverlap(CBaseTaskInfo& task, const tagVxRECT* pROIInArray, int nBlockCount) {
  auto* pNoise = dynamic_cast<CNoiseSetting*>(&task);
  if (!pNoise) return false;
  int64_t nOverlap = 0;
  for (int j = 0; j + 1 < nBlockCount; ++j) {
    nOverlap = std::max(nOverlap, std::abs(pROIInArray[j + 1].top - pROIInArray[j].bottom));
    DebugMsg("Denoise Overlap Size (%d)", static_cast<int>(nOverlap));
  }
  pNoise->nOverlapSize = static_cast<int>(nOverlap);
  return true;
}

const BlockWidening kWidening[] = {{FUNCTION_SET_NOISE, &NoiseOverlap}};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kNoiseHDRDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_NOISE_INFO, 20},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_RELEASE_DENOISE, 50},
    {DETECTION_KIND_AUTO, FUNCTION_SET_NOISE, 130},
    {DETECTION_KIND_AUTO, FUNCTION_SET_NOISE_MASK, 210},
    {DETECTION_KIND_AUTO, FUNCTION_SET_NEW_SEGMENT, 250},
    {DETECTION_KIND_AUTO, FUNCTION_SET_GOSMER_PROPERTY, 260},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_CREATE_NOISE, 270},
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_CREATE_HDR, 280},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_NOISE, 10},
    {DETECTION_KIND_REDEYE, FUNCTION_INTERNAL_NOISE_INFO, 20},
    {DETECTION_KIND_REDEYE, FUNCTION_INTERNAL_RELEASE_DENOISE, 30},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_NEW_SEGMENT, 120},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_GOSMER_PROPERTY, 130},
    {DETECTION_KIND_REDEYE, FUNCTION_INTERNAL_CREATE_NOISE, 140},
    {DETECTION_KIND_REDEYE, FUNCTION_INTERNAL_CREATE_HDR, 150},
};

// The noise estimate of a whole source, at the task's version.
HRESULT NoiseEstimate(CBaseTaskProcessor& processor, const ImageSourceInfo& source, EFFECT_VERSION eVersion,
                      bool bVideoMode) {
  auto* pDetector = dynamic_cast<CDenoiseDetectProcessor*>(&processor);
  if (!pDetector) return E_INVALIDARG;
  return source.bUseChunk ? pDetector->ProcessBufferDataChunk(source.bufferDataChunk, eVersion, bVideoMode)
                          : pDetector->ProcessBufferData(source.bufferData, eVersion, bVideoMode);
}

constexpr FamilySearches kNoiseHDRSearches = Answering(&FamilySearches::pfnNoiseEstimate, &NoiseEstimate);

const FamilySteps kNoiseHDRSteps = WithSearches(
    WithDetectionFilters(
        WithBlockWidening(WithScaling(MakeSteps(kNoiseHDRFront, kNoiseHDRTail), kNoiseHDRScale), kWidening),
        kNoiseHDRDetectionFilters),
    kNoiseHDRSearches);

}  // namespace

extern const EffectFamily kNoiseHDRFamily = MakeFamily("noise/HDR", kNoiseHDRRows, kNoiseHDRStates, kNoiseHDRSteps);
