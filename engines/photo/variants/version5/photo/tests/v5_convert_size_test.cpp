// The version-5 8-bit resize and the size worker's jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace {

using photo::ResamplerAlgorithm;
using photo::ResamplerSizeConvert;

template <typename T>
std::vector<T> Random(size_t n, unsigned seed, int hi) {
  std::vector<T> v(n);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, hi);
  for (auto& x : v) x = T(d(rng));
  return v;
}

// The library's whole-image resize of an 8-bit plane, as a reference.
std::vector<uint8_t> Library(const std::vector<uint8_t>& src, int sw, int sh, int ss, int dw, int dh, int ds,
                             int channels, int mode) {
  std::vector<uint8_t> dst(size_t(ds) * dh, 0x5A);
  const IppiRect from{0, 0, sw, sh}, to{0, 0, dw, dh};
  int size = 0;
  EXPECT_EQ(ippiResizeGetBufSize(from, to, channels, mode, &size), ippStsNoErr);
  std::vector<Ipp8u> buffer(size_t(size > 0 ? size : 1));
  const auto form = channels == 1 ? ippiResizeSqrPixel_8u_C1R
                    : channels == 3 ? ippiResizeSqrPixel_8u_C3R
                                    : ippiResizeSqrPixel_8u_AC4R;
  form(src.data(), IppiSize{sw, sh}, ss, from, dst.data(), ds, to, double(dw) / sw, double(dh) / sh, 0, 0, mode,
       buffer.data());
  return dst;
}

TEST(V5ConvertSize, EqualSizesCopyRowsWhateverTheAlgorithm) {
  const int w = 9, h = 5, channels = 3, ss = 31, ds = 29;
  const auto src = Random<uint8_t>(size_t(ss) * h, 1, 255);
  for (int algorithm : {0, 1, 2, 3, 4, 7, -1}) {
    SCOPED_TRACE(algorithm);
    ResamplerSizeConvert sc;
    sc.Initialize(w, h, ss, w, h, ds);
    std::vector<uint8_t> dst(size_t(ds) * h, 0xEE);
    sc.Resize(src.data(), dst.data(), ResamplerAlgorithm(algorithm), channels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < ds; ++x)
        EXPECT_EQ(dst[size_t(y) * ds + x], x < w * channels ? src[size_t(y) * ss + x] : 0xEE) << x << "," << y;
  }
}

// Each algorithm other than the integer passes is one library call over the
// whole image with its interpolation code; bilinear without an exact half
// or double, or with three channels, is code 2.
TEST(V5ConvertSize, ResizesAreOneLibraryCall) {
  struct Case {
    int sw, sh, dw, dh, channels, algorithm, mode;
  };
  const Case cases[] = {
      {16, 12, 16, 7, 1, 1, IPPI_INTER_LINEAR},   // equal widths, other height
      {16, 12, 8, 6, 3, 1, IPPI_INTER_LINEAR},    // three-channel halving
      {16, 12, 8, 6, 4, 1, IPPI_INTER_LINEAR},
      {40, 30, 13, 11, 1, 2, IPPI_INTER_SUPER},   // super-sampling, whole
      {40, 30, 13, 11, 3, 2, IPPI_INTER_SUPER},
      {20, 14, 31, 9, 1, 0, IPPI_INTER_LANCZOS},
      {20, 14, 31, 9, 4, 3, IPPI_INTER_CUBIC},
      {20, 14, 31, 9, 3, 4, IPPI_INTER_NN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " channels "
                                    << c.channels << " algorithm " << c.algorithm);
    const int ss = c.sw * c.channels + 5, ds = c.dw * c.channels + 3;
    const auto src = Random<uint8_t>(size_t(ss) * c.sh, 3, 255);
    ResamplerSizeConvert sc;
    sc.SetUsedThreadNumber(3);
    sc.Initialize(c.sw, c.sh, ss, c.dw, c.dh, ds);
    std::vector<uint8_t> dst(size_t(ds) * c.dh, 0x5A);
    sc.Resize(src.data(), dst.data(), ResamplerAlgorithm(c.algorithm), c.channels);
    EXPECT_EQ(dst, Library(src, c.sw, c.sh, ss, c.dw, c.dh, ds, c.channels, c.mode));
  }
}

