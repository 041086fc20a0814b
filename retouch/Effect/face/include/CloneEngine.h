// What the version-5 photo engine's clone interface is handed and answers.
// The engine defines the object; the effects only call it in slot order.
// Rectangles are left, top, right, bottom in picture coordinates, right and
// bottom exclusive; strides count bytes.
#pragma once

#include <cstdint>

#include "platform/VxResult.h"

struct CloneRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

// Three 16-bit planes covering rectRegion. rectValid is zero for images the
// engine reads and the whole picture for images it writes.
struct CloneImagePlanarRGB {
  CloneRect rectRegion;
  CloneRect rectValid;
  int32_t nStride = 0;
  int32_t nValue = 1;
  uint16_t* pRed = nullptr;
  uint16_t* pGreen = nullptr;
  uint16_t* pBlue = nullptr;
};

// Interleaved pixels, for the slots the retouch core does not call.
struct CloneImage {
  CloneRect rectRegion;
  CloneRect rectValid;
  int32_t nStride = 0;
  int32_t nDepth = 0;
  uint8_t* pData = nullptr;
};

// One byte a pixel, 0 outside the object.
struct CloneMask {
  CloneRect rect;
  int32_t nStride = 0;
  uint8_t* pData = nullptr;
};

using CloneBlendingMode = int32_t;

class IClone2 {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT SetImageSize(int nWidth, int nHeight) = 0;
  virtual HRESULT ReleaseCloneBuffer() = 0;
  virtual HRESULT SetObjectRemovalImage(const CloneImage& image) = 0;
  virtual HRESULT SetObjectRemovalMask(const CloneMask& mask) = 0;
  virtual HRESULT GetObjectRemovalImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) = 0;
  virtual HRESULT SetCloneImage(const CloneImage& image, const CloneMask& mask) = 0;
  virtual HRESULT GetCloneImage(CloneImage& image, CloneMask& mask, CloneBlendingMode eMode) = 0;
  virtual HRESULT SetObjectRemovalImagePlanar(const CloneImagePlanarRGB& image) = 0;
  // Writes the result into the planes `image` points at.
  virtual HRESULT GetObjectRemovalImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask,
                                              CloneBlendingMode eMode) = 0;
  virtual HRESULT SetCloneImagePlanar(const CloneImagePlanarRGB& image, const CloneMask& mask) = 0;
  virtual HRESULT GetCloneImagePlanar(CloneImagePlanarRGB& image, CloneMask& mask, CloneBlendingMode eMode) = 0;

 protected:
  ~IClone2() = default;
};
