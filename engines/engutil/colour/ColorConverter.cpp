/*
 * Converts images between pixel layouts, and between 8-bit sRGB and linear ProPhoto RGB, row by
 * row. The layout converters hand a small per-pixel lambda to one shared loop, which checks
 * pointers, sizes and strides for them; the free functions reach that same loop through an adapter
 * that reorders the arguments and adds a status. The ProPhoto pair runs its own loops instead,
 * sending whole groups of eight pixels to the AVX2 rows and the remainder to the one-pixel
 * formulas. Both of those paths read two process-wide tables, which must be filled before the
 * first pixel is converted.
 */
#include "engutil/colour/ColorConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/HostInfo.h"
#include "engutil/colour/ColorConverterProPhotoRows.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

namespace {

// fn(source pixel, destination pixel) for every pixel, pixels kSrc and kDst
// bytes apart. A stride shorter than its row would make rows overlap or run
// past the image: nothing is done then.
template <int kSrc, int kDst, typename Fn>
void EachPixel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height, Fn&& fn) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  // The products are taken in 64 bits because the pixel size times a large width can overflow int.
  // A negative stride fails the test as well, so bottom-up images are not converted.
  if (srcStep < int64_t{kSrc} * width || dstStep < int64_t{kDst} * width) return;
  for (int y = 0; y < height; ++y) {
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

// Writes the shared tables without a lock of its own, so it must run only through the once-only
// call in FillTables.
void FillAll() {
  using C = ColorConverter;
  // Code 10 lies on the straight part of the curve: 10 / 255 / 12.92 x 16383 = 49.7, stored as 50.
  for (int i = 0; i < 256; ++i)
    C::SRGBGammaDecodeTable[i] = static_cast<int32_t>(std::rint(16383.0 * C::SRGBDecodeCurve(i / 255.0)));
  for (int k = 0; k < C::kSRGBEncodeEntries; ++k) {
    // Entry 70000 stands for linear 0 and entry 135535 for full white; entry 70100 gives 12.92 x
    // 100 / 65535 x 255 = 5.03, stored as 5.
    const double s = C::SRGBEncodeCurve((k - C::kSRGBEncodeOffset) / 65535.0);
    // Entries below the offset give negative codes and those past 135535 codes above 255. The
    // clamp must come before the cast, since converting an out-of-range double to uint8_t is
    // undefined.
    C::SRGBGammaEncodeTable[k] = static_cast<uint8_t>(std::clamp(std::rint(255.0 * s), 0.0, 255.0));
  }
}

}  // namespace

// Both tables are all zero until FillTables has run; the one-pixel formulas would give 0 in each
// colour channel for any input before that.
int32_t ColorConverter::SRGBGammaDecodeTable[256];
uint8_t ColorConverter::SRGBGammaEncodeTable[kSRGBEncodeEntries];

void ColorConverter::FillTables() {
  static std::once_flag filled;
  // Threads that arrive while the first is still filling wait here, so no caller goes on with
  // half-written tables.
  std::call_once(filled, FillAll);
}

// The break at 0.04045 maps to about 0.0031308, the break of the encoding curve, so the two
// constants must change together or the curves stop being inverses.
double ColorConverter::SRGBDecodeCurve(double g) {
  if (g > 0.04045) return std::pow((g + 0.055) / 1.055, 2.4);
  if (g >= -0.04045) return g / 12.92;
  return -std::pow((-g + 0.055) / 1.055, 2.4);
}

// The exponent is 1 / 2.4. A negative base with a fractional exponent makes std::pow return NaN,
// so the last branch negates x first and the result afterwards.
double ColorConverter::SRGBEncodeCurve(double x) {
  if (x > 0.0031308) return 1.055 * std::pow(x, 0.4166666666666667) - 0.055;
  if (x >= -0.0031308) return 12.92 * x;
  return -(1.055 * std::pow(-x, 0.4166666666666667) - 0.055);
}

// Whole groups of eight pixels a row by the AVX2 rows where the processor
// allows them (the same bytes); the rest pixel by pixel.
static int ProPhotoGroups(int width) {
  // Asked once and kept for the process. Without AVX2 the count is 0 and the callers' pixel loops
  // take the whole row; with it a width of 21 gives 2 groups and leaves 5 pixels.
  static const bool wide = vxsys::CpuAllows(vxsys::CpuFeature::kAVX2);
  return wide ? width / 8 : 0;
}

