/*
 * Sizes, allocates and frees the buffers for one source picture at full and working size. Each
 * record's Create stores the sizes through SetSize before it takes memory, because the byte counts
 * come from the stride and aligned height just stored. ImageInfo::Initialize has to run before
 * CopyBuffer, which fills fullImage alone; the other buffers get memory here but no contents.
 */
#include "photo/image/ImageInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace {

int32_t Align16(int32_t n) { return (n + 15) & ~15; }

// A block of `bytes` from the manager; sizes are 64-bit so that no product
// wraps.
template <typename T>
T* Take(int64_t bytes) {
  return static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)), 32));
}

template <typename T>
void Release(T*& block) {
  // Create calls Free on a fresh record too, so AlignedFree has to accept a null block.
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}

}  // namespace

void ImageRecordSize::SetSize(int32_t width, int32_t height, int32_t stride) {
  nWidth = width;
  nHeight = height;
  nAlignedWidth = Align16(width);
  nAlignedHeight = Align16(height);
  nStride = stride;
}

void BYTEImage_RGB32::Free() { Release(pData); }
void BYTEImage_RGB32::Create(int32_t width, int32_t height) {
  Free();
  SetSize(width, height, Align16(width * 4));
  pData = Take<uint8_t>(int64_t{nStride} * nAlignedHeight);
}

void BYTEImage::Free() { Release(pData); }
void BYTEImage::Create(int32_t width, int32_t height) {
  Free();
  SetSize(width, height, Align16(width));
  pData = Take<uint8_t>(int64_t{nStride} * nAlignedHeight);
}

void BYTEImage_YV12::Free() {
  Release(pData);
  pY = pU = pV = nullptr;
}
void BYTEImage_YV12::Create(int32_t width, int32_t height) {
  Free();
  SetSize(width, height, Align16(width));
  // Both factors are multiples of 16, so the divisions below are exact. A 100 x 50 picture gives
  // 112 x 64 = 7168 bytes of luma, V at offset 7168, U at 8960 and a block of 10752 bytes.
  const int64_t luma = int64_t{nAlignedHeight} * nStride;
  pData = Take<uint8_t>(luma * 3 / 2);
  pY = pData;
  pV = pData + luma;
  pU = pData + luma * 5 / 4;
}

void FloatImage_RGB::Free() {
  Release(pBlue);
  Release(pGreen);
  Release(pRed);
}
void FloatImage_RGB::Create(int32_t width, int32_t height) {
  Free();
  SetSize(width, height, Align16(width));
  const int64_t bytes = int64_t{nAlignedHeight} * nStride * int64_t{sizeof(float)};
  pBlue = Take<float>(bytes);
  pGreen = Take<float>(bytes);
  pRed = Take<float>(bytes);
}

int32_t RoundWorkingWidth(int32_t x, int32_t fullWidth) {
  // Adding 7 takes 24 down to 16 but 25 up to 32. An x of 8 or less gives 0, which WorkingSize has
  // to catch.
  return fullWidth < 9 ? ((x + 15) & ~15) : ((x + 7) & ~15);
}

void WorkingSize(int32_t w, int32_t h, int32_t& smallW, int32_t& smallH) {
  const int64_t pixels = int64_t{w} * h;
  if (pixels <= kMaxWorkingPixels) {
    smallW = w;
    smallH = h;
    return;
  }
  // 4000 x 2000 gives x = 979, rounded to 976, and a height of 488. A height of 0 has already
  // taken the early return, so the aspect division is by a nonzero value.
  const float x = std::sqrt(static_cast<float>(kMaxWorkingPixels) / static_cast<float>(pixels)) * static_cast<float>(w);
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  smallW = RoundWorkingWidth(static_cast<int32_t>(x), w);
  if (smallW > 0) {
    smallH = static_cast<int32_t>(static_cast<float>(smallW) / aspect);
    return;
  }
  // So narrow a picture would round to no width at all: the narrowest
  // working width, and no more rows than the working size allows.
  smallW = 16;
  const float rows = 16.0f / aspect;
  constexpr int32_t kMaxRows = static_cast<int32_t>(kMaxWorkingPixels / 16);
  // The limit is tested as a float before the cast, because converting a float outside the int32_t
  // range is undefined. A 10 x 100000 picture asks for 160000 rows and gets 30000.
  smallH = rows >= static_cast<float>(kMaxRows) ? kMaxRows : std::max(1, static_cast<int32_t>(rows));
}

ImageInfo::~ImageInfo() {
  smallMap.Free();
  fullMap.Free();
  smallPlanes.Free();
  smallYV12.Free();
  smallImage.Free();
  fullImage.Free();
}

void ImageInfo::Initialize(int32_t width, int32_t height) {
  fullWidth = width;
  fullHeight = height;
  CalculateSmallSize();
  CreateBuffer();
}

void ImageInfo::CalculateSmallSize() { WorkingSize(fullWidth, fullHeight, smallWidth, smallHeight); }

void ImageInfo::CreateBuffer() {
  fullImage.Create(fullWidth, fullHeight);
  fullMap.Create(fullWidth, fullHeight);
  smallImage.Create(smallWidth, smallHeight);
  smallYV12.Create(smallWidth, smallHeight);
  smallPlanes.Create(smallWidth, smallHeight);
  smallMap.Create(smallWidth, smallHeight);
}

void ImageInfo::CopyBuffer(const AmbrelImage* image) {
  const size_t rowBytes = static_cast<size_t>(image->nWidth) * 4;
  // Copied row by row because the two strides can differ; the row padding in fullImage is left
  // unset.
  for (int32_t y = 0; y < image->nHeight; ++y)
    std::memcpy(fullImage.pData + int64_t{y} * fullImage.nStride, image->pData + int64_t{y} * image->nStride, rowBytes);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
