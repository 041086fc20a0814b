// The skin-tone family: an analysis of the whole image (the skin mask and
// the mapping tables) and the effect that reads it, at versions 3 and 6. A
// skin-tone record with an effect brings its analysis as an information
// task.
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/SkinToneProcessors.h"

namespace {

std::shared_ptr<CBaseTaskInfo> BuildSkinTone(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                             TaskInfoList& infoTasks) {
  auto setting = std::make_shared<CSkinToneSetting>(r.tagSkinToneSetting, info);
  if (!CMaskSkinToneAdjuster::IsNoEffect(*setting))
    infoTasks.push_back(std::make_shared<CSkinToneInfoSetting>(r.tagSkinToneSetting, info));
  return setting;
}

constexpr ProcessorEntry kAnalysis{&CreateProcessor<CSetSkinToneInfo>, &Attach<TheEffect, InputMasks>};
constexpr ProcessorEntry kEffect{&CreateProcessor<CSetSkinTone>, &Attach<TheEffect, InputEffectInfo>};

const FamilyRow kSkinToneRows[] = {
    {FUNCTION_GET_SKINTONE_INFO, 3, nullptr, &MakeEffect<CMaskSkinToneAdjuster>, kAnalysis, {}},
    {FUNCTION_GET_SKINTONE_INFO, 6, nullptr, &MakeEffect<CMaskSkinToneAdjuster>, kAnalysis, {}},
    {FUNCTION_SET_SKINTONE, 3, nullptr, &MakeEffect<CMaskSkinToneAdjuster>, kEffect, {}},
    {FUNCTION_SET_SKINTONE, 6, &BuildSkinTone, &MakeEffect<CMaskSkinToneAdjuster>, kEffect, {}},
};

const DataCacheKind kSkinToneDataCaches[] = {
    {FUNCTION_GET_SKINTONE_INFO, 80, &MakeDataCache<CSkinToneInfoDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kSkinToneSteps = WithDataCaches(FamilySteps{}, kSkinToneDataCaches);

}  // namespace

extern const EffectFamily kSkinToneFamily = MakeFamily("skin tone", kSkinToneRows, kSkinToneSteps);
