// The masked colour family: white balance through masks (versions 3 and 4),
// saturation, colour replace, HSL and black and white through masks (one
// mask at version 3, tinted at 7, several at 9), and the colour splash
// through one mask (version 8) or several (version 9), whose records bring
// the analysis of their dropper mask.
#include "retouch/tasks/BufferCaches.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/MaskColourProcessors.h"

namespace {

// Pairs the processor's factory with an attach step that links the effect object and the mask
// information input. The splash rows use it, for the analysis as well as for the effect.
template <class T>
constexpr ProcessorEntry MaskInfo() {
  return {&CreateProcessor<T>, &Attach<TheEffect, InputMaskInfo>};
}

// Queues the analysis only for a splash that changes something, but returns the setting in either
// case. A neutral splash therefore still becomes a task, just without an analysis.
std::shared_ptr<CBaseTaskInfo> BuildMaskSplash(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                               TaskInfoList& infoTasks) {
  auto splash = std::make_shared<CMaskColorsplashSetting>(r.tagMaskColorsplashSetting, info);
  if (!splash->IsNoEffect())
    infoTasks.push_back(std::make_shared<CMaskColorsplashInfoSetting>(r.tagMaskColorsplashSetting, info));
  return splash;
}

// The analysis takes the first entry, whose parameters serve every mask.
std::shared_ptr<CBaseTaskInfo> BuildSplashArray(const tagTaskInfo& r, CSettingInfo& info, TaskInfoList&,
                                                TaskInfoList& infoTasks) {
  // Entry 0 is read further down only once the array is known to have an effect, so a neutral
  // array does not reach that access.
  const tagMaskColorsplashSettingArray& rec = r.tagMaskColorsplashSettingArray;
  auto splash = std::make_shared<CMaskColorsplashSettingArray>(rec, info);
  if (!splash->IsNoEffect())
    infoTasks.push_back(std::make_shared<CMaskColorsplashInfoSetting>(rec.colorSplashSettingArray[0], info));
  return splash;
}

// A row ties a function and version to its setting builder, effect object and processors, and the
// empty last entry means that there is no device processor. The two analysis rows have no builder
// because the splash builders queue those tasks themselves, so every splash version needs an
// analysis row with the same version. Mind the near-identical names: FUNCTION_SET_COLORSPLASH_MASK
// is the one-mask version 8, FUNCTION_SET_COLOR_SPLASH_MASK the several-mask version 9.
const FamilyRow kMaskColourRows[] = {
    {FUNCTION_SET_WB_MASK, 3, &BuildSetting<CMaskWBSettingArray, &tagTaskInfo::tagMaskWBSettingArray>,
     &MakeEffect<CMaskWhiteBalanceAdjuster>, MaskedEntry<CSetWhiteBalanceMask>(), {}},
    {FUNCTION_SET_WB_MASK, 4, &BuildSetting<CMaskWBSettingArray4, &tagTaskInfo::tagMaskWBSettingArray>,
     &MakeEffect<CMaskWhiteBalanceAdjuster4>, MaskedEntry<CSetWhiteBalanceMask4>(), {}},
    {FUNCTION_SET_SATURATION_MASK, 3,
     &BuildSetting<CMaskSaturationSettingArray, &tagTaskInfo::tagMaskSaturationSettingArray>,
     &MakeEffect<CMaskSaturationAdjuster>, MaskedEntry<CSetSaturationMask>(), {}},
    {FUNCTION_SET_COLORREPLACE_MASK, 3,
     &BuildSetting<CMaskColorRepSettingArray, &tagTaskInfo::tagMaskColorRepSettingArray>,
     &MakeEffect<CColorReplace>, MaskedEntry<CSetColorReplaceMask>(), {}},
    {FUNCTION_SET_HSLCOLOR_MASK, 3, &BuildSetting<CHSVMaskSetting, &tagTaskInfo::tagMaskHSLSettingArray>,
     &MakeEffect<CHSVColorControl>, MaskedEntry<CSetHSLColorMask>(), {}},
    {FUNCTION_SET_BLACKWHITE_MASK, 3, &BuildSetting<CMaskBWSetting, &tagTaskInfo::tagMaskBWSetting>,
     &MakeEffect<CHSVColorControl>, MaskedEntry<CSetBlackWhiteMask>(), {}},
    {FUNCTION_SET_BWTINT_MASK, 7,
     &BuildSettingWithInfo<CBWTintMaskSettingArray, &tagTaskInfo::tagMaskBWTintSettingArray>,
     &MakeEffect<CHSVColorControl>, MaskedEntry<CSetBWTintMask>(), {}},
    {FUNCTION_SET_BW_MASK, 9, &BuildSettingWithInfo<CMaskBWSettingArray, &tagTaskInfo::tagMaskBWSettingArray>,
     &MakeEffect<CHSVColorControl>, MaskedEntry<CSetBWMask>(), {}},
    {FUNCTION_GET_COLORSPLASH_INFO_MASK, 8, nullptr, &MakeEffect<CHSVColorControl>,
     MaskInfo<CSetMaskColorsplashInfo>(), {}},
    {FUNCTION_GET_COLORSPLASH_INFO_MASK, 9, nullptr, &MakeEffect<CHSVColorControl>,
     MaskInfo<CSetMaskColorsplashInfo>(), {}},
    {FUNCTION_SET_COLORSPLASH_MASK, 8, &BuildMaskSplash, &MakeEffect<CHSVColorControl>,
     MaskInfo<CSetMaskColorsplash>(), {}},
    {FUNCTION_SET_COLOR_SPLASH_MASK, 9, &BuildSplashArray, &MakeEffect<CHSVColorControl>,
     MaskInfo<CSetColorsplashMask>(), {}},
};

// The cache is registered for the analysis function, not for the splash itself, and one entry
// serves both versions.
const DataCacheKind kMaskColourDataCaches[] = {
    {FUNCTION_GET_COLORSPLASH_INFO_MASK, 140, &MakeDataCache<CMaskColorSplashInfoDataCache>, CACHE_CHECK_TASKS},
};

// Starts from empty steps, so this family adds its data cache and nothing else, neither scaling
// nor effect pools.
const FamilySteps kMaskColourSteps = WithDataCaches(FamilySteps{}, kMaskColourDataCaches);

}  // namespace

// A const object at namespace scope is private to its source file by default, and extern makes
// this one reachable from others. It must stay below the rows and steps, as objects in one file
// are initialised from top to bottom.
extern const EffectFamily kMaskColourFamily = MakeFamily("masked colour", kMaskColourRows, kMaskColourSteps);
