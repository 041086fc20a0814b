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

#include "photo/denoise/DenoiseInternalParameterV4.h"
#include "photo/base/EngineSettings.h"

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

// The tuning tail: the record of the internal interface
// (DenoiseInternalParameterV4.h), under the name the chain uses.
using DenoiseInternalParameter = ::DenoiseInternalParameterV4;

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
