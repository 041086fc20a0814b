// The sharpener: when it changes nothing, the flat-plane and single-pixel
// values, the adaptive weight along a ramp, the held gain of large
// amounts, and the 8-pixel steps against the per-pixel rule on random
// planes whose width is no multiple of 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "photo/denoise/Sharpen.h"
#include "v4_wiener_plane.h"

namespace photo {
namespace {

using Plane = WienerTestPlane<uint8_t>;

// The view holds a pointer into p and no copy, so p must outlive it and the sharpener's results
// appear in p itself. The two chroma planes are null.
DenoiseImageYUV View(Plane& p) { return DenoiseImageYUV{p.width, p.height, p.stride, p.px.data(), nullptr, nullptr}; }

// Fills the whole of px, and the same arguments give the same plane again, so a case can be
// repeated.
Plane Random(int w, int h, unsigned seed) {
  Plane p(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(0, 255);
  for (auto& v : p.px) v = uint8_t(d(random));
  return p;
}

constexpr int kPlain = 0, kAdaptive = 1;

// The plane is taken by value, so the caller's stays as the unsharpened input. Parameters and
// image are set before GetDenoiseImage, which works in place and returns 1 even when it changes
// nothing.
Plane Sharpened(Plane p, int mode, int amount) {
  Sharpen sharpen;
  DenoiseParameter parameter;
  parameter.internalParameter.nSharpenMode = mode;
  parameter.internalParameter.nSharpenStrength = amount;
  sharpen.SetDenoiseParameter(parameter);
  sharpen.SetDenoiseImage(View(p));
  DenoiseImageYUV view = View(p);
  EXPECT_EQ(sharpen.GetDenoiseImage(view), 1);
  return p;
}

// The rule pixel by pixel, from the whole plane as it was.
Plane Reference(Plane in, int mode, int amount) {
  const int W = in.width, H = in.height;
  // Coordinates outside the plane repeat its nearest edge sample.
  auto Y = [&](int x, int y) { return int(in.at(std::clamp(x, 0, W - 1), std::clamp(y, 0, H - 1))); };
  auto S = [&](int x, int y) { return Y(x - 1, y) + 2 * Y(x, y) + Y(x + 1, y); };
  // The 1-2-1 weights in both directions add up to 16, and 8 is added for rounding, so a flat area
  // of value v gives 16 v + 8.
  auto B = [&](int x, int y) { return S(x, y - 1) + 2 * S(x, y) + S(x, y + 1) + 8; };
  Plane out = in;
  // The first and last rows are left as they are, but the first and last columns are processed.
  for (int y = 1; y <= H - 2; ++y)
    for (int x = 0; x < W; ++x) {
      // The plain gain; an amount of 128 gives 4096.
      long m = 32L * amount;
      if (mode == kAdaptive) {
        const int bx = std::clamp(x, 0, W - 1);
        // G is the larger of the vertical and the horizontal difference of the blur around the
        // pixel.
        const int G = std::max(std::abs(B(bx, y - 1) - B(bx, y + 1)),
                               std::abs(B(std::max(x - 1, 0), y) - B(std::min(x + 1, W - 1), y)));
        // The weight is 256 at G = 256 and falls to 128 at G of 128 or less and 384 or more. The
        // division comes first and drops the remainder: 301 / 4 is 75, and amounts of 1 to 3 give
        // no gain at all.
        m = long(amount / 4) * std::max(256 - std::abs(256 - G), 128);
      }
      // The gain is held in the signed 16-bit range: 1023 x 32 = 32736 still fits, while 1024 x 32
      // = 32768 becomes 32767.
      m = std::clamp(m, -32768L, 32767L);
      const long g = 16 * Y(x, y) - B(x, y);
      // The shift rounds down, so a small negative product still costs one level. Reading in and
      // writing out keeps each neighbour at its original value.
      out.at(x, y) = uint8_t(std::clamp(Y(x, y) + int((g * m) >> 16), 0, 255));
    }
  return out;
}

TEST(V4Sharpen, ChangesNothingWithoutAmountOrMode) {
  const struct {
    const char* name;
    int mode, amount;
  } cases[] = {{"plain, amount 0", kPlain, 0},       {"plain, amount -5", kPlain, -5},
               {"adaptive, amount 0", kAdaptive, 0}, {"adaptive, amount -1", kAdaptive, -1},
               {"mode 2", 2, 128},                   {"mode -1", -1, 128}};
  const Plane in = Random(21, 9, 3);
  for (const auto& c : cases) EXPECT_EQ(Sharpened(in, c.mode, c.amount).px, in.px) << c.name;
  // The adaptive form itself does nothing below 1 (the plain one blurs).
  Plane p = in;
  Sharpen sharpen;
  // The direct call skips the amount and mode checks of GetDenoiseImage, but it still needs the
  // image set first for its size.
  sharpen.SetDenoiseImage(View(p));
  sharpen.AdaptiveSharpenImage(p.px.data(), 0);
  EXPECT_EQ(p.px, in.px);
}

// No row here has a neighbour both above and below, so there is nothing to process.
TEST(V4Sharpen, PlanesOfFewerThanThreeRowsStayAsTheyAre) {
  for (int h : {1, 2}) {
    for (int mode : {kPlain, kAdaptive}) {
      const Plane in = Random(17, h, 5);
      EXPECT_EQ(Sharpened(in, mode, 300).px, in.px) << h << " rows, mode " << mode;
    }
  }
}

// On a flat plane g = 16 v - (16 v + 8) = -8. Both modes have a gain of 4096 at amount 128, the
// adaptive one from 32 x 128, and -32768 >> 16 is -1. Level 0 is held at 0.
TEST(V4Sharpen, FlatPlaneDropsByOneInsideAndKeepsItsEdgeRows) {
  for (int mode : {kPlain, kAdaptive})
    for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(100), uint8_t(255)}) {
      const Plane out = Sharpened(Plane(19, 6, level), mode, 128);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 19; ++x) {
          const int want = (y == 0 || y == 5) ? level : std::max(level - 1, 0);
          ASSERT_EQ(out.px[size_t(y) * out.stride + x], want) << "mode " << mode << " level " << int(level)
                                                              << " at " << x << "," << y;
        }
    }
}

