// Lens correction: one row at version 3, which serves every later version.
// A lens record brings its twin (101) along, which hands the run's setting
// to the image's correction handler so that brushes, gradients, selections
// and red-eye ellipses follow the corrected picture.
#include "retouch/Effect/lensmarks/CorrectionHandler.h"
#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/tasks/AnalysisProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/LensCorrectProcessor.h"

const StateKey<CorrectionState> kCorrection = MakeStateKey<CorrectionState>("correction handler");

namespace {

void OutputCorrection(CBaseTaskProcessor& processor, IProcessorSite& site) {
  CorrectionState* pState = site.States().Get(kCorrection);
  processor.LinkOutputData(pState ? &pState->handler : nullptr);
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

const FamilySteps kSteps = WithDetectionFilters(WithFrontTasks(FamilySteps{}, kFrontTasks), kDetectionFilters);

}  // namespace

extern const EffectFamily kLensCorrectFamily = MakeFamily("lens correction", kRows, kStates, kSteps);
