// What the photo engines' denoise and HDR interfaces are handed and answer.
// The engines define the objects; the effects only call them in slot order.
// The version-4 denoiser answers the later operations of the version-5 one
// in the same layout, so one declaration serves both.
#pragma once

#include <cstdint>

#include "platform/VxResult.h"

// Pixel format code of every picture the effects hand over: BGRA, 16 bits
// per channel.
inline constexpr int kDenoiseFormatBGRA64 = 1;

struct DenoiseImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;  // bytes per row
  int nPixelFormat = kDenoiseFormatBGRA64;
  void* pPixels = nullptr;
  float fResizeRatio = 1.0f;  // (0, 1]
  int nStartX = 0;            // position in the prepared picture
  int nStartY = 0;
  int nRawISOSpeed = 0;
};

// The same picture given as one pointer per row.
struct DenoiseImageChunk {
  int nWidth = 0;
  int nHeight = 0;
  int nPixelFormat = kDenoiseFormatBGRA64;
  unsigned char** ppRows = nullptr;
  float fResizeRatio = 1.0f;
  int nStartX = 0;
  int nStartY = 0;
  int nRawISOSpeed = 0;
};

struct DenoiseAutoParameter {
  int nLumaStrength = 0;
  int nLumaDetail = 0;
  int nLumaContrast = 0;
  int nChromaStrength = 0;
  int nChromaDetail = 0;
};

class IDenoise2 {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT SetDenoiseImage(DenoiseImage image) = 0;
  virtual HRESULT DoDenoise() = 0;
  // Writes the tile `image` describes, from its start position in the
  // prepared picture.
  virtual HRESULT GetDenoiseImage(DenoiseImage image) = 0;
  virtual HRESULT SetDenoiseLumaStrength(int nValue) = 0;
  virtual HRESULT SetDenoiseChromaStrength(int nValue) = 0;
  virtual HRESULT SetDenoiseLumaDetail(int nValue) = 0;
  virtual HRESULT SetDenoiseChromaDetail(int nValue) = 0;
  virtual HRESULT SetDenoiseMaxMemoryUsageMB(int nMegabytes) = 0;
  virtual HRESULT ReleaseBuffer() = 0;
  virtual HRESULT SetDenoiseLumaContrast(int nValue) = 0;
  virtual HRESULT GetDenoiseAutoParameter(DenoiseImage image, DenoiseAutoParameter& parameter) = 0;
  virtual HRESULT GetDenoiseAutoParameterChunk(DenoiseImageChunk image, DenoiseAutoParameter& parameter) = 0;
  virtual HRESULT SetDenoiseImageChunk(DenoiseImageChunk image) = 0;
  virtual HRESULT SetDenoiseImageOverlapSize(int nOverlap) = 0;

 protected:
  ~IDenoise2() = default;
};

// The version-4 denoiser: the first nine operations are its own, the rest
// are answered in the same slots.
class IDenoise : public IDenoise2 {
 protected:
  ~IDenoise() = default;
};

struct HDRImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;  // bytes per row
  int nReserved = 0;
  void* pPixels = nullptr;
  int nPictureWidth = 0;
  int nPictureHeight = 0;
  int nTileLeft = 0;
  int nTileTop = 0;
};

class IHdr {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT SetHDRImage(HDRImage image) = 0;
  virtual HRESULT GetHDRImage(HDRImage image) = 0;
  virtual HRESULT QueryHDRNecessaryPaddingSize(int& nPadding) = 0;
  virtual HRESULT QueryHDRNecessaryPaddingSize(int& nPadding, int nWidth, int nHeight) = 0;
  virtual HRESULT SetHDRGlowStrength(int nValue) = 0;
  virtual HRESULT SetHDRGlowRadius(int nValue) = 0;
  virtual HRESULT SetHDRGlowBalance(int nValue) = 0;
  virtual HRESULT SetHDREdgeStrength(float fValue) = 0;
  virtual HRESULT SetHDREdgeRadius(int nValue) = 0;
  virtual HRESULT SetHDREdgeBalance(int nValue) = 0;
  virtual HRESULT ReleaseHDRBuffers() = 0;

 protected:
  ~IHdr() = default;
};