// For a peak of 100 the blur is 4 x 100 + 8 = 408, so g = 1600 - 408 = 1192 and the pixel gains
// 74. Its neighbours have a negative g and are held at 0.
TEST(V4Sharpen, SinglePixelGainsByItsDifferenceAndNeighboursStayAtZero) {
  const struct {
    uint8_t peak;
    int want;
  } cases[] = {{255, 255}, {100, 174}};  // 255 + 190 held at 255; 100 + (1192 x 4096 >> 16)
  for (const auto& c : cases) {
    Plane in(16, 9);
    in.at(7, 4) = c.peak;
    Plane out = Sharpened(in, kPlain, 128);
    EXPECT_EQ(out.at(7, 4), c.want) << int(c.peak);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 16; ++x)
        if (x != 7 || y != 4) {
          ASSERT_EQ(out.at(x, y), 0) << int(c.peak) << " at " << x << "," << y;
        }
  }
}

// A ramp of slope s along the rows: g = -8 everywhere and the blur of the
// neighbours either side differs by G = 32 s, so with amount 256 the drop
// is (8 x 64 V) >> 16 rounded down: 1 at the plain weight 128, 2 near 256.
TEST(V4Sharpen, AdaptiveWeightPeaksWhereTheNeighboursDifferBy256) {
  const struct {
    int slope, drop;
  } cases[] = {{0, 1}, {4, 1}, {6, 2}, {8, 2}, {12, 1}};
  for (const auto& c : cases) {
    Plane in(20, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 20; ++x) in.at(x, y) = uint8_t(10 + c.slope * x);
    Plane out = Sharpened(in, kAdaptive, 256);
    // G at x uses blurs at x - 1 and x + 1, which read samples two columns away, so only columns 2
    // to 17 see the pure ramp. Slope 6 gives G = 192 and a gain of 64 x 192 = 12288; -8 times that
    // is -1.5 after the shift, rounded down to a drop of 2.
    for (int x = 2; x <= 17; ++x) EXPECT_EQ(in.at(x, 2) - out.at(x, 2), c.drop) << "slope " << c.slope << " x " << x;
  }
  // The same ramp in the plain mode keeps the single weight.
  Plane in(20, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) in.at(x, y) = uint8_t(10 + 8 * x);
  Plane out = Sharpened(in, kPlain, 128);
  for (int x = 2; x <= 17; ++x) EXPECT_EQ(in.at(x, 2) - out.at(x, 2), 1) << x;
}

