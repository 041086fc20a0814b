// The ProPhoto and layout converters: the stated fixed points, every grey
// level's round trip, the alpha planes, the free layout functions, and
// converters built and used on many threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engutil/colour/ColorConverter.h"

namespace {

using engutil::ColorConverter;

std::vector<uint16_t> ToProPhoto(const ColorConverter& cc, std::vector<uint8_t> bgr) {
  const int n = static_cast<int>(bgr.size() / 3);
  std::vector<uint16_t> out(4 * n, 1);
  cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(bgr.data(), 3 * n, out.data(), 8 * n, n, 1);
  return out;
}

std::vector<uint8_t> ToSRGB(const ColorConverter& cc, std::vector<uint16_t> bgra) {
  const int n = static_cast<int>(bgra.size() / 4);
  std::vector<uint8_t> out(3 * n, 1);
  cc.ConvertProPhotoRGBBGRA64ToSRGBBGR24(bgra.data(), 8 * n, out.data(), 3 * n, n, 1);
  return out;
}

TEST(PanoramaColorConverter, FixedPoints) {
  const ColorConverter cc;
  EXPECT_EQ(ColorConverter::SRGBGammaDecodeTable[128], 3536);
  EXPECT_EQ(ColorConverter::SRGBGammaDecodeTable[255], 16383);
  EXPECT_EQ(ToProPhoto(cc, {0, 0, 0}), (std::vector<uint16_t>{0, 0, 0, 65535}));
  EXPECT_EQ(ToSRGB(cc, {0, 0, 0, 0}), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(ToProPhoto(cc, {255, 255, 255}), (std::vector<uint16_t>{65532, 65532, 65532, 65535}));
  EXPECT_EQ(ToSRGB(cc, {65532, 65532, 65532, 0}), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(ToSRGB(cc, {65535, 65535, 65535, 0}), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(ToProPhoto(cc, {0, 0, 255}), (std::vector<uint16_t>{1164, 5851, 34275, 65535}));
  EXPECT_EQ(ToSRGB(cc, {1164, 5851, 34275, 65535}), (std::vector<uint8_t>{0, 0, 255}));
  // Outside the sRGB gamut: negative blue and green, red far above white.
  EXPECT_EQ(ToSRGB(cc, {0, 0, 65535, 65535}), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(ToProPhoto(cc, {128, 128, 128}), (std::vector<uint16_t>{14144, 14144, 14144, 65535}));
  for (int v = 0; v < 256; ++v) {
    const uint8_t g = static_cast<uint8_t>(v);
    EXPECT_EQ(ToSRGB(cc, ToProPhoto(cc, {g, g, g})), (std::vector<uint8_t>{g, g, g})) << v;
  }
  // The extremes of the matrix stay inside the encode table.
  EXPECT_EQ(ToSRGB(cc, {65535, 65535, 0, 0})[2], 0);
  EXPECT_EQ(ToSRGB(cc, {65535, 0, 0, 0})[0], 255);
}

TEST(PanoramaColorConverter, RowsStridesAndAlpha) {
  const ColorConverter cc;
  // Two rows, an odd source stride used rounded down to even.
  std::vector<uint8_t> src(2 * 17, 0);
  const uint16_t px[4] = {14144, 14144, 14144, 0};
  std::memcpy(src.data(), px, 8);
  std::memcpy(src.data() + 16, px, 8);
  std::vector<uint8_t> dst(2 * 3, 9);
  cc.ConvertProPhotoRGBBGRA64ToSRGBBGR24(reinterpret_cast<const uint16_t*>(src.data()), 17, dst.data(), 3, 1, 2);
  EXPECT_EQ(dst, (std::vector<uint8_t>{128, 128, 128, 128, 128, 128}));

  const uint16_t alpha[8] = {0, 0, 0, 0x01FF, 0, 0, 0, 65535};
  uint8_t plane[2] = {7, 7};
  ColorConverter::BGRA64ToAlpha8(alpha, 16, plane, 2, 2, 1);
  EXPECT_EQ(plane[0], 1);
  EXPECT_EQ(plane[1], 255);
  const uint8_t bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ColorConverter::BGRA32ToAlpha8(bgra, 8, plane, 2, 2, 1);
  EXPECT_EQ(plane[0], 4);
  EXPECT_EQ(plane[1], 8);
}

TEST(PanoramaColorConverter, FreeLayoutFunctions) {
  const uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
  uint8_t rgba[8] = {};
  EXPECT_EQ(engutil::BGR24ToRGBA32(2, 1, bgr, 6, rgba, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  uint8_t back[6] = {};
  EXPECT_EQ(engutil::RGBA32ToBGR24(2, 1, rgba, 8, back, 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(bgr, bgr + 6));
  uint8_t bgra[8] = {};
  EXPECT_EQ(engutil::BGR24ToBGRA32(2, 1, bgr, 6, bgra, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  uint8_t again[6] = {};
  EXPECT_EQ(engutil::BGRA32ToBGR24(2, 1, bgra, 8, again, 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 6), std::vector<uint8_t>(bgr, bgr + 6));

  uint8_t untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(engutil::BGR24ToRGBA32(2, 1, bgr, 6, nullptr, 8), -1);
  EXPECT_EQ(engutil::RGBA32ToBGR24(2, 1, nullptr, 8, untouched, 6), -1);
  EXPECT_EQ(engutil::BGR24ToRGBA32(0, 1, bgr, 6, untouched, 8), 0);
  EXPECT_EQ(untouched[0], 9);
}

// The row conversions (eight pixels a group where the processor allows it,
// the rest one at a time) against the one-pixel formulas: every sRGB colour
// into ProPhoto, and 16-bit pixels (the extremes, then a pseudo-random
// spread) back; rows of 1 to 19 pixels one sample into their buffer, with nothing
// written past the row.
TEST(PanoramaColorConverter, RowsGiveThePixelFormulasOnEveryColourAndWidth) {
  const ColorConverter cc;
  const int n = 65536;
  std::vector<uint8_t> bgr(3 * n);
  std::vector<uint16_t> wide(4 * n);
  for (int red = 0; red < 256; ++red) {
    for (int i = 0; i < n; ++i) {
      bgr[3 * i] = static_cast<uint8_t>(i & 255);
      bgr[3 * i + 1] = static_cast<uint8_t>(i >> 8);
      bgr[3 * i + 2] = static_cast<uint8_t>(red);
    }
    cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(bgr.data(), 3 * n, wide.data(), 8 * n, n, 1);
    for (int i = 0; i < n; ++i) {
      uint16_t expected[3];
      ColorConverter::SRGBToProPhotoPixel(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2], expected);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(wide[4 * i + c], expected[c]) << red << " " << i << " " << c;
      ASSERT_EQ(wide[4 * i + 3], 65535) << i;
    }
  }

  uint32_t seed = 11;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    for (int c = 0; c < 4; ++c)
      wide[4 * i + c] = i < 64 ? static_cast<uint16_t>((i >> (2 * c)) & 3 ? 65535 * ((i >> (2 * c)) & 1) : 0)
                               : static_cast<uint16_t>(seed >> (c * 5));
  }
  std::vector<uint8_t> narrow(3 * n);
  cc.ConvertProPhotoRGBBGRA64ToSRGBBGR24(wide.data(), 8 * n, narrow.data(), 3 * n, n, 1);
  for (int i = 0; i < n; ++i) {
    uint8_t expected[3];
    ColorConverter::ProPhotoToSRGBPixel(wide[4 * i], wide[4 * i + 1], wide[4 * i + 2], expected);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(narrow[3 * i + c], expected[c]) << i << " " << c;
  }

  for (int width = 1; width < 20; ++width) {
    // Two rows each, the 16-bit side one sample (not a vector) into its
    // buffer: aligned for its type, not for the vector forms.
    std::vector<uint8_t> in(2 * 3 * width + 5, 0), out16(2 * 8 * width + 10, 0xA5), out8(2 * 3 * width + 7, 0x5A);
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(37 * k + width);
    auto* at = reinterpret_cast<uint16_t*>(out16.data() + 2);
    cc.ConvertSRGBBGR24ToProPhotoRGBBGRA64(in.data(), 3 * width, at, 8 * width + 2, width, 2);
    cc.ConvertProPhotoRGBBGRA64ToSRGBBGR24(at, 8 * width + 2, out8.data(), 3 * width + 1, width, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < width; ++x) {
        uint16_t pixel[4];
        const uint8_t* s = in.data() + 3 * (width * y + x);
        ColorConverter::SRGBToProPhotoPixel(s[0], s[1], s[2], pixel);
        pixel[3] = 65535;
        uint8_t back[3];
        ColorConverter::ProPhotoToSRGBPixel(pixel[0], pixel[1], pixel[2], back);
        const uint8_t* d16 = out16.data() + 2 + (8 * width + 2) * y + 8 * x;
        EXPECT_EQ(std::memcmp(d16, pixel, 8), 0) << width << " " << y << " " << x;
        EXPECT_EQ(std::memcmp(out8.data() + (3 * width + 1) * y + 3 * x, back, 3), 0) << width << " " << y << " " << x;
      }
      // The bytes between and after the rows stay.
      EXPECT_EQ(out16[2 + (8 * width + 2) * y + 8 * width], 0xA5) << width;
      EXPECT_EQ(out16[3 + (8 * width + 2) * y + 8 * width], 0xA5) << width;
      EXPECT_EQ(out8[(3 * width + 1) * y + 3 * width], 0x5A) << width;
    }
  }
}

// Converters built while others convert: the tables are filled once, never
// rewritten under a reader.
TEST(PanoramaColorConverter, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      int good = 1;
      for (int i = 0; i < 20; ++i) {
        const ColorConverter cc;
        const uint8_t v = static_cast<uint8_t>(t * 30 + i);
        if (ToSRGB(cc, ToProPhoto(cc, {v, v, v})) != std::vector<uint8_t>{v, v, v}) good = 0;
      }
      ok[t] = good;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 1) << t;
}

}  // namespace
