// Grey-frame measures for motion estimation: frame geometry, per-block
// texture, frame and histogram differences with the scene-change and flash
// tests, the block difference and texture kernels (forwarders to the utility
// library's), and the YV12 conversions.
//
// Frames are 8-bit grey planes, p(x, y) = p[y * stride + x]. The frame
// measures read one pixel in 16: (4i, 4j) for i < (width + 3) / 4 and
// j < (height + 3) / 4.
#pragma once

#include <cstdint>

#include "engutil/blocks/ThreadToolBlocks.h"

namespace yoska {

class MBVSC {
 public:
  // 0x80000008, changing nothing, when a side is <= 0; else 0.
  int Initialize(int width, int height);
  // out[r * m_nBlockCols + c] = the 16 x 16 texture (Optz_GetDetail) of
  // block (c, r) of a frame whose stride is m_nWidth. Every block is read
  // whole, so the frame must hold m_nBlockRows * 16 rows of m_nWidth bytes
  // (sizes that are multiples of 16, as the estimator gives).
  void getBlockVariance(const uint8_t* frame, int32_t* out) const;
  // 16 * (sum of |a - b| over the sampling grid) / (width * height); also
  // sets m_nMeanLuma from b.
  int byPixelSAD(const uint8_t* a, const uint8_t* b);
  // Fills m_histA from a and m_histB from b (sampled pixels per value / 16)
  // and returns 1600 * (sum of the bins' |histA - histB|) / (width * height).
  int byHistoDIF(const uint8_t* a, const uint8_t* b);
  // Frame difference above 35 and its product with the histogram difference
  // above 1800 (the histograms are compared only past the first test).
  bool testSceneChange(const uint8_t* a, const uint8_t* b);
  // Both measures always; frame difference above 35 and histogram
  // difference above 1800.
  bool testFlashLight(const uint8_t* a, const uint8_t* b, int& pixelDiff, int& histoDiff);

  int32_t m_histA[16] = {};
  int32_t m_histB[16] = {};
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nBlockCols = 0;
  int32_t m_nBlockRows = 0;
  int32_t m_nMeanLuma = 0;
};

// Sums of absolute differences of two blocks stepped by one stride.
inline int Optz_SAD_16x16_u8(const uint8_t* a, const uint8_t* b, int stride) {
  return engutil::block_sad_16x16_sse2(a, b, stride);
}
inline int Optz_SAD_8x8_u8(const uint8_t* a, const uint8_t* b, int stride) {
  return engutil::block_sad_8x8_sse2(a, b, stride);
}
inline int Optz_SAD_4x4_u8(const uint8_t* a, const uint8_t* b, int stride) {
  return engutil::block_sad_c(a, b, stride, 4);
}
// 0 when n <= 0.
inline int NoOptz_SAD_u8(const uint8_t* a, const uint8_t* b, int stride, int n) {
  return engutil::block_sad_c(a, b, stride, n);
}
// The texture of the n x n block at p (its top n - 1 rows; the byte right of
// the block is read); 0 for n < 2 without reading.
inline int Optz_GetDetail(const uint8_t* p, int stride, int n) {
  return engutil::get_block_detail(p, stride, n);
}

// YV12 (the Y plane, then V from width * height, then U from
// 5 * width * height / 4; chroma of (x, y) at (y / 2) * (width / 2) + x / 2)
// to B, G, R bytes, BT.601 video range in 16.16 fixed point. Nothing for a
// null pointer or a side below 1.
void cvtYV12toRGB24(uint8_t* dst, const uint8_t* src, int width, int height);
// B, G, R bytes to YV12 in the same layout; chroma taken from the pixel
// (2k, 2j) alone. Nothing for a null pointer or a side below 1.
void cvtRGB24toYV12(uint8_t* dst, const uint8_t* src, int width, int height);

}  // namespace yoska
