#include "retouch/vocabulary/TaskInfo.h"

#include <cstring>

namespace {

// The colour records of mask colours and pickers start as 16-bit ROMM RGB.
void WorkingColour(ColorSpace& colour) {
  colour.eColorDepth = COLOR_DEPTH_16BIT;
  colour.eColorSpace = ROMMRGB_SPACE;
}

void AdjustmentDefaults(MaskAdjustmentSetting& adjust) {
  adjust.fSharpnessRadius = 12.0f;
  adjust.nWhitePointTemperature = 5000;
}

}  // namespace

// Every slot starts from its record's own defaults; the record then sets the
// defaults it has beyond those (mask identifiers of -1 where no mask is
// named, mask colours in the working space, the brush and gradient
// adjustments' reference radius and temperature).
tagTaskInfo::tagTaskInfo() : functionId(FUNCTION_ID_UNKNOWN), effectVersion(EFFECT_VERSION_LATEST) {
  memset(bReservedAfterSaturation, 0, sizeof bReservedAfterSaturation);
  memset(bReservedAfterHueShift, 0, sizeof bReservedAfterHueShift);
  memset(bReservedAfterShowMask, 0, sizeof bReservedAfterShowMask);

  for (int i = 0; i < MAX_MASK_ARRAY_COUNT; ++i) {
    tagMaskHSLSettingArray.nMaskID[i] = -1;
    tagMaskDeNoiseSettingArray.nMaskID[i] = -1;
    tagMaskColorRepSettingArray.nMaskID[i] = -1;
    WorkingColour(tagMaskColorsplashSettingArray.colorSplashSettingArray[i].dropperColor);
  }
  for (int i = 0; i < MAX_MASK_COUNT; ++i) {
    AdjustmentDefaults(tagBrushSetting.adjustSettingArray[i]);
    WorkingColour(tagBrushSetting.maskColor[i]);
    AdjustmentDefaults(tagGradientSetting.adjustSettingArray[i]);
    WorkingColour(tagGradientSetting.maskSettingArray[i].maskColor);
  }
  WorkingColour(tagtOvUdExposureSetting.overColor);
  WorkingColour(tagtOvUdExposureSetting.underColor);
  WorkingColour(tagColorsplashSetting.dropperColor);
  WorkingColour(tagMaskColorsplashSetting.dropperColor);
  WorkingColour(tagShowMaskSetting.maskColor);
}
