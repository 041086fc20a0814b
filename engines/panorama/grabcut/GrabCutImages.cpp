/*
 * Allocates, sizes and frees the picture planes of a GRBC_ImageInfo. Initialize stores the sizes
 * and CreateBuffer then drops the old planes and makes new ones through the MakeImage overloads. A
 * failure on the way ends in FreeBuffer, so the object holds either the whole set or nothing.
 * ReleaseImage nulls what it frees, which lets FreeBuffer, Uninitialize and the destructors run
 * over the same records one after another without freeing a plane twice.
 */
#include "panorama/grabcut/GrabCutImages.h"

#include <cstdlib>
#include <cstring>

namespace panorama {
namespace {

// The sum is taken in 64 bits, so a value near the int32 limit does not overflow before the low
// four bits are cleared: 100 becomes 115 and then 112, while 112 stays 112.
int32_t AlignSixteen(int32_t value) { return int32_t((int64_t{value} + 15) & ~int64_t{15}); }

// A zero-filled 16-byte aligned block, or null.
void* TakeZeroedPlane(int64_t bytes) {
  void* block = nullptr;
  if (bytes <= 0 || posix_memalign(&block, 16, size_t(bytes)) != 0) return nullptr;
  std::memset(block, 0, size_t(bytes));
  return block;
}

void SetImageSize(GRBC_PlaneSize& image, int32_t width, int32_t height, int32_t stride) {
  image.nWidth = width;
  image.nHeight = height;
  image.nAlignWidth = AlignSixteen(width);
  image.nAlignHeight = AlignSixteen(height);
  image.nStride = stride;
}

void ZeroImageSize(GRBC_PlaneSize& image) {
  image.nWidth = image.nHeight = image.nStride = image.nAlignWidth = image.nAlignHeight = 0;
}

void ReleaseImage(BYTEImage_RGB32& image) {
  free(image.pData);
  image.pData = nullptr;
  ZeroImageSize(image);
}
void ReleaseImage(BYTEImage& image) {
  free(image.pData);
  image.pData = nullptr;
  ZeroImageSize(image);
}
// The three plane pointers lie inside pBuffer, so only pBuffer goes to free.
void ReleaseImage(BYTEImage_YV12& image) {
  free(image.pBuffer);
  image.pBuffer = image.pY = image.pU = image.pV = nullptr;
  ZeroImageSize(image);
}
void ReleaseImage(FloatImage_RGB& image) {
  free(image.pChannel0);
  free(image.pChannel1);
  free(image.pChannel2);
  image.pChannel0 = image.pChannel1 = image.pChannel2 = nullptr;
  ZeroImageSize(image);
}

bool MakeImage(BYTEImage_RGB32& image, int32_t width, int32_t height) {
  // A width of 101 gives 404 bytes and a stride of 416. CreateBuffer's limit of 2^28 pixels keeps
  // width times 4 at 2^30 or less, inside int32.
  SetImageSize(image, width, height, AlignSixteen(int32_t(int64_t{width} * 4)));
  image.pData = static_cast<uint8_t*>(TakeZeroedPlane(int64_t{image.nAlignHeight} * image.nStride));
  return image.pData != nullptr;
}
bool MakeImage(BYTEImage& image, int32_t width, int32_t height) {
  SetImageSize(image, width, height, AlignSixteen(width));
  image.pData = static_cast<uint8_t*>(TakeZeroedPlane(int64_t{image.nAlignHeight} * image.nAlignWidth));
  return image.pData != nullptr;
}
bool MakeImage(BYTEImage_YV12& image, int32_t width, int32_t height) {
  SetImageSize(image, width, height, AlignSixteen(width));
  // For 100 x 50 the stride is 112 and the rows 64: luma is 7168 bytes, V starts at 7168, U at
  // 8960, and the block ends at 10752. Both sides are multiples of 16, so the divisions leave no
  // remainder.
  const int64_t luma = int64_t{image.nAlignHeight} * image.nStride;
  image.pBuffer = static_cast<uint8_t*>(TakeZeroedPlane(luma * 3 / 2));
  if (!image.pBuffer) return false;
  image.pY = image.pBuffer;
  image.pV = image.pBuffer + luma;
  image.pU = image.pBuffer + luma * 5 / 4;
  return true;
}
bool MakeImage(FloatImage_RGB& image, int32_t width, int32_t height) {
  SetImageSize(image, width, height, AlignSixteen(width));
  const int64_t bytes = int64_t{image.nAlignHeight} * image.nStride * int64_t(sizeof(float));
  image.pChannel0 = static_cast<float*>(TakeZeroedPlane(bytes));
  image.pChannel1 = static_cast<float*>(TakeZeroedPlane(bytes));
  image.pChannel2 = static_cast<float*>(TakeZeroedPlane(bytes));
  // When one channel is missing the others stay held here; CreateBuffer's FreeBuffer returns them.
  return image.pChannel0 && image.pChannel1 && image.pChannel2;
}

}  // namespace

BYTEImage_RGB32::~BYTEImage_RGB32() { ReleaseImage(*this); }
BYTEImage_YV12::~BYTEImage_YV12() { ReleaseImage(*this); }
FloatImage_RGB::~FloatImage_RGB() { ReleaseImage(*this); }
BYTEImage::~BYTEImage() { ReleaseImage(*this); }

GRBC_ImageInfo::~GRBC_ImageInfo() { FreeBuffer(); }

bool GRBC_ImageInfo::Initialize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    Uninitialize();
    return false;
  }
  m_nFullWidth = width;
  m_nFullHeight = height;
  CalculateSmallSize();
  if (CreateBuffer()) return true;
  Uninitialize();
  return false;
}

