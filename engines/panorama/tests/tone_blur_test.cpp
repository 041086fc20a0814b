// The box blur against a direct sum over each clipped window, its copies,
// its untouched samples, and the SSE4.1 form against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engutil/host/SimdFlags.h"
#include "panorama/hdr/effect/BoxBlurStrategy.h"

namespace {

using panorama::CFastBlurStrategy;

// The mean over the clipped window of every sample, the radius first
// lowered as the blur lowers it; kChannels of every kStep samples.
template <class T>
std::vector<T> DirectBlur(const std::vector<T>& src, int w, int h, int stride, int step, int channels, int r) {
  // After this step 2 * r + 1 is at most the shorter side, so an unclipped window fits the image.
  // With 5 x 5 and radius 3, 6 >= 5 lowers r to 2; with 1 x 7 and radius 4 it becomes 0 and each
  // window is the pixel itself.
  if (2 * r >= std::min(w, h)) r = (std::min(w, h) - 1) / 2;
  // Samples the loops skip, the padding and any channel from channels upward, stay 0. Callers that
  // zero their destination can therefore compare whole vectors and catch a write into the padding
  // as well.
  std::vector<T> out(src.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // 64-bit totals leave no room for overflow whatever the window. count is at least 1,
        // because the window always holds its own pixel, so the division below has no zero case.
        uint64_t sum = 0, count = 0;
        for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
          for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx, ++count)
            sum += src[static_cast<size_t>(yy) * stride + xx * step + c];
        // Integer division drops the fraction, so the blur is held to rounding down, not to
        // nearest: a sum of 17 over 9 samples must give 1.
        out[static_cast<size_t>(y) * stride + x * step + c] = static_cast<T>(sum / count);
      }
  return out;
}

// A photo-like plane: a smooth gradient, a bright disc, some noise.
std::vector<PIXEL> Scene(int w, int h, int stride, int step, unsigned seed) {
  std::vector<PIXEL> v(static_cast<size_t>(h) * stride, 0);
  // A fixed seed makes the noise repeat for the same arguments, so two calls with equal sizes and
  // seed give the same plane within a run.
  std::srand(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < step; ++c) {
        // Distance from the disc's centre, a third of the way across and half way down; the disc's
        // radius is a quarter of the height.
        const double d = std::hypot(x - w / 3.0, y - h / 2.0);
        double f = 20000.0 * x / w + 15000.0 * y / h + (d < h / 4.0 ? 30000.0 : 0.0) + std::rand() % 500;
        // Sample 0 peaks below 20000 + 15000 + 30000 + 500 = 65500 and needs no clamp. The 3000
        // added per channel brings sample 3 up to 74500, which would wrap in 16 bits without the
        // min.
        v[static_cast<size_t>(y) * stride + x * step + c] = static_cast<PIXEL>(std::min(f + 3000.0 * c, 65535.0));
      }
  return v;
}

TEST(PanoramaToneBlur, LuminanceAndAlphaAreTheMeansOfTheClippedWindows) {
  struct Case {
    int w, h, r;
  };
  // 5 x 5 with radius 3 (lowered to 2), windows wider than half the image,
  // one-pixel sides (radius lowered to 0) and an ordinary case.
  const Case cases[] = {{5, 5, 3}, {9, 6, 2}, {1, 7, 4}, {7, 1, 3}, {17, 11, 3}, {12, 12, 1}};
  CFastBlurStrategy blur;
  for (const Case& c : cases) {
    // Three samples of padding per row, so code that steps by width instead of stride reads the
    // wrong pixels and fails.
    const int stride = c.w + 3;
    std::vector<PIXEL> src = Scene(c.w, c.h, stride, 1, 7);
    std::vector<PIXEL> dst(src.size(), 0);
    ASSERT_EQ(blur.BlurLuminance(src.data(), dst.data(), c.w, c.h, stride, c.r, 0), S_OK);
    EXPECT_EQ(dst, DirectBlur(src, c.w, c.h, stride, 1, 1, c.r)) << c.w << "x" << c.h << " r " << c.r;

    std::vector<BYTE> a(src.size()), aOut(src.size(), 0);
    // The top byte of each sample gives the 8-bit plane the same picture and padding, so both
    // entry points face the same windows.
    for (size_t i = 0; i < src.size(); ++i) a[i] = static_cast<BYTE>(src[i] >> 8);
    ASSERT_EQ(blur.BlurAlpha(a.data(), aOut.data(), c.w, c.h, stride, c.r, 0), S_OK);
    EXPECT_EQ(aOut, DirectBlur(a, c.w, c.h, stride, 1, 1, c.r)) << c.w << "x" << c.h << " r " << c.r;
  }

  // The 5 x 5 case by hand: corner and centre.
  std::vector<PIXEL> src(25);
  // Each sample is 100 times its index. With the radius lowered to 2, the corner's window is rows
  // 0 to 2 by columns 0 to 2, a sum of 5400 over 9 samples, or 600. The centre's window is the
  // whole image, whose mean index is 12, hence 1200.
  for (int i = 0; i < 25; ++i) src[i] = static_cast<PIXEL>(100 * i);
  std::vector<PIXEL> dst(25, 0);
  ASSERT_EQ(blur.BlurLuminance(src.data(), dst.data(), 5, 5, 5, 3, 0), S_OK);
  EXPECT_EQ(dst[0], (0 + 100 + 200 + 500 + 600 + 700 + 1000 + 1100 + 1200) / 9);
  EXPECT_EQ(dst[12], 1200);

  // A flat plane must come back unchanged, so a wrong divisor at a clipped edge would show at
  // once. Radius 18 is lowered here to 14, since 36 >= 30.
  std::vector<PIXEL> flat(40 * 30, 40000), flatOut(flat.size(), 0);
  ASSERT_EQ(blur.BlurLuminance(flat.data(), flatOut.data(), 40, 30, 40, 18, 0), S_OK);
  EXPECT_EQ(flatOut, flat);
}

