// The single-image and multi-frame HDR interfaces and the records they pass.
// Pictures are BGRA with 16 bits per channel in ProPhoto RGB, strides in
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// One picture or tile: by value to SetHDRImage (the whole picture, offset 0,
// 0), by reference to GetHDRImage (a tile placed by the offset in the whole
// picture of nImageWidth x nImageHeight). An image size of 0 stands for the
// buffer's own.
struct HDRImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nReserved = 0;
  uint8_t* pBuffer = nullptr;
  int32_t nImageWidth = 0;
  int32_t nImageHeight = 0;
  int32_t nOffsetX = 0;
  int32_t nOffsetY = 0;
};
static_assert(sizeof(HDRImage) == 40 && offsetof(HDRImage, pBuffer) == 16 && offsetof(HDRImage, nOffsetY) == 36,
              "HDRImage crosses the engines as four int32, a pointer and four int32");

// How a multi-frame merge is made: frame alignment, ghost removal, the frame
// the others are aligned to, and four detail values.
// The detail values: the preferred luminosity and its spread, then the
// bright-band and dark-band values of the bad-exposure adjustment.
struct MultiFrameHDRSetting {
  bool enableAlignment = true;
  bool enableGhostMode = false;
  int32_t masterIndex = 0;
  int32_t detail[4] = {50, 100, 50, 50};
};
static_assert(sizeof(MultiFrameHDRSetting) == 24 && offsetof(MultiFrameHDRSetting, enableGhostMode) == 1 &&
                  offsetof(MultiFrameHDRSetting, masterIndex) == 4 &&
                  offsetof(MultiFrameHDRSetting, detail) == 8,
              "two flags, then five int32");

// The single-image HDR effect's settings, by value; the defaults are the
// ones the HDR manager starts with. Glow: block-wise local equalisation;
// edge: the lightness split by an edge-preserving filter into a base and
// its detail.
struct HDRInternalParameter {
  int32_t colorModel = 4;  // 4 = planar HSL, the only model processed
  bool edgeEnabled = true;
  int32_t edgeFilterSwitch = 1;  // 1 = the edge-preserving filter is on
  int32_t edgeEpsilonRoot = 8;   // the filter's epsilon is its square
  int32_t edgeRadius = 1;        // window radius for a picture whose shorter side is 2400
  float reservedFactor = 1.0f;   // carried along, never read
  float edgeStrength = 1.0f;
  int32_t highlightRange = 0;
  int32_t shadowRange = 0;
  int32_t edgeBalance = 0;
  bool glowEnabled = true;
  int32_t glowRadius = 4;
  int32_t glowStrength = 0;
  int32_t glowBalance = 0;
};
static_assert(sizeof(HDRInternalParameter) == 56 && offsetof(HDRInternalParameter, edgeFilterSwitch) == 8 &&
                  offsetof(HDRInternalParameter, reservedFactor) == 20 &&
                  offsetof(HDRInternalParameter, glowEnabled) == 40 &&
                  offsetof(HDRInternalParameter, glowBalance) == 52,
              "HDRInternalParameter: int32, a flag, eight 32-bit values, a flag, three int32");

