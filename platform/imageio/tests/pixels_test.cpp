#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "PixelAccess.h"
#include "platform/ImageRecords.h"

namespace {

using vximageio::PixelLayout;

// Every 8-bit layout: each alpha kind in both byte orders.
std::vector<uint32_t> EightBitKinds() {
  std::vector<uint32_t> kinds;
  for (uint32_t alpha = vximageio::kAlphaPremultipliedLast; alpha <= vximageio::kAlphaNoneSkipFirst; ++alpha) {
    kinds.push_back(alpha);
    kinds.push_back(alpha | vximageio::kByteOrder32Little);
  }
  return kinds;
}

// 256 x 256 pixels with padding past each row: pixel (x, y) holds alpha y
// and three different colour values that each run through 0-255 along x,
// so every colour value meets every alpha.
constexpr int32_t kSide = 256, kRowBytes = kSide * 4 + 12;

std::vector<uint8_t> EveryPair(const PixelLayout& layout) {
  const vximageio::PixelAccess access(layout);
  std::vector<uint8_t> pixels(size_t(kRowBytes) * kSide, 0xA5);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = pixels.data() + size_t(y) * kRowBytes + size_t(x) * 4;
      p[access.Slot(0)] = uint8_t(x);
      p[access.Slot(1)] = uint8_t(x ^ 0x5A);
      p[access.Slot(2)] = uint8_t(255 - x);
      p[access.Slot(3)] = uint8_t(y);
    }
  }
  return pixels;
}

TEST(ImageConvertPixels, EightBitLayoutsGiveThePerPixelBytes) {
  for (const uint32_t fromInfo : EightBitKinds()) {
    const PixelLayout from{kSide, kSide, 8, 32, kRowBytes, fromInfo};
    const std::vector<uint8_t> src = EveryPair(from);
    for (const uint32_t toInfo : EightBitKinds()) {
      const PixelLayout to{kSide, kSide, 8, 32, kRowBytes, toInfo};
      std::vector<uint8_t> fast(src.size(), 0xEE), each(src.size(), 0xEE);
      vximageio::ConvertPixels(from, src.data(), to, fast.data());
      vximageio::ConvertPixelsEach(from, src.data(), to, each.data());
      ASSERT_EQ(fast, each) << "bitmapInfo 0x" << std::hex << fromInfo << " to 0x" << toInfo;
    }
  }
}

TEST(ImageConvertPixels, OnlyTheOverlapIsWritten) {
  // A wide source into a narrower, taller destination: the columns and rows
  // past the overlap, and the padding, keep their bytes.
  const PixelLayout from{300, 100, 8, 32, 300 * 4, vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little};
  const PixelLayout to{200, 150, 8, 32, 200 * 4 + 8, vximageio::kAlphaLast};
  const std::vector<uint8_t> src(size_t(from.bytesPerRow) * from.height, 0x80);
  std::vector<uint8_t> dst(size_t(to.bytesPerRow) * to.height, 0xEE);
  vximageio::ConvertPixels(from, src.data(), to, dst.data());
  for (int y = 0; y < to.height; ++y) {
    for (int x = 0; x < to.bytesPerRow; ++x) {
      const uint8_t v = dst[size_t(y) * to.bytesPerRow + x];
      // Premultiplied 0x80 with alpha 0x80 is colour 255 straight.
      const uint8_t expected = y >= 100 || x >= 200 * 4 ? 0xEE : (x % 4 == 3 ? 0x80 : 0xFF);
      ASSERT_EQ(v, expected) << "row " << y << " byte " << x;
    }
  }
}

// A picture taller than the rows the writer makes ready at a time, its
// last strip a short one: the file holds every row, converted as the
// per-pixel conversion converts it, at both depths and without alpha.
TEST(WritePNG, EveryStripOfAPictureIsWritten) {
  const std::string path = std::string(::testing::TempDir()) + "/imageio_strips_" + std::to_string(getpid()) + ".png";
  struct Case {
    int32_t bits;
    uint32_t info;
  } cases[] = {{8, vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little},
               {8, vximageio::kAlphaNoneSkipFirst | vximageio::kByteOrder32Little},
               {16, vximageio::kAlphaPremultipliedLast}};
  for (const Case& c : cases) {
    const int32_t w = 1000, h = 150, pixelBytes = c.bits / 2, rowBytes = w * pixelBytes + 16;
    const PixelLayout layout{w, h, c.bits, c.bits * 4, rowBytes, c.info};
    std::vector<uint8_t> pixels(size_t(rowBytes) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 2654435761u) >> 13);
    const vximageio::ImageRef image = vximageio::CreateImage(layout, pixels.data());
    ASSERT_TRUE(image && vximageio::WritePNG(*image, path)) << c.info;
    const vximageio::ImageRef read = vximageio::DecodeImageFile(path);
    ASSERT_TRUE(read) << c.info;
    ASSERT_EQ(read->layout.width, w);
    ASSERT_EQ(read->layout.height, h);
    ASSERT_EQ(read->layout.bitsPerComponent, c.bits);
    PixelLayout straight = read->layout;
    std::vector<uint8_t> want(read->pixels.size());
    vximageio::ConvertPixelsEach(layout, pixels.data(), straight, want.data());
    EXPECT_EQ(read->pixels, want) << "bitmapInfo 0x" << std::hex << c.info << ", " << std::dec << c.bits << " bits";
  }
  std::remove(path.c_str());
}

}  // namespace
