// Row converters between the interleaved pixel layouts the engines receive:
// BGR24 (blue, green, red bytes), BGRA32 (with an alpha byte), BGRA64 (four
// little-endian 16-bit channels) and 8-bit single planes. Every operation
// takes the source rows and their stride in bytes, then the destination
// rows and their stride in bytes, then the width and height in pixels; it
// does nothing for a null pointer or a width or height of 0 or less.
// Source and destination do not overlap. 16-bit rows may start at any
// byte.
#pragma once

#include <cstdint>

#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class ColorConverter {
 public:
  // Bytes 0, 1, 2 of each pixel; the alpha byte is dropped.
  static void BGRA32ToBGR24(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
  // Blue, green, red and an alpha of 255.
  static void BGR24ToBGRA32(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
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
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
