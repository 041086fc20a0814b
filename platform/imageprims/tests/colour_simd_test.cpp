// The HLS pair's SSE4.1 rows give the plain rows' bytes: on every 8-bit
// triple both ways (a sample of the red levels in unoptimised and sanitised
// builds), and through the image calls on widths around the 16-pixel step.
// The three-channel grey gives its fixed-point formula's bytes on every
// triple, with negative weights and the largest ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ColourRows.h"
#include "platform/ImagePrimitives.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr int kFirstStep = 17;
#else
constexpr int kFirstStep = 1;
#endif

using Row = void (*)(const Ipp8u*, Ipp8u*, int64_t);

// Rows of all 65536 second and third samples for each first sample; the
// first index reported is the first differing triple.
void ExpectSameOnEveryTriple(Row simd, Row plain) {
  constexpr int64_t kWidth = 256 * 256;
  std::vector<Ipp8u> in(3 * kWidth), a(3 * kWidth), b(3 * kWidth);
  for (int first = 0; first < 256; first += kFirstStep) {
    for (int64_t k = 0; k < kWidth; ++k) {
      in[3 * k] = Ipp8u(first);
      in[3 * k + 1] = Ipp8u(k >> 8);
      in[3 * k + 2] = Ipp8u(k & 255);
    }
    simd(in.data(), a.data(), kWidth);
    plain(in.data(), b.data(), kWidth);
    for (int64_t i = 0; i < 3 * kWidth; ++i)
      if (a[i] != b[i]) {
        const int64_t k = i / 3;
        FAIL() << "triple " << first << ", " << (k >> 8) << ", " << (k & 255) << " sample " << i % 3 << ": "
               << int(a[i]) << " vs " << int(b[i]);
      }
  }
}

TEST(HLSRows, SSE41FormsMatchThePlainOnesOnEveryTriple) {
  if (!imageprims_colour::HasSSE41()) GTEST_SKIP() << "no SSE4.1";
  ExpectSameOnEveryTriple(&imageprims_colour::RGBToHLSRowSSE41, &imageprims_colour::RGBToHLSRowPlain);
  ExpectSameOnEveryTriple(&imageprims_colour::HLSToRGBRowSSE41, &imageprims_colour::HLSToRGBRowPlain);
}

// Widths short of, at and past whole 16-pixel steps, rows padded and
// converted in place: the image calls give the plain rows' bytes and leave
// the padding alone.
TEST(HLSRows, ImageCallsMatchThePlainRowsOnEveryWidthAndInPlace) {
  for (int width : {1, 15, 16, 17, 31, 32, 33, 47, 100}) {
    constexpr int kRows = 3, kPad = 5;
    const int step = 3 * width + kPad;
    std::vector<Ipp8u> src(size_t(step) * kRows);
    for (size_t i = 0; i < src.size(); ++i) src[i] = Ipp8u((i * 97 + i / 7) & 255);
    std::vector<Ipp8u> hls(src.size(), 0xAB), rgb(src.size(), 0xAB);
    const IppiSize size{width, kRows};
    ASSERT_EQ(ippiRGBToHLS_8u_C3R(src.data(), step, hls.data(), step, size), ippStsNoErr);
    ASSERT_EQ(ippiHLSToRGB_8u_C3R(src.data(), step, rgb.data(), step, size), ippStsNoErr);
    std::vector<Ipp8u> inPlace = src;
    ASSERT_EQ(ippiRGBToHLS_8u_C3R(inPlace.data(), step, inPlace.data(), step, size), ippStsNoErr);
    for (int y = 0; y < kRows; ++y) {
      const size_t at = size_t(y) * size_t(step);
      std::vector<Ipp8u> wantHLS(size_t(3 * width)), wantRGB(size_t(3 * width));
      imageprims_colour::RGBToHLSRowPlain(&src[at], wantHLS.data(), width);
      imageprims_colour::HLSToRGBRowPlain(&src[at], wantRGB.data(), width);
      for (int i = 0; i < 3 * width; ++i) {
        ASSERT_EQ(hls[at + size_t(i)], wantHLS[size_t(i)]) << width << " " << y << " " << i;
        ASSERT_EQ(rgb[at + size_t(i)], wantRGB[size_t(i)]) << width << " " << y << " " << i;
        ASSERT_EQ(inPlace[at + size_t(i)], wantHLS[size_t(i)]) << width << " " << y << " " << i;
      }
      for (int i = 3 * width; i < step; ++i) {
        ASSERT_EQ(hls[at + size_t(i)], 0xAB) << width;
        ASSERT_EQ(rgb[at + size_t(i)], 0xAB) << width;
      }
    }
  }
}

TEST(ColourRows, ThreeChannelGreyIsTheRoundedFixedPointSumOnEveryTripleAndTail) {
  const float weightSets[][3] = {{0.114f, 0.587f, 0.299f}, {1.0f, -0.5f, 0.7f}, {1.85f, 1.85f, -1.85f}};
  // 65536 pixels and a tail of 5 past the last 16-pixel step.
  constexpr int kWidth = 256 * 256 + 5;
  std::vector<Ipp8u> in(3 * size_t(kWidth)), grey(kWidth);
  for (const auto& coeffs : weightSets) {
    int w[3];
    for (int c = 0; c < 3; ++c) w[c] = int(std::lrint(coeffs[c] * 16384.0f));
    for (int first = 0; first < 256; first += kFirstStep) {
      for (int k = 0; k < kWidth; ++k) {
        in[3 * size_t(k)] = Ipp8u(first);
        in[3 * size_t(k) + 1] = Ipp8u((k >> 8) & 255);
        in[3 * size_t(k) + 2] = Ipp8u(k & 255);
      }
      ASSERT_EQ(ippiColorToGray_8u_C3C1R(in.data(), 3 * kWidth, grey.data(), kWidth, IppiSize{kWidth, 1}, coeffs),
                ippStsNoErr);
      for (int k = 0; k < kWidth; ++k) {
        const Ipp8u* p = &in[3 * size_t(k)];
        int v = (w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + 8192) >> 14;
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        if (grey[size_t(k)] != v)
          FAIL() << coeffs[0] << " " << coeffs[1] << " " << coeffs[2] << " at " << int(p[0]) << ", " << int(p[1])
                 << ", " << int(p[2]) << ": " << int(grey[size_t(k)]) << " vs " << v;
      }
    }
  }
}

}  // namespace
