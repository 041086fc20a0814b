// Lens correction: one row at version 3, which serves every later version.
// A lens record brings its twin (101) along, which hands the run's setting
// to the image's correction handler so that brushes, gradients, selections
// and red-eye ellipses follow the corrected picture.
#include "retouch/effect/lensmarks/CorrectionHandler.h"
#include "retouch/effect/geometry/LensCorrect.h"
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
  // The size alone: the picture's pixels may not be made (Image()).
  const int nWidth = site.WorkingWidth();
  const int nHeight = site.WorkingHeight();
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

const FamilyRow kLensCorrectRows[] = {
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

const FamilyStateKey* const kLensCorrectStates[] = {&kCorrection.key};

// The correction handler takes the run's setting before the blocks.
const _FUNCTION_ID kLensCorrectFrontTasks[] = {FUNCTION_INTERNAL_LENSCORRECT};
// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kLensCorrectDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_INTERNAL_LENSCORRECT, 10},
    {DETECTION_KIND_AUTO, FUNCTION_SET_LENSCORRECT, 190},
    {DETECTION_KIND_REDEYE, FUNCTION_SET_LENSCORRECT, 110},
};

// The correction moves the picture's pixels; a copy of its setting tells a
// later setting apart.
class LensMove : public CPixelMove {
 public:
  LensMove(CLensCorrect& lens, const CLensCorrectSetting& setting)
      : m_pLens(&lens), m_pSetting(&setting), m_copy(setting.DeepCopy()) {}
  HRESULT Apply(const tagPixelBuffer& in, tagPixelBuffer& out) override {
    const tagVxRECT whole{0, 0, in.nWidth, in.nHeight};
    return m_pLens->ApplyLensCorrect(in, out, *m_pSetting, in.nWidth, in.nHeight, whole, whole);
  }
  bool SameAs(const CPixelMove& other) const override {
    const auto* pOther = dynamic_cast<const LensMove*>(&other);
    if (!pOther || !m_copy != !pOther->m_copy) return false;
    return !m_copy || m_copy->IsEqual(pOther->m_copy.get());
  }

 private:
  CLensCorrect* m_pLens;
  const CLensCorrectSetting* m_pSetting;
  std::shared_ptr<CBaseTaskInfo> m_copy;
};

std::shared_ptr<CPixelMove> MakeLensMove(CBaseTaskProcessor& processor, const CBaseTaskInfo& task,
                                         const CEffectDataPool&) {
  auto* lens = dynamic_cast<CSetLensCorrect*>(&processor);
  CLensCorrect* pLens = lens ? lens->m_pProcessor : nullptr;
  const CLensCorrectSetting* pSetting = SettingOf<CLensCorrectSetting>(&task);
  if (!pLens || !pSetting) return nullptr;
  return std::make_shared<LensMove>(*pLens, *pSetting);
}

const PixelMoveMaker kLensCorrectPixelMoves[] = {{FUNCTION_SET_LENSCORRECT, &MakeLensMove}};

// The marks move before any other family's move.
const StateHooks kLensCorrectStateHooks{nullptr, {10, true, &DeformMarks}};

const FamilySteps kLensCorrectSteps = WithPixelMoves(
    WithStateHooks(
        WithDetectionFilters(WithFrontTasks(FamilySteps{}, kLensCorrectFrontTasks), kLensCorrectDetectionFilters),
        kLensCorrectStateHooks),
    kLensCorrectPixelMoves);

}  // namespace

extern const EffectFamily kLensCorrectFamily =
    MakeFamily("lens correction", kLensCorrectRows, kLensCorrectStates, kLensCorrectSteps);
