#include "engutil/BasicClass/ColorConverter.h"

#include <cstring>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// fn(source pixel, destination pixel) for every pixel, pixels kSrc and kDst
// elements apart.
template <int kSrc, int kDst, typename S, typename D, typename Fn>
void EachPixel(const S* src, int srcStep, D* dst, int dstStep, int width, int height, Fn&& fn) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y) {
    const S* s = reinterpret_cast<const S*>(reinterpret_cast<const uint8_t*>(src) + int64_t{y} * srcStep);
    D* d = reinterpret_cast<D*>(reinterpret_cast<uint8_t*>(dst) + int64_t{y} * dstStep);
    for (int x = 0; x < width; ++x) fn(s + int64_t{kSrc} * x, d + int64_t{kDst} * x);
  }
}

inline uint8_t High(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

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
  EachPixel<4, 4>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint16_t* d) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(d);  // byte 2c + 1 is channel c's high byte
    for (int c = 0; c < 4; ++c) bytes[2 * c + 1] = s[c];
  });
}

void ColorConverter::BGRA64ToBGRA32(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 4>(src, srcStep, dst, dstStep, width, height, [](const uint16_t* s, uint8_t* d) {
    for (int c = 0; c < 4; ++c) d[c] = High(s[c]);
  });
}

void ColorConverter::BGRA64ToBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                   int height) {
  EachPixel<4, 3>(src, srcStep, dst, dstStep, width, height, [](const uint16_t* s, uint8_t* d) {
    for (int c = 0; c < 3; ++c) d[c] = High(s[c]);
  });
}

void ColorConverter::BGRA32ToAlpha8(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 1>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) { *d = s[3]; });
}

void ColorConverter::BGRA64ToAlpha8(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 1>(src, srcStep, dst, dstStep, width, height, [](const uint16_t* s, uint8_t* d) { *d = High(s[3]); });
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
