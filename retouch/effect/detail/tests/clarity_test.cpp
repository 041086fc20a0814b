/*
 * Checks the host side of clarity: the blend formula and its tone weights, the blurs that feed it,
 * the setting object and the split of an image into bands. Most tests build small four-channel
 * tiles, run GetBlur or a static blur function where one is needed, and pass source, target and
 * blur to SetClarity. Targets are often prefilled with a marker value, so a write to channel 3 or
 * to row padding shows up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LogCapture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Owns its pixels while buf points into them. A moved tile keeps the same heap block, so Pattern
// can return one by value, but a copy's buf would still point at the original's pixels.
struct Tile {
  std::vector<PIXEL> data;
  tagPixelBuffer buf;
  Tile(int w, int h, int boundary, COLOR_SPACE space, PIXEL fill = 0) {
    data.assign(static_cast<size_t>(w) * h * 4, fill);
    buf.pBuffer = data.data();
    buf.nWidth = w;
    buf.nHeight = h;
    // Counted in PIXEL elements, not bytes, because At uses it directly as an index.
    buf.nStride = w * 4;
    buf.nChannelNumber = 4;
    buf.nChannelBoundary = boundary;
    buf.nColorDepth = 16;
    buf.eColorSpace = space;
  }
  PIXEL* At(int x, int y) { return &data[static_cast<size_t>(y) * buf.nStride + static_cast<size_t>(x) * 4]; }
};

// One ProPhoto pixel of value u against blur b: the first channel's result.
int OnePixel(int u, int b, int nClarity) {
  CClarityAdjuster clarity;
  Tile src(1, 1, 65535, ROMMRGB_SPACE, static_cast<PIXEL>(u));
  Tile blur(1, 1, 65535, ROMMRGB_SPACE, static_cast<PIXEL>(b));
  Tile dst(1, 1, 65535, ROMMRGB_SPACE, 7);
  EXPECT_EQ(S_OK, clarity.SetClarity(src.buf, dst.buf, blur.buf, nClarity));
  EXPECT_EQ(7, dst.data[3]) << "alpha is never written";
  return dst.data[0];
}

// The expected values follow u + (u - b) * clarity / 100 * 0.5 * weight, rounded and clamped. With
// full weight, 20000 against 18000 at 100 gives 20000 + 2000 * 0.5 = 21000. At 2600 against 0 the
// weight is 1/255, so 1300 / 255 adds about 5.1 and the result is 2605.
TEST(ClarityFormula, CasesOfTheBlend) {
  struct Case {
    int u, b, clarity, expected;
  } cases[] = {
      {20000, 18000, 0, 20000},     {20000, 18000, 100, 21000}, {20000, 18000, -100, 19000},
      {20000, 30000, 100, 15000},   {2599, 60000, 100, 2599},   {100, 40000, -100, 100},
      {13600, 65535, 100, 0},       // pushed below zero: clamped
      {56000, 0, 100, 65535},       // pushed above the boundary: clamped
      {2600, 0, 100, 2605},         // weight 1/255 at the first shadow step
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, OnePixel(c.u, c.b, c.clarity)) << c.u << " / " << c.b << " at " << c.clarity;
}

// A blur of 65535 at full clarity pulls down hardest, so even a weight of 1/255 would move the
// nonzero samples.
TEST(ClarityFormula, ShadowsBelow2600NeverChange) {
  for (int u = 0; u < 2600; u += 97) EXPECT_EQ(u, OnePixel(u, 65535, 100)) << u;
}

// The weight is 0 in the shadows, 1 in the middle tones and falls again towards white. Since 65535
// = 255 * 257, the 16-bit value 240 * 257 is exactly 240 in 8 bits and must get the same weight.
TEST(ClarityFormula, WeightsOfTheColourSpaces) {
  CClarityAdjuster clarity;
  EXPECT_DOUBLE_EQ(0.0, clarity.MidToneWeight(56, sRGB_SPACE, 255));
  EXPECT_DOUBLE_EQ(1.0, clarity.MidToneWeight(200, sRGB_SPACE, 255));
  EXPECT_DOUBLE_EQ(31.0 / 255, clarity.MidToneWeight(240, sRGB_SPACE, 255));
  // Another space is brought to 8 bits through its boundary.
  EXPECT_DOUBLE_EQ(clarity.MidToneWeight(240, sRGB_SPACE, 255), clarity.MidToneWeight(240 * 257, sRGB64_SPACE, 65535));
  // In ProPhoto the weight does not reach zero at the top: full white still has 6/255.
  EXPECT_NEAR(6.0 / 255, clarity.MidToneWeight(65535, ROMMRGB_SPACE, 65535), 1e-7);
  EXPECT_DOUBLE_EQ(1.0, clarity.MidToneWeight(56699, ROMMRGB_SPACE, 65535));
}

TEST(ClarityFormula, RefusesMissingBuffers) {
  CClarityAdjuster clarity;
  Tile t(2, 2, 65535, ROMMRGB_SPACE);
  tagPixelBuffer none;
  LogCapture log;
  EXPECT_EQ(E_POINTER, clarity.SetClarity(none, t.buf, t.buf, 50));
  EXPECT_EQ(E_POINTER, clarity.SetClarity(t.buf, t.buf, none, 50));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferBlur.pBuffer is nullptr!"));
  // Without a blur function GetBlur reports E_POINTER instead of calling through null.
  clarity.m_pfnGetBlur = nullptr;
  EXPECT_EQ(E_POINTER, clarity.GetBlur(t.buf, 100, 100, t.buf));
}

// The size is the shorter side divided by 64 in whole numbers: 4000 / 64 gives 62, 64 gives 1 and
// 63 gives 0.
TEST(ClaritySizes, NeighbourhoodFollowsTheWholeImage) {
  CClarityAdjuster clarity;
  struct Case {
    int w, h, expected;
  } cases[] = {{100, 63, 0}, {6000, 4000, 62}, {4000, 3000, 46}, {63, 5000, 0}, {64, 64, 1}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, clarity.GetNeighborSize(c.w, c.h)) << c.w << "x" << c.h;
  // Blur mode 4 reports no neighbourhood, even for a size that gave 62 above.
  clarity.m_nBlurMode = 4;
  EXPECT_EQ(0, clarity.GetNeighborSize(6000, 4000));
}

// A textured ProPhoto tile.
Tile Pattern(int w, int h) {
  Tile t(w, h, 65535, ROMMRGB_SPACE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      PIXEL* p = t.At(x, y);
      // The first channel stays within 3000 to 62999 and the second within 1000 to 64999, while
      // the third wraps over the full 16 bits.
      p[0] = static_cast<PIXEL>(3000 + (x * 977 + y * 331) % 60000);
      p[1] = static_cast<PIXEL>(1000 + (x * 57 + y * 1013) % 64000);
      p[2] = static_cast<PIXEL>((x * 4099 + y * 17) % 65536);
      p[3] = static_cast<PIXEL>(x + y);
    }
  return t;
}

// The shorter side of 63 gives radius 0, so the blur equals the source, u - b is 0 and even full
// clarity adds nothing. The target starts at zero, so equality also proves that it was written.
TEST(ClarityBlur, SmallImageHasRadiusZeroAndStaysUnchanged) {
  CClarityAdjuster clarity;
  Tile src = Pattern(100, 63);
  Tile blur(100, 63, 65535, ROMMRGB_SPACE);
  ASSERT_EQ(S_OK, clarity.GetBlur(src.buf, 100, 63, blur.buf));
  Tile dst(100, 63, 65535, ROMMRGB_SPACE);
  ASSERT_EQ(S_OK, clarity.SetClarity(src.buf, dst.buf, blur.buf, 100));
  for (int y = 0; y < 63; ++y)
    for (int x = 0; x < 100; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(src.At(x, y)[c], dst.At(x, y)[c]) << x << "," << y;
}

TEST(ClarityBlur, StripesAndOneLoopAgreeAndRespectTheTargetStride) {
  // The stripe switch set in the loop is global; this keeps the change from reaching later tests.
  pipelinekit::ScopedSwitches restore;
  CClarityAdjuster clarity;
  const int w = 130, h = 70;
  Tile src = Pattern(w, h);
  Tile blur(w, h, 65535, ROMMRGB_SPACE);
  // The radius comes from the stated whole-image size, 640 / 64 = 10; the tile's own 70 rows would
  // give 1.
  ASSERT_EQ(S_OK, clarity.GetBlur(src.buf, 640, 640, blur.buf));  // radius 10
  std::vector<std::vector<PIXEL>> results;
  for (bool stripes : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = stripes;
    // A wider target: its rows are addressed by its own stride.
    Tile wide(w + 9, h, 65535, ROMMRGB_SPACE, 4321);
    // Only the width is narrowed. The stride stays at 139 * 4 = 556 elements, which leaves nine
    // padding pixels per row that must keep 4321.
    wide.buf.nWidth = w;
    ASSERT_EQ(S_OK, clarity.SetClarity(src.buf, wide.buf, blur.buf, 60));
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(4321, wide.At(w + 1, y)[0]) << "padding written in row " << y;
      ASSERT_EQ(4321, wide.At(0, y)[3]) << "alpha written";
    }
    results.push_back(wide.data);
  }
  // Compares the complete storage, padding and channel 3 included, so both ways must agree
  // exactly.
  EXPECT_EQ(results[0], results[1]);
  // The middle pixel follows the formula against the mean of its window.
  const PIXEL* s = src.At(65, 35);
  const PIXEL* b = blur.At(65, 35);
  // Clarity 60 as a fraction, times the formula's constant half: 0.3.
  const double k = 0.6 * 0.5;
  // Only the raw data was kept, so the wide tile's stride is written out: (35 * 139 + 65) * 4 =
  // 19720.
  const PIXEL* d = &results[0][(static_cast<size_t>(35) * (w + 9) + 65) * 4];
  for (int c = 0; c < 3; ++c) {
    const double v = s[c] + (s[c] - b[c]) * k * clarity.MidToneWeight(s[c], ROMMRGB_SPACE, 65535);
    // The clamp comes first, so the cast sees a value that is not negative and adding 0.5 rounds
    // to nearest.
    const int expected = v > 65535 ? 65535 : (v < 0 ? 0 : static_cast<int>(v + 0.5));
    EXPECT_EQ(expected, d[c]) << c;
  }
}

TEST(ClaritySetting, CopiesCompareAndTranslate) {
  tagClaritySetting raw;
  raw.nClarity = 35;
  CClaritySetting a(raw);
  EXPECT_EQ(FUNCTION_SET_CLARITY, a.eFunctionID);
  EXPECT_EQ(58, a.nSettingID);
  // Changed after construction, so the copy has to carry this field as well as the amount.
  a.eEffectVersion = EFFECT_VERSION_6;
  // The caller owns the object DeepCopy returns.
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(a.IsEqual(copy.get()));
  EXPECT_EQ(EFFECT_VERSION_6, copy->eEffectVersion);
  CClaritySetting b;
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(nullptr));
  tagTaskInfo info;
  EXPECT_EQ(S_OK, a.GetTrTaskInfo(info));
  EXPECT_EQ(35, info.tagClaritySetting.nClarity);
  EXPECT_EQ(FUNCTION_SET_CLARITY, info.functionId);
  LogCapture log;
  // The cast selects the constructor that takes a pointer; given null, it logs the assert and
  // leaves the amount at 0.
  CClaritySetting none(static_cast<const CClaritySetting*>(nullptr));
  EXPECT_EQ(0, none.nClarity);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pClarity is nullptr!"));
}

// Each band has total / count rows, rounded down: 10 rows in 3 bands give 3 to 6 for index 1, and
// the last runs from 6 to 10. Two rows for 3 bands, or a count of 0, yield the full height.
TEST(ClarityBands, EqualBandsTheLastTakingTheRest) {
  struct Case {
    unsigned long total, index, count;
    int64_t top, bottom;
  } cases[] = {{100, 0, 4, 0, 25}, {100, 3, 4, 75, 100}, {10, 1, 3, 3, 6}, {10, 2, 3, 6, 10},
               {2, 4, 3, 0, 2} /* fewer rows than bands */, {7, 0, 0, 0, 7}};
  for (const Case& c : cases) {
    const tagVxRECT r = GetROI(12, c.total, c.index, c.count);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(12, r.right);
    EXPECT_EQ(c.top, r.top) << c.total << " " << c.index << "/" << c.count;
    EXPECT_EQ(c.bottom, r.bottom) << c.total << " " << c.index << "/" << c.count;
  }
}