// The multi-frame merge's tuning, by value; the defaults are the ones every
// multi-frame engine starts with. Fields marked reserved are read by none.
struct MultiFrameHDRInternalParameter {
  int32_t manualSetting = 0;  // non-zero keeps the caller's alignment and ghost mode
  bool reservedFlag1 = false;
  bool reservedFlag2 = false;
  int32_t fusionMethod = 0;       // without ghost mode
  int32_t ghostFusionMethod = 0;  // with ghost mode
  bool reservedFlag3 = false;
  int32_t ghostMapSmoothRadius = 10;
  int32_t intensityLow = 5;
  int32_t intensityHigh = 250;
  int32_t curveSmoothness = 10;
  int32_t curveWeightType = 4;
  int32_t radianceWeightType = 4;
  int32_t weightMaximum = 128;
  float weightWidth = 0.2f;
  float weightShoulder = 0.1f;
  int32_t curveModel = 1;
  float curveGamma = 2.2f;
  bool dropSparseJointBins = true;
  bool smoothRefinedCurve = true;
  bool enableContrastCue = true;
  bool enableSaturationCue = true;
  bool enableWellExposednessCue = true;
  bool enableGhostCue = false;  // replaced by the fusion at every run
  int32_t pyramidLevel = 0;     // 0: automatic
  float adjustLevelBase = 2.0f;
  float adjustCueSigma = 0.09f;
  float adjustLevelSigma = 0.5f;
  float wellExposednessSigma = 0.2f;
  bool previewLuminosityMode = false;
  bool matchPreviewLevels = true;
};
static_assert(sizeof(MultiFrameHDRInternalParameter) == 96 &&
                  offsetof(MultiFrameHDRInternalParameter, reservedFlag2) == 5 &&
                  offsetof(MultiFrameHDRInternalParameter, fusionMethod) == 8 &&
                  offsetof(MultiFrameHDRInternalParameter, reservedFlag3) == 16 &&
                  offsetof(MultiFrameHDRInternalParameter, ghostMapSmoothRadius) == 20 &&
                  offsetof(MultiFrameHDRInternalParameter, curveGamma) == 60 &&
                  offsetof(MultiFrameHDRInternalParameter, dropSparseJointBins) == 64 &&
                  offsetof(MultiFrameHDRInternalParameter, enableGhostCue) == 69 &&
                  offsetof(MultiFrameHDRInternalParameter, pyramidLevel) == 72 &&
                  offsetof(MultiFrameHDRInternalParameter, wellExposednessSigma) == 88 &&
                  offsetof(MultiFrameHDRInternalParameter, previewLuminosityMode) == 92 &&
                  offsetof(MultiFrameHDRInternalParameter, matchPreviewLevels) == 93,
              "MultiFrameHDRInternalParameter: 30 fields in order, natural alignment");

// One frame as the caller's buffer callback fills it: the engine sets the
// size, the stride (bytes, a multiple of 16) and three planes of width
// 16-bit linear samples per row (blue, green, red); the callback writes the
// samples and may write the three exposure values, which stay 0 otherwise.
struct MultiFrameHDRImagePlanar {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t reserved = 0;
  uint8_t* plane[3] = {};
  float exposureTime = 0.0f;
  float fNumber = 0.0f;
  int32_t isoSpeed = 0;
};
static_assert(sizeof(MultiFrameHDRImagePlanar) == 56 && offsetof(MultiFrameHDRImagePlanar, plane) == 16 &&
                  offsetof(MultiFrameHDRImagePlanar, exposureTime) == 40 &&
                  offsetof(MultiFrameHDRImagePlanar, fNumber) == 44 &&
                  offsetof(MultiFrameHDRImagePlanar, isoSpeed) == 48,
              "MultiFrameHDRImagePlanar: four int32, three plane pointers, two floats and an int32");

// The frame source of a multi-frame request, by value: the frame count
// (at least 1), the caller's context handed back to both callbacks, the
// callback that fills one frame and the one that reports a frame's size.
struct MultiFrameHDRInfo {
  int32_t imageNumber = 0;
  void* userData = nullptr;
  int (*imageBufferCallback)(void* userData, int index, MultiFrameHDRImagePlanar& image) = nullptr;
  int (*imageSizeCallback)(void* userData, int index, int& width, int& height) = nullptr;
};
static_assert(sizeof(MultiFrameHDRInfo) == 32 && offsetof(MultiFrameHDRInfo, userData) == 8 &&
                  offsetof(MultiFrameHDRInfo, imageSizeCallback) == 24,
              "MultiFrameHDRInfo: an int32, the context and two callbacks");

