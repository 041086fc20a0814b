// The version-4 denoiser's tuning record, passed by value through the
// version-4 engine's internal interface (IAmbrelInternalV4): 176 bytes, a
// layout of its own beside the later versions' DenoiseInternalParameter.
// Inside the engine it is DenoiseInternalParameter (DenoiseRecordsV4.h);
// outside it is DenoiseInternalParameterV4, so that a program holding
// several engines keeps the records apart. The conversion method is held
// as its 32-bit value (DenoiseYCbCrConversionMethod), so that the record
// needs no engine's declarations.
#pragma once

#include <cstddef>
#include <cstdint>

// Its layout is fixed below. Switches are one byte each, read as 0 or
// non-zero (any byte a caller sends is a valid value). Fields named
// ExtraValue / ExtraSwitch are read by no stage and keep their values
// through every copy.
struct DenoiseInternalParameterV4 {
  int32_t nSharpenMode = 0;  // 0 plain, 1 adaptive; other values do nothing
  uint8_t bExtraSwitch1 = 0;
  int32_t nSharpenStrength = 0;  // 0 or less: no sharpening
  int32_t nWienerRadius = 2;     // the luma mask refinement's Wiener radius
  float fWienerNoise = 0.0006f;  // noise power of every Wiener filter
  // Set: the six strengths below and nUnitSize are taken as given.
  uint8_t bManualStrength = 0;
  float fLumaHighbandStrength = 0.0f;
  float fChromaHighbandStrength = 0.0f;
  float fLumaLowerbandStrength = 0.0f;
  float fChromaLowerbandStrength = 0.0f;
  uint8_t bWienerMaskRefine = 1;
  int32_t nLumaWienerStrength = 48;
  int32_t nChromaWienerStrength = 48;
  uint8_t bLevelWienerRefine = 1;
  uint8_t bFirstLevelThresholding = 1;
  uint8_t bExtraSwitch2 = 0;
  int32_t nExtraValue1 = 0;
  int32_t nOverlapFactor = 2;  // unit overlap in steps of 16 pixels, at most 128 pixels
  uint8_t bUseGrid = 1;        // clear: the whole picture is one unit
  int32_t nLevelWienerRadius = 1;
  int32_t nUnitSize = 2147483647;  // largest unit area, pixels
  uint8_t bLocalContrastMatch = 1;
  int32_t nExtraValue2 = 0;
  uint8_t bExtraSwitch3 = 1;
  uint8_t bExtraSwitch4 = 1;
  uint8_t bExtraSwitch5 = 1;
  int32_t nExtraValue3 = 1;
  int32_t nExtraValue4 = 0;
  float fExtraValue1 = 0.5f;
  float fExtraValue2 = 0.15f;
  float fExtraValue3 = 0.5f;
  float fExtraValue4 = 0.35f;
  int32_t nExtraValue5 = 1;
  int32_t nExtraValue6 = 3;
  uint8_t bExtraSwitch6 = 0;
  int32_t nLevelThresholdGrowth = 100;  // percent per level
  uint8_t bExtraSwitch7 = 0;
  int32_t nExtraValue7 = 0;
  int32_t nExtraValue8 = 0;
  int32_t nExtraValue9 = 0;
  int32_t nExtraValue10 = 0;
  float fExtraValue5 = 3.0f;
  float fExtraValue6 = 10.0f;
  uint8_t bExtraSwitch8 = 0;
  int32_t eYCbCrConversionMethod = 0;  // DenoiseYCbCrConversionMethod
  int32_t nBypassSourceMixer = 0;  // non-zero: the source mixer leaves the result unmixed
  int32_t nExtraValue11 = 0;
  int32_t nExtraValue12 = 2;
};
static_assert(sizeof(DenoiseInternalParameterV4) == 176 && offsetof(DenoiseInternalParameterV4, bExtraSwitch1) == 4 &&
                  offsetof(DenoiseInternalParameterV4, nSharpenStrength) == 8 &&
                  offsetof(DenoiseInternalParameterV4, bManualStrength) == 20 &&
                  offsetof(DenoiseInternalParameterV4, fLumaHighbandStrength) == 24 &&
                  offsetof(DenoiseInternalParameterV4, bWienerMaskRefine) == 40 &&
                  offsetof(DenoiseInternalParameterV4, nLumaWienerStrength) == 44 &&
                  offsetof(DenoiseInternalParameterV4, bLevelWienerRefine) == 52 &&
                  offsetof(DenoiseInternalParameterV4, bExtraSwitch2) == 54 &&
                  offsetof(DenoiseInternalParameterV4, nExtraValue1) == 56 &&
                  offsetof(DenoiseInternalParameterV4, nOverlapFactor) == 60 &&
                  offsetof(DenoiseInternalParameterV4, bUseGrid) == 64 &&
                  offsetof(DenoiseInternalParameterV4, nUnitSize) == 72 &&
                  offsetof(DenoiseInternalParameterV4, bLocalContrastMatch) == 76 &&
                  offsetof(DenoiseInternalParameterV4, bExtraSwitch5) == 86 &&
                  offsetof(DenoiseInternalParameterV4, nExtraValue3) == 88 &&
                  offsetof(DenoiseInternalParameterV4, fExtraValue1) == 96 &&
                  offsetof(DenoiseInternalParameterV4, bExtraSwitch6) == 120 &&
                  offsetof(DenoiseInternalParameterV4, nLevelThresholdGrowth) == 124 &&
                  offsetof(DenoiseInternalParameterV4, bExtraSwitch7) == 128 &&
                  offsetof(DenoiseInternalParameterV4, nExtraValue7) == 132 &&
                  offsetof(DenoiseInternalParameterV4, fExtraValue5) == 148 &&
                  offsetof(DenoiseInternalParameterV4, bExtraSwitch8) == 156 &&
                  offsetof(DenoiseInternalParameterV4, eYCbCrConversionMethod) == 160 &&
                  offsetof(DenoiseInternalParameterV4, nBypassSourceMixer) == 164 &&
                  offsetof(DenoiseInternalParameterV4, nExtraValue12) == 172,
              "DenoiseInternalParameterV4 crosses the internal interface by value");

