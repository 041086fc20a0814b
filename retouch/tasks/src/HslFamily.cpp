// The hue-band colour family: one colour control serves the HSL, black and
// white, tint and masked forms, and the hue shift; the saturation control
// serves the saturation slider and its automatic proposal. The masked forms
// are the masked colour family's.
#include "retouch/Effect/colour/HSVColorControl.h"
#include "retouch/Effect/colour/HueShiftSetting.h"
#include "retouch/Effect/colour/SaturationControl.h"
#include "retouch/tasks/DetectionProcessors.h"
#include "retouch/tasks/EffectFamily.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/tasks/BWProcessors.h"
#include "retouch/tasks/HslProcessors.h"

namespace {

constexpr ProcessorEntry Host(CBaseTaskProcessor* (*pfnCreate)()) { return {pfnCreate}; }

const FamilyRow kRows[] = {
    // id, version, builder, effect, host processor, OpenCL processor
    {FUNCTION_SET_BLACKWHITE, 3, &BuildSettingWithInfo<CBWSetting, &tagTaskInfo::tagBWLuminanceSetting>,
     &MakeEffect<CHSVColorControl>, Host(&CreateProcessor<CSetBlackWhite>), Host(&CreateProcessor<CSetBlackWhiteOCL>)},
    {FUNCTION_SET_HSLCOLOR, 3, &BuildSetting<CHSVSetting, &tagTaskInfo::tagHSLColorSetting>,
     &MakeEffect<CHSVColorControl>, Host(&CreateProcessor<CSetHSLColor>), Host(&CreateProcessor<CSetHSLColorOCL>)},
    {FUNCTION_SET_BWTINT, 3, &BuildSetting<CTintSetting, &tagTaskInfo::MaskTintSetting>, &MakeEffect<CHSVColorControl>,
     {&CreateProcessor<CSetBWTint>, &Attach<TheEffect, InputMasks>}, {}},
    {FUNCTION_SET_HUESHIFT, 8, &BuildSettingWithInfo<CHueShiftSetting, &tagTaskInfo::tagHueShiftSetting>,
     &MakeEffect<CHSVColorControl>, Host(&CreateProcessor<CSetHueShift>), {}},
    {FUNCTION_SET_SATURATION, 3, &BuildSetting<CSaturationSetting, &tagTaskInfo::tagSaturationSetting>,
     &MakeEffect<CSaturationControl>, Host(&CreateProcessor<CSetSaturation>),
     Host(&CreateProcessor<CSetSaturationOCL>)},
    {FUNCTION_DETECT_AUTO_SATURATION, 8, nullptr, &MakeEffect<CSaturationControl>,
     DetectorEntry<CDetectAutoSaturation>(), {}},
};

// The colour bands of a picked pixel's hue.
constexpr FamilySearches kSearches = Answering(&FamilySearches::pfnHueBands, &CHSVColorControl::HueBandWeights);
const FamilySteps kSteps = WithSearches(FamilySteps{}, kSearches);

}  // namespace

extern const EffectFamily kHslFamily = MakeFamily("HSL", kRows, kSteps);
