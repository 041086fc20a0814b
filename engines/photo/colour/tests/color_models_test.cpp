// The converter's colour models: the engine's YCC planes, HSL and HSV float
// planes, with values from their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "photo/colour/ColorConvert.h"

namespace {

using namespace photo;

struct Colour {
  uint16_t b, g, r;
};

TEST(ColorYCC, ForwardAndBack) {
  struct Case {
    Colour in;
    int16_t y, cb, cr;
    Colour back;
  } cases[] = {
      {{32768, 32768, 32768}, 22295, 16384, 16384, {32769, 32769, 32769}},  // linear grey
      {{1000, 20000, 50000}, 22570, 6703, 22008, {1000, 19999, 50000}},
      {{0, 0, 0}, 0, 16384, 16384, {0, 0, 0}},
      {{65535, 65535, 65535}, 32767, 16384, 16384, {65535, 65535, 65535}},
  };
  ColorConvert cc;
  const int n = int(std::size(cases));
  std::vector<uint16_t> src(4 * n), back(4 * n, 0x1234);
  for (int i = 0; i < n; ++i) {
    src[4 * i] = cases[i].in.b, src[4 * i + 1] = cases[i].in.g, src[4 * i + 2] = cases[i].in.r;
    src[4 * i + 3] = 77;
  }
  std::vector<int16_t> Y(n), Cb(n), Cr(n);
  cc.ConvertProPhotoRGBBGRA64ToYCCMultiThread(src.data(), Y.data(), Cb.data(), Cr.data(), n, 1, 8 * n, n);
  cc.ConvertYCCToProPhotoRGBBGRA64MultiThread(Y.data(), Cb.data(), Cr.data(), back.data(), n, 1, n, 8 * n);
  for (int i = 0; i < n; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(Y[i], c.y) << "case " << i;
    EXPECT_EQ(Cb[i], c.cb) << "case " << i;
    EXPECT_EQ(Cr[i], c.cr) << "case " << i;
    EXPECT_EQ(back[4 * i], c.back.b) << "case " << i;
    EXPECT_EQ(back[4 * i + 1], c.back.g) << "case " << i;
    EXPECT_EQ(back[4 * i + 2], c.back.r) << "case " << i;
    EXPECT_EQ(back[4 * i + 3], 65535) << "case " << i;
  }
}

// The chroma forms and the row-table forms give the full form's Cb and Cr
// and leave the Y plane as it was.
TEST(ColorYCC, ChromaAndRowTableForms) {
  ColorConvert cc;
  const int w = 7, h = 5, stride = 9;
  std::vector<uint16_t> src(4 * w * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i * 2654435761u >> 16);
  std::vector<const uint16_t*> rows;
  for (int y = 0; y < h; ++y) rows.push_back(&src[4 * w * y]);
  const size_t planeSize = size_t(stride) * h;
  std::vector<int16_t> Y(planeSize), Cb(planeSize), Cr(planeSize);
  cc.ConvertProPhotoRGBBGRA64ToYCC(src.data(), Y.data(), Cb.data(), Cr.data(), w, h, 8 * w, stride, 0, 1);
  for (int form = 0; form < 3; ++form) {
    std::vector<int16_t> y2(planeSize, 99), cb2(planeSize), cr2(planeSize);
    if (form == 0)
      cc.ConvertProPhotoRGBBGRA64ChunkToYCCMultiThread(rows.data(), y2.data(), cb2.data(), cr2.data(), w, h, stride);
    if (form == 1)
      cc.ConvertProPhotoRGBBGRA64ToYCCChromaMultiThread(src.data(), cb2.data(), cr2.data(), w, h, 8 * w, stride);
    if (form == 2)
      cc.ConvertProPhotoRGBBGRA64ChunkToYCCChromaMultiThread(rows.data(), cb2.data(), cr2.data(), w, h, stride);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t k = size_t(y) * stride + x;
        ASSERT_EQ(cb2[k], Cb[k]) << "form " << form;
        ASSERT_EQ(cr2[k], Cr[k]) << "form " << form;
        ASSERT_EQ(y2[k], form == 0 ? Y[k] : 99) << "form " << form;
      }
  }
}

