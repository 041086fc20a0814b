// The face family: eye enlargement and face thinning at version 7, whose
// processors come with the face-beautify run (until then the translation
// refuses the records rather than queue a task nothing renders), and the
// red-eye detection the image's eye picker runs on the image analyser's
// detector.
#include "retouch/Effect/face/v7/EyeEnlarge.h"
#include "retouch/Effect/face/v7/FaceThinning.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

bool NeedsFaceBeautifyRun(const tagTaskInfo&) { return true; }

constexpr const char* kFaceBeautifyRun = "face-beautify run";

const FamilyRow kRows[] = {
    {FUNCTION_SET_EYEENLARGE, 7, &BuildSettingWithInfo<CEyeEnlargeSetting, &tagTaskInfo::eyeEnlargeSetting>,
     &MakeEffect<CEyeEnlarge>, {}, {}, &NeedsFaceBeautifyRun, kFaceBeautifyRun},
    {FUNCTION_SET_FACETHINNING, 7, &BuildSettingWithInfo<CFaceThinningSetting, &tagTaskInfo::faceThinningSetting>,
     &MakeEffect<CFaceThinning>, {}, {}, &NeedsFaceBeautifyRun, kFaceBeautifyRun},
    {FUNCTION_DETECT_RED_EYE, 3, nullptr, nullptr,
     {&CreateProcessor<CDetectRedeye>, PROCESSOR_INIT_RED_EYE_DETECTOR, PROCESSOR_LINK_OUTPUT_DETECT_RESULT}, {}},
};

}  // namespace

extern const EffectFamily kFaceFamily = MakeFamily("face", kRows);