// A merged result in one block, by reference: the caller gives the size
// it asked for (the preview or production size), the stride in bytes
// (width x 8 at least) and the buffer, rows of BGRA with 16 bits per
// channel; every other field is 0 and is neither read nor written.
struct MultiFrameHDRImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t reserved0 = 0;
  uint8_t* data = nullptr;
  uint64_t reserved[2] = {};
};
static_assert(sizeof(MultiFrameHDRImage) == 40 && offsetof(MultiFrameHDRImage, stride) == 8 &&
                  offsetof(MultiFrameHDRImage, data) == 16 && offsetof(MultiFrameHDRImage, reserved) == 24,
              "MultiFrameHDRImage: four int32, the buffer and two reserved words");

// The same with one pointer per row (each row width x 8 bytes).
struct MultiFrameHDRImageChunk {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t reserved0 = 0;
  uint8_t** rows = nullptr;
  uint64_t reserved1[2] = {};
};
static_assert(sizeof(MultiFrameHDRImageChunk) == 40 && offsetof(MultiFrameHDRImageChunk, reserved0) == 8 &&
                  offsetof(MultiFrameHDRImageChunk, rows) == 16 && offsetof(MultiFrameHDRImageChunk, reserved1) == 24,
              "MultiFrameHDRImageChunk: two int32, a reserved word, the row table and two reserved words");

class IHdr : public IAmbrelUnknown {
 public:
  virtual HRESULT SetHDRImage(HDRImage image) = 0;
  virtual HRESULT GetHDRImage(HDRImage& image) = 0;
  // The border in pixels a tile needs on each side.
  virtual HRESULT QueryHDRNecessaryPaddingSize(int32_t* pPadding) = 0;
  virtual HRESULT QueryHDRNecessaryPaddingSize(int32_t* pPadding, int32_t nWidth, int32_t nHeight) = 0;
  virtual HRESULT SetHDRGlowStrength(int32_t nValue) = 0;
  virtual HRESULT SetHDRGlowRadius(int32_t nValue) = 0;
  virtual HRESULT SetHDRGlowBalance(int32_t nValue) = 0;
  virtual HRESULT SetHDREdgeStrength(float fValue) = 0;
  virtual HRESULT SetHDREdgeRadius(int32_t nValue) = 0;
  virtual HRESULT SetHDREdgeBalance(int32_t nValue) = 0;
  virtual HRESULT ReleaseHDRBuffers() = 0;

 protected:
  ~IHdr() = default;
};

class IMultiFrameHdr : public IAmbrelUnknown {
 public:
  virtual HRESULT InitMultiFrameHDR(MultiFrameHDRInfo info) = 0;
  virtual HRESULT SetMultiFrameHDRTempFolder(const char* pszFolder) = 0;
  virtual HRESULT GetMultiFrameHDRSuggestedSetting(MultiFrameHDRSetting& setting) = 0;
  // One flag per frame: whether it can be merged.
  virtual HRESULT QueryMultiFrameHDRValidImage(bool* pValid) = 0;
  virtual HRESULT SetMultiFrameHDRSetting(MultiFrameHDRSetting setting) = 0;
  virtual HRESULT GetMultiFrameHDRPreviewSize(int32_t& nWidth, int32_t& nHeight) = 0;
  virtual HRESULT GetMultiFrameHDRPreviewResult(MultiFrameHDRImage& image) = 0;
  virtual HRESULT GetMultiFrameHDRPreviewChunk(MultiFrameHDRImageChunk& image) = 0;
  virtual HRESULT GetMultiFrameHDRProductionSize(int32_t& nWidth, int32_t& nHeight) = 0;
  virtual HRESULT GetMultiFrameHDRProductionResult(MultiFrameHDRImage& image) = 0;
  virtual HRESULT GetMultiFrameHDRProductionChunk(MultiFrameHDRImageChunk& image) = 0;
  virtual HRESULT CancelMultiFrameHDRProcess() = 0;
  virtual HRESULT QueryMultiFrameHDRProgress(int32_t& nPercent) = 0;
  virtual HRESULT ReleaseMultiFrameHDRBuffers() = 0;

 protected:
  ~IMultiFrameHdr() = default;
};