void ColorConverter::ConvertProPhotoRGBBGRA64ToSRGBBGR24(const uint16_t* src, int srcStep, uint8_t* dst,
                                                         int dstStep, int width, int height) const {
  if (!src || !dst || width <= 0 || height <= 0) return;
  // Clearing the low bit keeps every row at the same 2-byte alignment as the first: 2401 becomes
  // 2400.
  const int64_t step = srcStep & ~1;
  const int groups = ProPhotoGroups(width);
  for (int y = 0; y < height; ++y) {
    const uint16_t* s = reinterpret_cast<const uint16_t*>(Bytes(src) + y * step);
    uint8_t* d = dst + int64_t{y} * dstStep;
    if (groups > 0) ProPhotoGroupsToSRGBAvx2(s, d, groups);
    // Steps past the groups in elements, not bytes: 8 pixels x 4 channels are 32 uint16_t, while
    // the destination moves 8 x 3 = 24 bytes.
    s += 32 * int64_t{groups};
    d += 24 * int64_t{groups};
    for (int x = 8 * groups; x < width; ++x, s += 4, d += 3) ProPhotoToSRGBPixel(s[0], s[1], s[2], d);
  }
}

void ColorConverter::ConvertSRGBBGR24ToProPhotoRGBBGRA64(const uint8_t* src, int srcStep, uint16_t* dst,
                                                         int dstStep, int width, int height) const {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const int64_t step = dstStep & ~1;
  const int groups = ProPhotoGroups(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t{y} * srcStep;
    uint16_t* d = reinterpret_cast<uint16_t*>(Bytes(dst) + y * step);
    if (groups > 0) SRGBGroupsToProPhotoAvx2(s, d, groups);
    s += 24 * int64_t{groups};
    d += 32 * int64_t{groups};
    for (int x = 8 * groups; x < width; ++x, s += 3, d += 4) {
      SRGBToProPhotoPixel(s[0], s[1], s[2], d);
      // The pixel formula writes three channels only, so alpha is set here, as the AVX2 groups do
      // for theirs.
      d[3] = 65535;
    }
  }
}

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

void ColorConverter::BGR24ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width,
                                   int height) {
  EachPixel<3, 8>(src, srcStep, Bytes(dst), dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    // A byte 0x80 over a channel that held 0x0012 leaves 0x8012, so the 16-bit result depends on
    // what the buffer held before.
    for (int c = 0; c < 3; ++c) d[2 * c + 1] = s[c];
    d[7] = 255;
  });
}

void ColorConverter::BGRA32ToBGRA64(const uint8_t* src, int srcStep, uint16_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 8>(src, srcStep, Bytes(dst), dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    for (int c = 0; c < 4; ++c) d[2 * c + 1] = s[c];
  });
}

void ColorConverter::BGRA64ToBGRA32(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<8, 4>(Bytes(src), srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    // Truncates rather than rounds: 0x12FF becomes 0x12.
    for (int c = 0; c < 4; ++c) d[c] = s[2 * c + 1];
  });
}

void ColorConverter::BGRA64ToBGR24(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                   int height) {
  EachPixel<8, 3>(Bytes(src), srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    for (int c = 0; c < 3; ++c) d[c] = s[2 * c + 1];
  });
}

void ColorConverter::BGRA32ToAlpha8(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<4, 1>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) { *d = s[3]; });
}

void ColorConverter::BGRA64ToAlpha8(const uint16_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                    int height) {
  EachPixel<8, 1>(Bytes(src), srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) { *d = s[7]; });
}

namespace {

// A null pointer gives -1 whatever the size. A stride too short for its row still returns 0,
// although the pixel loop then writes nothing.
template <typename Fn>
int FreeForm(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Fn fn) {
  if (!src || !dst) return -1;
  fn(src, srcStep, dst, dstStep, width, height);
  return 0;
}

void SwapToRGBA(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  EachPixel<3, 4>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = 255;
  });
}

void SwapFromRGBA(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  EachPixel<4, 3>(src, srcStep, dst, dstStep, width, height, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
  });
}

}  // namespace

int BGRA32ToBGR24(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep) {
  return FreeForm(width, height, src, srcStep, dst, dstStep, ColorConverter::BGRA32ToBGR24);
}

int BGR24ToBGRA32(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep) {
  return FreeForm(width, height, src, srcStep, dst, dstStep, ColorConverter::BGR24ToBGRA32);
}

int BGR24ToRGBA32(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep) {
  // The class has no red-first converter, so the local swap takes the member's place.
  return FreeForm(width, height, src, srcStep, dst, dstStep, SwapToRGBA);
}

int RGBA32ToBGR24(int width, int height, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep) {
  return FreeForm(width, height, src, srcStep, dst, dstStep, SwapFromRGBA);
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
