// The ProPhoto and layout converters: the stated fixed points, every grey
// level's round trip, the alpha planes, the free layout functions, and
// converters built and used on many threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engutil/BasicClass/ColorConverter.h"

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
