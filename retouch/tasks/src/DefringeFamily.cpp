// The defringe family: coloured fringes along bright edges, over the whole
// picture or inside masks, and its automatic setting, from effect version 9
// on. A global record becomes the masked setting, so the global identifier
// has a processor but no effect object.
#include "retouch/effect/finishing/Defringe.h"
#include "retouch/tasks/DefringeProcessors.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

std::shared_ptr<CBaseTaskInfo> BuildDefringe(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&, TaskInfoList&) {
  return std::make_shared<CMaskDefringeParam>(r.tagDefringeSetting, r.tagMaskDefringeSetting, info);
}

// The automatic defringe's processor.
using CDetectAutoDefringe = AutoDefringeDetector<CDefringe>;

constexpr ProcessorEntry kMasked{&CreateProcessor<CSetMaskDefringe>, &Attach<TheEffect, InputMasks>};

const FamilyRow kDefringeRows[] = {
    {FUNCTION_SET_DEFRINGE, 9, &BuildDefringe, nullptr, kMasked, {}},
    {FUNCTION_SET_MASK_DEFRINGE, 9, &BuildDefringe, &MakeEffect<CDefringe>, kMasked, {}},
    {FUNCTION_DETECT_AUTO_DEFRINGE, 9, nullptr, &MakeEffect<CDefringe>,
     DetectorEntry<CDetectAutoDefringe>(), {}},
};

}  // namespace

extern const EffectFamily kDefringeFamily = MakeFamily("defringe", kDefringeRows);
