// The picture the burst shot's grab-cut reads: the caller's colour image at
// full size and at the segmenter's small size (four bytes a pixel), its
// YV12 and float forms at the small size, and a byte plane at each size.
// The record owns every plane; each is 16-byte aligned and zero-filled when
// made, so padding bytes and rows read by whole-row conversions are
// defined. The small size equals the full size (CalculateSmallSize).
//
// Calling order: Initialize(width, height), the caller fills the planes,
// the segmenter binds the small image (Grabcut::Initialize), then
// Uninitialize. One thread at a time.
#pragma once

#include <cstdint>

namespace panorama {

// The sizes every image record starts with. Records own their planes and
// are not copied.
struct GRBC_PlaneSize {
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nAlignWidth = 0;  // width rounded up to 16
  int32_t nAlignHeight = 0;  // height rounded up to 16: the rows allocated

  GRBC_PlaneSize() = default;
  GRBC_PlaneSize(const GRBC_PlaneSize&) = delete;
  GRBC_PlaneSize& operator=(const GRBC_PlaneSize&) = delete;
};

// Four bytes a pixel: the caller's channels 0, 1, 2 and 255. nStride is
// 4 x width rounded up to 16 bytes.
struct BYTEImage_RGB32 : GRBC_PlaneSize {
  uint8_t* pData = nullptr;
  ~BYTEImage_RGB32();
};

// One buffer of nAlignHeight x nStride x 3 / 2 bytes: Y first, then V at
// nAlignHeight x nStride bytes and U at 5/4 of that. nStride = nAlignWidth.
struct BYTEImage_YV12 : GRBC_PlaneSize {
  uint8_t* pBuffer = nullptr;
  uint8_t* pY = nullptr;
  uint8_t* pU = nullptr;  // Cb
  uint8_t* pV = nullptr;  // Cr
  ~BYTEImage_YV12();
};

// Channels 0, 1, 2 divided by 255 (blue, green, red in the burst shot's
// use), one plane each, rows nStride (= nAlignWidth) floats apart.
struct FloatImage_RGB : GRBC_PlaneSize {
  float* pChannel0 = nullptr;
  float* pChannel1 = nullptr;
  float* pChannel2 = nullptr;
  ~FloatImage_RGB();
};

// One byte a pixel, rows nStride (= nAlignWidth) bytes apart.
struct BYTEImage : GRBC_PlaneSize {
  uint8_t* pData = nullptr;
  ~BYTEImage();
};

class GRBC_ImageInfo {
 public:
  GRBC_ImageInfo() = default;
  ~GRBC_ImageInfo();
  GRBC_ImageInfo(const GRBC_ImageInfo&) = delete;
  GRBC_ImageInfo& operator=(const GRBC_ImageInfo&) = delete;

  // Full and small size (width, height), then every plane as CreateBuffer.
  // False for a side <= 0 or a plane that cannot be had (no plane held then,
  // the sizes zeroed).
  bool Initialize(int32_t width, int32_t height);
  // The small size becomes the full size.
  void CalculateSmallSize();
  // (Re)makes every plane by the full and small sizes, the old ones freed
  // first; false (no plane held) when one cannot be had.
  bool CreateBuffer();
  // Frees every plane and zeroes the image records' sizes; the full and
  // small sizes stay.
  void FreeBuffer();
  // FreeBuffer, and the full and small sizes zeroed.
  void Uninitialize();

  BYTEImage_RGB32 m_fullImage;
  BYTEImage_RGB32 m_smallImage;
  BYTEImage_YV12 m_smallYV12;
  FloatImage_RGB m_smallFloat;
  BYTEImage m_fullMask;
  BYTEImage m_smallMask;
  int32_t m_nFullWidth = 0;
  int32_t m_nFullHeight = 0;
  int32_t m_nSmallWidth = 0;
  int32_t m_nSmallHeight = 0;
};

}  // namespace panorama
