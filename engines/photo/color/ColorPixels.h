// Per-pixel steps that several of the converter's files share: rounding in
// the processor's mode and the two fixed-point colour matrices.
//
// Matrices. sRGB to linear ProPhoto takes the sRGB decode table's linear
// values (0 ... 16383) in unsigned 32-bit sums with 16 fraction bits; every
// row sums to 4.0, so 16383 in all three channels gives 65532. The way back
// is a signed sum with 13 fraction bits and a flooring shift, whose
// overshoot (-69223 ... 134758 for 16-bit inputs) the sRGB encode table's
// offset takes in.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "photo/color/ColorTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace color_pixels {

// To nearest, halves to even (the processor's default rounding, which the
// engine keeps).
inline int32_t RoundToInt(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// Blue, green, red sRGB bytes to linear ProPhoto blue, green, red.
inline void SRGBToLinear16(uint8_t blue, uint8_t green, uint8_t red, uint16_t* out) {
  const uint32_t* decode = ColorTables::SRGBGammaDecodeTable;
  const uint32_t b = decode[blue], g = decode[green], r = decode[red];
  out[0] = static_cast<uint16_t>((228793 * b + 28696 * g + 4655 * r + 32768) >> 16);
  out[1] = static_cast<uint16_t>((12588 * b + 226152 * g + 23404 * r + 32768) >> 16);
  out[2] = static_cast<uint16_t>((34154 * b + 90883 * g + 137107 * r + 32768) >> 16);
}

// Linear ProPhoto blue, green, red to sRGB blue, green, red bytes.
inline void LinearToSRGB(int32_t b, int32_t g, int32_t r, uint8_t* out) {
  const uint8_t* encode = ColorTables::SRGBGammaEncodeTable + ColorTables::kSRGBEncodeOffset;
  out[0] = encode[(9468 * b - 1151 * g - 125 * r + 4096) >> 13];
  out[1] = encode[(-304 * b + 10232 * g - 1736 * r + 4096) >> 13];
  out[2] = encode[(-2157 * b - 6496 * g + 16845 * r + 4096) >> 13];
}

}  // namespace color_pixels
}  // namespace VX_PHOTO_NS
}  // namespace photo
