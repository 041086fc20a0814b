#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ImagePrimitives.h"

namespace {

// A whole-image resize through the work buffer, as the stretching code does.
template <typename T, typename Fn>
IppStatus ResizeWhole(Fn fn, const std::vector<T>& src, int w, int h, int ch, std::vector<T>& dst,
                      int W, int H, double fx, double fy, int interp, double xs = 0,
                      double ys = 0) {
  int size = 0;
  EXPECT_EQ(ippiResizeGetBufSize({0, 0, w, h}, {0, 0, W, H}, ch, interp, &size), ippStsNoErr);
  auto* buf = static_cast<Ipp8u*>(ippMalloc(size));
  EXPECT_NE(buf, nullptr);
  dst.assign(size_t(W) * H * ch, 0);
  const IppStatus st = fn(src.data(), IppiSize{w, h}, int(w * ch * sizeof(T)), IppiRect{0, 0, w, h},
                          dst.data(), int(W * ch * sizeof(T)), IppiRect{0, 0, W, H}, fx, fy, xs,
                          ys, interp, buf);
  ippFree(buf);
  return st;
}

template <typename T>
std::vector<T> Noise(size_t n, unsigned seed, int top) {
  std::vector<T> v(n);
  for (auto& e : v) e = T((seed = seed * 1103515245u + 12345u) >> 8) % (top + 1);
  return v;
}

TEST(Resize, FactorOneCopiesEveryFormatAndKernel) {
  const int w = 37, h = 23;
  const int kernels[] = {IPPI_INTER_NN, IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_SUPER,
                         IPPI_INTER_LANCZOS};
  for (int interp : kernels) {
    SCOPED_TRACE(interp);
    std::vector<uint8_t> s8 = Noise<uint8_t>(w * h * 4, 1, 255), d8;
    std::vector<uint16_t> s16 = Noise<uint16_t>(w * h * 4, 2, 65535), d16;
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_8u_C1R, s8, w * 4, h, 1, d8, w * 4, h, 1, 1, interp), 0);
    EXPECT_EQ(d8, s8);
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_8u_C4R, s8, w, h, 4, d8, w, h, 1, 1, interp), 0);
    EXPECT_EQ(d8, s8);
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_C1R, s16, w * 4, h, 1, d16, w * 4, h, 1, 1, interp), 0);
    EXPECT_EQ(d16, s16);
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_C4R, s16, w, h, 4, d16, w, h, 1, 1, interp), 0);
    EXPECT_EQ(d16, s16);
  }
}

// On a ramp v = 100 x + 7 y, the linear, cubic and area kernels give the ramp
// at the source position that the destination centre maps back to, (j + 0.5
// - shift) / factor - 0.5, away from the edges.
TEST(Resize, DestinationCentresMapBackThroughFactorsAndShifts) {
  const int w = 120, h = 90;
  std::vector<uint16_t> src(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) src[(y * w + x) * 4 + c] = uint16_t(100 * x + 7 * y + c);
  struct Case {
    double fx, fy, xs, ys;
    int interp;
  } cases[] = {{0.5, 0.5, 0, 0, IPPI_INTER_LINEAR},  {2, 2, 0, 0, IPPI_INTER_LINEAR},
               {0.37, 1.6, 3, -2, IPPI_INTER_LINEAR}, {1.25, 0.8, 0, 0, IPPI_INTER_CUBIC},
               {1.0 / 3, 0.25, 0, 0, IPPI_INTER_SUPER}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fx);
    const int W = int(w * k.fx), H = int(h * k.fy);
    std::vector<uint16_t> dst;
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_C4R, src, w, h, 4, dst, W, H, k.fx, k.fy,
                          k.interp, k.xs, k.ys), 0);
    for (int j = 0; j < W; ++j)
      for (int i = 0; i < H; ++i) {
        const double u = (j + 0.5 - k.xs) / k.fx - 0.5, v = (i + 0.5 - k.ys) / k.fy - 0.5;
        if (u < 3 || v < 3 || u > w - 4 || v > h - 4) continue;
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(dst[(i * W + j) * 4 + c], 100 * u + 7 * v + c, 1.0) << j << "," << i;
      }
  }
}

