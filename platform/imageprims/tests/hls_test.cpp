// The 8-bit HLS pair on a 4096-colour table (16 levels of each sample).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

constexpr int kLevels = 16;
constexpr int kColours = kLevels * kLevels * kLevels;

// Every colour of the table once, as one row; the step 17 reaches 0 and 255.
std::vector<Ipp8u> ColourTable() {
  std::vector<Ipp8u> row;
  for (int r = 0; r < kLevels; ++r)
    for (int g = 0; g < kLevels; ++g)
      for (int b = 0; b < kLevels; ++b) row.insert(row.end(), {Ipp8u(17 * r), Ipp8u(17 * g), Ipp8u(17 * b)});
  return row;
}

TEST(HLS, LightnessIsTheTruncatedMeanOfTheOuterSamplesAndGreysKeepNoHue) {
  const std::vector<Ipp8u> rgb = ColourTable();
  std::vector<Ipp8u> hls(rgb.size());
  const IppiSize size{kColours, 1};
  ASSERT_EQ(ippiRGBToHLS_8u_C3R(rgb.data(), kColours * 3, hls.data(), kColours * 3, size), ippStsNoErr);
  for (int i = 0; i < kColours; ++i) {
    const Ipp8u* p = &rgb[3 * i];
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    ASSERT_EQ(hls[3 * i + 1], (hi + lo) / 2) << i;
    if (hi == lo) {
      EXPECT_EQ(hls[3 * i], 0) << i;
      EXPECT_EQ(hls[3 * i + 2], 0) << i;
    }
  }
  // Pure red, green and blue: hue 0, 85, 170 of 255, full saturation.
  const Ipp8u primaries[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  Ipp8u out[9];
  ippiRGBToHLS_8u_C3R(primaries, 9, out, 9, IppiSize{3, 1});
  const Ipp8u expected[9] = {0, 127, 255, 85, 127, 255, 170, 127, 255};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(HLS, RoundTripKeepsGreysAndLightnessAndMovesNoSampleFar) {
  const std::vector<Ipp8u> rgb = ColourTable();
  std::vector<Ipp8u> hls(rgb.size()), back(rgb.size());
  const IppiSize size{kColours, 1};
  ippiRGBToHLS_8u_C3R(rgb.data(), kColours * 3, hls.data(), kColours * 3, size);
  ASSERT_EQ(ippiHLSToRGB_8u_C3R(hls.data(), kColours * 3, back.data(), kColours * 3, size), ippStsNoErr);
  int worst = 0;
  for (int i = 0; i < kColours; ++i) {
    const Ipp8u* p = &rgb[3 * i];
    const Ipp8u* q = &back[3 * i];
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    const int hi2 = std::max({q[0], q[1], q[2]}), lo2 = std::min({q[0], q[1], q[2]});
    if (hi == lo) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(q[c], hi) << i;
    }
    // The outer samples come back within one level; only the middle one
    // carries the 8-bit hue's step.
    ASSERT_LE(std::abs(hi2 - hi), 1) << i;
    ASSERT_LE(std::abs(lo2 - lo), 1) << i;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(q[c]) - int(p[c])));
  }
  // Half a hue step (360 / 255 / 2 degrees) is 3 levels at full chroma, and
  // the truncated lightness one more.
  EXPECT_LE(worst, 4);
}

TEST(HLS, NullAndEmptyImagesAreRefused) {
  Ipp8u px[3] = {1, 2, 3};
  EXPECT_NE(ippiRGBToHLS_8u_C3R(nullptr, 3, px, 3, IppiSize{1, 1}), ippStsNoErr);
  EXPECT_NE(ippiHLSToRGB_8u_C3R(px, 3, px, 3, IppiSize{0, 1}), ippStsNoErr);
}

}  // namespace
