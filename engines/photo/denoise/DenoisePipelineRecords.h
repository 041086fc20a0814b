// The records the denoise pipeline's stages pass each other: the settings
// every denoise class keeps (DenoiseParameter with its tuning tail
// DenoiseInternalParameter), the description of one grid unit
// (GridProcessInfo) and the luma-chroma planes of one unit's stages
// (DenoiseImageYUV). Plain records that own nothing, the same in every
// engine; the settings are copied whole, so their layout is fixed below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "photo/include/AmbrelUnknown.h"
#include "photo/include/DenoiseRecords.h"

// Tuning values. The band strengths and thresholds are used as given only
// with bCustomBandSettings; otherwise the multi-scale classes derive them
// from the strengths and the threshold factors.
struct DenoiseInternalParameter {
  bool bCustomBandSettings = false;
  float fLumaHighbandStrength = 0.0f;
  float fChromaHighbandStrength = 0.0f;
  float fLumaLowerbandStrength = 0.0f;
  float fChromaLowerbandStrength = 0.0f;
  int32_t nGridOverlap = 64;  // pixels shared by neighbouring grid units
  bool bUseGrid = true;       // units of at most 1024 x 1024; else one unit
  bool bPyramidChromaPass = true;
  // The multi-reference filter.
  int32_t nMultirefSmoothAlgorithm = 1;
  int32_t nColorDistanceKernel = 1;
  float fGaussianWidthFactor = 0.5f;
  float fLumaWeight = 0.15f;
  float fOwnChromaWeight = 0.5f;
  float fOtherChromaWeight = 0.35f;
  int32_t nMultirefRadius = 2;  // at pyramid levels 2 and above
  int32_t nPyramidMethod = 3;
  bool bAdjustLaplacian = true;
  float fLumaBandThresholds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float fChromaBandThresholds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float fLumaThresholdFactors[2] = {3.0f, 10.0f};
  float fChromaThresholdFactors[2] = {2.0f, 7.0f};
  int32_t nResizeDiffRestoreMethod = 1;
  int32_t nNoiseEstimateKernel = 4;
  bool bChromaEnhance = true;
  bool bLightChromaMode = false;  // chroma only: the source mixer skips its shock filter
};
static_assert(sizeof(DenoiseInternalParameter) == 124 && offsetof(DenoiseInternalParameter, fLumaHighbandStrength) == 4 &&
                  offsetof(DenoiseInternalParameter, nGridOverlap) == 20 &&
                  offsetof(DenoiseInternalParameter, bPyramidChromaPass) == 25 &&
                  offsetof(DenoiseInternalParameter, nMultirefSmoothAlgorithm) == 28 &&
                  offsetof(DenoiseInternalParameter, bAdjustLaplacian) == 60 &&
                  offsetof(DenoiseInternalParameter, fLumaBandThresholds) == 64 &&
                  offsetof(DenoiseInternalParameter, fChromaThresholdFactors) == 104 &&
                  offsetof(DenoiseInternalParameter, nResizeDiffRestoreMethod) == 112 &&
                  offsetof(DenoiseInternalParameter, bChromaEnhance) == 120 &&
                  offsetof(DenoiseInternalParameter, bLightChromaMode) == 121,
              "DenoiseInternalParameter crosses the internal interface by value");

// The settings record. Strengths, details and the contrast run 0 ... 255.
struct DenoiseParameter {
  int32_t nLumaStrength = 0;
  int32_t nChromaStrength = 0;
  int32_t nLumaDetail = 0;
  int32_t nChromaDetail = 0;
  int32_t nLumaContrast = 0;
  int32_t nMaxMemoryMB = 0;  // memory limit of a request in MiB; 0: none
  DenoiseInternalParameter internalParameter;
};
static_assert(sizeof(DenoiseParameter) == 148 && offsetof(DenoiseParameter, nMaxMemoryMB) == 20 &&
                  offsetof(DenoiseParameter, internalParameter) == 24,
              "DenoiseParameter is six int32 and the tuning tail, copied whole");
static_assert(std::is_trivially_copyable_v<DenoiseParameter>, "the settings are copied as bytes");

// One grid unit, as the denoise manager hands it to a grid denoiser. All
// pictures written through it (output, strips, overflow rows) are 16-bit
// BGRA, 8 bytes a pixel; none is owned.
struct GridProcessInfo {
  DenoiseImage* pSourceImage = nullptr;       // the stored whole-picture source
  DenoiseImageChunk* pSourceChunk = nullptr;  // the stored row-table source
  DenoiseImage* pOutputImage = nullptr;       // start_x, start_y: its origin in the source
  RECT rcUnit = {};       // the unit in source coordinates, overlap included
  RECT rcDelivered = {};  // rcUnit clipped to the requested region
  int32_t nLeftOverlap = 0;
  int32_t nTopOverlap = 0;
  uint16_t* pLeftStrip = nullptr;  // nLeftOverlap leftmost delivered columns; pitch nLeftOverlap x 8 bytes
  uint16_t* pTopStrip = nullptr;   // nTopOverlap top delivered rows; pitch (width of rcDelivered) x 8 bytes
  bool bSkipTopBlend = false;      // nothing above to blend with
  bool bChunkedSource = false;     // the source is pSourceChunk
  int32_t nOutputRowLimit = 2147483647;  // output rows from here on go to pOverflowBuffer
  // Row 0 is the first row past the output; x is in source coordinates.
  uint16_t* pOverflowBuffer = nullptr;
  int32_t nOverflowPitch = 0;  // bytes
};

// The luma-chroma planes of one grid unit, in the engine's YCC scale: luma
// 0 ... 32767, chroma centred on 16384. The chroma planes are (nWidth / 2) x
// (nHeight / 2) at a stride of nStride / 2; strides count samples.
struct DenoiseImageYUV {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int16_t* pY = nullptr;
  int16_t* pU = nullptr;
  int16_t* pV = nullptr;
};
static_assert(sizeof(DenoiseImageYUV) == 40 && offsetof(DenoiseImageYUV, pY) == 16,
              "three int32 and three plane pointers");