// Halving averages each 2 x 2 block; ties round to even, as everywhere else.
TEST(Resize, HalvingAveragesBlocksOfFour) {
  const int w = 38, h = 24, W = 19, H = 12;
  auto mean = [](unsigned sum) {
    const unsigned q = sum / 4, rem = sum % 4;
    return q + (rem > 2 || (rem == 2 && (q & 1)));
  };
  auto check = [&](auto fn, auto src, int ch, int interp) {
    decltype(src) dst;
    ASSERT_EQ(ResizeWhole(fn, src, w, h, ch, dst, W, H, 0.5, 0.5, interp), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < ch; ++c) {
          auto at = [&](int sx, int sy) { return unsigned(src[(sy * w + sx) * ch + c]); };
          const unsigned sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                               at(2 * x + 1, 2 * y + 1);
          ASSERT_EQ(dst[(y * W + x) * ch + c], mean(sum)) << x << "," << y;
        }
  };
  for (int interp : {int(IPPI_INTER_LINEAR), int(IPPI_INTER_SUPER)}) {
    check(ippiResizeSqrPixel_8u_C1R, Noise<uint8_t>(w * h, 3, 255), 1, interp);
    check(ippiResizeSqrPixel_8u_C4R, Noise<uint8_t>(w * h * 4, 4, 255), 4, interp);
    check(ippiResizeSqrPixel_16u_C1R, Noise<uint16_t>(w * h, 5, 65535), 1, interp);
    check(ippiResizeSqrPixel_16u_C4R, Noise<uint16_t>(w * h * 4, 6, 65535), 4, interp);
  }
}

TEST(Resize, ReadsOnlyTheSourceRegionAndWritesOnlyTheDestinationRegion) {
  const int w = 20, h = 10;
  std::vector<uint8_t> src(w * h, 200);
  for (int y = 2; y < 8; ++y)
    for (int x = 4; x < 14; ++x) src[y * w + x] = 10;
  std::vector<uint8_t> dst(30 * 30, 77);
  Ipp8u buf[64];
  // The region (4, 2)-(14, 8) enlarged twice lands at (8, 4)-(28, 16).
  ASSERT_EQ(ippiResizeSqrPixel_8u_C1R(src.data(), {w, h}, w, {4, 2, 10, 6}, dst.data(), 30,
                                      {8, 4, 20, 12}, 2, 2, 0, 0, IPPI_INTER_CUBIC, buf), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 8 && x < 28 && y >= 4 && y < 16;
      ASSERT_EQ(dst[y * 30 + x], inside ? 10 : 77) << x << "," << y;
    }
}

TEST(Resize, RefusesBadArguments) {
  std::vector<uint16_t> src(16, 1), dst(16, 0);
  Ipp8u buf[64];
  auto call = [&](const Ipp16u* s, double f, int interp, Ipp8u* b, IppiRect dr) {
    return ippiResizeSqrPixel_16u_C1R(s, {4, 4}, 8, {0, 0, 4, 4}, dst.data(), 8, dr, f, f, 0, 0,
                                      interp, b);
  };
  const IppiRect r{0, 0, 4, 4};
  EXPECT_EQ(call(nullptr, 1, IPPI_INTER_LINEAR, buf, r), ippStsNullPtrErr);
  EXPECT_EQ(call(src.data(), 1, IPPI_INTER_LINEAR, nullptr, r), ippStsNullPtrErr);
  EXPECT_EQ(call(src.data(), 0, IPPI_INTER_LINEAR, buf, r), ippStsResizeFactorErr);
  EXPECT_EQ(call(src.data(), NAN, IPPI_INTER_LINEAR, buf, r), ippStsResizeFactorErr);
  EXPECT_EQ(call(src.data(), 1, 3, buf, r), ippStsInterpolationErr);
  EXPECT_EQ(call(src.data(), 1, IPPI_INTER_LINEAR, buf, IppiRect{0, 0, 5, 4}), ippStsStepErr);
  EXPECT_EQ(dst, std::vector<uint16_t>(16, 0));
  EXPECT_EQ(ippMalloc(0), nullptr);
  ippFree(nullptr);
}

}  // namespace

namespace {

// Float samples: linear interpolation of a ramp is the ramp, with negative
// and fractional values kept as they are, enlarging and halving alike.
TEST(Resize, FloatSamplesAreNeitherRoundedNorClamped) {
  const int w = 23, h = 17;
  std::vector<float> src(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) src[(size_t(y) * w + x) * 4 + c] = 0.25f * x - 0.125f * y - 3.0f + c;
  for (const double f : {4.0, 0.5}) {
    SCOPED_TRACE(f);
    const int W = int(w * f), H = int(h * f);
    std::vector<float> dst;
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_32f_C4R, src, w, h, 4, dst, W, H, f, f, IPPI_INTER_LINEAR), 0);
    for (int i = 0; i < H; ++i)
      for (int j = 0; j < W; ++j) {
        const double u = (j + 0.5) / f - 0.5, v = (i + 0.5) / f - 0.5;
        if (u < 0 || v < 0 || u > w - 1 || v > h - 1) continue;
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(dst[(size_t(i) * W + j) * 4 + c], 0.25 * u - 0.125 * v - 3.0 + c, 1e-4) << j << "," << i;
      }
  }
}

}  // namespace