TEST(ClarityBlur, LightnessPlanesRoundTripAndRefuseMissingPlanes) {
  Tile src(5, 3, 255, sRGB_SPACE);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      PIXEL* p = src.At(x, y);
      p[0] = static_cast<PIXEL>(40 * x + 10), p[1] = static_cast<PIXEL>(60 * y + 5), p[2] = 200, p[3] = 99;
    }
  // One entry per pixel in each plane, 5 * 3 = 15, without row padding.
  std::vector<unsigned short> l(15), c1(15), c2(15);
  ASSERT_EQ(S_OK, CClarityAdjuster::m_fnRGBtoLuminanceSpace(src.buf, l.data(), c1.data(), c2.data()));
  // Filled with 7 while the source has 99 in channel 3, so a copied alpha would be noticed.
  Tile back(5, 3, 255, sRGB_SPACE, 7);
  ASSERT_EQ(S_OK, CClarityAdjuster::m_fnLuminanceSpacetoRGB(l.data(), c1.data(), c2.data(), back.buf));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(src.At(x, y)[c], back.At(x, y)[c], 2) << x << "," << y << "," << c;
      EXPECT_EQ(7, back.At(x, y)[3]) << "channel 3 is not written";
    }
  LogCapture log;
  EXPECT_EQ(E_POINTER, CClarityAdjuster::m_fnRGBtoLuminanceSpace(src.buf, nullptr, c1.data(), c2.data()));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pLuminance is nullptr!"));
  tagPixelBuffer none;
  EXPECT_EQ(E_POINTER, CClarityAdjuster::m_fnLuminanceSpacetoRGB(l.data(), c1.data(), c2.data(), none));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pixelBufferDst.pBuffer is nullptr!"));
}