// Four columns at a time give what one column at a time gives.
TEST(ColorYCC, WideAndSingleColumnsAgree) {
  ColorConvert cc;
  const int w = 67;
  std::vector<uint16_t> src(4 * w);
  for (int i = 0; i < 4 * w; ++i) src[i] = uint16_t(i * 40503u + (i % 5 == 0 ? 65535u : 0u));
  // Pure blue reaches Cb 32768 before the clamp; yellow Cb 0.
  const uint16_t blue[] = {65535, 0, 0, 0}, yellow[] = {0, 65535, 65535, 0};
  std::copy(blue, blue + 4, &src[0]);
  std::copy(yellow, yellow + 4, &src[4 * (w - 1)]);
  std::vector<int16_t> Y(w), Cb(w), Cr(w);
  cc.ConvertProPhotoRGBBGRA64ToYCC(src.data(), Y.data(), Cb.data(), Cr.data(), w, 1, 8 * w, w, 0, 1);
  EXPECT_EQ(Cb[0], 32767);
  EXPECT_EQ(Cb[w - 1], 0);
  EXPECT_EQ(Y[w - 1], 32767);
  for (int x = 0; x < w; ++x) {
    int16_t y1, cb1, cr1;
    cc.ConvertProPhotoRGBBGRA64ToYCC(&src[4 * x], &y1, &cb1, &cr1, 1, 1, 8, 1, 0, 1);
    EXPECT_EQ(Y[x], y1) << x;
    EXPECT_EQ(Cb[x], cb1) << x;
    EXPECT_EQ(Cr[x], cr1) << x;
  }
}

struct Float3 {
  float a, b, c;
};

TEST(ColorHSL, PrimariesGreysAndNearGreys) {
  ColorConvert cc;
  struct Case {
    Colour in;
    Float3 hsl;
  } cases[] = {
      {{0, 0, 65535}, {0, 100, 50}},  // red
      {{0, 65535, 0}, {2, 100, 50}},  // green
      {{65535, 0, 0}, {4, 100, 50}},  // blue
      {{30000, 30000, 30000}, {0, 0, 30000 * 100 / 65535.0f}},
      {{30000, 30030, 30060}, {0, 0, 50 * (60060 / 65535.0f)}},  // spread below 0.001
  };
  const int n = int(std::size(cases));
  std::vector<uint16_t> src(4 * n);
  for (int i = 0; i < n; ++i)
    src[4 * i] = cases[i].in.b, src[4 * i + 1] = cases[i].in.g, src[4 * i + 2] = cases[i].in.r;
  for (const bool gamma : {false, true}) {
    std::vector<float> H(n), S(n), L(n), L2(n);
    cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(src.data(), 8 * n, H.data(), S.data(), L.data(), 4 * n, n, 1,
                                                           gamma);
    cc.ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(src.data(), 8 * n, L2.data(), 4 * n, n, 1, gamma);
    for (int i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(H[i], cases[i].hsl.a) << "case " << i << (gamma ? " gamma" : "");
      EXPECT_FLOAT_EQ(S[i], cases[i].hsl.b) << "case " << i << (gamma ? " gamma" : "");
      if (!gamma || i < 3) {
        EXPECT_NEAR(L[i], cases[i].hsl.c, 1e-4) << "case " << i << (gamma ? " gamma" : "");
      }
      EXPECT_EQ(L2[i], L[i]) << "case " << i;
    }
  }
}

