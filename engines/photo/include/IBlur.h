// The blur interface: bokeh, the circular, zoom and motion blurs and the
// focus weight maps, and the records they pass. Pictures are BGRA with 16
// bits per channel (format 0), weight maps one 16-bit weight a pixel (4096
// stands for 1.0); strides count bytes. Every record is passed by value: a
// get writes through the pointers it carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// A window of the full picture: its place (nX, nY) and the full size.
struct BokehImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;  // at least 8 x nWidth
  int32_t nFormat = 0;
  uint8_t* pData = nullptr;
  int32_t nX = 0;
  int32_t nY = 0;
  int32_t nFullWidth = 0;
  int32_t nFullHeight = 0;
};
static_assert(sizeof(BokehImage) == 40 && offsetof(BokehImage, pData) == 16 && offsetof(BokehImage, nFullHeight) == 36,
              "BokehImage crosses the engine as four int32, a pointer and four int32");

struct BokehImageChunk {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;  // unused by the row-table form: 0
  int32_t nFormat = 0;
  uint8_t** ppRows = nullptr;  // nHeight row pointers
  int32_t nX = 0;
  int32_t nY = 0;
  int32_t nFullWidth = 0;
  int32_t nFullHeight = 0;
};
static_assert(sizeof(BokehImageChunk) == 40 && offsetof(BokehImageChunk, nStride) == 8 &&
                  offsetof(BokehImageChunk, ppRows) == 16 && offsetof(BokehImageChunk, nX) == 24,
              "BokehImageChunk has the layout of BokehImage");

// Preview 0, production 1 (the shared constants BOKEH_PROCESS_PREVIEW and
// BOKEH_PROCESS_PRODUCTION).
enum BokehProcessMode : int32_t;
// The aperture's shape, 0 to 3.
enum BokehShape : int32_t;

// A weight-map window: the layout of BokehImage with one 16-bit weight a
// pixel (nStride at least 2 x nWidth, nFormat 0).
struct FocusWeightImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nFormat = 0;
  uint16_t* pData = nullptr;
  int32_t nX = 0;
  int32_t nY = 0;
  int32_t nFullWidth = 0;
  int32_t nFullHeight = 0;
};
static_assert(sizeof(FocusWeightImage) == 40 && offsetof(FocusWeightImage, pData) == 16,
              "FocusWeightImage has the layout of BokehImage");

// In pixels of the reference size; the aspect ratio is the vertical radius
// over the horizontal one.
struct CircleFocusParameter {
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  float fInnerRadius = 0.0f;
  float fOuterRadius = 0.0f;
  float fAspectRatio = 1.0f;
};
static_assert(sizeof(CircleFocusParameter) == 20, "five floats");

struct LinearFocusParameter {
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  float fAngle = 0.0f;  // radians
  float fInnerDistance = 0.0f;
  float fOuterDistance = 0.0f;
};
static_assert(sizeof(LinearFocusParameter) == 20, "five floats");

// A circular, zoom or motion blur picture. nWidth and nHeight are the whole
// picture's. A set passes the whole picture from pixel (0, 0); a get points
// pData at the rectangle's first pixel and receives that rectangle.
struct RadialBlurImage {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  uint32_t nFormat = 0;
  uint8_t* pData = nullptr;
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;   // exclusive
  int64_t bottom = 0;  // exclusive
};
static_assert(sizeof(RadialBlurImage) == 56 && offsetof(RadialBlurImage, pData) == 16 &&
                  offsetof(RadialBlurImage, left) == 24,
              "RadialBlurImage crosses the engine as four 32-bit values, a pointer and four int64");

// The same with one row pointer per row (a get's rows start at the
// rectangle's first pixel of each row).
struct RadialBlurImageChunk {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  uint32_t nFormat = 0;
  uint8_t** ppRows = nullptr;
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};
static_assert(sizeof(RadialBlurImageChunk) == 56 && offsetof(RadialBlurImageChunk, ppRows) == 16,
              "RadialBlurImageChunk has the layout of RadialBlurImage");

class IBlur : public IAmbrelUnknown {
 public:
  virtual HRESULT SetBokehImage(BokehImage image) = 0;
  virtual HRESULT SetBokehImageChunk(BokehImageChunk image) = 0;
  virtual HRESULT GetBokehImage(BokehImage image, BokehProcessMode eMode, BokehShape eShape, int32_t nStrength) = 0;
  virtual HRESULT GetBokehImageChunk(BokehImageChunk image, BokehProcessMode eMode, BokehShape eShape,
                                     int32_t nStrength) = 0;
  virtual HRESULT ReleaseBokehBuffers() = 0;
  // The parameter is given in a picture of the reference size and scaled to
  // the full size of the window's record.
  virtual HRESULT GetCircleFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                            const CircleFocusParameter& parameter) = 0;
  virtual HRESULT GetLinearFocusWeightImage(FocusWeightImage image, int32_t nReferenceWidth, int32_t nReferenceHeight,
                                            const LinearFocusParameter& parameter) = 0;
  virtual HRESULT ReleaseFocusEffectBuffers() = 0;
  virtual HRESULT SetCircularBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT SetCircularBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT GetCircularBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) = 0;
  virtual HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) = 0;
  virtual HRESULT SetZoomBlurImage(RadialBlurImage image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT SetZoomBlurImageChunk(RadialBlurImageChunk image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT GetZoomBlurImage(RadialBlurImage image, float fStrength, float fBlurDirection) = 0;
  virtual HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fBlurDirection) = 0;
  // The blur length in pixels of the source.
  virtual HRESULT SetMotionBlurImage(RadialBlurImage image, uint32_t nLength, float fDirection) = 0;
  virtual HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk image, uint32_t nLength, float fDirection) = 0;
  // Strength 0 to 100 and the whole picture's size, from which the length
  // is derived.
  virtual HRESULT SetMotionBlurImage(RadialBlurImage image, float fStrength, float fDirection, int32_t nWholeWidth,
                                     int32_t nWholeHeight) = 0;
  virtual HRESULT SetMotionBlurImageChunk(RadialBlurImageChunk image, float fStrength, float fDirection,
                                          int32_t nWholeWidth, int32_t nWholeHeight) = 0;
  virtual HRESULT GetMotionBlurImage(RadialBlurImage image) = 0;
  virtual HRESULT GetMotionBlurImageChunk(RadialBlurImageChunk image) = 0;
  virtual HRESULT ReleaseRadialBlurBuffers() = 0;

 protected:
  ~IBlur() = default;
};
