/*
 * Runs six pixel format conversions through one table-driven check. The table entries wrap the
 * converters in one byte-pointer signature and pair each with a rule giving every destination byte
 * from its source pixel. The test fills a source with patterned bytes, marks the destination,
 * converts, and compares byte by byte, row padding included. It then repeats the call with empty
 * sizes and null planes and expects the destination to stay as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engutil/colour/ColorConverter.h"

namespace {

using engutil::ColorConverter;

constexpr int kW = 5, kH = 3;

// Source bytes that differ per pixel and channel, and destinations with
// rows wider than the pixels and a marker in every byte, so that unwritten
// bytes show.
std::vector<uint8_t> Bytes(int rowBytes, uint8_t seed) {
  // Widened before the multiplication so that the size is computed as size_t, not int.
  std::vector<uint8_t> v(size_t(rowBytes) * kH);
  // 37 is odd, so the pattern goes through all 256 values before it repeats; seed 3 starts 3, 40,
  // 77, 114.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed + 37 * i);
  return v;
}

struct Case {
  const char* name;
  int srcPixel, dstPixel;  // bytes
  // Lambdas without captures convert to these plain function pointers. Both steps are in bytes,
  // for the 16-bit formats too.
  void (*run)(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h);
  // The destination byte c of a pixel from its source pixel, or -1 when it
  // stays; `old` is the destination byte before.
  int (*expect)(const uint8_t* s, int c, uint8_t old);
};

const Case kCases[] = {
    {"BGRA32ToBGR24", 4, 3,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) { ColorConverter::BGRA32ToBGR24(s, ss, d, ds, w, h); },
     [](const uint8_t* s, int c, uint8_t) { return int(s[c]); }},
    {"BGR24ToBGRA32", 3, 4,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) { ColorConverter::BGR24ToBGRA32(s, ss, d, ds, w, h); },
     [](const uint8_t* s, int c, uint8_t) { return c == 3 ? 255 : int(s[c]); }},
    {"BGRA32ToBGRA64", 4, 8,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) {
       // Just the high byte of each little-endian 16-bit channel is written: source 0x28 over the
       // 0xA5 marker gives 0x28A5, so the rule expects even bytes unchanged.
       ColorConverter::BGRA32ToBGRA64(s, ss, reinterpret_cast<uint16_t*>(d), ds, w, h);
     },
     [](const uint8_t* s, int c, uint8_t old) { return c % 2 ? int(s[c / 2]) : int(old); }},
    {"BGRA64ToBGRA32", 8, 4,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) {
       ColorConverter::BGRA64ToBGRA32(reinterpret_cast<const uint16_t*>(s), ss, d, ds, w, h);
     },
     [](const uint8_t* s, int c, uint8_t) { return int(s[2 * c + 1]); }},
    {"BGRA64ToBGR24", 8, 3,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) {
       ColorConverter::BGRA64ToBGR24(reinterpret_cast<const uint16_t*>(s), ss, d, ds, w, h);
     },
     [](const uint8_t* s, int c, uint8_t) { return int(s[2 * c + 1]); }},
    {"BGRA32ToAlpha8", 4, 1,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) { ColorConverter::BGRA32ToAlpha8(s, ss, d, ds, w, h); },
     [](const uint8_t* s, int, uint8_t) { return int(s[3]); }},
    {"BGRA64ToAlpha8", 8, 1,
     [](const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h) {
       ColorConverter::BGRA64ToAlpha8(reinterpret_cast<const uint16_t*>(s), ss, d, ds, w, h);
     },
     [](const uint8_t* s, int, uint8_t) { return int(s[7]); }},
};

TEST(ColorConverter, EveryLayoutPixelByPixelWithinTheRows) {
  for (const Case& k : kCases) {
    // For 8-byte source pixels the step is 5 * 8 + 7 = 47, so row 1 starts at an odd offset.
    const int srcStep = kW * k.srcPixel + 7, dstStep = kW * k.dstPixel + 5;  // 16-bit rows at odd addresses too
    std::vector<uint8_t> src = Bytes(srcStep, 3);
    std::vector<uint8_t> dst(size_t(dstStep) * kH, 0xA5), before = dst;
    k.run(src.data(), srcStep, dst.data(), dstStep, kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < dstStep; ++x) {
        const size_t i = size_t(y) * dstStep + x;
        if (x >= kW * k.dstPixel) {
          ASSERT_EQ(dst[i], before[i]) << k.name << ": byte past the row's pixels written";
          continue;
        }
        // For BGR24 output, x = 7 is byte 1 of pixel 2, so a BGRA32 source is read from offset 8
        // of its row.
        const uint8_t* s = src.data() + size_t(y) * srcStep + size_t(x / k.dstPixel) * k.srcPixel;
        ASSERT_EQ(int(dst[i]), k.expect(s, x % k.dstPixel, before[i])) << k.name << " at " << x << "," << y;
      }
    // Nothing for a height or width of 0 or less, or a null plane.
    std::vector<uint8_t> untouched = dst;
    // These calls compare with a fresh snapshot, as the destination now holds converted pixels and
    // no longer matches the marker.
    k.run(src.data(), srcStep, dst.data(), dstStep, kW, 0);
    k.run(src.data(), srcStep, dst.data(), dstStep, -1, kH);
    k.run(nullptr, srcStep, dst.data(), dstStep, kW, kH);
    k.run(src.data(), srcStep, nullptr, dstStep, kW, kH);
    EXPECT_EQ(dst, untouched) << k.name;
  }
}

}  // namespace
