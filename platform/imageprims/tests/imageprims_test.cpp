/*
 * Checks rotation, mirroring, filling, morphology and channel copies on small images whose right
 * result can be worked out pixel by pixel. The rotation tests share one helper that derives the
 * shift, clears the target and makes the call; the planar form repeats that arithmetic by hand
 * because it takes arrays of plane pointers. Sizes are given in pixels and steps in bytes
 * throughout, so a step is width times channels times sample size. Refused calls are compared with
 * the exact status, not just with failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// Linear interpolation still allows exact comparison after quarter turns, because there each
// target pixel centre falls on a source pixel centre and nothing is blended.
constexpr int kLinearSmooth = IPPI_INTER_LINEAR | IPPI_SMOOTH_EDGE;

// Rotation about the centre of a w x h source into a W x H target, centred,
// as the buffer utility asks for it.
template <typename T, typename Fn>
IppStatus RotateCentred(Fn fn, const std::vector<T>& src, int w, int h, int ch,
                        std::vector<T>& dst, int W, int H, double angle) {
  double xs = 0, ys = 0;
  // Pixel centres sit on whole coordinates, so the middle of a row of w pixels is (w - 1) / 2, not
  // w / 2: a 4 x 3 source turns about (1.5, 1). The shift returned keeps that point where it is.
  EXPECT_EQ(ippiGetRotateShift((w - 1) * 0.5, (h - 1) * 0.5, angle, &xs, &ys), ippStsNoErr);
  // Moves the fixed point from the source's centre to the target's. For 4 x 3 into 3 x 4, x goes
  // from 1.5 to 1.5 - 0.5 = 1, the middle of three columns, and y from 1 to 1.5.
  xs += (W - w) * 0.5;
  ys += (H - h) * 0.5;
  // Cleared on each call, so a target pixel outside the turned source reads 0 whether or not the
  // rotation writes it.
  dst.assign(size_t(W) * H * ch, 0);
  return fn(src.data(), IppiSize{w, h}, int(w * ch * sizeof(T)), IppiRect{0, 0, w, h},
            dst.data(), int(W * ch * sizeof(T)), IppiRect{0, 0, W, H}, angle, xs, ys,
            kLinearSmooth);
}

// Each source pixel holds its own number, 1 to 12, so a misplaced pixel shows. At 90 degrees the
// top right pixel (3, 0), value 4, must land at (0, 4 - 1 - 3) = (0, 0), the top left:
// counter-clockwise with y pointing down.
TEST(Rotate, QuarterTurnsMovePixelsExactlyCounterClockwise) {
  const int w = 4, h = 3;
  std::vector<uint8_t> src(w * h);
  std::iota(src.begin(), src.end(), 1);
  struct Case {
    double angle;
    // Target size; the odd quarter turns swap width and height so that the whole source fits
    // without a margin.
    int W, H;
    // source pixel (x, y) -> target (tx, ty)
    int (*tx)(int x, int y, int W, int H);
    int (*ty)(int x, int y, int W, int H);
  };
  // 270 and -90 share one mapping, which holds negative angles to the same result as their
  // positive equivalent.
  const Case cases[] = {
      {90, h, w, [](int, int y, int, int) { return y; }, [](int x, int, int, int H) { return H - 1 - x; }},
      {180, w, h, [](int x, int, int W, int) { return W - 1 - x; }, [](int, int y, int, int H) { return H - 1 - y; }},
      {270, h, w, [](int, int y, int W, int) { return W - 1 - y; }, [](int x, int, int, int) { return x; }},
      {-90, h, w, [](int, int y, int W, int) { return W - 1 - y; }, [](int x, int, int, int) { return x; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dst;
    ASSERT_EQ(RotateCentred(ippiRotate_8u_C1R, src, w, h, 1, dst, c.W, c.H, c.angle), ippStsNoErr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(dst[c.ty(x, y, c.W, c.H) * c.W + c.tx(x, y, c.W, c.H)], src[y * w + x])
            << "angle " << c.angle << " at " << x << "," << y;
  }
}

// The source's half diagonal is about 14 pixels, while the target's corners lie about 27 from the
// centre, so no angle can bring source pixels there.
TEST(Rotate, OddAngleKeepsCentreZeroesCornersAndSmoothsTheOutline) {
  const int w = 20, h = 20, W = 40, H = 40;
  std::vector<uint8_t> src(w * h * 4, 200);
  std::vector<uint8_t> dst;
  ASSERT_EQ(RotateCentred(ippiRotate_8u_C4R, src, w, h, 4, dst, W, H, 30.0), ippStsNoErr);
  auto at = [&](int x, int y, int k) { return dst[(y * W + x) * 4 + k]; };
  for (int k = 0; k < 4; ++k) {
    // The target's centre is (19.5, 19.5); pixel (20, 20) is well inside the turned square, where
    // all the neighbours are 200 and interpolation must give 200 again.
    EXPECT_EQ(at(20, 20, k), 200);
    EXPECT_EQ(at(0, 0, k), 0);
    EXPECT_EQ(at(W - 1, H - 1, k), 0);
  }
  // Along the middle row the outline passes between full and empty through
  // values in between.
  int partial = 0;
  // The row crosses the outline once on each side, hence at least two blended pixels.
  for (int x = 0; x < W; ++x)
    if (at(x, 20, 3) > 0 && at(x, 20, 3) < 200) ++partial;
  EXPECT_GE(partial, 2);
}

TEST(Rotate, SixteenBitAndPlanarFormsAgreeWithInterleavedEightBit) {
  const int w = 5, h = 3, W = 3, H = 5;
  std::vector<uint16_t> src16(w * h * 4);
  // The largest value is 59 * 1000 = 59000: it fits 16 bits without wrapping, and most values
  // exceed 255, so a path that narrowed to 8 bits would fail.
  for (size_t i = 0; i < src16.size(); ++i) src16[i] = uint16_t(i * 1000);
  std::vector<uint16_t> dst16;
  ASSERT_EQ(RotateCentred(ippiRotate_16u_C4R, src16, w, h, 4, dst16, W, H, 90), ippStsNoErr);
  // (x, y) -> (y, H - 1 - x) for every channel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(dst16[((H - 1 - x) * W + y) * 4 + k], src16[(y * w + x) * 4 + k]);

  // The target starts at 7, which is none of the expected plane values 0, 15, 30 and 45, so a
  // plane left unwritten is noticed.
  std::vector<uint8_t> planes(w * h * 4), out(W * H * 4, 7);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i);
  const Ipp8u* sp[4];
  Ipp8u* dp[4];
  // The four planes lie back to back in one vector, each w * h samples in the source and W * H in
  // the target.
  for (int p = 0; p < 4; ++p) {
    sp[p] = planes.data() + p * w * h;
    dp[p] = out.data() + p * W * H;
  }
  double xs, ys;
  ippiGetRotateShift((w - 1) * 0.5, (h - 1) * 0.5, 90, &xs, &ys);
  xs += (W - w) * 0.5;
  ys += (H - h) * 0.5;
  ASSERT_EQ(ippiRotate_8u_P4R(sp, {w, h}, w, {0, 0, w, h}, dp, W, {0, 0, W, H}, 90, xs, ys,
                              kLinearSmooth),
            ippStsNoErr);
  // A 90 degree turn takes source pixel (0, 0) to the bottom left, (0, H - 1). One pixel per plane
  // is enough to show planes mixed up or skipped.
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(dp[p][(H - 1) * W + 0], sp[p][0]) << "plane " << p;
}

// Each call spoils one argument of an otherwise usable 4 x 4 request, so the status can be traced
// to it. A region starting at (8, 8) lies wholly outside the image and has a status of its own,
// apart from the size error.
TEST(Rotate, RefusesBadArguments) {
  std::vector<uint8_t> a(16), b(16);
  const IppiRect r{0, 0, 4, 4};
  EXPECT_EQ(ippiRotate_8u_C1R(nullptr, {4, 4}, 4, r, b.data(), 4, r, 10, 0, 0, 2), ippStsNullPtrErr);
  EXPECT_EQ(ippiRotate_8u_C1R(a.data(), {0, 4}, 4, r, b.data(), 4, r, 10, 0, 0, 2), ippStsSizeErr);
  EXPECT_EQ(ippiRotate_8u_C1R(a.data(), {4, 4}, 3, r, b.data(), 4, r, 10, 0, 0, 2), ippStsStepErr);
  EXPECT_EQ(ippiRotate_8u_C1R(a.data(), {4, 4}, 4, r, b.data(), 4, r, 10, 0, 0, 3),
            ippStsInterpolationErr);
  EXPECT_EQ(ippiRotate_8u_C1R(a.data(), {4, 4}, 4, {8, 8, 2, 2}, b.data(), 4, r, 10, 0, 0, 2),
            ippStsNoOperation);
  EXPECT_EQ(ippiGetRotateShift(0, 0, 0, nullptr, nullptr), ippStsNullPtrErr);
}

TEST(Mirror, EveryAxisInBothDepthsAndInPlace) {
  // Large enough to take the banded path as well as the single call.
  for (const int h : {3, 700}) {
    const int w = 501;
    std::vector<uint16_t> src(size_t(w) * h * 3);
    // The values wrap at 65536, but as 7 is odd they repeat only after 65536 samples, so
    // neighbouring pixels and rows stay distinct.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 7);
    for (const IppiAxis axis : {ippAxsHorizontal, ippAxsVertical, ippAxsBoth}) {
      std::vector<uint16_t> dst(src.size());
      ASSERT_EQ(ippiMirror_16u_C3R(src.data(), w * 6, dst.data(), w * 6, {w, h}, axis), ippStsNoErr);
      // Samples the tall image instead of checking it all: h = 700 gives a stride of 141 and rows
      // 0, 141, 282, 423 and 564; h = 3 gives a stride of 1 and every row.
      for (int y = 0; y < h; y += 1 + h / 5)
        for (int x = 0; x < w; x += 37) {
          // The axis names the line mirrored about: horizontal reverses the rows and keeps x,
          // vertical reverses the columns and keeps y.
          const int sx = axis == ippAxsHorizontal ? x : w - 1 - x;
          const int sy = axis == ippAxsVertical ? y : h - 1 - y;
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(dst[(size_t(y) * w + x) * 3 + k], src[(size_t(sy) * w + sx) * 3 + k]);
        }
      // With source and target the same memory, a pixel overwritten before its partner is read
      // would be lost. The comparison covers the whole image, not only the sampled pixels.
      std::vector<uint16_t> inPlace = src;
      ASSERT_EQ(ippiMirror_16u_C3R(inPlace.data(), w * 6, inPlace.data(), w * 6, {w, h}, axis),
                ippStsNoErr);
      EXPECT_EQ(inPlace, dst);
    }
  }
  const uint8_t row[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t out[12];
  ASSERT_EQ(ippiMirror_8u_C4R(row, 12, out, 12, {3, 1}, ippAxsVertical), ippStsNoErr);
  const uint8_t expected[] = {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_TRUE(std::equal(out, out + 12, expected));
  EXPECT_EQ(ippiMirror_8u_C1R(row, 2, out, 12, {3, 1}, ippAxsVertical), ippStsStepErr);
  EXPECT_EQ(ippiMirror_8u_C1R(row, 12, out, 12, {3, 1}, IppiAxis(7)), ippStsBadArgErr);
}

TEST(ImagePrimitivesMorphology, MemoryFillAndRefusals) {
  int step = 0;
  EXPECT_EQ(ippiMalloc_8u_C1(0, 3, &step), nullptr);
  Ipp8u* p = ippiMalloc_8u_C1(5, 3, &step);
  ASSERT_NE(p, nullptr);
  // Rows may be padded, so every address below is built from the returned step and not from the
  // width.
  EXPECT_GE(step, 5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  ASSERT_EQ(ippiSet_8u_C1R(0, p, step, IppiSize{5, 3}), ippStsNoErr);
  // Fills columns 1 to 3 of the middle row; columns 0 and 4 must keep their 0.
  ASSERT_EQ(ippiSet_8u_C1R(9, p + step + 1, step, IppiSize{3, 1}), ippStsNoErr);
  EXPECT_EQ(p[step], 0);
  EXPECT_EQ(p[step + 1], 9);
  EXPECT_EQ(p[step + 4], 0);
  // A lone bright pixel grows into the element's shape; the region's
  // border is read but never written.
  const Ipp8u cross[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  EXPECT_EQ(ippiDilate_8u_C1IR(p + step + 1, step, IppiSize{3, 1}, nullptr, IppiSize{3, 3}, IppiPoint{1, 1}),
            ippStsNullPtrErr);
  ASSERT_EQ(ippiSet_8u_C1R(0, p, step, IppiSize{5, 3}), ippStsNoErr);
  // Row 2, column 2: directly below the middle pixel of the region, and diagonal to the other two.
  p[2 * step + 2] = 200;
  // The region is one row of three pixels, and the 3 x 3 element around it reads the whole 5 x 3
  // image. The cross has no corners, so only the middle pixel sees the 200.
  ASSERT_EQ(ippiDilate_8u_C1IR(p + step + 1, step, IppiSize{3, 1}, cross, IppiSize{3, 3}, IppiPoint{1, 1}),
            ippStsNoErr);
  EXPECT_EQ(p[step + 1], 0);
  EXPECT_EQ(p[step + 2], 200);
  EXPECT_EQ(p[step + 3], 0);
  // Erosion takes the smallest value under the cross; the middle pixel has zeros beside it and
  // falls back to 0.
  EXPECT_EQ(ippiErode_8u_C1IR(p + step + 1, step, IppiSize{3, 1}, cross, IppiSize{3, 3}, IppiPoint{1, 1}),
            ippStsNoErr);
  EXPECT_EQ(p[step + 2], 0);
  ippiFree(p);
  ippiFree(nullptr);
}

}  // namespace

TEST(ChannelCopies, SixteenBitCopiesChannelSubsetsPlanesAndSwaps) {
  const IppiSize size{2, 2};
  // 16-bit copies of 1, 3 and 4 channels keep every sample, rows apart.
  uint16_t src16[2 * 8], dst16[2 * 8];
  for (int i = 0; i < 16; ++i) src16[i] = uint16_t(1000 + i);
  using Copy16 = IppStatus (*)(const Ipp16u*, int, Ipp16u*, int, IppiSize);
  const std::pair<int, Copy16> forms[] = {{1, ippiCopy_16u_C1R}, {3, ippiCopy_16u_C3R}, {4, ippiCopy_16u_C4R}};
  for (const auto& [channels, copy] : forms) {
    std::fill(std::begin(dst16), std::end(dst16), 0);
    ASSERT_EQ(copy(src16, 16, dst16, 16, size), ippStsNoErr) << channels;
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 2 * channels; ++i) EXPECT_EQ(dst16[y * 8 + i], src16[y * 8 + i]) << channels;
    // One byte short of two pixels, for example 11 instead of 12 for three channels, must be
    // refused.
    EXPECT_EQ(copy(src16, 2 * channels * 2 - 1, dst16, 16, size), ippStsStepErr) << channels;
  }

  // The fourth destination channel stays as it was.
  const uint8_t four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t three[6] = {11, 12, 13, 14, 15, 16};
  uint8_t out[8];
  // 99 occurs in none of the inputs, so finding it in every fourth place shows that the copy
  // skipped that channel.
  std::fill(std::begin(out), std::end(out), 99);
  ASSERT_EQ(ippiCopy_8u_AC4R(four, 8, out, 8, IppiSize{2, 1}), ippStsNoErr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 3, 99, 5, 6, 7, 99}));
  ASSERT_EQ(ippiCopy_8u_C3AC4R(three, 6, out, 8, IppiSize{2, 1}), ippStsNoErr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{11, 12, 13, 99, 14, 15, 16, 99}));

  // Four planes interleaved; one grey plane given four times spreads it.
  const uint8_t grey[2] = {40, 50};
  const Ipp8u* planes[4] = {grey, grey, grey, grey};
  ASSERT_EQ(ippiCopy_8u_P4C4R(planes, 2, out, 8, IppiSize{2, 1}), ippStsNoErr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{40, 40, 40, 40, 50, 50, 50, 50}));

  // Swaps: 2, 1, 0, 3 in place; 2, 1, 0 into another image.
  uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int order4[4] = {2, 1, 0, 3};
  ASSERT_EQ(ippiSwapChannels_8u_C4IR(pixels, 8, IppiSize{2, 1}, order4), ippStsNoErr);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  const int order3[3] = {2, 1, 0};
  uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
  ASSERT_EQ(ippiSwapChannels_8u_C3IR(rgb, 6, IppiSize{2, 1}, order3), ippStsNoErr);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
  std::fill(std::begin(out), std::end(out), 99);
  ASSERT_EQ(ippiSwapChannels_8u_AC4R(four, 8, out, 8, IppiSize{2, 1}, order3), ippStsNoErr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 2, 1, 99, 7, 6, 5, 99}));
  // Channel 4 does not exist. Passing bad + 1 gives the three-entry forms the order 1, 2, 4, which
  // carries the same invalid entry.
  const int bad[4] = {0, 1, 2, 4};
  EXPECT_EQ(ippiSwapChannels_8u_C4IR(pixels, 8, IppiSize{2, 1}, bad), ippStsBadArgErr);
  EXPECT_EQ(ippiSwapChannels_8u_AC4R(four, 8, out, 8, IppiSize{2, 1}, bad + 1), ippStsBadArgErr);
  EXPECT_EQ(ippiSwapChannels_8u_C3IR(rgb, 6, IppiSize{2, 1}, bad + 1), ippStsBadArgErr);
}
