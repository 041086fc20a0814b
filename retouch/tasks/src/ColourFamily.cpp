// The picked-colour family: colour replace and colour splash, each matching
// pixels against a colour the user picks. A splash record brings the
// analysis that builds its dropper mask; that runs over the whole image
// before the splash renders.
#include "retouch/effect/colour/ColorReplace.h"
#include "retouch/tasks/ColourProcessors.h"
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"

namespace {

std::shared_ptr<CBaseTaskInfo> BuildSplash(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                           TaskInfoList& infoTasks) {
  auto splash = std::make_shared<CColorsplashSetting>(r.tagColorsplashSetting, info);
  if (!splash->IsNoEffect()) infoTasks.push_back(std::make_shared<CColorsplashInfoSetting>(r.tagColorsplashSetting, info));
  return splash;
}

const FamilyRow kColourRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_SET_COLORREPLACE, 3, &BuildSetting<CColorReplaceSetting, &tagTaskInfo::tagColorReplaceSetting>,
     &MakeEffect<CColorReplace>, HostEntry(&CreateProcessor<CSetColorReplace>), {}},
    {FUNCTION_GET_COLORSPLASH_INFO, 8, nullptr, &MakeEffect<CHSVColorControl>,
     HostEntry(&CreateProcessor<CSetColorsplashInfo>, &Attach<TheEffect, InputMaskInfo>), {}},
    {FUNCTION_SET_COLORSPLASH, 8, &BuildSplash, &MakeEffect<CHSVColorControl>,
     HostEntry(&CreateProcessor<CSetColorsplash>, &Attach<TheEffect, InputEffectInfo>), {}},
};

const DataCacheKind kColourDataCaches[] = {
    {FUNCTION_GET_COLORSPLASH_INFO, 130, &MakeDataCache<CColorSplashInfoDataCache>, CACHE_CHECK_TASKS},
};

const FamilySteps kColourSteps = WithDataCaches(FamilySteps{}, kColourDataCaches);

}  // namespace

extern const EffectFamily kColourFamily = MakeFamily("colour", kColourRows, kColourSteps);
