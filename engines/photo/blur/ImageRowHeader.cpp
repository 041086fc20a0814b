/*
 * Builds row-pointer views over pictures held as one strided block, as a ready row array or as a
 * region of a larger image. An attach or clone first has Reset make an array of the right length,
 * then fills it, so the view is valid only while the pixels it points at are.
 */
#include "photo/blur/ImageRowHeader.h"

#include <cstring>

#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

ImageRowHeader::~ImageRowHeader() { engutil::g_memory_manager.AlignedFree(ppRows); }

void ImageRowHeader::Reset(int32_t width, int32_t height, int32_t channels) {
  engutil::g_memory_manager.AlignedFree(ppRows);
  // Cleared before the allocation, so that if it throws, the destructor finds a null array instead
  // of the freed one.
  ppRows = nullptr;
  nWidth = nHeight = 0;
  const uint64_t rows = height > 0 ? uint64_t(height) : 0;
  ppRows = static_cast<uint8_t**>(engutil::g_memory_manager.AlignedMalloc(rows * sizeof(uint8_t*), 32));
  nWidth = width;
  nHeight = height;
  nChannels = channels;
}

void ImageRowHeader::Attach(BokehImage& image) {
  Reset(image.nWidth, image.nHeight, 4);
  for (int32_t i = 0; i < nHeight; ++i) ppRows[i] = image.pData + ptrdiff_t(i) * image.nStride;
}

void ImageRowHeader::Attach(BokehImageChunk& image) {
  Reset(image.nWidth, image.nHeight, 4);
  if (nHeight > 0) std::memcpy(ppRows, image.ppRows, size_t(nHeight) * sizeof(uint8_t*));
}

void ImageRowHeader::Attach(engutil::QvImage* image) {
  const engutil::QvRect roi = engutil::qvGetImageROI(image);
  Reset(roi.width, roi.height, image->channels);
  // Samples take 2 bytes: with 4 channels, a roi.x of 10 starts 80 bytes into the row.
  for (int32_t i = 0; i < nHeight; ++i)
    ppRows[i] = image->imageData + ptrdiff_t(roi.y + i) * image->rowStride +
                ptrdiff_t(roi.x) * 2 * image->channels;
}

void ImageRowHeader::Clone(ImageRowHeader& other) {
  Reset(other.nWidth, other.nHeight, other.nChannels);
  nBitDepth = other.nBitDepth;
  if (nHeight > 0) std::memcpy(ppRows, other.ppRows, size_t(nHeight) * sizeof(uint8_t*));
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
