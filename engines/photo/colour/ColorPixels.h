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

#include "photo/colour/ColorTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {
namespace color_pixels {

// To nearest, halves to even (the processor's default rounding, which the
// engine keeps).
inline int32_t RoundToInt(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// Blue, green, red sRGB bytes to linear ProPhoto blue, green, red: the
// utility library's formula.
inline void SRGBToLinear16(uint8_t blue, uint8_t green, uint8_t red, uint16_t* out) {
  engutil::ColorConverter::SRGBToProPhotoPixel(blue, green, red, out);
}

// Linear ProPhoto blue, green, red to sRGB blue, green, red bytes.
inline void LinearToSRGB(int32_t b, int32_t g, int32_t r, uint8_t* out) {
  engutil::ColorConverter::ProPhotoToSRGBPixel(b, g, r, out);
}

}  // namespace color_pixels
}  // namespace VX_PHOTO_NS
}  // namespace photo
