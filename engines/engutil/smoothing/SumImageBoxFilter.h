// Box means of odd k x k windows (k = 2 radius + 1) from a summed-area table,
// on one or four interleaved 8-bit channels. Each output is the window mean
// rounded half up: (k*k / 2 + window sum) / (k*k).
//
// `src` points at the region's first pixel, and the caller supplies the
// border: radius rows above and below and radius pixels left and right of
// the region must be readable (a replicated or mirrored edge, as the caller
// wants it). Steps are bytes. `buffer`, when not null, must hold
// (width + 2 radius + 1) x (height + 2 radius + 1) integers; otherwise one is
// allocated for the call. The four-channel form reuses it for each channel.
//
// Tables hold their sums modulo 2^32 (the bit patterns of unsigned sums in
// the signed entries): a table of a large bright mask exceeds the signed
// range, yet the four-corner difference taken modulo 2^32 is the exact sum
// of any window that fits in 32 bits, which every 8-bit window up to
// 4097 x 4097 does.
//
// Calls with null pointers, a width or height below 1, a negative radius or
// a table too large to address change nothing.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class SumImageBoxFilter {
 public:
  void FilterBox(const unsigned char* src, int32_t srcStep, unsigned char* dst, int32_t dstStep, int32_t width,
                 int32_t height, int32_t radius, int32_t* buffer);
  void FilterBox_C4R(const unsigned char* src, int32_t srcStep, unsigned char* dst, int32_t dstStep,
                     int32_t width, int32_t height, int32_t radius, int32_t* buffer);
  // The (width + 1) x (height + 1) summed-area table of one channel, whose
  // samples lie pixelStep bytes apart within a row; sumStep counts integers.
  // Row 0 and column 0 are 0.
  void GetSumImage(const unsigned char* src, int32_t srcStep, int32_t pixelStep, int32_t* sum, int32_t sumStep,
                   int32_t width, int32_t height);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
