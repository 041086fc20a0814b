// The clarity family: local contrast against a blurred copy of the picture.
// One row at version 3 serves every later version.
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/tasks/ClarityProcessors.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

const FamilyRow kClarityRows[] = {
    {FUNCTION_SET_CLARITY, 3, &BuildSetting<CClaritySetting, &tagTaskInfo::tagClaritySetting>, &MakeEffect<CClarityAdjuster>, HostEntry(&CreateProcessor<CSetClarity>),
     HostEntry(&CreateProcessor<CSetClarityOCL>)},
};

const DataCacheKind kClarityDataCaches[] = {
    {FUNCTION_SET_CLARITY, 40, &MakeDataCache<CClarityDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kClaritySteps = WithDataCaches(FamilySteps{}, kClarityDataCaches);

}  // namespace

extern const EffectFamily kClarityFamily = MakeFamily("clarity", kClarityRows, kClaritySteps);
