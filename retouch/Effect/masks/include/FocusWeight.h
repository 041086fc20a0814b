// What the photo engine's blur interface is handed: a focus weight map's
// shape and tile (16-bit weights, 0 in focus up to 4096 fully blurred; a
// shape it rejects is a failure that leaves the tile alone), and the
// pictures of the lens blurs (four 16-bit channels per pixel): a source set
// once, then the blurred picture asked for one region at a time.
#pragma once

#include <cstdint>

#include "platform/VxResult.h"

struct CircleFocusParameter {
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  float fInnerRadius = 0.0f;
  float fOuterRadius = 0.0f;
  float fAspectRatio = 1.0f;
};

struct LinearFocusParameter {
  float fCenterX = 0.0f;
  float fCenterY = 0.0f;
  float fAngle = 0.0f;  // radians
  float fInnerDistance = 0.0f;
  float fOuterDistance = 0.0f;
};

// The tile's pixel (0, 0) is image pixel (nROILeft, nROITop).
struct FocusWeightImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;  // bytes per row
  int nReserved = 0;
  uint16_t* pBuffer = nullptr;
  int nROILeft = 0;
  int nROITop = 0;
  int nImageWidth = 0;
  int nImageHeight = 0;
};

// A bokeh picture: this picture's place in the whole one. Strides in bytes.
struct BokehImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  int nPixelFormat = 0;
  uint16_t* pBuffer = nullptr;
  int nX = 0;
  int nY = 0;
  int nWholeWidth = 0;
  int nWholeHeight = 0;
};

struct BokehImageChunk {
  int nWidth = 0;
  int nHeight = 0;
  int nPixelFormat = 0;
  uint8_t** ppRows = nullptr;  // one per row
  int nX = 0;
  int nY = 0;
  int nWholeWidth = 0;
  int nWholeHeight = 0;
};

// A radial or motion blur picture: for a source the whole picture and its
// own size; for a result the whole picture's size and the region the buffer
// receives.
struct RadialBlurRegion {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

struct RadialBlurImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  int nPixelFormat = 0;
  uint8_t* pBuffer = nullptr;
  RadialBlurRegion region;
};

struct RadialBlurImageChunk {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  int nPixelFormat = 0;
  uint8_t** ppRows = nullptr;
  RadialBlurRegion region;
};

class IBlur {
 public:
  virtual HRESULT GetCircleFocusWeightImage(FocusWeightImage& image, int nImageWidth, int nImageHeight,
                                            const CircleFocusParameter& param) = 0;
  virtual HRESULT GetLinearFocusWeightImage(FocusWeightImage& image, int nImageWidth, int nImageHeight,
                                            const LinearFocusParameter& param) = 0;
  virtual HRESULT ReleaseFocusEffectBuffers() = 0;

  virtual HRESULT SetBokehImage(const BokehImage& image) = 0;
  virtual HRESULT SetBokehImageChunk(const BokehImageChunk& image) = 0;
  virtual HRESULT GetBokehImage(BokehImage& image, int nMode, int nShape, int nStrength) = 0;
  virtual HRESULT ReleaseBokehBuffers() = 0;

  virtual HRESULT SetCircularBlurImage(const RadialBlurImage& image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT SetCircularBlurImageChunk(const RadialBlurImageChunk& image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT GetCircularBlurImage(RadialBlurImage& image, float fStrength, float fDirection) = 0;
  virtual HRESULT GetCircularBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fDirection) = 0;
  virtual HRESULT SetZoomBlurImage(const RadialBlurImage& image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT SetZoomBlurImageChunk(const RadialBlurImageChunk& image, float fCenterX, float fCenterY) = 0;
  virtual HRESULT GetZoomBlurImage(RadialBlurImage& image, float fStrength, float fDirection) = 0;
  virtual HRESULT GetZoomBlurImageChunk(RadialBlurImageChunk& image, float fStrength, float fDirection) = 0;
  virtual HRESULT SetMotionBlurImage(const RadialBlurImage& image, float fStrength, float fDirection, int nWidth,
                                     int nHeight) = 0;
  virtual HRESULT SetMotionBlurImageChunk(const RadialBlurImageChunk& image, float fStrength, float fDirection,
                                          int nWidth, int nHeight) = 0;
  virtual HRESULT GetMotionBlurImage(RadialBlurImage& image) = 0;
  virtual HRESULT ReleaseRadialBlurBuffers() = 0;

 protected:
  ~IBlur() = default;
};