TEST(PanoramaToneBlur, ARGBBlursThreeChannelsAndLeavesTheFourth) {
  CFastBlurStrategy blur;
  const int w = 13, h = 9, stride = 4 * w + 4;
  std::vector<PIXEL> src = Scene(w, h, stride, 4, 3);
  // The filler is a value other than 0, so a fourth sample or padding that gets cleared is told
  // apart from one left alone.
  std::vector<PIXEL> dst(src.size(), 4321);
  ASSERT_EQ(blur.BlurARGB(src.data(), dst.data(), w, h, stride, stride, 2, 0), S_OK);
  // Three of every four samples are computed; the fourth stays 0 in the expected plane, which is
  // why it is compared with the filler below instead.
  const std::vector<PIXEL> expected = DirectBlur(src, w, h, stride, 4, 3, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * stride + 4 * x;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[i + c], expected[i + c]) << x << "," << y << " c" << c;
      EXPECT_EQ(dst[i + 3], 4321);
    }
  // Index 52 is the first sample past the 13 pixels of row 0; the stride is 56.
  EXPECT_EQ(dst[4 * w], 4321) << "padding after a row is not written";
}

TEST(PanoramaToneBlur, RadiusZeroCopiesWholeRowsAndRefusalsWriteNothing) {
  CFastBlurStrategy blur;
  // Five samples used out of eight per row. The source's padding is filled too, so equality with
  // src below proves that the copy takes the full stride.
  const int w = 5, h = 4, stride = 8;
  std::vector<PIXEL> src(stride * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<PIXEL>(i * 97);
  std::vector<PIXEL> dst(src.size(), 0);
  ASSERT_EQ(blur.BlurLuminance(src.data(), dst.data(), w, h, stride, 0, 0), S_OK);
  EXPECT_EQ(dst, src);
  std::vector<PIXEL> dst4(src.size(), 0);
  // The same plane read as two four-sample pixels per row. At radius 0 the fourth sample is copied
  // along with the rest, unlike the blur proper, which leaves it as it was.
  ASSERT_EQ(blur.BlurARGB(src.data(), dst4.data(), 2, h, stride, stride, 0, 0), S_OK);
  EXPECT_EQ(dst4, src);
  if (engutil::g_is_support_SSE41) {
    std::vector<PIXEL> dstV(src.size(), 0);
    ASSERT_EQ(blur.BlurLuminance_SSE4(src.data(), dstV.data(), w, h, stride, 0, 0), S_OK);
    EXPECT_EQ(dstV, src);
  }

  // The size, stride and radius are valid in the calls below, so the null pointer is the one
  // reason to refuse.
  std::vector<PIXEL> untouched(src.size(), 0);
  EXPECT_EQ(blur.BlurLuminance(nullptr, untouched.data(), w, h, stride, 2, 0), E_POINTER);
  EXPECT_EQ(blur.BlurLuminance_SSE4(src.data(), nullptr, w, h, stride, 2, 0), E_POINTER);
  EXPECT_EQ(blur.BlurARGB(src.data(), nullptr, w, h, stride, stride, 2, 0), E_POINTER);
  EXPECT_EQ(blur.BlurAlpha(nullptr, nullptr, w, h, stride, 2, 0), E_POINTER);
  EXPECT_EQ(untouched, std::vector<PIXEL>(src.size(), 0));
  EXPECT_EQ(blur.SetParameter(nullptr), E_NOTIMPL);
}

TEST(PanoramaToneBlur, SSE4FormIsWithinOneLevelOfThePlainForm) {
  // The vector form runs SSE4.1 instructions, which would fault on a processor without them.
  if (!engutil::g_is_support_SSE41) GTEST_SKIP() << "no SSE4.1 on this processor";
  CFastBlurStrategy blur;
  struct Case {
    int w, h, r;
  };
  // Radius 18 as the gradient mask uses it; a window too wide for 32-bit
  // lane sums (radius 100); widths that leave 1 to 3 columns after the
  // groups of four.
  const Case cases[] = {{160, 90, 18}, {230, 210, 100}, {41, 23, 3}, {42, 19, 4}, {43, 17, 5}};
  // At radius 100 a window holds 201 * 201 = 40401 samples; at full scale they sum to about 2.65
  // billion, past the signed 32-bit limit of 2147483647. Widths 41, 42 and 43 leave 1, 2 and 3
  // columns over.
  for (const Case& c : cases) {
    const int stride = c.w + 5;
    std::vector<PIXEL> src = Scene(c.w, c.h, stride, 1, 11);
    std::vector<PIXEL> plain(src.size(), 0), vec(src.size(), 0);
    ASSERT_EQ(blur.BlurLuminance(src.data(), plain.data(), c.w, c.h, stride, c.r, 0), S_OK);
    ASSERT_EQ(blur.BlurLuminance_SSE4(src.data(), vec.data(), c.w, c.h, stride, c.r, 0), S_OK);
    int nWorst = 0;
    // The 16-bit samples promote to int before the subtraction, so a negative difference does not
    // wrap. Padding is in the comparison too: it is 0 in both planes unless a form writes there.
    for (size_t i = 0; i < src.size(); ++i) nWorst = std::max(nWorst, std::abs(plain[i] - vec[i]));
    EXPECT_LE(nWorst, 1) << c.w << "x" << c.h << " r " << c.r;
  }
}

}  // namespace