// Inverse hue: 6.5 wraps to 0.5; 7 and above, -2 and below give black.
TEST(ColorHSL, InverseHueSectors) {
  ColorConvert cc;
  const float H[] = {0.5f, 6.5f, 7.0f, -2.0f, 2.0f};
  const float S[] = {100, 100, 100, 100, 100};
  const float L[] = {50, 50, 50, 50, 50};
  const int n = 5;
  std::vector<uint8_t> bgra(4 * n, 0xAB);
  cc.ConvertPlanarHSLFloatToSRGBBGRA32(H, S, L, 4 * n, bgra.data(), 4 * n, n, 1, 0, 1);
  const uint8_t want[][4] = {
      {0, 128, 255, 0xAB}, {0, 128, 255, 0xAB}, {0, 0, 0, 0xAB}, {0, 0, 0, 0xAB}, {0, 255, 0, 0xAB}};
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(std::memcmp(&bgra[4 * i], want[i], 4), 0)
        << "hue " << H[i] << ": " << int(bgra[4 * i]) << "," << int(bgra[4 * i + 1]) << "," << int(bgra[4 * i + 2]);

  // The same hues into BGRA64 without the curve: 65535 x the components.
  std::vector<uint16_t> wide(4 * n, 0x5555);
  cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(H, S, L, 4 * n, wide.data(), 8 * n, n, 1, false);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(wide[4 * i + c] == 0, want[i][c] == 0) << "hue " << H[i] << " channel " << c;
    EXPECT_EQ(wide[4 * i + 3], 0x5555);  // alpha not written
  }
}

// With the curve, the first width - width mod 4 pixels of a row read the
// decode table at the truncated index, the rest at the rounded one: grey
// lightness 90 is component 0.9, index 117963.9.
TEST(ColorHSL, GammaInverseIndexPerLaneKind) {
  ColorConvert cc;
  const int w = 6;
  const std::vector<float> H(w, 0), S(w, 0), L(w, 90);
  std::vector<uint16_t> out(4 * w, 0);
  cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(H.data(), S.data(), L.data(), 4 * w, out.data(), 8 * w, w, 1, true, 0, 1);
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(out[4 * x + c], ColorTables::ProPhotoRGBGammaDecodeTable[x < 4 ? 117963 : 117964]) << "pixel " << x;
}

// Into BGRA64 the four-wide columns give what a lone pixel (all tail) gives:
// the same bits without the curve, and with it the decode entry at the
// truncated index, at most one level from the rounded one's. Hues run past
// both ends of the sector table.
TEST(ColorHSL, FourWideInverseAgreesWithTheTail) {
  ColorConvert cc;
  const int w = 67;
  std::vector<float> H(w), S(w), L(w);
  for (int x = 0; x < w; ++x) {
    H[x] = -1.5f + 9.0f * float(x * 37 % w) / w;
    S[x] = 100.0f * float(x * 11 % w) / (w - 1);
    L[x] = 100.0f * float(x * 23 % w) / (w - 1);
  }
  for (const bool gamma : {false, true}) {
    std::vector<uint16_t> row(4 * w, 0x7777);
    cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(H.data(), S.data(), L.data(), 4 * w, row.data(), 8 * w, w, 1, gamma, 0,
                                                1);
    for (int x = 0; x < w; ++x) {
      uint16_t alone[4] = {0, 0, 0, 0x7777};
      cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(&H[x], &S[x], &L[x], 4, alone, 8, 1, 1, gamma, 0, 1);
      for (int c = 0; c < 4; ++c) {
        if (gamma && c < 3)
          EXPECT_NEAR(row[4 * x + c], alone[c], 1) << "pixel " << x << " channel " << c;
        else
          EXPECT_EQ(row[4 * x + c], alone[c]) << (gamma ? "gamma" : "linear") << " pixel " << x << " channel " << c;
      }
    }
  }
}

