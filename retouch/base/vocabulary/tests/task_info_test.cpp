// The task record's defaults, as both deliverables construct it.
#include <gtest/gtest.h>

#include <cstring>

#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Expected values are mostly written as numbers, so renumbering an enumerator fails here even
// while the constructor and the enumeration still agree.
TEST(TaskInfo, DefaultsOfHeaderAndSlots) {
  tagTaskInfo info;
  EXPECT_EQ(info.functionId, 0);
  // This is the value of EFFECT_VERSION_LATEST and has to follow it when that constant is raised.
  EXPECT_EQ(info.effectVersion, 10);
  EXPECT_EQ(info.tagWBSetting.nWhitePointTemperature, 5000);
  EXPECT_TRUE(info.tagWBSetting.bSimd);
  // Index 45 catches a constructor loop that stops too early; the entries between 0 and 45 are not
  // looked at.
  for (int i : {0, 45}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.tagMaskWBSettingArray.wbSettingArray[i].nWhitePointTemperature, 5000);
    EXPECT_EQ(info.tagMaskDeNoiseSettingArray.nMaskID[i], -1);
    EXPECT_EQ(info.tagMaskHSLSettingArray.nMaskID[i], -1);
    EXPECT_EQ(info.tagMaskToneSettingArray.nMaskID[i], 0);  // tone masks default to 0
  }
  for (int i : {0, 45}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.tagMaskColorRepSettingArray.nMaskID[i], -1);
    EXPECT_EQ(info.tagMaskColorsplashSettingArray.colorSplashSettingArray[i].nMaskID, -1);
    // The constructor stores COLOR_DEPTH_16BIT here, so 65535 is that enumerator's value. In the
    // same way the 1 expected of eColorSpace below is ROMMRGB_SPACE.
    EXPECT_EQ(info.tagMaskColorsplashSettingArray.colorSplashSettingArray[i].dropperColor.eColorDepth, 65535);
    EXPECT_EQ(info.tagMaskBWSettingArray.bwSettingArray[i].nMaskID, -1);
    EXPECT_EQ(info.tagMaskBlurSettingArray.maskBlurSetting[i].nMaskID, -1);
    EXPECT_EQ(info.tagMaskSharpnessSettingArray.sharpnessSettingArray[i].fSharpnessRadius, 12.0f);
  }
  // The brush and gradient arrays are filled by the constructor's second loop, which runs to
  // MAX_MASK_COUNT instead of MAX_MASK_ARRAY_COUNT, hence the smaller upper index.
  for (int i : {0, 22}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info.tagBrushSetting.adjustSettingArray[i].fSharpnessRadius, 12.0f);
    EXPECT_EQ(info.tagBrushSetting.adjustSettingArray[i].nWhitePointTemperature, 5000);
    EXPECT_EQ(info.tagBrushSetting.maskColor[i].eColorDepth, 65535);
    EXPECT_EQ(info.tagBrushSetting.maskColor[i].eColorSpace, 1);
    EXPECT_EQ(info.tagGradientSetting.adjustSettingArray[i].nWhitePointTemperature, 5000);
    EXPECT_EQ(info.tagGradientSetting.maskSettingArray[i].maskColor.eColorSpace, 1);
    // The constructor sets no brush mask identifiers, so the record's own 0 stays, unlike the -1
    // of the slots above.
    EXPECT_EQ(info.tagBrushSetting.nMaskID[i], 0);
  }
  EXPECT_EQ(info.tagtOvUdExposureSetting.overColor.eColorDepth, 65535);
  EXPECT_EQ(info.tagtOvUdExposureSetting.underColor.eColorSpace, 1);
  EXPECT_EQ(info.tagColorsplashSetting.dropperColor.eColorSpace, 1);
  EXPECT_EQ(info.tagShowMaskSetting.nMaskID, -1);
  EXPECT_EQ(info.tagShowMaskSetting.maskColor.eColorDepth, 65535);
  // Exact comparison works for the floating-point defaults in this test because values such as
  // 0.5, 12 and 25 have exact binary forms.
  EXPECT_EQ(info.tagLensCorrectSetting.autoSetting2.VignetteParams.dWeight, 0.5);
  EXPECT_EQ(info.tagHDRSetting.nGlow_radius, 1);
  EXPECT_EQ(info.tagHDRSetting.fEdge_strength, 1.0f);
  EXPECT_EQ(info.MaskToothSetting.nToothThreshold, -1);
  EXPECT_EQ(info.MaskDodgeBurnSetting.nDodgeMaskID, -1);
  EXPECT_EQ(info.MaskGrainSetting.dRadius, 25.0);
  EXPECT_EQ(info.MaskGrainSetting.dStrength, 50.0);
  EXPECT_EQ(info.tagDeNoiseSetting.fResizeRatio, 1.0f);
  EXPECT_EQ(info.tagSharpenSetting.fMidRadius, 8.0f);
  EXPECT_EQ(info.tagVignetteSetting.nFeather, 100);
  EXPECT_EQ(info.tagVignetteSetting.nMode, 1);
  EXPECT_EQ(info.tagToneCurveRGBSetting.nMaxValue, 65535);
  EXPECT_EQ(info.tagSpotRemoveSetting.nOpacity, 1);
  EXPECT_EQ(info.tagObjectCloneSetting.fScale, 1.0f);
  EXPECT_EQ(info.wrinkleRemovalSetting.nBlendType, 1);
  EXPECT_EQ(info.tagLiquifySetting.nProtectMaskID, -1);
  EXPECT_EQ(info.cameracorrecttable.cpVersion, 2);
  EXPECT_EQ(info.tagOutputBufferSetting.ePixelFormat, 2);
  EXPECT_EQ(info.eyeEnlargeSetting.pSettingArray, nullptr);
  EXPECT_EQ(info.eyeBagRemovalSetting.nArraySize, 0);
  // Unnamed fields are zero.
  EXPECT_EQ(info.tagToneSetting.dExposure, 0.0);
  EXPECT_EQ(info.tagDehazeSetting.fAmount, 0.0f);
  const BYTE zeros[24] = {};
  // zeros must be at least as long as the reserved array, or memcmp would read past its end.
  EXPECT_EQ(memcmp(info.bReservedAfterSaturation, zeros, sizeof info.bReservedAfterSaturation), 0);
}

}  // namespace