void GRBC_ImageInfo::CalculateSmallSize() {
  m_nSmallWidth = m_nFullWidth;
  m_nSmallHeight = m_nFullHeight;
}

bool GRBC_ImageInfo::CreateBuffer() {
  // The old planes must go first, because MakeImage overwrites the pointers without freeing them.
  FreeBuffer();
  // 32-bit strides and plane offsets; the planes are indexed in int32 rows.
  if (m_nFullWidth <= 0 || m_nFullHeight <= 0 || m_nSmallWidth <= 0 || m_nSmallHeight <= 0 ||
      int64_t{m_nFullWidth} * m_nFullHeight > (int64_t{1} << 28) ||
      int64_t{m_nSmallWidth} * m_nSmallHeight > (int64_t{1} << 28))
    return false;
  // The chain stops at the first plane that cannot be had; the FreeBuffer after it clears the
  // records made so far and the sizes already written into the failed one.
  const bool made = MakeImage(m_fullImage, m_nFullWidth, m_nFullHeight) &&
                    MakeImage(m_fullMask, m_nFullWidth, m_nFullHeight) &&
                    MakeImage(m_smallImage, m_nSmallWidth, m_nSmallHeight) &&
                    MakeImage(m_smallYV12, m_nSmallWidth, m_nSmallHeight) &&
                    MakeImage(m_smallFloat, m_nSmallWidth, m_nSmallHeight) &&
                    MakeImage(m_smallMask, m_nSmallWidth, m_nSmallHeight);
  if (!made) FreeBuffer();
  return made;
}

void GRBC_ImageInfo::FreeBuffer() {
  ReleaseImage(m_fullImage);
  ReleaseImage(m_smallImage);
  ReleaseImage(m_smallYV12);
  ReleaseImage(m_smallFloat);
  ReleaseImage(m_fullMask);
  ReleaseImage(m_smallMask);
}

void GRBC_ImageInfo::Uninitialize() {
  FreeBuffer();
  m_nFullWidth = m_nFullHeight = m_nSmallWidth = m_nSmallHeight = 0;
}

}  // namespace panorama
