// The clone and object-removal interfaces and the records they pass.
// Rectangles are in the image's coordinates; strides count bytes; every
// buffer belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "photo/include/AmbrelUnknown.h"

// Sample width of a clone picture.
enum ClonePixelFormat : int32_t {
  PIXEL_FORMAT_8U = 0,   // packed: 4 bytes a pixel (B, G, R, A); planar: 1 byte a sample
  PIXEL_FORMAT_16U = 1,  // packed: 8 bytes a pixel; planar: 2 bytes a sample
};

// How the patch is pasted.
enum CloneBlendingMode : int32_t {
  BLENDING_NONE = 0,                // copied through the mask
  BLENDING_PREVIEW = 1,             // mean-value blend, approximate weights
  BLENDING_PRODUCTION = 2,          // mean-value blend, exact weights
  BLENDING_EYE_BAG_PREVIEW = 3,     // as 1, with the eye-bag contour confidence
  BLENDING_EYE_BAG_PRODUCTION = 4,  // as 2, with the eye-bag contour confidence
};

// A packed picture. The buffer holds exactly rcPatch; rcImage bounds the
// whole image (0, 0, width, height) and may be zero on a source.
struct CloneImage {
  RECT rcPatch = {};
  RECT rcImage = {};
  int32_t nStride = 0;
  ClonePixelFormat ePixelFormat = PIXEL_FORMAT_8U;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(CloneImage) == 80 && offsetof(CloneImage, rcImage) == 32 && offsetof(CloneImage, nStride) == 64 &&
                  offsetof(CloneImage, pBuffer) == 72,
              "CloneImage crosses the engines as two RECTs, two int32 and a pointer");

// Three planes of one geometry (the stride is the same for all three).
struct CloneImagePlanarRGB {
  RECT rcPatch = {};
  RECT rcImage = {};
  int32_t nStride = 0;
  ClonePixelFormat ePixelFormat = PIXEL_FORMAT_8U;
  uint8_t* pBufferR = nullptr;
  uint8_t* pBufferG = nullptr;
  uint8_t* pBufferB = nullptr;
};
static_assert(sizeof(CloneImagePlanarRGB) == 96 && offsetof(CloneImagePlanarRGB, pBufferR) == 72 &&
                  offsetof(CloneImagePlanarRGB, pBufferB) == 88,
              "CloneImagePlanarRGB crosses the engines as two RECTs, two int32 and three pointers");

// One byte a pixel over rcMask: 0 outside, anything else inside.
struct CloneMask {
  RECT rcMask = {};
  int32_t nStride = 0;
  int32_t nReserved = 0;
  uint8_t* pBuffer = nullptr;
};
static_assert(sizeof(CloneMask) == 48 && offsetof(CloneMask, pBuffer) == 40,
              "CloneMask crosses the engines as a RECT, two int32 and a pointer");

// The clone's tuning switches, with the clone's defaults.
struct CloneInternalParameter {
  bool bContourConfidence = true;
  int32_t nParameter = 128;
  bool bOption = false;
};
static_assert(sizeof(CloneInternalParameter) == 12, "a flag, an int32 and a flag");

class IClone : public IAmbrelUnknown {
 public:
  virtual HRESULT SetImageSize(int32_t nWidth, int32_t nHeight) = 0;
  virtual HRESULT ReleaseCloneBuffer() = 0;
  virtual HRESULT SetObjectRemovalImage(CloneImage image) = 0;
  virtual HRESULT SetObjectRemovalMask(CloneMask mask) = 0;
  virtual HRESULT GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) = 0;
  virtual HRESULT SetCloneImage(CloneImage source, CloneMask target) = 0;
  virtual HRESULT GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) = 0;

 protected:
  ~IClone() = default;
};

class IClone2 : public IClone {
 public:
  virtual HRESULT SetObjectRemovalImagePlanar(CloneImagePlanarRGB image) = 0;
  // Writes the result into the planes `image` points at.
  virtual HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask,
                                              CloneBlendingMode eMode) = 0;
  virtual HRESULT SetCloneImagePlanar(CloneImagePlanarRGB source, CloneMask target) = 0;
  virtual HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode eMode) = 0;

 protected:
  ~IClone2() = default;
};
