// The local detail map: every pixel of the working picture scored by its
// brightness, its warmth, its edges and the texture of its 8 x 8 block;
// high scores read as near.
#pragma once

#include <cstdint>

#include "photo/include/StereoRecords.h"
#include "photo/stereo/DepthCue.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The score of `width` pixels of one row: luma, edge strength and texture
// per pixel, Cb and Cr per pair of pixels.
void LocalScoreRow_c(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* gradient,
                     const uint8_t* detail, uint8_t* out, int32_t width);
void LocalScoreRow_sse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* gradient,
                        const uint8_t* detail, uint8_t* out, int32_t width);

class LocalAdjuster {
 public:
  LocalAdjuster() = default;
  ~LocalAdjuster();
  LocalAdjuster(const LocalAdjuster&) = delete;
  LocalAdjuster& operator=(const LocalAdjuster&) = delete;

  void SetParameter(AmbrelParameter parameter);
  // Stores the sizes and (re)allocates the scratch maps (std::bad_alloc).
  void Initialize(int32_t width, int32_t height, int32_t stride);
  // The map (stride bytes a row, `height` rows) from the YV12 block: Y,
  // then V at height x stride, then U at height x stride x 5 / 4. The
  // block's padding columns and rows are filled by the caller.
  DepthCueResult ProcessAdjust(uint8_t* yv12, uint8_t* out);
  // Fills columns validWidth .. alignedWidth - 1 of each of `rows` rows of
  // the source with its column validWidth - 1, then writes the rows' edge
  // strength (sum of the absolute 3 x 3 Sobel responses, up to 255).
  void ComputeGradient(uint8_t* src, uint8_t* dst, int32_t validWidth, int32_t rows, int32_t stride);
  // The texture of every 8 x 8 block (get_block_detail / 16, up to 255) in
  // all its pixels; the rest of each row and the rows below the last band
  // repeat their neighbours.
  void ComputeDetail(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t stride);

  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t alignedWidth = 0;
  int32_t alignedHeight = 0;
  int32_t chromaStride = 0;
  uint8_t* gradientMap = nullptr;
  int16_t* diffRows = nullptr;
  int16_t* smoothRows = nullptr;
  uint8_t* detailMap = nullptr;
  AmbrelParameter parameter;

 private:
  void FreeBuffers();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
