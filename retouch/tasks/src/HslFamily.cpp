// The hue-band colour family: one colour control serves the HSL, black and
// white, tint and masked forms, and the hue shift; the saturation control
// serves the saturation slider and its automatic proposal. The masked forms
// are the masked colour family's.
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/HueShiftSetting.h"
#include "retouch/effect/colour/SaturationControl.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/BWProcessors.h"
#include "retouch/tasks/HslProcessors.h"

namespace {

const FamilyRow kHslRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_SET_BLACKWHITE, 3, &BuildSettingWithInfo<CBWSetting, &tagTaskInfo::tagBWLuminanceSetting>,
     &MakeEffect<CHSVColorControl>, HostEntry(&CreateProcessor<CSetBlackWhite>),
     HostEntry(&CreateProcessor<CSetBlackWhiteOCL>)},
    {FUNCTION_SET_HSLCOLOR, 3, &BuildSetting<CHSVSetting, &tagTaskInfo::tagHSLColorSetting>,
     &MakeEffect<CHSVColorControl>, HostEntry(&CreateProcessor<CSetHSLColor>),
     HostEntry(&CreateProcessor<CSetHSLColorOCL>)},
    {FUNCTION_SET_BWTINT,
     3,
     &BuildSetting<CTintSetting, &tagTaskInfo::MaskTintSetting>,
     &MakeEffect<CHSVColorControl>,
     {&CreateProcessor<CSetBWTint>, &Attach<TheEffect, InputMasks>},
     {}},
    {FUNCTION_SET_HUESHIFT,
     8,
     &BuildSettingWithInfo<CHueShiftSetting, &tagTaskInfo::tagHueShiftSetting>,
     &MakeEffect<CHSVColorControl>,
     HostEntry(&CreateProcessor<CSetHueShift>),
     {}},
    {FUNCTION_SET_SATURATION, 3, &BuildSetting<CSaturationSetting, &tagTaskInfo::tagSaturationSetting>,
     &MakeEffect<CSaturationControl>, HostEntry(&CreateProcessor<CSetSaturation>),
     HostEntry(&CreateProcessor<CSetSaturationOCL>)},
    {FUNCTION_DETECT_AUTO_SATURATION,
     8,
     nullptr,
     &MakeEffect<CSaturationControl>,
     DetectorEntry<CDetectAutoSaturation>(),
     {}},
};

// The colour bands of a picked pixel's hue.
constexpr FamilySearches kHslSearches = Answering(&FamilySearches::pfnHueBands, &CHSVColorControl::HueBandWeights);
const FamilySteps kHslSteps = WithSearches(FamilySteps{}, kHslSearches);

}  // namespace

extern const EffectFamily kHslFamily = MakeFamily("HSL", kHslRows, kHslSteps);
