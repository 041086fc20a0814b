// The records every stage of the version-4 denoise chain shares: the 8-bit
// YUV 4:2:0 view that travels down the chain, the settings record each
// stage keeps a private copy of (DenoiseParameter with its tuning tail
// DenoiseInternalParameter) and the enumerations of deliveries, pixel
// formats, YCbCr formulas and debugger planes. The later engines carry
// other records under the same names (photo/denoise/DenoisePipelineRecords.h,
// global), so these live in the engine's namespace: inside it they hide the
// global ones, and two engines' records never meet at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "photo/frame/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// A view of an 8-bit YUV 4:2:0 picture; it owns nothing. Every chroma row is
// nStride / 2 bytes. A whole picture inside the denoiser is one YV12 buffer
// of W x H x 3 / 2 bytes (W, H multiples of 16): luma, then V at W * H, then
// U at W * H * 5 / 4. A view of a unit of that picture keeps the picture's
// stride; a unit buffer of its own has the unit's width as stride.
struct DenoiseImageYUV {
  int32_t nWidth = 0;   // even
  int32_t nHeight = 0;  // even
  int32_t nStride = 0;  // bytes per luma row
  uint8_t* pY = nullptr;
  uint8_t* pU = nullptr;
  uint8_t* pV = nullptr;
};

// A view over a whole YV12 buffer of width x height (both multiples of 16).
DenoiseImageYUV MakeDenoiseImageYUV(uint8_t* pYV12, int32_t nWidth, int32_t nHeight);

enum GetDenoiseImageMode : int32_t {
  GET_DENOISE_IMAGE_PROCESSED = 0,  // the denoised picture, running the denoise when none is held
  GET_DENOISE_IMAGE_BLACK = 1,      // black and a failure result
};

enum DenoisePixelFormat : int32_t {
  DENOISE_PIXEL_FORMAT_SRGB_BGRA32 = 0,     // 8-bit BGRA, sRGB
  DENOISE_PIXEL_FORMAT_PROPHOTO_BGRA64 = 1, // 16-bit BGRA, ProPhoto RGB
};

// 4 or 8 for the two formats; 0 for any other value (a black fill of such a
// picture clears nothing).
int32_t DenoiseBytesPerPixel(int32_t nPixelFormat);

enum DenoiseYCbCrConversionMethod : int32_t {
  DENOISE_YCBCR_JPEG = 0,      // full-range BT.601
  DENOISE_YCBCR_MODIFIED = 1,  // the engine's modified formulas
};

// Every value other than DENOISE_YCBCR_MODIFIED selects the JPEG formulas.
inline bool UsesModifiedYCbCr(DenoiseYCbCrConversionMethod eMethod) { return eMethod == DENOISE_YCBCR_MODIFIED; }

// The planes the debugger renders; "1" and "2" are its two pictures in
// argument order.
enum DenoiseDebugImage : int32_t {
  DENOISE_DEBUG_IMAGE1_Y = 0,
  DENOISE_DEBUG_IMAGE1_U = 1,
  DENOISE_DEBUG_IMAGE1_V = 2,
  DENOISE_DEBUG_IMAGE2_Y = 3,
  DENOISE_DEBUG_IMAGE2_U = 4,
  DENOISE_DEBUG_IMAGE2_V = 5,
  DENOISE_DEBUG_DIFFERENCE_Y = 6,
  DENOISE_DEBUG_DIFFERENCE_U = 7,
  DENOISE_DEBUG_DIFFERENCE_V = 8,
};

// The tuning tail; it crosses the engine's internal interface by value, so
// its layout is fixed below. Switches are one byte each, read as 0 or
// non-zero (any byte a caller sends is a valid value). Fields named
// ExtraValue / ExtraSwitch are read by no stage and keep their values
// through every copy.
struct DenoiseInternalParameter {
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
  DenoiseYCbCrConversionMethod eYCbCrConversionMethod = DENOISE_YCBCR_JPEG;
  int32_t nBypassSourceMixer = 0;  // non-zero: the source mixer leaves the result unmixed
  int32_t nExtraValue11 = 0;
  int32_t nExtraValue12 = 2;
};
static_assert(sizeof(DenoiseInternalParameter) == 176 && offsetof(DenoiseInternalParameter, bExtraSwitch1) == 4 &&
                  offsetof(DenoiseInternalParameter, nSharpenStrength) == 8 &&
                  offsetof(DenoiseInternalParameter, bManualStrength) == 20 &&
                  offsetof(DenoiseInternalParameter, fLumaHighbandStrength) == 24 &&
                  offsetof(DenoiseInternalParameter, bWienerMaskRefine) == 40 &&
                  offsetof(DenoiseInternalParameter, nLumaWienerStrength) == 44 &&
                  offsetof(DenoiseInternalParameter, bLevelWienerRefine) == 52 &&
                  offsetof(DenoiseInternalParameter, bExtraSwitch2) == 54 &&
                  offsetof(DenoiseInternalParameter, nExtraValue1) == 56 &&
                  offsetof(DenoiseInternalParameter, nOverlapFactor) == 60 &&
                  offsetof(DenoiseInternalParameter, bUseGrid) == 64 &&
                  offsetof(DenoiseInternalParameter, nUnitSize) == 72 &&
                  offsetof(DenoiseInternalParameter, bLocalContrastMatch) == 76 &&
                  offsetof(DenoiseInternalParameter, bExtraSwitch5) == 86 &&
                  offsetof(DenoiseInternalParameter, nExtraValue3) == 88 &&
                  offsetof(DenoiseInternalParameter, fExtraValue1) == 96 &&
                  offsetof(DenoiseInternalParameter, bExtraSwitch6) == 120 &&
                  offsetof(DenoiseInternalParameter, nLevelThresholdGrowth) == 124 &&
                  offsetof(DenoiseInternalParameter, bExtraSwitch7) == 128 &&
                  offsetof(DenoiseInternalParameter, nExtraValue7) == 132 &&
                  offsetof(DenoiseInternalParameter, fExtraValue5) == 148 &&
                  offsetof(DenoiseInternalParameter, bExtraSwitch8) == 156 &&
                  offsetof(DenoiseInternalParameter, eYCbCrConversionMethod) == 160 &&
                  offsetof(DenoiseInternalParameter, nBypassSourceMixer) == 164 &&
                  offsetof(DenoiseInternalParameter, nExtraValue12) == 172,
              "DenoiseInternalParameter crosses the internal interface by value");

// The settings of one run. Strengths and details are 0 ... 255; a zero luma
// strength skips every luma stage, a zero chroma strength every chroma stage.
struct DenoiseParameter {
  int32_t nLumaStrength = 0;
  int32_t nChromaStrength = 0;
  int32_t nLumaDetail = 0;
  int32_t nChromaDetail = 0;
  int32_t nMaxMemoryUsageMB = 0;  // megabytes of 1,000,000 bytes; 0: no limit
  DenoiseInternalParameter internalParameter;
};
static_assert(sizeof(DenoiseParameter) == 196 && offsetof(DenoiseParameter, nMaxMemoryUsageMB) == 16 &&
                  offsetof(DenoiseParameter, internalParameter) == 20,
              "DenoiseParameter is five int32 and the tuning tail, copied whole");
static_assert(std::is_trivially_copyable_v<DenoiseParameter>, "the settings are copied as bytes");

// The luma overlap of neighbouring units, min(16 x nOverlapFactor, 128); a
// negative factor counts as 0. The chroma overlap is half of it.
int32_t DenoiseLumaOverlap(const DenoiseParameter& parameter);

}  // namespace VX_PHOTO_NS
}  // namespace photo
