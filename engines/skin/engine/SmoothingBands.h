// The records of the skin smoothing's worker bands: one band of the
// edge-preserving luminance filter (task kind 8) and one band of the
// weighted mix of filtered and unfiltered pixels (task kind 1). Strides are
// in bytes; a record is valid until every band of its run is done.
#pragma once

#include <atomic>
#include <cstdint>

namespace skin {
inline namespace VX_SKIN_NS {

// Rows 0 ... rows - 1 are handed to the filter; the first topOverlap and the
// last bottomOverlap are read only, so that the written rows see the same
// (2 radius + 1)-square window as a filter of the whole plane would.
struct SB_TParam_BilateralSmooth {
  int32_t radius;
  int32_t pixelStep;  // bytes a pixel in both planes; Y is its first byte
  const unsigned char* src;
  int32_t srcStep;
  unsigned char* dst;
  int32_t dstStep;
  int32_t width;
  int32_t rows;
  int32_t topOverlap;
  int32_t bottomOverlap;
  // Raised by a band whose float planes or filter buffers could not be had
  // (its rows are then left as they were); shared by the bands of one run.
  std::atomic<bool>* failed;
};

// dst = trunc(dst a + src (1 - a)) for every byte of every pixel, with
// a = weight / 255 x strength / 100.
struct SB_TParam_WeightedBlending {
  int32_t strength;   // 0 ... 100
  int32_t pixelStep;  // bytes a pixel in source and destination
  const unsigned char* src;
  int32_t srcStep;
  const unsigned char* weight;
  int32_t weightStep;
  unsigned char* dst;
  int32_t dstStep;
  int32_t width;
  int32_t rows;
};

// The smoothing strength of a level: 0 for level 0, else trunc(0.8 e) with
// e = 100 (level / 100)^(ln 0.7 / ln 0.5) rounded to nearest, halves to
// even; 0 ... 80 for levels 0 ... 100, -1 for a level outside them.
int SkinSmoothStrength(int level);

}  // namespace VX_SKIN_NS
}  // namespace skin