// Forward and back through every form: sRGB bytes come back as they were,
// ProPhoto values within the curves' steps.
TEST(ColorHSL, RoundTrips) {
  ColorConvert cc;
  const int w = 11, h = 3, n = w * h;
  std::vector<uint8_t> bgra(4 * n);
  std::vector<uint16_t> wide(4 * n);
  for (int i = 0; i < 4 * n; ++i) {
    bgra[i] = uint8_t(i * 37 + 11);
    wide[i] = uint16_t(i * 4099 + 1000);
  }
  std::vector<float> H(n), S(n), L(n);
  std::vector<uint8_t> back(4 * n, 0);
  cc.ConvertSRGBBGRA32ToPlanarHSLFloat(bgra.data(), 4 * w, H.data(), S.data(), L.data(), 4 * w, w, h, 0, 1);
  cc.ConvertPlanarHSLFloatToSRGBBGRA32(H.data(), S.data(), L.data(), 4 * w, back.data(), 4 * w, w, h, 0, 1);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[4 * i + c], bgra[4 * i + c]) << "BGRA32 pixel " << i << " channel " << c;

  for (const bool gamma : {false, true}) {
    std::vector<uint16_t> again(4 * n, 0);
    cc.ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(wide.data(), 8 * w, H.data(), S.data(), L.data(), 4 * w, w,
                                                           h, gamma);
    cc.ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(H.data(), S.data(), L.data(), 4 * w, again.data(), 8 * w, w,
                                                           h, gamma);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(again[4 * i + c], wide[4 * i + c], gamma ? 4 : 1)
            << (gamma ? "gamma" : "linear") << " pixel " << i << " channel " << c;
  }

  // RGBA32 through ProPhoto and back.
  std::vector<uint8_t> rgba(4 * n, 0);
  cc.ConvertSRGBRGBA32ToProPhotoRGBToPlanarHSLFloat(bgra.data(), 4 * w, H.data(), S.data(), L.data(), 4 * w, w, h, 0,
                                                    1);
  std::vector<float> L2(n);
  cc.ConvertSRGBRGBA32ToProPhtoRGBToHSLsLFloat(bgra.data(), 4 * w, L2.data(), 4 * w, w, h, 0, 1);
  EXPECT_EQ(L2, L);
  cc.ConvertPlanarHSLFloatToProPhotoRGBToSRGBRGBA32(H.data(), S.data(), L.data(), 4 * w, rgba.data(), 4 * w, w, h, 0,
                                                    1);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(rgba[4 * i + c], bgra[4 * i + c], 1) << "RGBA32 pixel " << i << " channel " << c;

  // Float planes red, green, blue; with the curve a pure power.
  std::vector<float> red(n), green(n), blue(n);
  for (int i = 0; i < n; ++i)
    red[i] = bgra[4 * i + 2] / 255.0f, green[i] = bgra[4 * i + 1] / 255.0f, blue[i] = bgra[4 * i] / 255.0f;
  std::vector<float> H2(n), S2(n), L3(n);
  cc.ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat(red.data(), green.data(), blue.data(), 4 * w, H2.data(), S2.data(),
                                                   L3.data(), 4 * w, w, h, false, 0, 1);
  cc.ConvertSRGBBGRA32ToPlanarHSLFloat(bgra.data(), 4 * w, H.data(), S.data(), L.data(), 4 * w, w, h, 0, 1);
  EXPECT_EQ(H2, H);
  EXPECT_EQ(S2, S);
  EXPECT_EQ(L3, L);
  const float grey = 0.25f;
  float h1, s1, l1;
  cc.ConvertFloatPlanarProPhotoRGBToPlanarHSLFloat(&grey, &grey, &grey, 4, &h1, &s1, &l1, 4, 1, 1, true, 0, 1);
  EXPECT_FLOAT_EQ(l1, 100 * std::pow(0.25f, 0.5555556f));
}

