// The face family: eye enlargement, face thinning and eye-bag removal at
// version 7 (the image object's face-beautify run renders them face by
// face), the red-eye
// detection the image's eye picker runs on the image analyser's detector,
// the recovery of a red eye, spot removal and object clone.
#include "retouch/Effect/face/v7/EyeBagRemoval.h"
#include "retouch/Effect/face/v7/EyeEnlarge.h"
#include "retouch/Effect/face/v7/FaceThinning.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/FaceProcessors.h"
#include "retouch/tasks/LocalProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The source search of a spot, on the spot effect.
using CDetectSpotRemove = SpotDetector<CSpotRemove, CSpotRemoveSetting>;

// A spot record joins the render's spot list, which the front step hands to
// the image's spot generator, and queues the paste of the generated regions.
std::shared_ptr<CBaseTaskInfo> BuildSpot(const tagTaskInfo& r, CSettingInfo&, TaskInfoList& tasks, TaskInfoList&) {
  tasks.push_back(std::make_shared<CSpotGenerateSetting>(r.tagSpotRemoveSetting));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_SPOT);
}

// An object-clone or wrinkle record joins the render's object list, which
// the front step hands to the image's object generator, and queues the paste
// of the generated results.
template <auto Slot>
std::shared_ptr<CBaseTaskInfo> BuildObject(const tagTaskInfo& r, CSettingInfo&, TaskInfoList& tasks, TaskInfoList&) {
  tasks.push_back(std::make_shared<CObjectGenerateSetting>(r.*Slot));
  return std::make_shared<CNoSettingTask>(FUNCTION_SET_APPLY_OBJECT);
}

// An eye-bag record with an effect brings the analysis that measures its
// faces' skin.
std::shared_ptr<CBaseTaskInfo> BuildEyeBag(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                           TaskInfoList& infoTasks) {
  auto setting = std::make_shared<CEyeBagRemovalSetting>(r.eyeBagRemovalSetting, info);
  if (!CEyeBagRemoval::IsNoEffect(setting.get()))
    infoTasks.push_back(std::make_shared<CInternalEyeBagRemovalInfoSetting>(r.eyeBagRemovalSetting, info));
  return setting;
}

constexpr ProcessorEntry kEyeBagInfo{&CreateProcessor<CInternalEyeBagRemovalInfo>};
constexpr ProcessorEntry kEyeBag{&CreateProcessor<CSetEyeBagRemoval>, &Attach<TheEffect, InputEffectInfo>};

constexpr ProcessorEntry kApplyObject{&CreateProcessor<CSetApplyObject>,
                                      &Attach<TheEffect, InputObjectPatches>};

constexpr ProcessorEntry kApplySpot{&CreateProcessor<CSetApplySpot>, &Attach<TheEffect, InputSpotPatches>};

const FamilyRow kRows[] = {
    {FUNCTION_SET_EYEENLARGE, 7, &BuildSettingWithInfo<CEyeEnlargeSetting, &tagTaskInfo::eyeEnlargeSetting>,
     &MakeEffect<CEyeEnlarge>, {&CreateProcessor<CSetEyeEnlarge>}, {}},
    {FUNCTION_SET_FACETHINNING, 7, &BuildSettingWithInfo<CFaceThinningSetting, &tagTaskInfo::faceThinningSetting>,
     &MakeEffect<CFaceThinning>, {&CreateProcessor<CSetFaceThinning>}, {}},
    {FUNCTION_SET_EYEBAGREMOVAL, 7, &BuildEyeBag, &MakeEffect<CEyeBagRemoval>, kEyeBag, {}},
    {FUNCTION_GET_EYEBAGREMOVAL_INFO, 7, nullptr, &MakeEffect<CEyeBagRemoval>, kEyeBagInfo, {}},
    {FUNCTION_DETECT_RED_EYE, 3, &BuildSetting<CRedEyeDetectionSetting, &tagTaskInfo::tagRedEyeDetectionSetting>, nullptr,
     {&CreateProcessor<CDetectRedeye>, &Attach<TheRedEyeDetector, OutputDetectResult>}, {}},
    {FUNCTION_SET_REDEYERECOVERY, 3, &BuildSetting<CRedEyeRecoverySetting, &tagTaskInfo::tagRedEyeRecoverySetting>,
     &MakeEffect<CRedEyeRecover>, {&CreateProcessor<CSetRedeyeRecovery>}, {}},
    // Spot removal: one spot alone, the detection of a source (its processor
    // comes with the detection processors) and the paste of generated spots.
    {FUNCTION_SET_SPOT, 3, &BuildSpot, &MakeEffect<CSpotRemove>, {&CreateProcessor<CSetSpotRemove>}, {}},
    {FUNCTION_DETECT_SPOT_REMOVE, 3, &BuildSettingWithInfo<CSpotRemoveSetting, &tagTaskInfo::tagSpotRemoveSetting>,
     &MakeEffect<CSpotRemove>, DetectorEntry<CDetectSpotRemove>(), {}},
    {FUNCTION_SET_APPLY_SPOT, 3, nullptr, &MakeEffect<CSpotRemove>, kApplySpot, {}},
    // Object clone and wrinkle removal: records become generated objects and
    // their paste.
    {FUNCTION_SET_OBJECTCLONE, 3, &BuildObject<&tagTaskInfo::tagObjectCloneSetting>, nullptr, {}, {}},
    {FUNCTION_SET_WRINKLEREMOVAL, 3, &BuildObject<&tagTaskInfo::wrinkleRemovalSetting>, nullptr, {}, {}},
    {FUNCTION_SET_APPLY_OBJECT, 3, nullptr, &MakeEffect<CVxObjectClone>, kApplyObject, {}},
};

}  // namespace

extern const EffectFamily kFaceFamily = MakeFamily("face", kRows);
