/*
 * Repacks pixels between 8-bit and 16-bit layouts purely by moving bytes, with no colour
 * arithmetic or rounding. Each conversion hands one shared loop its two pixel sizes and a small
 * function for a single pixel; the loop checks the arguments and works out the addresses. 16-bit
 * images enter that loop as bytes, so strides count bytes on both sides.
 */
#include "engutil/BasicClass/ColorConverter.h"

#include <cstring>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// fn(source pixel, destination pixel) for every pixel, pixels kSrc and kDst
// bytes apart.
template <int kSrc, int kDst, typename Fn>
void EachPixel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height, Fn&& fn) {
  // The one argument check for all the conversions; a null 16-bit pointer is still null after
  // Bytes and stops here too.
  if (!src || !dst || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    // The offset is 64-bit because a stride of 50000 times row 50000 is 2.5 billion, more than an
    // int holds.
    const uint8_t* s = src + int64_t{y} * srcStep;
    uint8_t* d = dst + int64_t{y} * dstStep;
    for (int x = 0; x < width; ++x) fn(s + int64_t{kSrc} * x, d + int64_t{kDst} * x);
  }
}

// 16-bit rows are read and written as bytes (the high byte of a
// little-endian channel c is byte 2c + 1), so a stride that is not a
// multiple of 2 is served too.
const uint8_t* Bytes(const uint16_t* p) { return reinterpret_cast<const uint8_t*>(p); }
uint8_t* Bytes(uint16_t* p) { return reinterpret_cast<uint8_t*>(p); }

}  // namespace

void ColorConverter::BGRA32ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                   int height) {
  EachPixel<4, 3>(src, srcStep, dst, dstStep, width, height,
                  [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 3); });
}

void ColorConverter::BGR24ToBGRA32(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                   int height) {
  EachPixel<3, 4>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    std::memcpy(d, s, 3);
    d[3] = 255;
  });
}

void ColorConverter::BGRA32ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 8>(src, srcStep, Bytes(dst), dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    // With low bytes at 0, a source 255 becomes 65280, not 65535.
    for (int c = 0; c < 4; ++c) d[2 * c + 1] = s[c];
  });
}

void ColorConverter::BGRA64ToBGRA32(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<8, 4>(Bytes(src), srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    // The low byte is cut off, not rounded: 0x12FF becomes 0x12.
    for (int c = 0; c < 4; ++c) d[c] = s[2 * c + 1];
  });
}

void ColorConverter::BGRA64ToBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                   int height) {
  EachPixel<8, 3>(Bytes(src), srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    // Stopping at channel 2 leaves out bytes 6 and 7, the alpha.
    for (int c = 0; c < 3; ++c) d[c] = s[2 * c + 1];
  });
}

void ColorConverter::BGRA32ToAlpha8(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 1>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) { *d = s[3]; });
}

void ColorConverter::BGRA64ToAlpha8(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  // Alpha is channel 3, so its high byte is 2 * 3 + 1 = 7.
  EachPixel<8, 1>(Bytes(src), srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) { *d = s[7]; });
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