TEST(ClarityBlur, LightnessBlursKeepAFlatPictureAndSoftenAnEdge) {
  CClarityAdjuster clarity;
  // 256 x 256: radius 4 for the Gaussian form.
  Tile flat(256, 256, 255, sRGB_SPACE, 120);
  // Both blurs share one signature and need the adjuster as context; a null context is refused
  // with E_POINTER.
  for (auto blurOf : {&CClarityAdjuster::m_fnGetGaussianBlur, &CClarityAdjuster::m_fnGetBilateralBlur}) {
    Tile blur(256, 256, 255, sRGB_SPACE);
    ASSERT_EQ(S_OK, blurOf(flat.buf, 256, 256, blur.buf, &clarity));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(120, blur.At(128, 128)[c], 2) << c;
    EXPECT_EQ(E_POINTER, blurOf(flat.buf, 256, 256, blur.buf, nullptr));
  }
  Tile edge(256, 256, 255, sRGB_SPACE, 40);
  for (int y = 0; y < 256; ++y)
    for (int x = 128; x < 256; ++x)
      for (int c = 0; c < 3; ++c) edge.At(x, y)[c] = 200;
  Tile blur(256, 256, 255, sRGB_SPACE);
  ASSERT_EQ(S_OK, CClarityAdjuster::m_fnGetGaussianBlur(edge.buf, 256, 256, blur.buf, &clarity));
  // The step from 40 to 200 lies between columns 127 and 128, so both neighbours must move towards
  // each other. Column 20 is far outside the radius and has to stay near 40.
  EXPECT_GT(blur.At(127, 100)[1], 45);
  EXPECT_LT(blur.At(128, 100)[1], 195);
  EXPECT_NEAR(40, blur.At(20, 100)[1], 2);
}

}  // namespace

