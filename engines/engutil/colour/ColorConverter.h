// Row converters between the interleaved pixel layouts the engines receive:
// BGR24 (blue, green, red bytes), BGRA32 (with an alpha byte), RGBA32 (red
// first), BGRA64 (four little-endian 16-bit channels) and 8-bit single
// planes, and between 8-bit sRGB and 16-bit linear ProPhoto RGB. Every class
// operation takes the source rows and their stride in bytes, then the
// destination rows and their stride in bytes, then the width and height in
// pixels; it does nothing for a null pointer or a width or height of 0 or
// less. Source and destination do not overlap. 16-bit rows may start at any
// byte.
//
// The ProPhoto conversions read two process-wide tables that the first
// construction of a converter fills (once per process, whichever thread
// comes first); the pixel formulas are also offered one pixel at a time for
// the engines' own converters. Their rows go eight pixels a step in AVX2
// where the processor allows it (ColorConverterProPhoto_AVX2.cpp), with the
// same bytes.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class ColorConverter {
 public:
  static constexpr int32_t kSRGBEncodeOffset = 70000;
  static constexpr int32_t kSRGBEncodeEntries = 210000;

  // Linear light of each 8-bit sRGB code, 16383 for full white.
  static int32_t SRGBGammaDecodeTable[256];
  // The 8-bit sRGB code of linear value k - kSRGBEncodeOffset (65535 full
  // white); the offset takes in every result of the ProPhoto-to-sRGB matrix
  // on 16-bit inputs (about -69300 ... 134800).
  static uint8_t SRGBGammaEncodeTable[kSRGBEncodeEntries];

  // Fills both tables.
  ColorConverter() { FillTables(); }
  // Fills both tables the first time it is called in the process; every
  // later call returns at once, after the tables are complete.
  static void FillTables();
  // The sRGB curves in double precision on 0 ... 1, negative values
  // mirrored: code to linear light and back.
  static double SRGBDecodeCurve(double code);
  static double SRGBEncodeCurve(double linear);

  // One pixel, blue, green, red: sRGB bytes to linear ProPhoto (unsigned
  // sums, 16 fraction bits; each matrix row sums to 4.0, so white gives
  // 65532), and linear ProPhoto to sRGB bytes (signed sums, 13 fraction
  // bits, a flooring shift). The tables must be filled.
  static void SRGBToProPhotoPixel(uint8_t blue, uint8_t green, uint8_t red, uint16_t* out) {
    const uint32_t b = static_cast<uint32_t>(SRGBGammaDecodeTable[blue]);
    const uint32_t g = static_cast<uint32_t>(SRGBGammaDecodeTable[green]);
    const uint32_t r = static_cast<uint32_t>(SRGBGammaDecodeTable[red]);
    out[0] = static_cast<uint16_t>((228793 * b + 28696 * g + 4655 * r + 32768) >> 16);
    out[1] = static_cast<uint16_t>((12588 * b + 226152 * g + 23404 * r + 32768) >> 16);
    out[2] = static_cast<uint16_t>((34154 * b + 90883 * g + 137107 * r + 32768) >> 16);
  }
  static void ProPhotoToSRGBPixel(int32_t b, int32_t g, int32_t r, uint8_t* out) {
    const uint8_t* encode = SRGBGammaEncodeTable + kSRGBEncodeOffset;
    out[0] = encode[(9468 * b - 1151 * g - 125 * r + 4096) >> 13];
    out[1] = encode[(-304 * b + 10232 * g - 1736 * r + 4096) >> 13];
    out[2] = encode[(-2157 * b - 6496 * g + 16845 * r + 4096) >> 13];
  }

  // Linear ProPhoto BGRA64 to sRGB BGR24 (alpha dropped); the source stride
  // is taken rounded down to even.
  void ConvertProPhotoRGBBGRA64ToSRGBBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                           int height) const;
  // sRGB BGR24 to linear ProPhoto BGRA64 with alpha 65535; the destination
  // stride is taken rounded down to even.
  void ConvertSRGBBGR24ToProPhotoRGBBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width,
                                           int height) const;

  // Bytes 0, 1, 2 of each pixel; the alpha byte is dropped.
  static void BGRA32ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // Blue, green, red and an alpha of 255.
  static void BGR24ToBGRA32(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // Blue, green, red into the high bytes of their 16-bit channels and 255
  // into the high byte of alpha; the low bytes are not written.
  static void BGR24ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width, int height);
  // Each byte, alpha too, into the high byte of its 16-bit channel; the low
  // bytes of the destination are not written.
  static void BGRA32ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width, int height);
  // The high byte of each 16-bit channel, alpha too.
  static void BGRA64ToBGRA32(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // The high bytes of blue, green and red (bytes 1, 3, 5); alpha is dropped.
  static void BGRA64ToBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // The alpha byte (byte 3) of each pixel into a plane.
  static void BGRA32ToAlpha8(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // The high byte of alpha (byte 7) of each pixel into a plane.
  static void BGRA64ToAlpha8(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);

  // Video layouts. YUY2: Y0 Cb Y1 Cr for each two pixels of a row. NV12: a
  // plane of `height` rows of Y bytes, then at src + stride x height a plane
  // of height / 2 rows of Cb Cr pairs, one pair for each 2 x 2 block; both
  // planes share the stride. The colour conversions are BT.601 video range.
  //
  // Repacking works on whole 2 x 2 blocks: an odd last column or row is
  // left as it was. Into NV12 a block's chroma is the mean of its two rows'
  // pairs, rounded down; into YUY2 the pair goes into both rows.
  static void YUY2ToNV12(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  static void NV12ToYUY2(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // The image-primitive status of the conversion (ippStsNoErr when done);
  // the width must be even.
  static int BGR24ToYUY2(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  static int YUY2ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // Through a temporary YUY2 image. Every destination pixel is written, odd
  // sizes too: an odd last column or row takes the chroma of the block
  // beside it (neutral chroma when there is none, a width or height of 1).
  // Nothing is written when the temporary cannot be allocated ("memory
  // alloc fail: %d" on standard output).
  static void NV12ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // Through a temporary YUY2 image, then repacked (an odd last column or
  // row is left as it was). Nothing is written when the temporary cannot be
  // allocated.
  static void BGR24ToNV12(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
};

// The layout converters as free functions: width and height first, then
// source rows and stride, then destination rows and stride (bytes). -1 for
// a null row pointer (nothing written), else 0; nothing is done for a width
// or height of 0 or less.
int BGRA32ToBGR24(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
int BGR24ToBGRA32(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
// Red, green, blue and an alpha of 255.
int BGR24ToRGBA32(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
// Blue, green, red; the alpha byte is dropped.
int RGBA32ToBGR24(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
