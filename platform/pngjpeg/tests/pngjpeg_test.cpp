// PNG round trips at both depths, the size caps and damaged data. JPEG is
// checked through the image-file stand-in (modules/support/tests).
#include <vector>

#include <gtest/gtest.h>

#include "platform/PngJpeg.h"

namespace {

using vxpngjpeg::RgbaImage;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, int bits) {
  std::vector<const uint8_t*> rows;
  const size_t rowBytes = size_t(w) * 4 * size_t(bits / 8);
  for (uint32_t y = 0; y < h; ++y) rows.push_back(pixels.data() + y * rowBytes);
  std::vector<uint8_t> png;
  EXPECT_TRUE(vxpngjpeg::EncodePng(rows.data(), w, h, bits, 6, [&](const uint8_t* b, size_t n) {
    png.insert(png.end(), b, b + n);
    return true;
  }));
  return png;
}

TEST(PngJpeg, PngRoundTripsAtBothDepths) {
  for (int bits : {8, 16}) {
    const uint32_t w = 37, h = 23;
    std::vector<uint8_t> pixels(size_t(w) * h * 4 * size_t(bits / 8));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> png = Encode(pixels, w, h, bits);
    for (bool readEnd : {false, true}) {
      vxpngjpeg::DecodeLimits limits;
      limits.readEnd = readEnd;
      RgbaImage image;
      ASSERT_TRUE(vxpngjpeg::DecodePng(png.data(), png.size(), limits, &image)) << bits;
      EXPECT_EQ(image.width, w);
      EXPECT_EQ(image.height, h);
      EXPECT_EQ(image.bitsPerComponent, bits);
      EXPECT_EQ(image.pixels, pixels) << bits;
    }
  }
}

TEST(PngJpeg, RefusesWhatIsTooLargeOrDamaged) {
  std::vector<uint8_t> pixels(64 * 32 * 4, 0x80);
  const std::vector<uint8_t> png = Encode(pixels, 64, 32, 8);
  RgbaImage image;
  vxpngjpeg::DecodeLimits narrow;
  narrow.maxSide = 63;
  EXPECT_FALSE(vxpngjpeg::DecodePng(png.data(), png.size(), narrow, &image));
  vxpngjpeg::DecodeLimits small;
  small.maxBytes = 64 * 32 * 4 - 1;
  EXPECT_FALSE(vxpngjpeg::DecodePng(png.data(), png.size(), small, &image));
  EXPECT_TRUE(image.pixels.empty()) << "memory taken before the cap was checked";
  const vxpngjpeg::DecodeLimits limits;
  for (size_t cut : {size_t(4), size_t(40), png.size() / 2})
    EXPECT_FALSE(vxpngjpeg::DecodePng(png.data(), cut, limits, &image)) << cut;
  EXPECT_FALSE(vxpngjpeg::DecodeJpeg(png.data(), png.size(), limits, &image));
  EXPECT_FALSE(vxpngjpeg::EncodePng(nullptr, 1, 1, 8, -1, [](const uint8_t*, size_t) { return true; }));
  // A sink that fails stops the encode.
  std::vector<const uint8_t*> rows(32, pixels.data());
  EXPECT_FALSE(vxpngjpeg::EncodePng(rows.data(), 64, 32, 8, -1,
                                    [](const uint8_t*, size_t) { return false; }));
}

}  // namespace
