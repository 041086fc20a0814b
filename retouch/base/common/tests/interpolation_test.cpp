/*
 * Compares the bilinear, bicubic and Lanczos samplers with known pixels, ramps and one another.
 * Forms wraps the samplers in one signature so that the general properties run over the whole
 * list, while the later tests pin edges, overshoot, kernel values and null handling. The
 * two-sample SSE4.1 samplers and the four-lane basis functions are then held against their plain
 * counterparts at pseudo-random inputs. Images come from Make and Noise, and the tests draw from
 * one shared generator, so its state carries over from test to test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "retouch/common/ImageInterpolation.h"
#include "LogCapture.h"
#include "platform/HostInfo.h"

namespace {

// A four-channel 16-bit image with padded rows (stride in values).
struct Image {
  // stride is counted from row to row and is larger than 4 * w, so a sampler that derives the row
  // step from the width reads the wrong pixels.
  int w, h, stride;
  std::vector<PIXEL> px;
  PIXEL at(int x, int y, int c) const { return px[size_t(y) * stride + 4 * x + c]; }
};

Image Make(int w, int h, const std::function<PIXEL(int, int, int)>& f) {
  Image im{w, h, 4 * w + 6, {}};
  // The six values after each row keep 0xABCD (43981). A sampler that runs past the last column
  // blends them in, which shows against the constant 40000 image.
  im.px.assign(size_t(im.stride) * h, 0xABCD);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) im.px[size_t(y) * im.stride + 4 * x + c] = f(x, y, c);
  return im;
}

// A fixed seed makes a full run repeatable. The sequence is shared, though: adding, filtering or
// reordering tests changes the data the later ones get. Unsigned overflow is the intended modulo
// 2^32.
uint32_t g_seed = 12345;
uint32_t Next() { return g_seed = g_seed * 1664525u + 1013904223u; }
Image Noise(int w, int h) {
  // The high half is taken because the low bits of a generator with a power-of-two modulus repeat
  // after short periods.
  return Make(w, h, [](int, int, int) { return PIXEL(Next() >> 16); });
}

// Guards each use of the SSE4.1 functions; on a processor without them the instructions would
// fault instead of failing a test.
bool HasSse41() { return vxsys::CpuAllows(vxsys::CpuFeature::kSSE41); }

// Every form, asked for channel c of (x, y); single-channel forms read the
// channel through nStep 4.
std::vector<std::pair<const char*, std::function<int(const Image&, double, double, int)>>> Forms() {
  using F = std::function<int(const Image&, double, double, int)>;
  // Results are returned as int so that 16-bit and 32-bit samplers compare alike. Bilinear_BGRA16b
  // does not write the fourth channel, so tests that walk the list stop at c < 3.
  std::vector<std::pair<const char*, F>> forms = {
      {"Bilinear_BGRA16b", [](const Image& im, double x, double y, int c) {
         PIXEL o[4] = {};
         Bilinear_BGRA16b(im.px.data(), im.w, im.h, im.stride, x, y, o);
         return int(o[c]);
       }},
      {"Bicubic_BGRA16b", [](const Image& im, double x, double y, int c) {
         PIXEL o[4] = {};
         Bicubic_BGRA16b(im.px.data(), im.w, im.h, im.stride, x, y, o, 0.5f);
         return int(o[c]);
       }},
      {"Bilinear float", [](const Image& im, double x, double y, int c) {
         PIXEL o = 0;
         Bilinear(im.px.data() + c, im.w, im.h, 4, im.stride, float(x), float(y), &o);
         return int(o);
       }},
      {"Bilinear double", [](const Image& im, double x, double y, int c) {
         PIXEL o = 0;
         Bilinear(im.px.data() + c, im.w, im.h, 4, im.stride, x, y, &o);
         return int(o);
       }},
      {"Bilinear int", [](const Image& im, double x, double y, int c) {
         // The 32-bit form needs int samples, so the whole buffer is copied, padding included, and
         // the same stride still applies. The start value -1 cannot be mistaken for a sample.
         std::vector<int> plane(im.px.begin(), im.px.end());
         int o = -1;
         Bilinear(plane.data() + c, im.w, im.h, 4, im.stride, x, y, &o);
         return o;
       }},
      {"Bicubic float", [](const Image& im, double x, double y, int c) {
         PIXEL o = 0;
         Bicubic(im.px.data() + c, im.w, im.h, 4, im.stride, float(x), float(y), &o, 0.5f);
         return int(o);
       }},
      {"Bicubic double", [](const Image& im, double x, double y, int c) {
         PIXEL o = 0;
         Bicubic(im.px.data() + c, im.w, im.h, 4, im.stride, x, y, &o, 0.5f);
         return int(o);
       }},
      {"Lanczos3_BGRA16b", [](const Image& im, double x, double y, int c) {
         PIXEL o[4] = {};
         Lanczos3_BGRA16b(im.px.data(), im.w, im.h, im.stride, x, y, o);
         return int(o[c]);
       }},
  };
  if (HasSse41()) {
    // Adapts a two-sample function to the one-sample signature. xy holds x0, y0, x1, y1, and only
    // the first result is used. The second position, (1, 1), lies inside the cubic domain of the
    // images used with this list; outside it, it would turn the whole pair bilinear and hide the
    // cubic path.
    auto two = [](auto fn) {
      return [fn](const Image& im, double x, double y, int c) {
        alignas(16) float xy[4] = {float(x), float(y), 1.0f, 1.0f};
        return fn(im, xy, c);
      };
    };
    forms.push_back({"Bilinear_2pix_SSE4", two([](const Image& im, const float* xy, int c) {
                       PIXEL o[8] = {};
                       // The output has four values per sample: a single-channel result for the
                       // first sample is in o[0], for the second in o[4].
                       Bilinear_2pix_SSE4(im.px.data() + c, im.w, im.h, 4, im.stride, xy, o);
                       return int(o[0]);
                     })});
    forms.push_back({"Bilinear_BGRA16b_2pix_SSE4", two([](const Image& im, const float* xy, int c) {
                       PIXEL o[8] = {};
                       Bilinear_BGRA16b_2pix_SSE4(im.px.data(), im.w, im.h, im.stride, xy, o);
                       return int(o[c]);
                     })});
    forms.push_back({"Bicubic_BGRA16b_2pix_SSE4", two([](const Image& im, const float* xy, int c) {
                       PIXEL o[8] = {};
                       Bicubic_BGRA16b_2pix_SSE4(im.px.data(), im.w, im.h, im.stride, xy, o, 0.5f);
                       return int(o[c]);
                     })});
    forms.push_back({"Bicubic_2pix_SSE4", two([](const Image& im, const float* xy, int c) {
                       PIXEL o[8] = {};
                       Bicubic_2pix_SSE4(im.px.data() + c, im.w, im.h, 4, im.stride, xy, o, 0.5f);
                       return int(o[0]);
                     })});
  }
  return forms;
}

// With both fractions 0 the weight falls on one sample; for Lanczos the neighbours' weights are
// about 0. The loops include the last row and column, where the neighbours to the right and below
// do not exist.
TEST(Interpolation, IntegerPositionsGiveThePixelInEveryForm) {
  const Image im = Noise(9, 8);
  for (const auto& [name, form] : Forms())
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(form(im, x, y, c), im.at(x, y, c)) << name << " at " << x << "," << y;
}

TEST(Interpolation, ConstantsStayConstant) {
  const Image im = Make(10, 9, [](int, int, int c) { return PIXEL(40000 + c); });
  for (const auto& [name, form] : Forms())
    for (int k = 0; k < 200; ++k) {
      // x reaches about 9.89 and y about 8.89, so positions stay inside the 10 by 9 image but do
      // enter the last column and row.
      const double x = (Next() % 1000) / 1000.0 * 9.9, y = (Next() % 1000) / 1000.0 * 8.9;
      for (int c = 0; c < 3; ++c) {
        const int v = form(im, x, y, c);
        // The truncating forms may land one below.
        ASSERT_TRUE(v == 40000 + c || v == 40000 + c - 1) << name << " " << x << "," << y << " " << v;
      }
    }
}

TEST(Interpolation, BilinearKeepsRampsLinearAtItsEightBitFractions) {
  const Image im = Make(12, 10, [](int x, int y, int c) { return PIXEL(300 * x + 70 * y + c); });
  for (int k = 0; k < 300; ++k) {
    const double x = (Next() % 10000) / 10000.0 * 11.9, y = (Next() % 10000) / 10000.0 * 9.9;
    // The fraction is cut, not rounded, to 256 steps: 0.3 * 256 = 76.8 gives 76.
    const int ix = int(x), iy = int(y), fx = int((x - ix) * 256), fy = int((y - iy) * 256);
    // The right and lower neighbours of the last column and row are clamped.
    const double ux = ix == im.w - 1 ? ix : ix + fx / 256.0, uy = iy == im.h - 1 ? iy : iy + fy / 256.0;
    // For x = 2.5, y = 3.25 the fractions are 128 and 64, and 750 + 227.5 = 977.5 is cut to 977.
    const int expect = int(std::floor(300 * ux + 70 * uy));
    PIXEL o[4] = {};
    ASSERT_EQ(Bilinear_BGRA16b(im.px.data(), im.w, im.h, im.stride, x, y, o), S_OK);
    ASSERT_EQ(o[0], expect) << x << "," << y;
    // Channel 3 of the image is at least 3 everywhere, so a 0 here can only be the initial value.
    ASSERT_EQ(o[3], 0) << "alpha untouched";
    PIXEL s = 0;
    ASSERT_EQ(Bilinear(im.px.data() + 1, im.w, im.h, 4, im.stride, x, y, &s), S_OK);
    // Starting at channel 1 adds exactly 1 to each sample, which moves the floored result by 1.
    ASSERT_EQ(s, expect + 1);
  }
}

TEST(Interpolation, EdgesAndOutsidePositions) {
  const Image im = Noise(6, 5);
  const PIXEL* p = im.px.data();
  PIXEL s = 1;
  // x = width - 0.5 blends the last column with itself.
  ASSERT_EQ(Bilinear(p, 6, 5, 4, im.stride, 5.5, 2.0, &s), S_OK);
  EXPECT_EQ(s, im.at(5, 2, 0));
  PIXEL o[4] = {0, 0, 0, 77};
  // Both neighbours are clamped here, so the blend collapses to the corner pixel (5, 4).
  Bilinear_BGRA16b(p, 6, 5, im.stride, 5.5, 4.5, o);
  EXPECT_EQ(o[2], im.at(5, 4, 2));
  EXPECT_EQ(o[3], 77);
  // Outside: 0x8000 for 16-bit samples, nothing for 32-bit ones, and the
  // scalar four-channel form reads the nearest edge.
  for (double x : {6.0, -1.0, 100.0, double(NAN)}) {
    s = 1;
    EXPECT_EQ(Bilinear(p, 6, 5, 4, im.stride, x, 1.0, &s), S_OK);
    EXPECT_EQ(s, 0x8000) << x;
    std::vector<int> plane(im.px.begin(), im.px.end());
    int i = -7;
    // The tested position is passed as y this time, so the 32-bit form checks the vertical limits.
    EXPECT_EQ(Bilinear(plane.data(), 6, 5, 4, im.stride, 1.0, x, &i), S_OK);
    EXPECT_EQ(i, -7);
  }
  // Each coordinate is clamped on its own: 9 becomes column 5 and -3 becomes row 0.
  Bilinear_BGRA16b(p, 6, 5, im.stride, 9.0, -3.0, o);
  EXPECT_EQ(o[1], im.at(5, 0, 1));
  // Between -1 and 0 the fraction counts as 0: the first column.
  Bilinear(p, 6, 5, 4, im.stride, -0.5f, 3.0f, &s);
  EXPECT_EQ(s, im.at(0, 3, 0));
  // Bicubic at integer part 0 or width - 2 is the bilinear result.
  for (double x : {0.3, 4.6}) {
    PIXEL a[4] = {}, b[4] = {};
    Bicubic_BGRA16b(p, 6, 5, im.stride, x, 2.4, a, 0.5f);
    Bilinear_BGRA16b(p, 6, 5, im.stride, x, 2.4, b);
    EXPECT_EQ(std::vector<PIXEL>(a, a + 3), std::vector<PIXEL>(b, b + 3)) << x;
  }
  // Lanczos writes nothing outside.
  PIXEL l[4] = {1, 2, 3, 4};
  EXPECT_EQ(Lanczos3_BGRA16b(p, 6, 5, im.stride, 6.0, 1.0, l), S_OK);
  EXPECT_EQ(l[0], 1);
}

TEST(Interpolation, BicubicOvershootIsClamped) {
  // Columns 0 0 0 max max max: the cubic swings below 0 before the step and
  // above 65535 after it.
  const Image im = Make(6, 6, [](int x, int, int) { return PIXEL(x < 3 ? 0 : 65535); });
  EXPECT_LT(CardinalInterpolate(0, 0, 0, 65535, 0.5f, 0.5f), 0.0f);
  EXPECT_GT(CardinalInterpolate(0, 65535, 65535, 65535, 0.5f, 0.5f), 65535.0f);
  PIXEL o[4] = {};
  // Position 1.5 takes columns 0 to 3 (0 0 0 max) and 3.5 takes columns 2 to 5 (0 max max max),
  // the same samples as the two direct calls. y is whole, so the vertical pass adds nothing.
  // Without the clamp a negative result could wrap to a bright 16-bit value.
  Bicubic_BGRA16b(im.px.data(), 6, 6, im.stride, 1.5, 2.0, o, 0.5f);
  EXPECT_EQ(o[0], 0);
  Bicubic_BGRA16b(im.px.data(), 6, 6, im.stride, 3.5, 2.0, o, 0.5f);
  EXPECT_EQ(o[0], 65535);
  PIXEL s = 1;
  Bicubic(im.px.data(), 6, 6, 4, im.stride, 1.5f, 2.0f, &s, 0.5f);
  EXPECT_EQ(s, 0);
}

TEST(Interpolation, LanczosKernelValues) {
  EXPECT_EQ(Lanczos3(0), 1.0);
  EXPECT_EQ(Lanczos3(3.5), 0.0);
  EXPECT_EQ(Lanczos3(-3.5), 0.0);
  // The kernel's pi is rounded, so the sine at 1 is not exactly 0 and a tolerance is needed.
  EXPECT_NEAR(Lanczos3(1), 0.0, 1e-8);
  // The same rounded pi as the kernel's. More digits here would move the expected value, about
  // -0.135, beyond the few units in the last place that EXPECT_DOUBLE_EQ allows.
  const double a = 1.5 * 3.141592654;
  EXPECT_DOUBLE_EQ(Lanczos3(1.5), std::sin(a) * std::sin(a / 3) / (a * a / 3));
}

TEST(Interpolation, NullPointersAreLoggedInOrder) {
  LogCapture log;
  PIXEL o[4];
  // Both pointers are null, so the message about pSrc shows that the source is checked first.
  EXPECT_EQ(Bilinear_BGRA16b(nullptr, 2, 2, 8, 0, 0, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pSrc is nullptr!"));
  EXPECT_EQ(Bicubic(o, 2, 2, 4, 8, 0.f, 0.f, nullptr, 0.5f), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pDst is nullptr!"));
  if (HasSse41()) {
    EXPECT_EQ(Bilinear_2pix_SSE4(o, 2, 2, 4, 8, nullptr, o), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] dxy is nullptr!"));
    EXPECT_EQ(Bilinear_BGRA16b_2pix_SSE4(o, 2, 2, 8, nullptr, o), E_POINTER);
    EXPECT_EQ(Bicubic_BGRA16b_2pix_SSE4(o, 2, 2, 8, nullptr, o, 0.5f), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] fxy is nullptr!"));
    EXPECT_EQ(Bicubic_2pix_SSE4(nullptr, 2, 2, 4, 8, nullptr, o, 0.5f), E_POINTER);
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelSrc is nullptr!"));
  }
}

// True if both positions have the full 4 by 4 neighbourhood, which spans one pixel before the
// integer part to two after it. At width 13, x may run from 1 to just under 11: x = 10.9 reads
// columns 9 to 12. The negated form also rejects NaN.
bool BothCubic(const Image& im, const float* xy) {
  for (int s = 0; s < 2; ++s)
    if (!(xy[2 * s] >= 1 && xy[2 * s] < im.w - 2 && xy[2 * s + 1] >= 1 && xy[2 * s + 1] < im.h - 2))
      return false;
  return true;
}

// The SSE4.1 forms against the plain ones over positions in and around a
// noisy image, inside, at the edges and outside.
TEST(InterpolationSse41, TwoSampleFormsMatchThePlainForms) {
  if (!HasSse41()) GTEST_SKIP() << "no SSE4.1";
  const Image im = Noise(13, 11);
  const PIXEL* p = im.px.data();
  for (int k = 0; k < 4000; ++k) {
    // Multiples of 1/64 are exact in float and double alike.
    alignas(16) float xy[4];
    // Gives -96..927 over 64, that is -1.5 to about 14.48, which passes both ends of the 13 by 11
    // image. The cast to int comes before the subtraction, as an unsigned value would wrap instead
    // of going negative.
    for (int i = 0; i < 4; ++i) xy[i] = float(int(Next() % (16 * 64)) - 96) / 64.0f;
    SCOPED_TRACE(testing::Message() << xy[0] << "," << xy[1] << " " << xy[2] << "," << xy[3]);
    for (int c = 0; c < 4; ++c) {
      PIXEL two[8] = {}, one[2] = {};
      Bilinear_2pix_SSE4(p + c, im.w, im.h, 4, im.stride, xy, two);
      Bilinear(p + c, im.w, im.h, 4, im.stride, xy[0], xy[1], &one[0]);
      Bilinear(p + c, im.w, im.h, 4, im.stride, xy[2], xy[3], &one[1]);
      // The two-sample form may be one lower than the plain one, never higher. The sum is an int,
      // so 65535 + 1 does not wrap to 0.
      for (int s = 0; s < 2; ++s) ASSERT_TRUE(two[4 * s] == one[s] || two[4 * s] + 1 == one[s]);

      // A pair with either sample outside the cubic domain is the bilinear pair.
      const PIXEL linear[2] = {two[0], two[4]};
      Bicubic_2pix_SSE4(p + c, im.w, im.h, 4, im.stride, xy, two, 0.5f);
      Bicubic(p + c, im.w, im.h, 4, im.stride, xy[0], xy[1], &one[0], 0.5f);
      Bicubic(p + c, im.w, im.h, 4, im.stride, xy[2], xy[3], &one[1], 0.5f);
      // The fallback is decided for the pair: one position outside the cubic domain makes the
      // other bilinear too, whereas the plain form decides for its single sample.
      for (int s = 0; s < 2; ++s) ASSERT_EQ(two[4 * s], BothCubic(im, xy) ? one[s] : linear[s]);
    }
    PIXEL two[8], one[4];
    for (auto& v : two) v = 0x1234;
    Bilinear_BGRA16b_2pix_SSE4(p, im.w, im.h, im.stride, xy, two);
    for (int s = 0; s < 2; ++s) {
      const float x = xy[2 * s], y = xy[2 * s + 1];
      if (!(x > -1 && x < im.w && y > -1 && y < im.h)) {
        // Outside, colour is 0x8000 but alpha is opaque, unlike the single-channel form, which
        // gives 0x8000 for channel 3 as well.
        ASSERT_EQ(std::vector<PIXEL>(two + 4 * s, two + 4 * s + 4),
                  std::vector<PIXEL>({0x8000, 0x8000, 0x8000, 0xFFFF}));
        continue;
      }
      Bilinear_BGRA16b(p, im.w, im.h, im.stride, x, y, one);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(two[4 * s + c], one[c]);
      PIXEL alpha = 0;
      // Bilinear_BGRA16b leaves alpha alone, so the reference for it comes from the single-channel
      // form started at channel 3.
      Bilinear(p + 3, im.w, im.h, 4, im.stride, x, y, &alpha);
      ASSERT_EQ(two[4 * s + 3], alpha);
    }
    // Refilled so that the alpha check below tells whether this call wrote it, not the bilinear
    // one.
    for (auto& v : two) v = 0x1234;
    Bicubic_BGRA16b_2pix_SSE4(p, im.w, im.h, im.stride, xy, two, 0.5f);
    if (!BothCubic(im, xy)) continue;   // the bilinear pair, checked above
    for (int s = 0; s < 2; ++s) {
      Bicubic_BGRA16b(p, im.w, im.h, im.stride, xy[2 * s], xy[2 * s + 1], one, 0.5f);
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(two[4 * s + c] == one[c] || two[4 * s + c] + 1 == one[c]);
      ASSERT_EQ(two[4 * s + 3], 0x1234) << "alpha untouched";
    }
  }
}

TEST(InterpolationSse41, FourLaneBasisMatchesThePlainFunctions) {
  if (!HasSse41()) GTEST_SKIP() << "no SSE4.1";
  for (int k = 0; k < 500; ++k) {
    // One row per argument, one column per lane. Rows 0 to 5 hold values of about -270 to 270; row
    // 6 is overwritten with t in 0..0.999.
    alignas(16) float a[7][4];
    for (auto& row : a)
      for (float& v : row) v = float(int(Next() % 20000) - 10000) / 37.0f;
    for (int l = 0; l < 4; ++l) a[6][l] = float(Next() % 1000) / 1000.0f;   // t
    __m128 v[7];
    for (int i = 0; i < 7; ++i) v[i] = _mm_load_ps(a[i]);
    alignas(16) float h[4], card[4], cub[4];
    // Hermite: x between x0 = a[0] and x1 = a[0] + 5.
    const __m128 x1 = _mm_add_ps(v[0], _mm_set1_ps(5.0f));
    const __m128 x = _mm_add_ps(v[0], _mm_mul_ps(v[6], _mm_set1_ps(5.0f)));
    _mm_store_ps(h, _HermiteBasis_4_SSE4(v[0], v[1], x1, v[2], v[3], v[4], x));
    _mm_store_ps(card, _CardinalInterpolate_4_SSE4(v[0], v[1], v[2], v[3], v[6], v[5]));
    _mm_store_ps(cub, __CubicInterpolate_4_SSE4(v[0], v[1], v[2], v[3], v[6], v[5]));
    for (int l = 0; l < 4; ++l) {
      // Repeats the vector code's steps in single precision and in the same order, because the
      // comparison below is exact.
      const float xs = a[0][l] + a[6][l] * 5.0f;
      ASSERT_EQ(h[l], HermiteBasis(a[0][l], a[1][l], a[0][l] + 5.0f, a[2][l], a[3][l], a[4][l], xs));
      ASSERT_EQ(card[l], CardinalInterpolate(a[0][l], a[1][l], a[2][l], a[3][l], a[6][l], a[5][l]));
      ASSERT_EQ(cub[l], CubicInterpolate(a[0][l], a[1][l], a[2][l], a[3][l], a[6][l], a[5][l]));
    }
  }
  // The Hermite form through its end points.
  EXPECT_FLOAT_EQ(HermiteBasis(2, 10, 6, 30, 1, 1, 2), 10);
  EXPECT_FLOAT_EQ(HermiteBasis(2, 10, 6, 30, 1, 1, 6), 30);
}

}  // namespace
