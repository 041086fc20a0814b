// The dehaze family: haze removal from whole-picture statistics, from effect
// version 9 on.
#include "retouch/effect/finishing/Dehaze.h"
#include "retouch/tasks/DehazeProcessors.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kDehazeRows[] = {
    {FUNCTION_SET_DEHAZE, 9, &BuildSettingWithInfo<CDehazeSetting, &tagTaskInfo::tagDehazeSetting>,
     &MakeEffect<CDehaze>, {&CreateProcessor<CSetDehaze>}, {}},
};

// The tasks the searches that render first leave out, at their places in
// the searches' lists.
const DetectionFilter kDehazeDetectionFilters[] = {
    {DETECTION_KIND_AUTO, FUNCTION_SET_DEHAZE, 290},
};

const DataCacheKind kDehazeDataCaches[] = {
    {FUNCTION_SET_DEHAZE, 150, &MakeDataCache<CDehazeDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kDehazeSteps =
    WithDataCaches(WithDetectionFilters(FamilySteps{}, kDehazeDetectionFilters), kDehazeDataCaches);

}  // namespace

extern const EffectFamily kDehazeFamily = MakeFamily("dehaze", kDehazeRows, kDehazeSteps);
