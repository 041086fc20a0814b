// The camera-profile family: the profile's hue, saturation and value
// correction. Its record also carries the profile's exposure, which runs as
// a task of the masked tone family: the camera-correction exposure from
// version 8 on, the plain exposure task before.
#include "retouch/effect/geometry/CameraCorrect9.h"
#include "retouch/effect/masks/MaskExposureAdjusterConfig.h"
#include "retouch/tasks/CameraCorrectProcessors.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

// A version-1 profile is corrected by the version-8 effect, its exposure
// too.
template <bool bCameraExposure, bool bProfileVersion>
std::shared_ptr<CBaseTaskInfo> BuildCameraCorrect(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList& tasks,
                                                  TaskInfoList&) {
  const tagCameraCorrectTable& record = r.cameracorrecttable;
  if (bProfileVersion && record.cpVersion == CAMERACORRECT_VERSION_1) info.eEffectVersion = EFFECT_VERSION_8;
  auto table = std::make_shared<CCameraCorrectTable>(record, info);
  if (bCameraExposure)
    tasks.push_back(std::make_shared<CCameraCorrectExpSetting>(record.dExposure, info));
  else
    tasks.push_back(std::make_shared<CExposureSetting>(record.dExposure, info));
  return table;
}

constexpr EffectMaker kCorrect = &MakeEffect<CCameraCorrect>;
const FamilyRow kCameraCorrectRows[] = {
    {FUNCTION_SET_CAMERACORRECT, 3, &BuildCameraCorrect<false, false>, kCorrect,
     HostEntry(&CreateProcessor<CSetCameraCorrect>), {}},
    // Versions 6 and 8 translate the record only: their tasks are served by
    // the version-3 processor and effect, and the handler has no effect
    // object for these pairs.
    {FUNCTION_SET_CAMERACORRECT, 6, &BuildCameraCorrect<false, false>, nullptr, {}, {}},
    {FUNCTION_SET_CAMERACORRECT, 8, &BuildCameraCorrect<true, false>, nullptr, {}, {}},
    {FUNCTION_SET_CAMERACORRECT, 9, &BuildCameraCorrect<true, true>, &MakeEffect<CCameraCorrect9>,
     HostEntry(&CreateProcessor<CSetCameraCorrect9>), {}},
};

}  // namespace

extern const EffectFamily kCameraCorrectFamily = MakeFamily("camera profile", kCameraCorrectRows);
