/*
 * Runs small images through the ippiResizeSqrPixel functions and compares the pixels with the
 * source itself, a closed-form ramp, hand-worked means or the result of a sibling form.
 * ResizeWhole sizes the work buffer, zero-fills the destination and derives tightly packed steps,
 * so tests that need padding, offset regions or a prefilled destination call the functions
 * directly. Noise and Samples make repeatable integers from a seed, so a failure comes back with
 * the same data. The Check templates take the functions as arguments and put several sample
 * formats through one body. The last test uses a whole-plane resize as the reference for windows
 * computed from only the rectangle that ippiResizeSqrPixelReads reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ImagePrimitives.h"

namespace {

// A whole-image resize through the work buffer, as the stretching code does.
template <typename T, typename Fn>
IppStatus ResizeWhole(Fn fn, const std::vector<T>& src, int w, int h, int ch, std::vector<T>& dst,
                      int W, int H, double fx, double fy, int interp, double xs = 0,
                      double ys = 0) {
  int size = 0;
  // EXPECT rather than ASSERT here and below: gtest's ASSERT macros return nothing from the
  // enclosing function, so they do not compile in one that returns a status.
  EXPECT_EQ(ippiResizeGetBufSize({0, 0, w, h}, {0, 0, W, H}, ch, interp, &size), ippStsNoErr);
  auto* buf = static_cast<Ipp8u*>(ippMalloc(size));
  EXPECT_NE(buf, nullptr);
  // Callers rely on this reset. The destination may be reused from an earlier call, and
  // CheckKeepsFourth expects untouched fourth samples to be exactly zero afterwards.
  dst.assign(size_t(W) * H * ch, 0);
  // Steps are in bytes, hence sizeof(T): a 37-pixel row of four 16-bit channels has a step of 37 *
  // 4 * 2 = 296. Rows carry no padding, which lets callers index the vectors as (y * W + x) * ch +
  // c.
  const IppStatus st = fn(src.data(), IppiSize{w, h}, int(w * ch * sizeof(T)), IppiRect{0, 0, w, h},
                          dst.data(), int(W * ch * sizeof(T)), IppiRect{0, 0, W, H}, fx, fy, xs,
                          ys, interp, buf);
  ippFree(buf);
  return st;
}

// A linear congruential sequence modulo 2^32. The shift drops the lowest bits, which repeat after
// very few steps. The cast to T happens before the modulo: for seed 1 and uint8_t the first state
// is 0x41C67EA6, the shift leaves 0x41C67E, and the cast keeps 0x7E = 126. To span 0 ... top, top
// must not exceed what T holds.
template <typename T>
std::vector<T> Noise(size_t n, unsigned seed, int top) {
  std::vector<T> v(n);
  for (auto& e : v) e = T((seed = seed * 1103515245u + 12345u) >> 8) % (top + 1);
  return v;
}

// At factor one each destination centre maps to (j + 0.5) / 1 - 0.5 = j, exactly on a source
// sample, where the interpolating kernels give their neighbours zero weight. The comparison can
// therefore be exact even for cubic and Lanczos.
TEST(Resize, FactorOneCopiesEveryFormatAndKernel) {
  const int w = 37, h = 23;
  const int kernels[] = {IPPI_INTER_NN, IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_SUPER,
                         IPPI_INTER_LANCZOS};
  for (int interp : kernels) {
    SCOPED_TRACE(interp);
    std::vector<uint8_t> s8 = Noise<uint8_t>(w * h * 4, 1, 255), d8;
    std::vector<uint16_t> s16 = Noise<uint16_t>(w * h * 4, 2, 65535), d16;
    // The same samples serve both layouts: read as one channel the image is w * 4 columns wide,
    // read as four it is w. A status of 0 is ippStsNoErr.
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
  // The largest sample is 100 * 119 + 7 * 89 + 3 = 12526, so nothing comes near the 16-bit limit
  // and clamping cannot disturb the ramp. Adding c makes the channels differ, so a mix-up between
  // them shows.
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
    // Sizes truncate while the factor passed on stays as given: 120 * 0.37 = 44.4 makes 44
    // columns, still mapped with 0.37 and not with 44 / 120.
    const int W = int(w * k.fx), H = int(h * k.fy);
    std::vector<uint16_t> dst;
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_C4R, src, w, h, 4, dst, W, H, k.fx, k.fy,
                          k.interp, k.xs, k.ys), 0);
    for (int j = 0; j < W; ++j)
      for (int i = 0; i < H; ++i) {
        // With factor 2 and no shift, column 10 maps to 10.5 / 2 - 0.5 = 4.75. With factor 0.37
        // and shift 3 it maps to 7.5 / 0.37 - 0.5, about 19.77.
        const double u = (j + 0.5 - k.xs) / k.fx - 0.5, v = (i + 0.5 - k.ys) / k.fy - 0.5;
        // Near the border a kernel would need samples beyond the image, where the ramp does not
        // continue, so a band of three source pixels on each side is left out.
        if (u < 3 || v < 3 || u > w - 4 || v > h - 4) continue;
        // The expected value is fractional while the destination holds integers; the tolerance of
        // 1 leaves room for that rounding.
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(dst[(i * W + j) * 4 + c], 100 * u + 7 * v + c, 1.0) << j << "," << i;
      }
  }
}

// Halving averages each 2 x 2 block; ties round to even, as everywhere else.
TEST(Resize, HalvingAveragesBlocksOfFour) {
  const int w = 38, h = 24, W = 19, H = 12;
  // Rounds sum / 4 in integers. A sum of 6 is 1.5: q = 1 is odd, so it goes up to 2. A sum of 10
  // is 2.5: q = 2 is even and stays 2. Remainder 3 goes up and remainder 1 goes down whatever q
  // is.
  auto mean = [](unsigned sum) {
    const unsigned q = sum / 4, rem = sum % 4;
    return q + (rem > 2 || (rem == 2 && (q & 1)));
  };
  // Generic over the function and the vector type, so both sample widths share it. An ASSERT that
  // fails in here leaves only this call; the remaining formats still run.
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
  // At factor 0.5 a destination centre maps to 2x + 0.5, midway between two samples, so linear
  // weights each of the four neighbours by 1/4. The area kernel covers the same four pixels, which
  // is why one expected value serves both.
  for (int interp : {int(IPPI_INTER_LINEAR), int(IPPI_INTER_SUPER)}) {
    check(ippiResizeSqrPixel_8u_C1R, Noise<uint8_t>(w * h, 3, 255), 1, interp);
    check(ippiResizeSqrPixel_8u_C4R, Noise<uint8_t>(w * h * 4, 4, 255), 4, interp);
    check(ippiResizeSqrPixel_16u_C1R, Noise<uint16_t>(w * h, 5, 65535), 1, interp);
    check(ippiResizeSqrPixel_16u_C4R, Noise<uint16_t>(w * h * 4, 6, 65535), 4, interp);
  }
}

TEST(Resize, ReadsOnlyTheSourceRegionAndWritesOnlyTheDestinationRegion) {
  const int w = 20, h = 10;
  // The samples around the region are 200 and those in it 10. The cubic kernel reaches past the
  // nearest samples, so if it took even one from outside the region, pixels along the
  // destination's edge would differ from 10.
  std::vector<uint8_t> src(w * h, 200);
  for (int y = 2; y < 8; ++y)
    for (int x = 4; x < 14; ++x) src[y * w + x] = 10;
  // The marker 77 is neither source value, so a write outside the destination rectangle cannot
  // pass unnoticed.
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
  // Leaves open only the arguments under test; the rest describe a valid 4 x 4 image whose step is
  // 4 * 2 = 8 bytes. Each call below spoils one argument, so the expected status does not depend
  // on the order in which arguments are checked.
  auto call = [&](const Ipp16u* s, double f, int interp, Ipp8u* b, IppiRect dr) {
    return ippiResizeSqrPixel_16u_C1R(s, {4, 4}, 8, {0, 0, 4, 4}, dst.data(), 8, dr, f, f, 0, 0,
                                      interp, b);
  };
  const IppiRect r{0, 0, 4, 4};
  EXPECT_EQ(call(nullptr, 1, IPPI_INTER_LINEAR, buf, r), ippStsNullPtrErr);
  EXPECT_EQ(call(src.data(), 1, IPPI_INTER_LINEAR, nullptr, r), ippStsNullPtrErr);
  EXPECT_EQ(call(src.data(), 0, IPPI_INTER_LINEAR, buf, r), ippStsResizeFactorErr);
  // A NaN compares false with everything, so a test such as f <= 0 would not catch it; it needs to
  // be refused as explicitly as zero.
  EXPECT_EQ(call(src.data(), NAN, IPPI_INTER_LINEAR, buf, r), ippStsResizeFactorErr);
  EXPECT_EQ(call(src.data(), 1, 3, buf, r), ippStsInterpolationErr);
  // Five 16-bit samples take 10 bytes, more than the 8-byte destination step, so rows would run
  // into each other.
  EXPECT_EQ(call(src.data(), 1, IPPI_INTER_LINEAR, buf, IppiRect{0, 0, 5, 4}), ippStsStepErr);
  // The source is all ones, so even a partial write by one of the refused calls would show among
  // these zeros.
  EXPECT_EQ(dst, std::vector<uint16_t>(16, 0));
  // Pins the allocator's edge cases: a request for zero bytes yields null, and releasing null must
  // be harmless.
  EXPECT_EQ(ippMalloc(0), nullptr);
  ippFree(nullptr);
}

}  // namespace

namespace {

// Float samples: linear interpolation of a ramp is the ramp, with negative
// and fractional values kept as they are, enlarging and halving alike.
TEST(Resize, FloatSamplesAreNeitherRoundedNorClamped) {
  const int w = 23, h = 17;
  // The values run from -5 to 5.5 in steps of an eighth, all exact in float. Rounding to integers
  // or clamping at zero would miss the ramp by far more than the tolerance of 1e-4.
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
        // Linear interpolation reproduces a ramp right up to the outermost sample centres, so only
        // positions beyond them are skipped. At factor 4, column 1 maps to -0.125 and is left out,
        // column 2 maps to 0.125 and is checked.
        if (u < 0 || v < 0 || u > w - 1 || v > h - 1) continue;
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(dst[(size_t(i) * W + j) * 4 + c], 0.25 * u - 0.125 * v - 3.0 + c, 1e-4) << j << "," << i;
      }
  }
}

}  // namespace

namespace {

// Samples 0 ... top of any type (Noise's modulo does not take floats).
template <typename T>
std::vector<T> Samples(size_t n, unsigned seed, int top) {
  std::vector<T> v(n);
  // The modulo is taken on the unsigned value before the cast, so it also works for float and
  // never makes a negative int16_t when top is 32767. Floats come out as whole numbers.
  for (auto& e : v) e = T(((seed = seed * 1103515245u + 12345u) >> 8) % unsigned(top + 1));
  return v;
}

// Callers name T explicitly, so a function for another sample type does not compile in its place.
// The four doubles are the x and y factors followed by the x and y shifts.
template <typename T>
using Form = IppStatus (*)(const T*, IppiSize, int, IppiRect, T*, int, IppiRect, double, double, double, double,
                           int, Ipp8u*);

const int kKernels[] = {IPPI_INTER_NN, IPPI_INTER_LINEAR, IPPI_INTER_CUBIC, IPPI_INTER_SUPER, IPPI_INTER_LANCZOS};

// Enlarging and shrinking, each axis on its own.
const struct {
  // What a size does depends on the source: 18 x 12 narrows a 19 x 11 image but makes it taller,
  // and shrinks both axes of a 23 x 16 one. Against a 17 x 13 source, 41 x 13 leaves the height at
  // factor one.
  int W, H;
} kSizes[] = {{41, 13}, {9, 30}, {18, 12}};

// The alpha-keeping forms: the first three channels as the four-channel
// form gives them, the fourth samples of the destination as they were.
template <typename T>
void CheckKeepsFourth(Form<T> keep, Form<T> all, int top, T mark, const char* type) {
  const int w = 19, h = 11;
  std::vector<T> src = Samples<T>(size_t(w) * h * 4, 9, top);
  for (int interp : kKernels)
    for (const auto& size : kSizes) {
      SCOPED_TRACE(testing::Message() << type << " " << interp << " " << size.W << "x" << size.H);
      std::vector<T> three, four;
      ASSERT_EQ(ResizeWhole(all, src, w, h, 4, four, size.W, size.H, double(size.W) / w, double(size.H) / h, interp), 0);
      // ResizeWhole starts from zeros; the fourth samples must stay so.
      ASSERT_EQ(ResizeWhole(keep, src, w, h, 4, three, size.W, size.H, double(size.W) / w, double(size.H) / h,
                            interp), 0);
      for (size_t i = 0; i < three.size(); ++i)
        ASSERT_EQ(three[i], i % 4 == 3 ? T(0) : four[i]) << i;
      // And a destination full of `mark` keeps its marks byte for byte.
      std::vector<T> marked(size_t(size.W) * size.H * 4, mark);
      Ipp8u buf[64];
      // Called directly because ResizeWhole would overwrite the marks with zeros.
      ASSERT_EQ(keep(src.data(), {w, h}, int(w * 4 * sizeof(T)), {0, 0, w, h}, marked.data(),
                     int(size.W * 4 * sizeof(T)), {0, 0, size.W, size.H}, double(size.W) / w, double(size.H) / h, 0,
                     0, interp, buf), 0);
      // Compares bytes because the float mark is -0.0f, which equals 0.0f under ==. A fourth
      // sample rewritten as plain zero would pass an ordinary comparison, but its sign bit gives
      // it away here.
      for (size_t i = 3; i < marked.size(); i += 4) ASSERT_EQ(std::memcmp(&marked[i], &mark, sizeof(T)), 0) << i;
    }
}

TEST(Resize, AlphaKeepingFormsLeaveTheFourthChannel) {
  CheckKeepsFourth<uint8_t>(ippiResizeSqrPixel_8u_AC4R, ippiResizeSqrPixel_8u_C4R, 255, 0xA7, "8u");
  CheckKeepsFourth<uint16_t>(ippiResizeSqrPixel_16u_AC4R, ippiResizeSqrPixel_16u_C4R, 65535, 0xBEEF, "16u");
  CheckKeepsFourth<float>(ippiResizeSqrPixel_32f_AC4R, ippiResizeSqrPixel_32f_C4R, 4000, -0.0f, "32f");
  // No plain four-channel signed form: the signed one against the unsigned
  // one on samples both can hold.
  const int w = 19, h = 11;
  const std::vector<uint16_t> src16 = Samples<uint16_t>(size_t(w) * h * 4, 10, 32767);
  const std::vector<int16_t> srcS(src16.begin(), src16.end());
  // Cubic and Lanczos are left out because they can overshoot: below zero the unsigned form clamps
  // while the signed one keeps the negative value, so the two would rightly differ.
  for (int interp : {int(IPPI_INTER_NN), int(IPPI_INTER_LINEAR), int(IPPI_INTER_SUPER)}) {
    std::vector<uint16_t> u;
    std::vector<int16_t> s;
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_AC4R, src16, w, h, 4, u, 30, 7, 30.0 / w, 7.0 / h, interp), 0);
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16s_AC4R, srcS, w, h, 4, s, 30, 7, 30.0 / w, 7.0 / h, interp), 0);
    EXPECT_EQ(std::vector<int16_t>(u.begin(), u.end()), s) << interp;
  }
}

// Signed samples: on 0 ... 32767 the unsigned form's result wherever neither
// clamps (the overshooting kernels on samples away from both ends), and
// negative samples are kept and clamped at -32768.
TEST(Resize, SignedFormsMatchUnsignedOnFifteenBitSamples) {
  const int w = 23, h = 16;
  for (int interp : kKernels) {
    const bool overshoots = interp == IPPI_INTER_CUBIC || interp == IPPI_INTER_LANCZOS;
    // For the overshooting kernels the samples lie in 8000 ... 24000, leaving 8000 below and over
    // 8000 above before a result leaves 0 ... 32767. Outside that range the unsigned result could
    // not be converted to int16_t unchanged.
    std::vector<uint16_t> u16 = Samples<uint16_t>(size_t(w) * h * 3, 11, overshoots ? 16000 : 32767);
    if (overshoots)
      for (auto& v : u16) v = uint16_t(v + 8000);
    const std::vector<int16_t> s16(u16.begin(), u16.end());
    for (const auto& size : kSizes) {
      SCOPED_TRACE(testing::Message() << interp << " " << size.W << "x" << size.H);
      const double fx = double(size.W) / w, fy = double(size.H) / h;
      std::vector<uint16_t> u1, u3;
      std::vector<int16_t> s1, s3;
      // The three-channel buffer is reread as one channel of 69 columns. Dividing the factor by 3
      // keeps the output width: 69 * (41 / 23) / 3 = 41.
      ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_C1R, u16, w * 3, h, 1, u1, size.W, size.H, fx / 3, fy, interp), 0);
      ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16s_C1R, s16, w * 3, h, 1, s1, size.W, size.H, fx / 3, fy, interp), 0);
      EXPECT_EQ(std::vector<int16_t>(u1.begin(), u1.end()), s1);
      ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16u_C3R, u16, w, h, 3, u3, size.W, size.H, fx, fy, interp), 0);
      ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16s_C3R, s16, w, h, 3, s3, size.W, size.H, fx, fy, interp), 0);
      EXPECT_EQ(std::vector<int16_t>(u3.begin(), u3.end()), s3);
    }
  }
  // A linear step from -32768 to 32767 halfway: -32768 stays, the middle
  // rounds, nothing wraps.
  const std::vector<int16_t> step = {-32768, -32768, 32767, 32767};
  std::vector<int16_t> out;
  // Columns 3 and 4 map to 1.25 and 1.75, a quarter and three quarters of the way up the step, so
  // about -16384 and 16383. The step's height, 65535, does not fit in 16 signed bits.
  ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16s_C1R, step, 4, 1, 1, out, 8, 1, 2, 1, IPPI_INTER_LINEAR), 0);
  EXPECT_EQ(out.front(), -32768);
  EXPECT_EQ(out.back(), 32767);
  // Results that never decrease are a cheap sign that no intermediate value wrapped, without
  // fixing the rounding of the two middle samples.
  for (size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i - 1], out[i]);
  // Halving means of negative blocks round half to even: -9 / 4 to -2,
  // -6 / 4 to -2, -2 / 4 to 0.
  const std::vector<int16_t> blocks = {-3, -2, -1, -2, -1, 0, -2, -2, -2, -1, -1, 0};
  // The three means are -2.25, -1.5 and -0.5. Rounding down would give -3 for the first, rounding
  // halves up -1 for the second, and rounding halves away from zero -1 for the third, so only half
  // to even gives all three.
  for (int interp : {int(IPPI_INTER_LINEAR), int(IPPI_INTER_SUPER)}) {
    ASSERT_EQ(ResizeWhole(ippiResizeSqrPixel_16s_C1R, blocks, 6, 2, 1, out, 3, 1, 0.5, 0.5, interp), 0);
    EXPECT_EQ(out, (std::vector<int16_t>{-2, -2, 0})) << interp;
  }
}

// Three interleaved channels, and three planes, each give what the
// one-channel form gives for each channel alone.
template <typename T>
void CheckPerChannel(Form<T> one, Form<T> three, int top, const char* type) {
  const int w = 17, h = 13;
  const std::vector<T> packed = Samples<T>(size_t(w) * h * 3, 12, top);
  std::vector<T> planes[3];
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < size_t(w) * h; ++i) planes[c].push_back(packed[i * 3 + c]);
  for (int interp : kKernels)
    for (const auto& size : kSizes) {
      SCOPED_TRACE(testing::Message() << type << " " << interp << " " << size.W << "x" << size.H);
      const double fx = double(size.W) / w, fy = double(size.H) / h;
      std::vector<T> out3;
      ASSERT_EQ(ResizeWhole(three, packed, w, h, 3, out3, size.W, size.H, fx, fy, interp), 0);
      for (int c = 0; c < 3; ++c) {
        std::vector<T> out1;
        ASSERT_EQ(ResizeWhole(one, planes[c], w, h, 1, out1, size.W, size.H, fx, fy, interp), 0);
        // The comparison is exact for floats too, so the one- and three-channel forms must arrive
        // at identical values, not merely close ones.
        for (size_t i = 0; i < out1.size(); ++i) ASSERT_EQ(out3[i * 3 + c], out1[i]) << "channel " << c << " " << i;
      }
    }
}

TEST(Resize, ThreeChannelFormsResizeEachChannelAlone) {
  CheckPerChannel<uint8_t>(ippiResizeSqrPixel_8u_C1R, ippiResizeSqrPixel_8u_C3R, 255, "8u");
  CheckPerChannel<uint16_t>(ippiResizeSqrPixel_16u_C1R, ippiResizeSqrPixel_16u_C3R, 65535, "16u");
  CheckPerChannel<int16_t>(ippiResizeSqrPixel_16s_C1R, ippiResizeSqrPixel_16s_C3R, 32767, "16s");
  CheckPerChannel<float>(ippiResizeSqrPixel_32f_C1R, ippiResizeSqrPixel_32f_C3R, 1000, "32f");
}

template <typename T, typename Planar>
void CheckPlanes(Form<T> one, Planar planar, int top, const char* type) {
  const int w = 15, h = 9, W = 7, H = 20;
  std::vector<T> src[3], dst[3], want[3];
  Ipp8u buf[64];
  for (int p = 0; p < 3; ++p) {
    // A different seed for each plane makes swapped planes visible.
    src[p] = Samples<T>(size_t(w) * h, 20 + p, top);
    dst[p].assign(size_t(W) * H, T(5));
    ASSERT_EQ(ResizeWhole(one, src[p], w, h, 1, want[p], W, H, double(W) / w, double(H) / h, IPPI_INTER_CUBIC), 0);
  }
  const T* in[3] = {src[0].data(), src[1].data(), src[2].data()};
  T* out[3] = {dst[0].data(), dst[1].data(), dst[2].data()};
  // A missing plane: nothing is written to the others.
  T* missing[3] = {dst[0].data(), nullptr, dst[2].data()};
  // The refused call runs first, while the destinations still hold their fill of 5. Plane 0 comes
  // before the missing one, so finding it unchanged shows that the pointers are checked before the
  // first plane is written.
  EXPECT_EQ(planar(in, {w, h}, int(w * sizeof(T)), {0, 0, w, h}, missing, int(W * sizeof(T)), {0, 0, W, H},
                   double(W) / w, double(H) / h, 0, 0, IPPI_INTER_CUBIC, buf),
            ippStsNullPtrErr);
  EXPECT_EQ(dst[0], std::vector<T>(size_t(W) * H, T(5))) << type;
  ASSERT_EQ(planar(in, {w, h}, int(w * sizeof(T)), {0, 0, w, h}, out, int(W * sizeof(T)), {0, 0, W, H},
                   double(W) / w, double(H) / h, 0, 0, IPPI_INTER_CUBIC, buf),
            ippStsNoErr);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(dst[p], want[p]) << type << " plane " << p;
}

TEST(Resize, PlanarFormsResizeEachPlaneAsOneChannel) {
  CheckPlanes<uint8_t>(ippiResizeSqrPixel_8u_C1R, ippiResizeSqrPixel_8u_P3R, 255, "8u");
  CheckPlanes<uint16_t>(ippiResizeSqrPixel_16u_C1R, ippiResizeSqrPixel_16u_P3R, 65535, "16u");
}

}  // namespace

namespace resize_held {

// The whole plane resized.
std::vector<uint8_t> Whole(const std::vector<uint8_t>& src, int w, int h, int W, int H, double fx, double fy,
                           int interp) {
  std::vector<uint8_t> dst;
  EXPECT_EQ(ResizeWhole(ippiResizeSqrPixel_8u_C1R, src, w, h, 1, dst, W, H, fx, fy, interp), ippStsNoErr);
  return dst;
}

}  // namespace resize_held

TEST(Resize, HeldPlanesGiveTheWholePlanesPixels) {
  // Both sides are prime, so except at full size the factors do not reduce and source positions
  // fall at many different fractions.
  const int w = 211, h = 157;
  const std::vector<uint8_t> src = Noise<uint8_t>(size_t(w) * h, 11, 255);
  struct Case {
    int W, H, interp;
  };
  // Shrinking (bilinear at odd factors, an exact halving), enlarging, and
  // the other kernels.
  const Case cases[] = {{91, 67, IPPI_INTER_LINEAR},  {105, 78, IPPI_INTER_LINEAR}, {106, 79, IPPI_INTER_LINEAR},
                        {402, 311, IPPI_INTER_LINEAR}, {91, 67, IPPI_INTER_CUBIC},  {91, 67, IPPI_INTER_SUPER},
                        {300, 200, IPPI_INTER_LANCZOS}, {211, 157, IPPI_INTER_LINEAR}};
  // Destination windows inside, on each edge and at a corner, some of odd
  // widths so that vector steps and row tails fall elsewhere.
  const double windows[][4] = {{0.21, 0.33, 0.37, 0.29}, {0, 0.1, 0.5, 0.6}, {0.55, 0.6, 0.45, 0.4},
                               {0.013, 0.9, 0.61, 0.1}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    const double fx = double(c.W) / w, fy = double(c.H) / h;
    const std::vector<uint8_t> whole = resize_held::Whole(src, w, h, c.W, c.H, fx, fy, c.interp);
    for (const auto& f : windows) {
      // For 91 x 67 the first window starts at (19, 22) and measures 33 x 19. Offset and extent
      // fractions add up to at most 1 and both truncate, so a window stays inside the destination;
      // max keeps it from becoming empty.
      const IppiRect to{int(f[0] * c.W), int(f[1] * c.H), std::max(1, int(f[2] * c.W)), std::max(1, int(f[3] * c.H))};
      IppiRect read{};
      // The factors, shifts and kernel must be the same here as in the held call below, or the
      // rectangle reported would not cover what that call reads.
      ASSERT_EQ(ippiResizeSqrPixelReads({w, h}, {0, 0, w, h}, to, fx, fy, 0, 0, c.interp, &read), ippStsNoErr);
      // These four checks also guard the test itself: the copy below indexes the source with this
      // rectangle and would run outside the vector if it were wrong.
      ASSERT_GE(read.x, 0);
      ASSERT_GE(read.y, 0);
      ASSERT_LE(read.x + read.width, w);
      ASSERT_LE(read.y + read.height, h);
      // The source held as exactly the rectangle read, at a step of its own.
      const int step = read.width + 3;
      std::vector<uint8_t> held(size_t(step) * read.height, 0);
      for (int y = 0; y < read.height; ++y)
        std::memcpy(&held[size_t(y) * step], &src[size_t(read.y + y) * w + read.x], size_t(read.width));
      const int dstStep = to.width + 5;
      std::vector<uint8_t> out(size_t(dstStep) * to.height, 7);
      // Although only part of the source is in memory, its full size and region are still passed,
      // so positions and edges are those of the whole plane. The rectangle read says where the
      // first held sample lies in it.
      ASSERT_EQ(ippiResizeSqrPixelHeld_8u_C1R(held.data(), read, step, {w, h}, {0, 0, w, h}, out.data(), dstStep,
                                              to, fx, fy, 0, 0, c.interp),
                ippStsNoErr);
      // Mismatches are counted instead of asserted one by one, so a bad window gives a single
      // message.
      int differing = 0;
      for (int y = 0; y < to.height; ++y)
        for (int x = 0; x < to.width; ++x)
          differing += out[size_t(y) * dstStep + x] != whole[size_t(to.y + y) * c.W + to.x + x];
      EXPECT_EQ(differing, 0) << c.W << " x " << c.H << " kernel " << c.interp << " at " << to.x << ", " << to.y;
      // The padding past each written row is left alone.
      EXPECT_EQ(out[size_t(dstStep) - 1], 7);

      // One column or row fewer held than read: refused, nothing written.
      for (const IppiRect less : {IppiRect{read.x + 1, read.y, read.width - 1, read.height},
                                  IppiRect{read.x, read.y, read.width, read.height - 1}}) {
        // A rectangle that was one column wide or one row high becomes empty when trimmed, a
        // different case from holding too little.
        if (less.width <= 0 || less.height <= 0) continue;
        std::vector<uint8_t> untouched(out.size(), 9);
        // The held data is not shifted to match the trimmed rectangle; the call must refuse before
        // using it. This also keeps the reported rectangle tight: if its first column or last row
        // were not needed, trimming it would not be an error.
        EXPECT_EQ(ippiResizeSqrPixelHeld_8u_C1R(held.data(), less, step, {w, h}, {0, 0, w, h}, untouched.data(),
                                                dstStep, to, fx, fy, 0, 0, c.interp),
                  ippStsRectErr);
        EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 9), std::ptrdiff_t(untouched.size()));
      }
    }
  }
}