TEST(ColorHSV, GreysPrimariesAndTheEstimateLanes) {
  ColorConvert cc;
  // 128 grey, pure red, green and blue, five more colours, then the first
  // four again: in the row of 13 the first 12 pixels divide by the
  // reciprocal estimate and the last one (13 mod 4) exactly.
  const uint8_t colours[][3] = {{128, 128, 128}, {0, 0, 255}, {0, 255, 0},  {255, 0, 0},   {10, 200, 30},
                                {250, 3, 99},    {1, 2, 3},   {77, 77, 78}, {200, 100, 50}};
  const int w = 13;
  std::vector<uint8_t> bgra(4 * w, 0);
  for (int x = 0; x < w; ++x) std::memcpy(&bgra[4 * x], colours[x % 9], 3);
  std::vector<float> H(w), S(w), V(w);
  // Version 5 runs no HSV jobs (its multi-threaded forms write nothing):
  // there the bodies themselves, on the calling thread.
  constexpr bool kHsvJobs = settings::kVersion >= 6;
  if (kHsvJobs) {
    cc.ConvertSRGBBGRA32ToPlanarHSVFloatMultiThread(bgra.data(), 4 * w, H.data(), S.data(), V.data(), 4 * w, w, 1);
  } else {
    cc.ConvertSRGBBGRA32ToPlanarHSVFloat(bgra.data(), 4 * w, H.data(), S.data(), V.data(), 4 * w, w, 1, 0, 1);
  }
  EXPECT_EQ(H[0], 0);
  EXPECT_EQ(S[0], 0);
  EXPECT_EQ(V[0], 128 * 0.39215687f);
  const Float3 primaries[] = {{0, 100, 100}, {2, 100, 100}, {4, 100, 100}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(H[1 + i], primaries[i].a, 1e-3) << "primary " << i;
    EXPECT_NEAR(S[1 + i], primaries[i].b, 100 * 1.5 / 4096) << "primary " << i;
    EXPECT_FLOAT_EQ(V[1 + i], primaries[i].c) << "primary " << i;
  }
  // Against each pixel converted alone, which is all tail and exact.
  std::vector<float> H1(w), S1(w), V1(w);
  for (int x = 0; x < w; ++x) {
    float h, s, v;
    cc.ConvertSRGBBGRA32ToPlanarHSVFloat(&bgra[4 * x], 4, &h, &s, &v, 4, 1, 1, 0, 1);
    H1[x] = h, S1[x] = s, V1[x] = v;
    if (x >= 12) {
      EXPECT_EQ(H[x], h) << x;
      EXPECT_EQ(S[x], s) << x;
    }
    // The estimate's relative error is at most 1.5 x 2^-12.
    const float e = 1.5f / 4096;
    EXPECT_NEAR(S[x], s, std::fabs(s) * e + 1e-6) << x;
    EXPECT_NEAR(H[x], h, 6 * e + 1e-6) << x;
    EXPECT_EQ(V[x], v) << x;
  }
  // A row of noise: every four-wide lane within the estimate's error.
  const int wide = 67;
  std::vector<uint8_t> noise(4 * wide);
  for (int i = 0; i < 4 * wide; ++i) noise[i] = uint8_t(i * 2654435761u >> 24);
  std::vector<float> Hn(wide), Sn(wide), Vn(wide);
  cc.ConvertSRGBBGRA32ToPlanarHSVFloat(noise.data(), 4 * wide, Hn.data(), Sn.data(), Vn.data(), 4 * wide, wide, 1, 0,
                                       1);
  for (int x = 0; x < wide; ++x) {
    float h, s, v;
    cc.ConvertSRGBBGRA32ToPlanarHSVFloat(&noise[4 * x], 4, &h, &s, &v, 4, 1, 1, 0, 1);
    const float e = 1.5f / 4096;
    EXPECT_NEAR(Sn[x], s, s * e + 1e-6) << "noise pixel " << x;
    EXPECT_NEAR(Hn[x], h, 6 * e + 1e-6) << "noise pixel " << x;
    EXPECT_EQ(Vn[x], v) << "noise pixel " << x;
    if (x >= 64) {
      EXPECT_EQ(Hn[x], h) << "noise pixel " << x;  // the tail divides exactly
    }
  }
  // Back: the exact HSV of each colour returns its bytes.
  std::vector<uint8_t> back(4 * w, 0xCD);
  if (kHsvJobs) {
    cc.ConvertPlanarHSVFloatToSRGBBGRA32MultiThread(H1.data(), S1.data(), V1.data(), 4 * w, back.data(), 4 * w, w, 1);
  } else {
    cc.ConvertPlanarHSVFloatToSRGBBGRA32(H1.data(), S1.data(), V1.data(), 4 * w, back.data(), 4 * w, w, 1, 0, 1);
  }
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[4 * x + c], bgra[4 * x + c]) << "pixel " << x << " channel " << c;
    EXPECT_EQ(back[4 * x + 3], 0xCD);
  }
}

}  // namespace

