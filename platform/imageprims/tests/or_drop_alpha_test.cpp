// The in-place OR of 8-bit planes and the four-to-three-channel copy, on
// regions narrower than their rows, and their refusals.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

TEST(OrAndDropAlpha, OrInPlaceTouchesOnlyTheRegion) {
  const int step = 8;
  std::vector<Ipp8u> a(step * 3), b(step * 3, 0x0F);
  // The high nibble is set in all 24 bytes, so any OR with 0x0F gives 0xFF. Samples outside the 5
  // x 3 region must still hold 0x0F, which cannot be mistaken for a result.
  for (size_t i = 0; i < a.size(); ++i) a[i] = Ipp8u(0xF0 | i);
  ASSERT_EQ(ippiOr_8u_C1IR(a.data(), step, b.data(), step, IppiSize{5, 3}), ippStsNoErr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < step; ++x)
      EXPECT_EQ(b[y * step + x], x < 5 ? Ipp8u(a[y * step + x] | 0x0F) : 0x0F) << x << "," << y;
  EXPECT_EQ(ippiOr_8u_C1IR(nullptr, step, b.data(), step, IppiSize{5, 3}), ippStsNullPtrErr);
  // A step of 4 bytes cannot hold a row of 5 samples.
  EXPECT_EQ(ippiOr_8u_C1IR(a.data(), 4, b.data(), step, IppiSize{5, 3}), ippStsStepErr);
  EXPECT_EQ(ippiOr_8u_C1IR(a.data(), step, b.data(), step, IppiSize{0, 3}), ippStsSizeErr);
}

TEST(OrAndDropAlpha, FourChannelsToThreeDropsTheFourth) {
  // Rows hold three pixels plus padding: 12 + 4 = 16 source bytes and 9 + 3 = 12 destination
  // bytes.
  const int srcStep = 4 * 3 + 4, dstStep = 3 * 3 + 3;
  std::vector<Ipp8u> src(srcStep * 2), dst(dstStep * 2, 0xAA);
  // The 32 source bytes are all different, so a sample taken from the wrong channel, pixel or row
  // fails the comparison.
  for (size_t i = 0; i < src.size(); ++i) src[i] = Ipp8u(i);
  ASSERT_EQ(ippiCopy_8u_AC4C3R(src.data(), srcStep, dst.data(), dstStep, IppiSize{3, 2}), ippStsNoErr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[y * dstStep + 3 * x + c], src[y * srcStep + 4 * x + c]);
    for (int k = 9; k < dstStep; ++k) EXPECT_EQ(dst[y * dstStep + k], 0xAA);  // padding untouched
  }
  // Three four-channel pixels need 12 bytes, so 11 is the largest step that is too short.
  EXPECT_EQ(ippiCopy_8u_AC4C3R(src.data(), 11, dst.data(), dstStep, IppiSize{3, 2}), ippStsStepErr);
  EXPECT_EQ(ippiCopy_8u_AC4C3R(src.data(), srcStep, nullptr, dstStep, IppiSize{3, 2}), ippStsNullPtrErr);
}

}  // namespace