// One-channel bilinear halves and doubles are the integer passes: a half is
// the row kernel on each pair of rows, a double the horizontal then the
// vertical rows.
TEST(V5ConvertSize, OneChannelBilinearHalfAndDoubleAreTheRowPasses) {
  const int w = 34, h = 22, ss = w + 6;
  const auto src = Random<uint8_t>(size_t(ss) * h, 7, 255);
  for (int workers : {1, 3, 7}) {
    SCOPED_TRACE(workers);
    ResamplerSizeConvert half;
    half.SetUsedThreadNumber(workers);
    half.Initialize(w, h, ss, w / 2, h / 2, w / 2 + 1);
    std::vector<uint8_t> out(size_t(w / 2 + 1) * (h / 2), 0), expect(out);
    half.Resize(src.data(), out.data(), photo::RESIZE_BILINEAR, 1);
    for (int y = 0; y < h / 2; ++y)
      ResamplerSizeConvert::BilinearHalfFastRow(&src[size_t(2 * y) * ss], &src[size_t(2 * y + 1) * ss],
                                       &expect[size_t(y) * (w / 2 + 1)], w / 2);
    EXPECT_EQ(out, expect);

    const int ds = 2 * w + 2;
    ResamplerSizeConvert twice;
    twice.SetUsedThreadNumber(workers);
    twice.Initialize(w, h, ss, 2 * w, 2 * h, ds);
    std::vector<uint8_t> big(size_t(ds) * 2 * h, 0), wide(size_t(ds) * h, 0), bigExpect(big);
    twice.Resize(src.data(), big.data(), photo::RESIZE_BILINEAR, 1);
    for (int y = 0; y < h; ++y)
      ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(&src[size_t(y) * ss], &wide[size_t(y) * ds], w);
    std::copy_n(wide.begin(), 2 * w, bigExpect.begin());
    std::copy_n(wide.begin() + size_t(h - 1) * ds, 2 * w, bigExpect.begin() + size_t(2 * h - 1) * ds);
    for (int r = 1; r < h; ++r)
      ResamplerSizeConvert::BilinearVerticalTwiceFastRow(&wide[size_t(r - 1) * ds], &wide[size_t(r) * ds],
                                                &bigExpect[size_t(2 * r - 1) * ds], &bigExpect[size_t(2 * r) * ds],
                                                2 * w);
    EXPECT_EQ(big, bigExpect);
  }
}

// Jobs 4 to 6 on signed 16-bit planes: the same passes, clamped to 0 ... 32767.
TEST(V5ConvertSize, SixteenBitPassesAreTheRowPasses) {
  const int w = 26, h = 18;
  const auto src = Random<int16_t>(size_t(w) * h, 11, 32767);
  ResamplerSizeConvert sc;
  sc.SetUsedThreadNumber(3);
  sc.Initialize(w, h, w, w / 2, h / 2, w / 2);
  std::vector<int16_t> out(size_t(w / 2) * (h / 2), -1), expect(out);
  sc.BilinearHalfSize(src.data(), out.data());
  for (int y = 0; y < h / 2; ++y)
    ResamplerSizeConvert::BilinearHalfFastRow(&src[size_t(2 * y) * w], &src[size_t(2 * y + 1) * w], &expect[size_t(y) * (w / 2)],
                                     w / 2);
  EXPECT_EQ(out, expect);

  ResamplerSizeConvert up;
  up.SetUsedThreadNumber(3);
  up.Initialize(w, h, w, 2 * w, 2 * h, 2 * w);
  std::vector<int16_t> big(size_t(4) * w * h, -1), wide(size_t(2) * w * h), bigExpect(big);
  up.BilinearTwiceSizeFast(src.data(), big.data());
  for (int y = 0; y < h; ++y)
    ResamplerSizeConvert::BilinearHorizontalTwiceFastRow(&src[size_t(y) * w], &wide[size_t(y) * 2 * w], w);
  std::copy_n(wide.begin(), 2 * w, bigExpect.begin());
  std::copy_n(wide.begin() + size_t(h - 1) * 2 * w, 2 * w, bigExpect.begin() + size_t(2 * h - 1) * 2 * w);
  for (int r = 1; r < h; ++r)
    ResamplerSizeConvert::BilinearVerticalTwiceFastRow(&wide[size_t(r - 1) * 2 * w], &wide[size_t(r) * 2 * w],
                                              &bigExpect[size_t(2 * r - 1) * 2 * w],
                                              &bigExpect[size_t(2 * r) * 2 * w], 2 * w);
  EXPECT_EQ(big, bigExpect);
  for (int16_t v : big) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 32767);
  }
}