namespace {

// Padded YV12: Y, then V (Cr), then U (Cb), the padding repeating the last
// column and row before the chroma is halved; across strip boundaries,
// one-row pictures and odd heights.
TEST(ColorYV12, PaddedPlanesAndHalvedChroma) {
  struct Size {
    int w, h, pw, ph;
  } sizes[] = {{5, 3, 16, 16}, {7, 21, 16, 32}, {1, 1, 16, 16}, {20, 2, 32, 16}, {16, 4, 16, 16}};
  ColorConvert cc;
  for (const Size& z : sizes) {
    std::vector<uint8_t> bgra(4 * z.w * z.h);
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 2654435761u >> 24);
    std::vector<uint8_t> yv12(z.pw * z.ph * 3 / 2, 0xEE);
    cc.ConvertBGRToYV12(yv12.data(), z.w, z.h, z.pw, z.ph, bgra.data(), 4 * z.w);

    // Y, Cb and Cr of the padded picture from the primitive, pixel by pixel.
    std::vector<uint8_t> full[3];
    for (auto& plane : full) plane.resize(z.pw * z.ph);
    for (int y = 0; y < z.ph; ++y)
      for (int x = 0; x < z.pw; ++x) {
        const uint8_t* p = &bgra[4 * (std::min(y, z.h - 1) * z.w + std::min(x, z.w - 1))];
        uint8_t out[3];
        Ipp8u* planes[3] = {&out[0], &out[1], &out[2]};
        ASSERT_EQ(ippiBGRToYCbCr_JPEG_8u_C3P3R(p, 3, planes, 1, {1, 1}), ippStsNoErr);
        for (int c = 0; c < 3; ++c) full[c][y * z.pw + x] = out[c];
      }
    const std::string at = std::to_string(z.w) + " x " + std::to_string(z.h) + ": ";
    for (int i = 0; i < z.pw * z.ph; ++i) ASSERT_EQ(yv12[i], full[0][i]) << at << "Y at " << i;
    const int cw = z.pw / 2, ch = z.ph / 2;
    const uint8_t* V = &yv12[z.pw * z.ph];
    const uint8_t* U = V + cw * ch;
    for (int k = 0; k < ch; ++k)
      for (int j = 0; j < cw; ++j)
        for (int c = 1; c < 3; ++c) {
          const uint8_t* a = &full[c][2 * k * z.pw + 2 * j];
          const int want = (a[0] + a[1] + a[z.pw] + a[z.pw + 1] + 2) >> 2;
          ASSERT_EQ((c == 1 ? U : V)[k * cw + j], want) << at << (c == 1 ? "U" : "V") << " at " << j << "," << k;
        }
  }
}

// An empty picture converts nothing (it has no strip to work in).
TEST(ColorYV12, EmptyPicturesWriteNothing) {
  ColorConvert cc;
  const uint8_t bgra[4] = {1, 2, 3, 4};
  std::vector<uint8_t> yv12(16 * 16 * 3 / 2, 0xEE);
  cc.ConvertBGRToYV12(yv12.data(), 1, 0, 16, 16, bgra, 4);
  cc.ConvertBGRToYV12(yv12.data(), 0, 1, 16, 16, bgra, 4);
  for (const uint8_t v : yv12) ASSERT_EQ(v, 0xEE);
}

}  // namespace
