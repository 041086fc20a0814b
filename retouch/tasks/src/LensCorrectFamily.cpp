// Lens correction: one row at version 3, which serves every later version.
// A lens record brings its twin (101) along, which hands the run's setting
// to the image's correction handler so that brushes, gradients, selections
// and red-eye ellipses follow the corrected picture.
#include "retouch/Effect/lensmarks/CorrectionHandler.h"
#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LensCorrectProcessor.h"
#include "retouch/tasks/RenderSteps.h"

const StateKey<CorrectionState> kCorrection = MakeStateKey<CorrectionState>("correction handler");

namespace {

void OutputCorrection(CBaseTaskProcessor& processor, IProcessorSite& site) {
  CorrectionState* pState = site.States().Get(kCorrection);
  processor.LinkOutputData(pState ? &pState->handler : nullptr);
}

// Marks follow the lens setting the front tasks handed over, in every render
// (inside a family's own pass too); red-eye tasks of the render's blocks
// become moved copies.
HRESULT DeformMarks(IRenderStepSite& site, RenderMarks& marks) {
  CorrectionState* pState = site.States().Get(kCorrection);
  if (!pState) return S_OK;
  const int nWidth = site.IsChunk() ? site.ImageChunk().nWidth : site.Image().nWidth;
  const int nHeight = site.IsChunk() ? site.ImageChunk().nHeight : site.Image().nHeight;
  return pState->handler.Deform(nWidth, nHeight, &marks.brushes, &marks.gradients, site.Selections(),
                                marks.blockTasks);
}

using CInternalLensCorrect = LensCorrectTwin<CCorrectionHandler, CLensCorrectSetting>;

std::shared_ptr<CBaseTaskInfo> BuildLensCorrect(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                                TaskInfoList&) {
  CSettingInfo twin = info;
  twin.eFunctionID = FUNCTION_INTERNAL_LENSCORRECT;
  tasks.push_back(std::make_shared<CLensCorrectSetting>(r.tagLensCorrectSetting, twin));
  return std::make_shared<CLensCorrectSetting>(r.tagLensCorrectSetting, info);
}

const FamilyRow kRows[] = {
    {FUNCTION_SET_LENSCORRECT,
     3,
     &BuildLensCorrect,
     &MakeEffect<CLensCorrect>,
     {&CreateProcessor<CSetLensCorrect>},
     {}},
    {FUNCTION_INTERNAL_LENSCORRECT,
     3,
     nullptr,
     nullptr,
     {&CreateProcessor<CInternalLensCorrect>, &Attach<Nothing, OutputCorrection>},
     {}},
};

const FamilyStateKey* const kStates[] = {&kCorrection.key};

// The correction handler takes the run's setting before the blocks.
const _FUNCTION_ID kFrontTasks[] = {FUNCTION_INTERNAL_LENSCORRECT};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_LENSCORRECT, 10},
    {DETECTION_KIND_AUTO, FUNCTION_SET_LENSCORRECT, 190},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_LENSCORRECT, 110},
};

// The marks move before any other family's move.
const StateHooks kStateHooks{nullptr, {10, true, &DeformMarks}};

const FamilySteps kSteps = WithStateHooks(
    WithDetectionFilters(WithFrontTasks(FamilySteps{}, kFrontTasks), kDetectionFilters), kStateHooks);

}  // namespace

extern const EffectFamily kLensCorrectFamily = MakeFamily("lens correction", kRows, kStates, kSteps);
