// Rotated copies of a 400 × 200 picture, left half red, right half blue.
#include <gtest/gtest.h>

#include <cstring>

#include "RotatedImage.h"

namespace {

vximageio::ImageRef RedBlue() {
  vximageio::PixelLayout layout;
  layout.width = 400;
  layout.height = 200;
  layout.bitsPerComponent = 8;
  layout.bitsPerPixel = 32;
  layout.bytesPerRow = 1600;
  layout.bitmapInfo = vximageio::kAlphaLast;  // R G B A
  std::vector<uint8_t> pixels(200 * 1600);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) {
      uint8_t* p = &pixels[y * 1600 + x * 4];
      const uint8_t rgba[4] = {uint8_t(x < 200 ? 255 : 0), 0, uint8_t(x < 200 ? 0 : 255), 255};
      std::memcpy(p, rgba, 4);
    }
  }
  return vximageio::CreateImage(layout, pixels.data());
}

// B G R A of the pixel at (x, y), row 0 on top.
const uint8_t* At(const vximageio::ImageRef& image, int x, int y) {
  return &image->pixels[static_cast<size_t>(y) * image->layout.bytesPerRow + x * 4];
}

TEST(RotatedImage, SizesAreTheTruncatedRotatedBounds) {
  const vximageio::ImageRef image = RedBlue();
  ASSERT_TRUE(image);
  const struct {
    float degrees;
    int width, height;
  } cases[] = {{270, 200, 400}, {330, 446, 373}, {90, 200, 400}, {180, 400, 200}};
  for (const auto& c : cases) {
    const vximageio::ImageRef turned = CGImageRotatedByAngle(image, c.degrees);
    ASSERT_TRUE(turned) << c.degrees;
    EXPECT_EQ(turned->layout.width, c.width) << c.degrees;
    EXPECT_EQ(turned->layout.height, c.height) << c.degrees;
    EXPECT_EQ(turned->layout.bitsPerComponent, 8);
  }
  EXPECT_FALSE(CGImageRotatedByAngle(nullptr, 90));
}

TEST(RotatedImage, TurnsCounterClockwise) {
  // 270 counter-clockwise is a quarter turn clockwise: the red left half
  // comes on top.
  const vximageio::ImageRef clockwise = CGImageRotatedByAngle(RedBlue(), 270);
  ASSERT_TRUE(clockwise);
  const uint8_t* top = At(clockwise, 100, 100);
  const uint8_t* bottom = At(clockwise, 100, 300);
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2], top[3]}), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2], bottom[3]}), (std::vector<int>{255, 0, 0, 255}));
  // 90: blue on top.
  const vximageio::ImageRef counter = CGImageRotatedByAngle(RedBlue(), 90);
  EXPECT_EQ(At(counter, 100, 100)[0], 255);
  EXPECT_EQ(At(counter, 100, 300)[2], 255);
  // 330: the corners outside the turned picture stay transparent.
  const vximageio::ImageRef tilted = CGImageRotatedByAngle(RedBlue(), 330);
  EXPECT_EQ(At(tilted, 0, 0)[3], 0);
  EXPECT_EQ(At(tilted, 223, 186)[3], 255);
}

}  // namespace
