// The dehaze family: haze removal from whole-picture statistics, from effect
// version 9 on.
#include "retouch/Effect/finishing/Dehaze.h"
#include "retouch/tasks/DehazeProcessors.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kRows[] = {
    {FUNCTION_SET_DEHAZE, 9, &BuildSettingWithInfo<CDehazeSetting, &tagTaskInfo::tagDehazeSetting>,
     &MakeEffect<CDehaze>, {&CreateProcessor<CSetDehaze>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_DEHAZE, 290},
};

const DataCacheKind kDataCaches[] = {
    {FUNCTION_SET_DEHAZE, 150, &MakeDataCache<CDehazeDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kSteps = WithDataCaches(WithDetectionFilters(FamilySteps{}, kDetectionFilters), kDataCaches);

}  // namespace

extern const EffectFamily kDehazeFamily = MakeFamily("dehaze", kRows, kSteps);
