// The vignette family: the vignette over the whole image with its internal
// shape-drawing task, and the post-crop vignette of the render's tail in its
// version-3 and version-6 generations.
#include "retouch/effect/vignette/Vignette.h"
#include "retouch/effect/vignette/VignetteMaskData.h"
#include "retouch/tasks/EffectFamily.h"
#include "TaskHelpers.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/VignetteProcessors.h"

namespace {

// The drawn vignette shape of an image object, kept from render to render:
// the internal task draws it, the vignette task reads it.
struct VignetteMaskState : CFamilyState, VignetteMaskData {};

constexpr StateKey<VignetteMaskState> kVignetteMask = MakeStateKey<VignetteMaskState>("vignette shape");
constexpr LinkPart kDrawnShape = &OutputState<VignetteMaskData, kVignetteMask>;
constexpr LinkPart kShapeToApply = &InputState<VignetteMaskData, kVignetteMask>;

// The vignette task and, before the blocks, the companion task that draws
// its shape from the same values.
std::shared_ptr<CBaseTaskInfo> BuildVignette(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                             TaskInfoList&) {
  CSettingInfo mask = info;
  mask.eFunctionID = FUNCTION_INTERNAL_VIGNETTE_MASK;
  tasks.push_back(std::make_shared<CVignetteSetting>(r.tagVignetteSetting, mask));
  return std::make_shared<CVignetteSetting>(r.tagVignetteSetting, info);
}

const FamilyRow kVignetteRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_INTERNAL_VIGNETTE_MASK, 3, nullptr, &MakeEffect<CVignette>,
     HostEntry(&CreateProcessor<CInternalVignetteMask>, &Attach<TheEffect, kDrawnShape>), {}},
    {FUNCTION_SET_VIGNETTE, 3, &BuildVignette, &MakeEffect<CVignette>,
     HostEntry(&CreateProcessor<CSetVignette>, &Attach<TheEffect, kShapeToApply>), {}},
    {FUNCTION_SET_POST_VIGNETTE, 3, &BuildSettingWithInfo<CVignetteSetting, &tagTaskInfo::tagVignetteSetting>,
     &MakeEffect<CVignette>, HostEntry(&CreateProcessor<CSetPostVignette>), {}},
    {FUNCTION_SET_POST_VIGNETTE, 6, &BuildSettingWithInfo<CVignetteSetting, &tagTaskInfo::tagVignetteSetting>,
     &MakeEffect<CVignette6>, HostEntry(&CreateProcessor<CSetPostVignette6>), {}},
};

const FamilyStateKey* const kVignetteStates[] = {&kVignetteMask.key};

// The post-crop vignette over the tail's output, placed in the crop frame:
// in place on the cropped output, else from the input into the output.
HRESULT PostVignetteOverOutput(IRenderStepSite& site, const std::shared_ptr<CBaseTaskInfo>& task, TailFrame* pFrame) {
  const tagBufferDataChunk& input = pFrame->pCrop ? pFrame->out : pFrame->in;
  tagBufferDataChunk& output = pFrame->out;
  const auto* pTask = SettingOf<CVignetteSetting>(task.get());
  if (!pTask) return E_INVALIDARG;
  CVignetteSetting setting(pTask);
  HRESULT hr = PlacePostVignette(pFrame->roi, pFrame->rect, pFrame->pCrop, site.WorkingWidth(), site.WorkingHeight(),
                                 setting);
  if (hr < 0) return hr;
  if (output.nWidth != setting.nROIRight - setting.nROILeft || output.nHeight != setting.nROIBottom - setting.nROITop) {
    DebugMsg("[PostCropVignette] output buffer mismatch error! post-vignette setting (l,t,r,b) = (%d, %d, %d, %d) "
             "output buffer setting (w,h) = (%d, %d)",
             setting.nROILeft, setting.nROITop, setting.nROIRight, setting.nROIBottom, output.nWidth, output.nHeight);
    return E_INVALIDARG;
  }
  CNoSettingTask probe(FUNCTION_SET_POST_VIGNETTE, task->eEffectVersion);
  std::shared_ptr<CBaseTaskInfo> probePtr(probe.DeepCopy());
  CBaseTaskProcessor* processor = nullptr;
  if (site.Processors().GetTaskProcesor(probePtr, &processor) < 0 || !processor) return E_FAIL;
  auto* vignette = dynamic_cast<CPostVignetteProcessor*>(processor);
  if (!vignette) return E_FAIL;
  hr = taskhelpers::IsEightBitFormat(output.ePixelFormat) ? vignette->ProcessBufferDataChunk(input, &setting, output)
                                       : vignette->ProcessPixelBufferChunk(input, &setting, output);
  if (hr < 0) DebugMsg("[Assert] m_fnProcessPostVignetteChunk() , Error! hr=%x", static_cast<unsigned>(hr));
  return hr;
}

const TailStep kVignetteTail[] = {{FUNCTION_SET_POST_VIGNETTE, 30, TAIL_STAGE_OUTPUT, &PostVignetteOverOutput}};
// The shape is drawn once before the blocks.
const _FUNCTION_ID kVignetteFrontTasks[] = {FUNCTION_INTERNAL_VIGNETTE_MASK};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kVignetteDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_VIGNETTE_MASK, 40},
    {DETECTION_KIND_AUTO, FUNCTION_SET_VIGNETTE, 180},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_VIGNETTE, 70},
};

const FamilySteps kVignetteSteps =
    WithDetectionFilters(WithFrontTasks(MakeTailSteps(kVignetteTail), kVignetteFrontTasks), kVignetteDetectionFilters);

}  // namespace

extern const EffectFamily kVignetteFamily = MakeFamily("vignette", kVignetteRows, kVignetteStates, kVignetteSteps);