TEST(V4Sharpen, LargeAmountsHoldTheGainInsteadOfTurningItsSign) {
  for (int mode : {kPlain, kAdaptive}) {
    Plane in(16, 9, 100);
    in.at(7, 4) = 200;
    // 1023 and 511 are the largest amounts whose gain fits 16 bits in each mode, the adaptive one
    // reaching 127 x 256 = 32512. Amount 2000 gives 64000 in the plain mode, which would wrap to
    // -1536 and blur.
    const Plane top = Sharpened(in, mode, mode == kPlain ? 1023 : 511);
    const Plane over = Sharpened(in, mode, 2000);
    EXPECT_GT(over.px[size_t(4) * in.stride + 7], 200) << mode;
    for (size_t i = 0; i < in.px.size(); ++i) {
      const int a = int(top.px[i]) - in.px[i], b = int(over.px[i]) - in.px[i];
      // Only the sign of each change is compared, since the held gain is larger than that of the
      // top amount and the sizes may differ.
      ASSERT_EQ((a > 0) - (a < 0), (b > 0) - (b < 0)) << "mode " << mode << " byte " << i;
    }
  }
}

// Width 5 is less than one step, 8 and 64 are whole steps, and the rest leave a remainder. The
// forms are called directly so that plain amount -40, which GetDenoiseImage would ignore, is
// covered too.
TEST(V4Sharpen, StepsOfEightGiveThePerPixelRule) {
  const struct {
    int width, height, mode, amount;
  } cases[] = {{37, 11, kPlain, 128}, {37, 11, kAdaptive, 128}, {8, 3, kPlain, 700},
               {13, 7, kAdaptive, 301}, {5, 4, kPlain, 64},      {64, 9, kAdaptive, 2000},
               {29, 6, kPlain, -40}};
  for (const auto& c : cases) {
    const Plane in = Random(c.width, c.height, unsigned(c.width * 31 + c.mode));
    Plane got = in;
    Sharpen sharpen;
    sharpen.SetDenoiseImage(View(got));
    if (c.mode == kPlain) {
      sharpen.SharpenImage(got.px.data(), c.amount);
    } else {
      sharpen.AdaptiveSharpenImage(got.px.data(), c.amount);
    }
    // The sharpener overwrites its own input, yet must match a rule that reads only original
    // samples, so rows and columns already written must not feed later blurs.
    EXPECT_EQ(got.px, Reference(in, c.mode, c.amount).px) << c.width << "x" << c.height << " mode " << c.mode;
  }
}

// One sharpener takes widths 9, 40 and 16 in turn, so its working buffer must follow both growth
// and shrinkage. The parameters are set once and hold for all three images; the mode is left at
// its default, which acts as the plain one.
TEST(V4Sharpen, ANewSizeTakesANewBuffer) {
  Sharpen sharpen;
  DenoiseParameter parameter;
  parameter.internalParameter.nSharpenStrength = 128;
  sharpen.SetDenoiseParameter(parameter);
  for (int w : {9, 40, 16}) {
    const Plane in = Random(w, 7, unsigned(w));
    Plane p = in;
    sharpen.SetDenoiseImage(View(p));
    DenoiseImageYUV view = View(p);
    sharpen.GetDenoiseImage(view);
    EXPECT_EQ(p.px, Reference(in, kPlain, 128).px) << w;
  }
}

}  // namespace
}  // namespace photo
