// A view of a picture as an array of row pointers. The header owns the
// array (32-byte aligned, from engutil::g_memory_manager), never the pixels. Every
// attach frees the previous array first and throws std::bad_alloc when the
// new one cannot be had; the bit depth stays 16.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "photo/include/IBlur.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class ImageRowHeader {
 public:
  ImageRowHeader() = default;
  ~ImageRowHeader();
  ImageRowHeader(const ImageRowHeader&) = delete;
  ImageRowHeader& operator=(const ImageRowHeader&) = delete;

  // Four channels; row i at pData + i x nStride.
  void Attach(BokehImage& image);
  // Four channels; the record's row pointers.
  void Attach(BokehImageChunk& image);
  // The image's region of interest, its channel count, 16-bit samples.
  void Attach(engutil::QvImage* image);
  // The other header's numbers and row pointers.
  void Clone(ImageRowHeader& other);

  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nBitDepth = 16;
  int32_t nChannels = 0;
  uint8_t** ppRows = nullptr;

 private:
  // Frees the old array and takes one of `height` rows.
  void Reset(int32_t width, int32_t height, int32_t channels);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