// Job 7: the workers' strips of destination rows meet without a gap or an
// overlap, so any worker count gives the one-worker image.
TEST(V5ConvertSize, FloatStripsMeetWithoutAGap) {
  const int sw = 23, sh = 17, dw = 41, dh = 29, channels = 3;
  std::vector<float> src(size_t(sw) * channels * sh);
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (auto& v : src) v = d(rng);
  std::vector<float> reference;
  for (int workers : {1, 3, 7}) {
    SCOPED_TRACE(workers);
    ResamplerSizeConvert sc;
    sc.SetUsedThreadNumber(workers);
    sc.Initialize(sw, sh, sw * channels, dw, dh, dw * channels);
    std::vector<float> dst(size_t(dw) * channels * dh, NAN);
    EXPECT_TRUE(sc.ResizeByIppMultiThread(src.data(), dst.data(), IPPI_INTER_LINEAR, channels));
    for (float v : dst) ASSERT_FALSE(std::isnan(v));
    if (reference.empty()) reference = dst;
    EXPECT_EQ(dst, reference);
  }
}

// A recorded width times the channels past its recorded step, or an
// algorithm number the version does not have, leaves the destination as it
// was.
TEST(V5ConvertSize, RowsPastTheirStepOrUnknownAlgorithmsWriteNothing) {
  struct Case {
    int sw, sh, ss, dw, dh, ds, channels, algorithm;
  };
  const Case cases[] = {
      {8, 4, 20, 8, 4, 30, 3, 1},   // source rows of 24 bytes, step 20 (equal sizes)
      {8, 4, 30, 8, 4, 20, 3, 4},   // destination rows past their step
      {8, 4, 7, 4, 2, 8, 1, 1},     // one-channel halving, source step too short
      {8, 4, 8, 16, 8, 15, 1, 1},   // one-channel doubling, destination step too short
      {8, 4, 32, 5, 3, 12, 4, 0},   // Lanczos, 20 bytes a row into 12
      {8, 4, 8, 5, 3, 5, 1, 5},     // no algorithm 5
      {8, 4, 8, 5, 3, 5, 1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.ss << "/" << c.ds << " algorithm " << c.algorithm);
    const auto src = Random<uint8_t>(size_t(c.ss) * c.sh + 64, 17, 255);
    std::vector<uint8_t> dst(size_t(std::max(c.ds, c.dw * c.channels)) * c.dh + 64, 0xC3);
    ResamplerSizeConvert sc;
    sc.Initialize(c.sw, c.sh, c.ss, c.dw, c.dh, c.ds);
    sc.Resize(src.data(), dst.data(), ResamplerAlgorithm(c.algorithm), c.channels);
    for (uint8_t v : dst) ASSERT_EQ(v, 0xC3);
  }
}

}  // namespace
