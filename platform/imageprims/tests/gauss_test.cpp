/*
 * Checks the conversions between float and integer planes and the float Gaussian that makes its
 * own border. Conversion inputs are laid out as an image of one row, so a plain vector serves as a
 * plane, and the results are held against a double-precision reference or a table. The Gaussian is
 * checked against hand-worked weights at the edge, on a constant plane, and by filtering a plane
 * in bands that must add up to the whole. Steps are in bytes throughout, hence the factors 4 and 2
 * beside widths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// Half away from zero with saturation, worked out in double precision, for
// every float in steps of 1/256 across the 16-bit range and past both ends,
// the neighbours of each half and the special values; both 16- and 8-bit
// outputs, without and with a scale factor.
TEST(ConvertFloat, FinancialRoundingMatchesTheDoubleReferenceEverywhere) {
  std::vector<Ipp32f> in;
  // About 16.8 million values from -4 to 65540. Each k / 256 is exact in a float up to 65536;
  // above that floats lie 1/128 apart and some values repeat, but there the outputs are already
  // saturated.
  for (int k = -4 * 256; k <= 65540 * 256; ++k) in.push_back(static_cast<Ipp32f>(k / 256.0));
  for (int k = 0; k < 70000; k += 7) {
    const float half = static_cast<float>(k + 0.5);
    in.push_back(std::nextafter(half, 0.0f));
    in.push_back(std::nextafter(half, 1e9f));
  }
  // The float just below 0.5 must give 0, though adding 0.5f to it in float arithmetic rounds up
  // to 1. 8388607.5 is the last float with a fraction; from 8388608 on all are whole.
  for (float v : {std::nextafter(0.5f, 0.0f), 0.5f, 8388607.5f, 8388608.0f, 1e10f, 3.4e38f, -1e10f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::denorm_min(), -0.0f})
    in.push_back(v);
  const IppiSize roi{static_cast<int>(in.size()), 1};
  const auto expected = [](float v, int scaleFactor, double hi) {
    const double x = static_cast<double>(v) * std::ldexp(1.0, -scaleFactor);
    // Written as a negation so that NaN, for which every comparison is false, gives 0 together
    // with zero and the negatives.
    if (!(x > 0.0)) return 0.0;
    // The clamp comes before the floor, so infinity turns into hi. With scale factor 1 an input of
    // 3 becomes 1.5, then 2.
    return std::floor(std::min(x + 0.5, hi));
  };
  std::vector<Ipp16u> u16(in.size());
  std::vector<Ipp8u> u8(in.size());
  ASSERT_EQ(ippiConvert_32f16u_C1R(in.data(), roi.width * 4, u16.data(), roi.width * 2, roi, ippRndFinancial),
            ippStsNoErr);
  for (int scaleFactor : {0, 1}) {
    ASSERT_EQ(ippiConvert_32f8u_C1RSfs(in.data(), roi.width * 4, u8.data(), roi.width, roi, ippRndFinancial,
                                       scaleFactor),
              ippStsNoErr);
    // Mismatches are counted and reported once per width, since a check on each value could print
    // millions of lines.
    int wrong16 = 0, wrong8 = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      if (scaleFactor == 0) wrong16 += u16[i] != expected(in[i], 0, 65535);
      wrong8 += u8[i] != expected(in[i], scaleFactor, 255);
    }
    EXPECT_EQ(wrong16, 0);
    EXPECT_EQ(wrong8, 0) << "scale factor " << scaleFactor;
  }
}

// Rounding modes and saturation of the float conversions, one row of cases.
TEST(ConvertFloat, RoundsAsAskedAndSaturates) {
  const std::vector<Ipp32f> in = {2.5f, 3.5f, -0.5f, 0.49f, 65535.6f, 1e10f, -2.5f,
                                  std::numeric_limits<float>::quiet_NaN()};
  const IppiSize roi{static_cast<int>(in.size()), 1};
  const int step = roi.width * 4;
  struct Case {
    IppRoundMode mode;
    std::vector<int> u16, s32;
  };
  // Columns follow the order of `in`. The value 65535.6 rounds to 65536, which fits 32 bits but
  // saturates to 65535 in 16, while truncation gives 65535 in both. The ties 2.5 and -2.5 tell the
  // modes apart: 3 and -3 away from zero, 2 and -2 to even.
  const Case cases[] = {
      {ippRndFinancial, {3, 4, 0, 0, 65535, 65535, 0, 0}, {3, 4, -1, 0, 65536, INT32_MAX, -3, 0}},
      {ippRndNear, {2, 4, 0, 0, 65535, 65535, 0, 0}, {2, 4, 0, 0, 65536, INT32_MAX, -2, 0}},
      {ippRndZero, {2, 3, 0, 0, 65535, 65535, 0, 0}, {2, 3, 0, 0, 65535, INT32_MAX, -2, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Ipp16u> u16(in.size());
    std::vector<Ipp32s> s32(in.size());
    ASSERT_EQ(ippiConvert_32f16u_C1R(in.data(), step, u16.data(), roi.width * 2, roi, c.mode), ippStsNoErr);
    ASSERT_EQ(ippiConvert_32f32s_C1RSfs(in.data(), step, s32.data(), step, roi, c.mode, 0), ippStsNoErr);
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(u16[i], c.u16[i]) << "mode " << c.mode << " value " << in[i];
      EXPECT_EQ(s32[i], c.s32[i]) << "mode " << c.mode << " value " << in[i];
    }
  }
  // A scale factor of 1 halves before rounding.
  std::vector<Ipp8u> u8(in.size());
  ASSERT_EQ(ippiConvert_32f8u_C1RSfs(in.data(), step, u8.data(), roi.width, roi, ippRndFinancial, 1), ippStsNoErr);
  // Rounding before halving would give 3, then 1.5, and end at 2, so this value pins the order.
  EXPECT_EQ(u8[0], 1);  // 1.25
  EXPECT_EQ(u8[1], 2);  // 1.75
  EXPECT_EQ(u8[4], 255);
  EXPECT_EQ(ippiConvert_32f8u_C1RSfs(nullptr, step, u8.data(), roi.width, roi, ippRndZero, 0), ippStsNullPtrErr);
  const Ipp16u one = 7;
  EXPECT_EQ(ippiConvert_16u32f_C1R(&one, 2, nullptr, 4, IppiSize{1, 1}), ippStsNullPtrErr);
  Ipp32f f = 0;
  EXPECT_EQ(ippiConvert_16u32f_C1R(&one, 2, &f, 4, IppiSize{0, 1}), ippStsSizeErr);
  ASSERT_EQ(ippiConvert_16u32f_C1R(&one, 2, &f, 4, IppiSize{1, 1}), ippStsNoErr);
  EXPECT_EQ(f, 7.0f);
}

// The filter's borders: a ramp 0, 1, 2, ... read past its left edge as 1, 2
// (mirror) or 0, 1 (mirror with the edge repeated); a constant stays.
TEST(FilterGauss, BordersKernelAndChecks) {
  const int W = 9, H = 7;
  int step = 0;
  Ipp32f* src = ippiMalloc_32f_C1(W, H, &step);
  // Both calls write the same step variable, and `at` uses it for both planes; this rests on equal
  // widths getting equal steps.
  Ipp32f* dst = ippiMalloc_32f_C1(W, H, &step);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  EXPECT_GE(step, W * 4);
  // An aligned start together with a step that is a multiple of 64 puts every row on a 64-byte
  // boundary.
  EXPECT_EQ(step % 64, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(src) % 64, 0u);
  const auto at = [&](Ipp32f* p, int x, int y) -> Ipp32f& {
    // The row offset is in bytes, so it is added through a byte pointer before indexing samples.
    return reinterpret_cast<Ipp32f*>(reinterpret_cast<Ipp8u*>(p) + y * step)[x];
  };
  const IppiSize roi{W, H};
  int nBuffer = 0;
  ASSERT_EQ(ippiFilterGaussGetBufferSize_32f_C1R(roi, 3, &nBuffer), ippStsNoErr);
  std::vector<Ipp8u> buffer(static_cast<size_t>(nBuffer));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) at(src, x, y) = static_cast<Ipp32f>(x);
  // Kernel 3 of sigma 1: weights a, b, a with b = 1 - 2a.
  const double a = std::exp(-0.5) / (1 + 2 * std::exp(-0.5));
  ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(src, step, dst, step, roi, 3, 1.0f, ippBorderMirror, 0, buffer.data()),
            ippStsNoErr);
  EXPECT_NEAR(at(dst, 0, 3), 2 * a, 1e-5);  // 1, 0, 1
  EXPECT_NEAR(at(dst, 4, 3), 4.0, 1e-5);
  ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(src, step, dst, step, roi, 3, 1.0f, ippBorderMirrorR, 0, buffer.data()),
            ippStsNoErr);
  EXPECT_NEAR(at(dst, 0, 3), a, 1e-5);  // 0, 0, 1
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) at(src, x, y) = 1234.0f;
  ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(src, step, dst, step, roi, 5, 2.0f, ippBorderMirror, 0, buffer.data()),
            ippStsNoErr);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_NEAR(at(dst, x, y), 1234.0f, 1e-2);
  // An even kernel has no centre sample, so both the size query and the filter must refuse it.
  EXPECT_EQ(ippiFilterGaussGetBufferSize_32f_C1R(roi, 4, &nBuffer), ippStsBadArgErr);
  EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(src, step, dst, step, roi, 4, 1.0f, ippBorderMirror, 0, nullptr),
            ippStsBadArgErr);
  // A row of 9 floats takes 36 bytes, more than the step of 8 given here.
  EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(src, 8, dst, step, roi, 3, 1.0f, ippBorderMirror, 0, nullptr),
            ippStsStepErr);
  // A kernel of 5 reaches two samples past the edge; mirrored without repeating the edge, that
  // calls for sample 2, which a plane 2 wide does not have.
  EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(src, step, dst, step, IppiSize{2, 2}, 5, 1.0f, ippBorderMirror, 0, nullptr),
            ippStsSizeErr);
  // dst still holds the constant plane, so the expected 12340 also shows that the refused calls
  // above left this sample alone.
  ASSERT_EQ(ippiMulC_32f_C1IR(10.0f, dst, step, roi), ippStsNoErr);
  EXPECT_NEAR(at(dst, 3, 3), 12340.0f, 0.1f);
  ippiFree(src);
  ippiFree(dst);
  EXPECT_EQ(ippiMalloc_32f_C1(0, 3, &step), nullptr);
}

// Bands whose neighbour rows are in memory filter exactly as the whole
// plane does; at the plane's own edges they make the border.
TEST(FilterGauss, BandsWithRowsInMemoryEqualTheWholePlane) {
  const int W = 37, H = 50, k = 9;
  const int step = W * 4;
  std::vector<Ipp32f> src(size_t(W) * H), whole(src.size()), banded(src.size());
  uint32_t seed = 7;
  // Unsigned overflow wraps by definition, so the sequence is the same everywhere. The shift
  // leaves 0 to 65535, which a float holds exactly.
  for (Ipp32f& v : src) v = float((seed = seed * 1664525u + 1013904223u) >> 16);
  // {first row, rows}: the top edge, two rows (fewer than half the kernel),
  // the middle, the bottom edge.
  const int bands[][2] = {{0, 13}, {13, 2}, {15, 31}, {46, 4}};
  for (IppiBorderType border : {ippBorderMirror, ippBorderMirrorR, ippBorderRepl}) {
    ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(src.data(), step, whole.data(), step, IppiSize{W, H}, k, 2.0f, border, 0,
                                            nullptr),
              ippStsNoErr);
    // The source has no negative samples, so -1 cannot be a result, and rows left from the
    // previous border type cannot hide a band that was not written.
    std::fill(banded.begin(), banded.end(), -1.0f);
    for (const auto& band : bands) {
      // An in-memory flag is set only on a side where the plane goes on: the first band gets the
      // bottom one, the last the top one, the inner two both. The source pointer must therefore
      // point into the whole plane, not to a copy of the band.
      int flags = border;
      if (band[0] > 0) flags |= ippBorderInMemTop;
      if (band[0] + band[1] < H) flags |= ippBorderInMemBottom;
      ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(src.data() + size_t(band[0]) * W, step,
                                              banded.data() + size_t(band[0]) * W, step, IppiSize{W, band[1]}, k,
                                              2.0f, IppiBorderType(flags), 0, nullptr),
                ippStsNoErr);
    }
    // Exact equality, with no tolerance: a row's result may not depend on which band it was
    // filtered in.
    EXPECT_EQ(whole, banded) << "border " << border;
  }
  // Row 10 does have rows above it in memory, so what is refused here is the pairing of a constant
  // border with the flag.
  EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(src.data() + W * 10, step, banded.data(), step, IppiSize{W, 3}, k, 2.0f,
                                          IppiBorderType(ippBorderConst | ippBorderInMemTop), 0, nullptr),
            ippStsBadArgErr);
}

}  // namespace
