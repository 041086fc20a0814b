// Region fills of three- and four-channel pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

constexpr uint8_t kOld = 0xEE;
const Ipp8u kValue[3] = {0x33, 0x22, 0x11};

struct Form {
  const char* name;
  IppStatus (*set)(const Ipp8u*, Ipp8u*, int, IppiSize);
  int pixelBytes;
};
// The masked form under a mask that selects every pixel.
IppStatus SetUnderFullMask(const Ipp8u* value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  static const std::vector<Ipp8u> full(64, 1);
  return ippiSet_8u_C3MR(value, pDst, dstStep, roiSize, full.data(), 8);
}
const Form kForms[] = {{"C3R", ippiSet_8u_C3R, 3}, {"AC4R", ippiSet_8u_AC4R, 4}, {"C3MR", SetUnderFullMask, 3}};

TEST(ImagePrimitivesSet, FillsTheRegionOnlyAndKeepsTheFourthSample) {
  // A 3 x 2 region at (1, 1) of a 6 x 4 image whose rows carry 5 spare bytes.
  const int w = 6, h = 4, x0 = 1, y0 = 1, rw = 3, rh = 2;
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    const int step = w * f.pixelBytes + 5;
    std::vector<uint8_t> image(size_t(step) * h, kOld);
    ASSERT_EQ(f.set(kValue, image.data() + y0 * step + x0 * f.pixelBytes, step, IppiSize{rw, rh}),
              ippStsNoErr);
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < step; ++i) {
        const int x = i / f.pixelBytes, c = i % f.pixelBytes;
        const bool inside = i < w * f.pixelBytes && x >= x0 && x < x0 + rw && y >= y0 &&
                            y < y0 + rh && c < 3;
        EXPECT_EQ(image[size_t(y) * step + i], inside ? kValue[c] : kOld) << "row " << y << " byte " << i;
      }
    }
  }
}

TEST(ImagePrimitivesSet, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    IppiSize size;
    int stepPixels;  // the step in pixels of the form
    bool nullValue, nullImage;
    IppStatus status;
  };
  const Case cases[] = {
      {"width 0", {0, 2}, 4, false, false, ippStsSizeErr},
      {"height -1", {2, -1}, 4, false, false, ippStsSizeErr},
      {"step below one row", {4, 2}, 3, false, false, ippStsStepErr},
      {"null value", {2, 2}, 4, true, false, ippStsNullPtrErr},
      {"null image", {2, 2}, 4, false, true, ippStsNullPtrErr},
  };
  for (const Form& f : kForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << c.name);
      std::vector<uint8_t> image(64, kOld);
      EXPECT_EQ(f.set(c.nullValue ? nullptr : kValue, c.nullImage ? nullptr : image.data(),
                      c.stepPixels * f.pixelBytes, c.size),
                c.status);
      EXPECT_EQ(image, std::vector<uint8_t>(64, kOld));
    }
  }
}

// Only the pixels whose mask byte is not zero take the colour; a missing
// mask or one whose rows are shorter than the region is refused.
TEST(ImagePrimitivesSet, MaskedFillSetsTheMarkedPixelsOnly) {
  const int w = 5, h = 3, step = w * 3 + 2, maskStep = w + 1;
  std::vector<uint8_t> image(size_t(step) * h, kOld), mask(size_t(maskStep) * h, 0);
  mask[0] = 1, mask[4] = 255, mask[maskStep + 2] = 7, mask[2 * maskStep + 4] = 128;
  mask[w] = 9;  // past the region's row: not read as a pixel
  ASSERT_EQ(ippiSet_8u_C3MR(kValue, image.data(), step, IppiSize{w, h}, mask.data(), maskStep), ippStsNoErr);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < step; ++i) {
      const bool marked = i < w * 3 && mask[size_t(y) * maskStep + i / 3] != 0;
      EXPECT_EQ(image[size_t(y) * step + i], marked ? kValue[i % 3] : kOld) << "row " << y << " byte " << i;
    }
  const std::vector<uint8_t> before = image;
  EXPECT_EQ(ippiSet_8u_C3MR(kValue, image.data(), step, IppiSize{w, h}, nullptr, maskStep), ippStsNullPtrErr);
  EXPECT_EQ(ippiSet_8u_C3MR(kValue, image.data(), step, IppiSize{w, h}, mask.data(), w - 1), ippStsStepErr);
  EXPECT_EQ(image, before);
}

}  // namespace
