// One source picture held at full size and at a working size of at most
// about 480,000 pixels, in the forms that the stereo conversion and the
// smart focus read. Every buffer is one 32-byte aligned block of
// engutil::g_memory_manager, owned by its record; a record's pointers are null
// whenever it holds no block.
#pragma once

#include <cstdint>

#include "engutil/segmentation/SegmentationPicture.h"
#include "photo/include/IAmbrel.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The largest working picture, in pixels.
inline constexpr int64_t kMaxWorkingPixels = 480000;

// The size fields that every image record begins with. A record owns its
// blocks and is not copied.
struct ImageRecordSize {
  ImageRecordSize() = default;
  ImageRecordSize(const ImageRecordSize&) = delete;
  ImageRecordSize& operator=(const ImageRecordSize&) = delete;

  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  int32_t nAlignedWidth = 0;
  int32_t nAlignedHeight = 0;

 protected:
  ~ImageRecordSize() = default;
  // The size fields for a width x height picture whose rows lie `stride`
  // apart.
  void SetSize(int32_t width, int32_t height, int32_t stride);
};

// Each record's Create frees its block(s), sets the size fields, then takes
// new blocks (std::bad_alloc); Free gives them back and nulls the pointers.

// Four bytes a pixel (blue, green, red, alpha); rows of nWidth x 4 bytes
// rounded up to a multiple of 16.
struct BYTEImage_RGB32 : ImageRecordSize {
  ~BYTEImage_RGB32() { Free(); }
  void Create(int32_t width, int32_t height);
  void Free();
  uint8_t* pData = nullptr;
};

// One byte a pixel; rows of nAlignedWidth bytes.
struct BYTEImage : ImageRecordSize {
  ~BYTEImage() { Free(); }
  void Create(int32_t width, int32_t height);
  void Free();
  uint8_t* pData = nullptr;
};

// 4:2:0 planes in one block: Y (nStride = nAlignedWidth bytes a row), then
// V (Cr), then U (Cb), each chroma plane nAlignedHeight / 2 rows of
// nStride / 2 bytes.
struct BYTEImage_YV12 : ImageRecordSize {
  ~BYTEImage_YV12() { Free(); }
  void Create(int32_t width, int32_t height);
  void Free();
  uint8_t* pData = nullptr;  // the block; pY is the same address
  uint8_t* pY = nullptr;
  uint8_t* pU = nullptr;
  uint8_t* pV = nullptr;
};

// Three float planes in 0..1, each nAlignedHeight rows of nStride =
// nAlignedWidth elements.
struct FloatImage_RGB : ImageRecordSize {
  ~FloatImage_RGB() { Free(); }
  void Create(int32_t width, int32_t height);
  void Free();
  float* pBlue = nullptr;
  float* pGreen = nullptr;
  float* pRed = nullptr;
};

// The working width for a computed width x of a picture `fullWidth` wide:
// x to the nearest multiple of 16 (a remainder of 8 rounds down), or x
// rounded up when the picture is narrower than 9 pixels.
int32_t RoundWorkingWidth(int32_t x, int32_t fullWidth);
// The working size of a w x h picture: the picture's own size up to
// kMaxWorkingPixels, otherwise a width from RoundWorkingWidth and the
// height that keeps the aspect ratio. A width that rounds to 0 (pictures
// very narrow and tall) becomes 16, with the height limited to
// 1 .. kMaxWorkingPixels / 16.
void WorkingSize(int32_t w, int32_t h, int32_t& smallW, int32_t& smallH);

struct ImageInfo {
  ImageInfo() = default;
  // Frees smallMap, fullMap, smallPlanes, smallYV12, smallImage, fullImage.
  ~ImageInfo();
  ImageInfo(const ImageInfo&) = delete;
  ImageInfo& operator=(const ImageInfo&) = delete;

  // Stores the full size, computes the working size and allocates every
  // buffer anew (contents undefined). Throws std::bad_alloc; the buffers
  // taken before the failing one stay for the destructor.
  void Initialize(int32_t width, int32_t height);
  void CalculateSmallSize();
  // (Re)allocates every buffer for the stored sizes: fullImage, fullMap,
  // smallImage, smallYV12, smallPlanes, smallMap.
  void CreateBuffer();
  // Copies nHeight rows of nWidth x 4 bytes from the picture into
  // fullImage. The caller has checked that the picture has the stored full
  // size and four bytes a pixel.
  void CopyBuffer(const AmbrelImage* image);

  BYTEImage_RGB32 fullImage;
  BYTEImage_RGB32 smallImage;
  BYTEImage_YV12 smallYV12;
  FloatImage_RGB smallPlanes;
  BYTEImage fullMap;
  BYTEImage smallMap;
  int32_t fullWidth = 0;
  int32_t fullHeight = 0;
  int32_t smallWidth = 0;
  int32_t smallHeight = 0;
};

// The working picture and its float planes as the segmentation reads them
// (the record's buffers stay the picture's).
inline engutil::SegmentationPicture SmallSegmentationPicture(ImageInfo& info) {
  return {info.smallImage.pData,  info.smallImage.nWidth, info.smallImage.nHeight, info.smallImage.nStride,
          info.smallPlanes.pBlue, info.smallPlanes.pGreen, info.smallPlanes.pRed};
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
