// Clarity and sharpening through masks: the strength curve both share, the
// masks' summed amounts, the two clarity forms against each other, the
// luminance sharpening, their checks, and the stripes against the tile run
// once on this thread.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/effect/masks/MaskClarityAdjuster.h"
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// Gives blue, green and red one value; the fourth element stays at RandomTile's 0x1234.
TestTile Uniform(int w, int h, PIXEL v) {
  TestTile t = RandomTile(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::fill_n(t.at(x, y), 3, v);
  return t;
}

// Masks of one tile size, each filled with one value, and their buffers.
struct Masks {
  Masks(int w, int h, int bytes, int full, std::initializer_list<int> values) {
    for (int v : values) masks.push_back(FilledMask(w, h, bytes, v));
    // The buffers are taken in a second loop, once all masks are stored, because growing the
    // vector can move them. For the same reason a Masks object should be used where it is built:
    // the buffers of a copy would point into the original.
    for (TestMask& m : masks) buffers.push_back(m.Buffer(full));
  }
  std::vector<TestMask> masks;
  std::vector<tagBufferData> buffers;
  tagBufferData* data() { return buffers.data(); }
};

std::vector<MaskClaritySetting> Clarity(std::initializer_list<int> amounts) {
  std::vector<MaskClaritySetting> settings;
  for (int a : amounts) settings.push_back({a, {}});
  return settings;
}

// All entries of a list share one radius; only the amounts differ.
std::vector<MaskSharpnessSetting> Sharp(std::initializer_list<int> amounts, float fRadius = 2.0f) {
  std::vector<MaskSharpnessSetting> settings;
  for (int a : amounts) settings.push_back({a, fRadius, {}});
  return settings;
}

// One clarity form from `in` into `out`.
HRESULT RunClarity(const CMaskClarityAdjuster& clarity, TestTile& in, TestTile& out, const tagPixelBuffer& blur,
                   tagBufferData* pMasks, const std::vector<MaskClaritySetting>& settings, bool bFast = true) {
  // The output parameter is a non-const reference and cannot bind to a temporary, so its buffer
  // needs a name, while the input's can be passed directly.
  tagPixelBuffer o = out.Buffer();
  return bFast ? clarity.AdjustMaskClarity_Fast(in.Buffer(), o, blur, pMasks, settings)
               : clarity.AdjustMaskClarity(in.Buffer(), o, blur, pMasks, settings);
}

// A one-sample-a-pixel 16-bit plane with padded rows.
struct Plane {
  // The record points into px, so a Plane must not be copied and then used through b. The padding
  // holds the fill value as well, which lets a comparison of the whole px notice writes past the
  // end of a row.
  Plane(int w, int h, PIXEL v, int pad = 2) : px(static_cast<size_t>(w + pad) * h, v) {
    b.pBuffer = px.data();
    b.nWidth = w, b.nHeight = h, b.nStride = w + pad, b.nChannelNumber = 1;
    b.nColorDepth = 16, b.nChannelBoundary = 65535;
  }
  PIXEL at(int x, int y) const { return px[static_cast<size_t>(y) * b.nStride + x]; }
  std::vector<PIXEL> px;
  tagPixelBuffer b;
};

}  // namespace

// The curve is piecewise linear. Up to 100 either way it keeps the amount. Above that it rises by
// 2 a percent to 300 at 200, then by 4 to 700 at 300, and stays there. On the negative side the
// slopes are 1/2 and 1/4: -200 gives -150, -300 gives -175, which is the floor.
TEST(MaskStrengthCurve, KeepsTheMiddleAndSteepensBeyondInBothForms) {
  struct Case {
    int s, mapped;
  } cases[] = {
      {0, 0},       {100, 100},   {-100, -100}, {150, 200},   {200, 300},   {250, 500},  {300, 700},
      {400, 700},   {-150, -125}, {-200, -150}, {-250, -162}, {-300, -175}, {-900, -175},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mapped, MaskStrengthCurve(c.s)) << c.s;
    // The cast selects the floating overload. The largest gap is at -250, where -162.5 truncates
    // to -162, just within the 0.5 allowed.
    EXPECT_NEAR(c.mapped, MaskStrengthCurve(static_cast<double>(c.s)), 0.5) << c.s;
  }
  // The integer bands end on whole percents and truncate; the floating form
  // does not round.
  EXPECT_EQ(102, MaskStrengthCurve(101));
  EXPECT_EQ(-150, MaskStrengthCurve(-201));
  EXPECT_EQ(-162, MaskStrengthCurve(-250));
  EXPECT_DOUBLE_EQ(-162.5, MaskStrengthCurve(-250.0));
  EXPECT_DOUBLE_EQ(100.5, MaskStrengthCurve(100.25));
  EXPECT_DOUBLE_EQ(-150.25, MaskStrengthCurve(-201.0));
}

// s 30000 against b 20000 at full weight: the output moves by half of the
// difference times the mapped sum of the masks' shares (percent).
TEST(MaskClarity, MasksAddUpThroughTheCurve) {
  struct Case {
    const char* what;
    std::initializer_list<int> values;  // 8-bit masks
    std::initializer_list<int> amounts;
    int expected;
  } cases[] = {
      {"one full mask", {255}, {100}, 35000},
      {"two: 200 maps to 300", {255, 255}, {100, 100}, 45000},
      {"three: 300 maps to 700", {255, 255, 255}, {100, 100, 100}, 65000},
      {"half a mask rounds up to 50", {128}, {100}, 32500},
      {"and -50 away from zero", {128}, {-100}, 27500},
      {"two at -100 map to -150", {255, 255}, {-100, -100}, 22500},
      {"three to -175", {255, 255, 255}, {-100, -100, -100}, 21250},
      {"shares cancel", {255, 255}, {40, -40}, 12345},
      {"no mask value", {0, 0}, {100, 100}, 12345},
  };
  CMaskClarityAdjuster clarity;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output starts at 12345, a value no blend here produces. The cases that expect it show
    // that the fast form skips a pixel whose sum is 0 and does not copy the input, so a caller has
    // to pass an output that already holds the image.
    TestTile in = Uniform(5, 3, 30000), blur = Uniform(5, 3, 20000), out = Uniform(5, 3, 12345);
    Masks masks(5, 3, 1, 255, c.values);
    const auto settings = Clarity(c.amounts);
    // The result is 30000 + 0.5 x 10000 x mapped / 100. Two full masks sum to 200, which maps to
    // 300, giving 30000 + 15000 = 45000. Three at -100 map to -175, giving 30000 - 8750 = 21250.
    ASSERT_EQ(S_OK, RunClarity(clarity, in, out, blur.Buffer(), masks.data(),
                                                   settings));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(c.expected, out.at(x, y)[ch]) << x << "," << y;
        ASSERT_EQ(0x1234, out.at(x, y)[3]);
      }
  }
}

// Levels run from 0, where clarity does nothing, to 255 for full weight, and fall off again toward
// the top: 65535 still has 6. The 8-bit and 16-bit sRGB cases differ in scale: 240 x 257 is level
// 240 stretched to 65535.
TEST(MaskClarity, MidToneWeightsOfTheWorkingSpaceAndOfSRGB) {
  struct Case {
    int v;
    COLOR_SPACE space;
    int boundary;
    int level;
  } cases[] = {
      {0, ROMMRGB_SPACE, 65535, 0},          {2599, ROMMRGB_SPACE, 65535, 0},
      {13500, ROMMRGB_SPACE, 65535, 255},    {56699, ROMMRGB_SPACE, 65535, 255},
      {65535, ROMMRGB_SPACE, 65535, 6},      {200, sRGB_SPACE, 255, 255},
      {56, sRGB_SPACE, 255, 0},              {240 * 257, sRGB64_SPACE, 65535, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(c.level, CMaskClarityAdjuster::MidToneLevel(c.v, c.space, c.boundary)) << c.v;
  // An sRGB sample past the table counts as its last entry.
  EXPECT_EQ(CMaskClarityAdjuster::MidToneLevel(255, sRGB_SPACE, 255),
            CMaskClarityAdjuster::MidToneLevel(4000, sRGB_SPACE, 255));
  // The plain clarity's weight is the same table.
  CClarityAdjuster plain;
  // The plain effect returns the weight as a fraction of 1, so the level is divided by 255 before
  // the two are compared.
  EXPECT_NEAR(plain.MidToneWeight(3000, ROMMRGB_SPACE, 65535),
              CMaskClarityAdjuster::MidToneLevel(3000, ROMMRGB_SPACE, 65535) / 255.0, 1e-7);

  // Deep shadows never move, however far the blur is.
  CMaskClarityAdjuster clarity;
  TestTile in = Uniform(4, 2, 2599), blur = Uniform(4, 2, 60000), out = in;
  // Three full masks reach the top of the curve, 700 percent, and the shadow still stays put
  // because its mid-tone weight is 0.
  Masks masks(4, 2, 1, 255, {255, 255, 255});
  ASSERT_EQ(S_OK, RunClarity(clarity, in, out, blur.Buffer(), masks.data(),
                                                 Clarity({100, 100, 100})));
  EXPECT_EQ(in.px, out.px);
}

// The two forms over a textured tile and its real blur, with masks that vary
// per pixel. Both outputs start as the input, as the fast form leaves pixels
// whose sum is 0 alone. The integer steps truncate and each mask's share is
// rounded, so the forms differ by a few levels; 60 dB is this test's bound.
TEST(MaskClarity, FastAndFloatingFormsAgreeAndLeaveAlpha) {
  pipelinekit::ScopedSwitches restore;
  CMaskClarityAdjuster clarity;
  TestTile in = RandomTile(31, 23, 7), blur = in;
  // The texture runs from 20000 to 49999, between 13500 and 56699, which both have full mid-tone
  // weight in the test above.
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 31; ++x)
      for (int c = 0; c < 3; ++c) in.at(x, y)[c] = static_cast<PIXEL>(20000 + (x * 997 + y * 1499 + c * 311) % 30000);
  TestTile bl = Uniform(31, 23, 0);
  tagPixelBuffer blurB = bl.Buffer();
  ASSERT_EQ(S_OK, clarity.GetBlur(in.Buffer(), 640, 480, blurB));
  // One mask has two bytes a sample and the other one, so both forms have to read each mask with
  // its own width and full value.
  TestMask a = RampMask(31, 23, 2, 4095, 3), b = RampMask(31, 23, 1, 255, 4);
  std::vector<tagBufferData> masks{a.Buffer(4095), b.Buffer(255)};
  const auto settings = Clarity({90, 70});
  TestTile fast = in, floating = in;
  ASSERT_EQ(S_OK, RunClarity(clarity, in, fast, blurB, masks.data(), settings));
  ASSERT_EQ(S_OK, RunClarity(clarity, in, floating, blurB, masks.data(), settings, false));
  // Without a real change both outputs would equal the input and agree trivially.
  ASSERT_NE(fast.px, in.px);
  double sum = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 31; ++x) {
      for (int c = 0; c < 3; ++c) sum += std::pow(fast.at(x, y)[c] - floating.at(x, y)[c], 2.0);
      EXPECT_EQ(0x1234, fast.at(x, y)[3]);
      EXPECT_EQ(0x1234, floating.at(x, y)[3]);
    }
  // The ratio of the top value to the root mean square difference, in decibels. 60 dB corresponds
  // to 65535 / 1000, a typical difference of about 66 levels. Identical outputs give infinity,
  // which also passes.
  const double psnr = 20 * std::log10(65535 / std::sqrt(sum / (31 * 23 * 3)));
  EXPECT_GT(psnr, 60.0);
  LogCapture log;
  EXPECT_EQ(S_OK, clarity.TestPSNR(in.Buffer(), blurB, masks.data(), settings));
  EXPECT_TRUE(log.Contains("PSNR: ("));
}

TEST(MaskClarity, ChecksComeBeforeAnyPixel) {
  CMaskClarityAdjuster clarity;
  // The output is filled with 7, so a write before or after a failed check would show.
  TestTile in = Uniform(4, 2, 30000), blur = Uniform(4, 2, 20000), out = Uniform(4, 2, 7);
  const TestTile before = out;
  Masks masks(4, 2, 1, 255, {255});
  tagPixelBuffer none = in.Buffer();
  none.pBuffer = nullptr;
  tagBufferData nullMask = masks.buffers[0];
  nullMask.pBuffer = nullptr;
  using Fn = HRESULT (CMaskClarityAdjuster::*)(const tagPixelBuffer&, tagPixelBuffer&, const tagPixelBuffer&,
                                                tagBufferData*, const std::vector<MaskClaritySetting>&) const;
  // Both forms share one signature, so a member pointer runs the same checks on each.
  for (Fn fn : {&CMaskClarityAdjuster::AdjustMaskClarity_Fast, &CMaskClarityAdjuster::AdjustMaskClarity}) {
    // A new capture for each form, so that a message from the first cannot satisfy the second.
    LogCapture log;
    tagPixelBuffer o = out.Buffer();
    EXPECT_EQ(E_POINTER, (clarity.*fn)(none, o, blur.Buffer(), masks.data(), Clarity({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] input.pBuffer is nullptr!"));
    EXPECT_EQ(E_POINTER, (clarity.*fn)(in.Buffer(), o, none, masks.data(), Clarity({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] blur.pBuffer is nullptr!"));
    EXPECT_EQ(E_POINTER, (clarity.*fn)(in.Buffer(), o, blur.Buffer(), nullptr, Clarity({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray is nullptr!"));
    // An empty list is an invalid argument and not a pointer error, even though the mask pointer
    // is valid.
    EXPECT_EQ(E_INVALIDARG, (clarity.*fn)(in.Buffer(), o, blur.Buffer(), masks.data(), Clarity({})));
    EXPECT_EQ(E_POINTER, (clarity.*fn)(in.Buffer(), o, blur.Buffer(), &nullMask, Clarity({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!"));
    EXPECT_EQ(before.px, out.px);
  }
  // A mask of a format without a byte count, or without a full value,
  // weights nothing.
  Masks odd(4, 2, 1, 255, {255, 255});
  odd.buffers[0].ePixelFormat = static_cast<PIXEL_FORMAT>(0x7777);
  odd.buffers[1].nChannelBoundary = 0;
  tagPixelBuffer o = out.Buffer();
  EXPECT_EQ(S_OK, clarity.AdjustMaskClarity_Fast(in.Buffer(), o, blur.Buffer(), odd.data(), Clarity({100, 100})));
  EXPECT_EQ(before.px, out.px);
}

// The border is the radius rounded to whole pixels, not doubled as for the masked blur: 2.4 gives
// 2, 2.5 gives 3, and 0.2 gives 0.
TEST(MaskSharpness, BorderAndBlurRadius) {
  EXPECT_EQ(0, CMaskSharpnessAdjuster::GetNeighborSize({}));
  EXPECT_EQ(2, CMaskSharpnessAdjuster::GetNeighborSize(Sharp({10, 50}, 2.4f)));
  EXPECT_EQ(3, CMaskSharpnessAdjuster::GetNeighborSize(Sharp({10}, 2.5f)));
  EXPECT_EQ(0, CMaskSharpnessAdjuster::GetNeighborSize(Sharp({10}, 0.2f)));  // no least border

  CMaskSharpnessAdjuster sharp;
  // The rounded radius has to lie in 1 .. 15: 0.4 rounds to 0 and 15.5 to 16, and both are
  // refused.
  struct Case {
    float radius;
    HRESULT hr;
  } cases[] = {{0.4f, E_INVALIDARG}, {0.5f, S_OK}, {15.4f, S_OK}, {15.5f, E_INVALIDARG}};
  for (const Case& c : cases) {
    SharpnessData data;
    // The 77 marks a blurred plane that was not written, while the luminance is filled with a
    // scattered pattern so that a real blur differs from it.
    Plane luma(20, 18, 0), blurred(20, 18, 77);
    for (size_t i = 0; i < luma.px.size(); ++i) luma.px[i] = static_cast<PIXEL>((i * 7919) % 65536);
    // The records are copied but still point at the pixels of the two planes, which must therefore
    // outlive data.
    data.LumaChannelBuf = luma.b;
    data.MaskBuffer = blurred.b;
    TestTile unused = Uniform(20, 18, 0);
    EXPECT_EQ(c.hr, sharp.GetSharpnessData(unused.Buffer(), c.radius, data)) << c.radius;
    // A refused radius leaves the blurred plane as it was.
    EXPECT_EQ(c.hr != S_OK, blurred.px == std::vector<PIXEL>(blurred.px.size(), 77)) << c.radius;
  }
}

// Luminance 30000 against its blur 28000: the sum of the masks' shares,
// through the curve, scales the difference, without rounding the amount.
TEST(MaskSharpness, MasksScaleTheDifferenceToTheBlur) {
  // The result is l + (l - b) x mapped / 100, without the halving and mid-tone weight that clarity
  // uses. A value of 128 at amount 50 gives 25.098 percent, so 2000 x 0.25098 = 501.96 and the
  // result rounds to 30502. Rounding the amount to 25 first would give 30500.
  struct Case {
    const char* what;
    std::initializer_list<int> values;
    std::initializer_list<int> amounts;
    int l, b;
    int expected;
  } cases[] = {
      {"one full mask", {255}, {100}, 30000, 28000, 32000},
      {"two: 200 maps to 300", {255, 255}, {100, 100}, 30000, 28000, 36000},
      {"half a mask at 50: 25.098 percent", {128}, {50}, 30000, 28000, 30502},
      {"a negative amount pulls toward the blur", {255}, {-100}, 30000, 28000, 28000},
      {"mask 0 keeps the luminance", {0}, {100}, 30000, 28000, 30000},
      {"limited to the boundary", {255, 255, 255}, {100, 100, 100}, 60000, 20000, 65535},
      {"and to 0", {255, 255, 255}, {100, 100, 100}, 10000, 40000, 0},
  };
  CMaskSharpnessAdjuster sharp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plane luma(6, 5, static_cast<PIXEL>(c.l)), blurred(6, 5, static_cast<PIXEL>(c.b));
    Masks masks(6, 5, 1, 255, c.values);
    // The luminance plane is input and output at once, so each case builds a new one.
    ASSERT_EQ(S_OK, sharp.ApplySharpness(luma.b, blurred.b, masks.data(), Sharp(c.amounts)));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(c.expected, luma.at(x, y)) << x << "," << y;
  }
}

TEST(MaskSharpness, ChecksAndTheConversionAfterAFailedSharpening) {
  CMaskSharpnessAdjuster sharp;
  // The third plane has pixels, but its pointer is cleared in the next line to serve as the
  // missing buffer.
  Plane luma(6, 5, 30000), blurred(6, 5, 28000), none(6, 5, 0);
  none.b.pBuffer = nullptr;
  Masks masks(6, 5, 1, 255, {255});
  {
    LogCapture log;
    EXPECT_EQ(E_POINTER, sharp.ApplySharpness(none.b, blurred.b, masks.data(), Sharp({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] lumiChannel.pBuffer is nullptr!"));
    EXPECT_EQ(E_POINTER, sharp.ApplySharpness(luma.b, none.b, masks.data(), Sharp({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] blur.pBuffer is nullptr!"));
    EXPECT_EQ(E_POINTER, sharp.ApplySharpness(luma.b, blurred.b, nullptr, Sharp({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray is nullptr!"));
    EXPECT_EQ(E_INVALIDARG, sharp.ApplySharpness(luma.b, blurred.b, masks.data(), Sharp({})));
    std::vector<tagBufferData> empty{masks.data()[0]};
    empty[0].pBuffer = nullptr;
    EXPECT_EQ(E_POINTER, sharp.ApplySharpness(luma.b, blurred.b, empty.data(), Sharp({50})));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!"));
  }
  // The plane still holds 30000 throughout, so each of the refusals came before the first write.
  EXPECT_EQ(std::vector<PIXEL>(luma.px.size(), 30000), luma.px);

  // The stripe step checks its planes, then the record's masks and byte
  // counts, in that order.
  {
    // The parameter record keeps only the address of these settings, so they have to stay in scope
    // for the calls below.
    const std::vector<MaskSharpnessSetting> settings = Sharp({50});
    const int bytes[] = {1};
    const tagVxRECT rect{0, 0, 6, 5};
    // The third case leaves out both the masks and the byte counts, and its message names the
    // masks, which is what fixes the order of those two checks.
    struct Case {
      bool bBlur, bLumi, bMasks, bBytes;
      const char* message;
    } cases[] = {
        {false, true, true, true, "[Assert][_ChkPtrRtn_] pBlurPtr is nullptr!"},
        {true, false, true, true, "[Assert][_ChkPtrRtn_] pLumiChannel is nullptr!"},
        {true, true, false, false, "[Assert][_ChkPtrRtn_] pMaskArray is nullptr!"},
        {true, true, true, false, "[Assert][_ChkPtrRtn_] pnMBytePerPixel is nullptr!"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      const MaskSharpnessParam param{1, 65535, c.bMasks ? masks.data() : nullptr, &settings,
                                     c.bBytes ? bytes : nullptr};
      LogCapture log;
      EXPECT_EQ(E_POINTER, sharp.ApplySharpness_Acceleator_ROIProc(c.bBlur ? blurred.px.data() : nullptr,
                                                                   c.bLumi ? luma.px.data() : nullptr, &param, rect,
                                                                   rect, 6, 6, 1, 1));
      EXPECT_TRUE(log.Contains(c.message));
    }
    EXPECT_EQ(std::vector<PIXEL>(luma.px.size(), 30000), luma.px);
  }

  // The planes still go back into the output, and the result reports the
  // failure.
  TestTile in = RandomTile(6, 5, 9), out = Uniform(6, 5, 0), expected = Uniform(6, 5, 0);
  SharpnessData data;
  // One entry for each of the 6 x 5 pixels, matching the unpadded stride of 6 set below.
  std::vector<int> c1(30), c2(30);
  data.LumaChannelBuf = luma.b;
  data.MaskBuffer = blurred.b;
  data.ChromaChannel1Buf.pBuffer = c1.data();
  data.ChromaChannel2Buf.pBuffer = c2.data();
  for (tagIntPixelBuffer* p : {&data.ChromaChannel1Buf, &data.ChromaChannel2Buf})
    p->nWidth = 6, p->nHeight = 5, p->nStride = 6;
  // Overwrites the luminance plane with that of the tile, so the planes now describe a real
  // picture.
  ASSERT_EQ(S_OK, sharp.RGBToLumiColorSpace(in.Buffer(), data.LumaChannelBuf, data.ChromaChannel1Buf,
                                            data.ChromaChannel2Buf));
  tagPixelBuffer e = expected.Buffer(), o = out.Buffer();
  // The reference is the plain conversion of the planes, with no sharpening applied.
  ASSERT_EQ(S_OK, sharp.LumiColorSpaceToRGB(data.LumaChannelBuf, data.ChromaChannel1Buf, data.ChromaChannel2Buf, e));
  // The missing masks make the sharpening step fail. The output must still equal the plain
  // conversion, so a caller gets a complete but unsharpened tile along with the error. HRESULT
  // failures are negative, hence the comparison with 0.
  EXPECT_LT(sharp.AdjustMaskSharpness(o, data, nullptr, Sharp({50})), 0);
  EXPECT_EQ(expected.px, out.px);
}

// The stripes on pools of 1, 2 and all cores give the bytes of the tile run
// once on this thread.
TEST(MaskDetailStripes, EqualTheTileRunInline) {
  pipelinekit::ScopedSwitches restore;
  CMaskClarityAdjuster clarity;
  CMaskSharpnessAdjuster sharp;
  const TestTile in = RandomTile(37, 23, 11);
  TestTile blur = RandomTile(37, 23, 12);
  TestMask a = RampMask(37, 23, 2, 4095, 5), b = RampMask(37, 23, 1, 255, 6);
  std::vector<tagBufferData> masks{a.Buffer(4095), b.Buffer(255)};
  Plane blurred(37, 23, 0);
  for (size_t i = 0; i < blurred.px.size(); ++i) blurred.px[i] = static_cast<PIXEL>((i * 40503) % 65536);
  // Runs both effects under one switch and pool setting. These are global, so they stay as the
  // last run left them until restore goes out of scope.
  const auto run = [&](bool bStripes, int nThreads) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    pipelinekit::SetPoolThreads(nThreads);
    TestTile src = in, out = in;
    EXPECT_EQ(S_OK, RunClarity(clarity, src, out, blur.Buffer(), masks.data(),
                                                   Clarity({80, -60})));
    // Built again for each run, because the sharpening overwrites the luminance in place.
    Plane luma(37, 23, 0);
    for (size_t i = 0; i < luma.px.size(); ++i) luma.px[i] = static_cast<PIXEL>((i * 7919) % 65536);
    EXPECT_EQ(S_OK, sharp.ApplySharpness(luma.b, blurred.b, masks.data(), Sharp({100, 100})));
    // Returned as a pair so that a single comparison covers both effects, including alpha and row
    // padding.
    return std::make_pair(out.px, luma.px);
  };
  const auto plain = run(false, 0);
  // Confirms that the clarity changed the tile, so that equal results mean something.
  ASSERT_NE(plain.first, in.px);
  for (int n : {1, 2, 0}) EXPECT_EQ(run(true, n), plain) << "pool of " << n;
}

// A count past the record's 46 entries reads the 46; the settings compare
// their amounts (and the sharpening its radii), not their mask keys.
TEST(MaskDetailSettings, ReadAtMost46EntriesAndCompareTheirAmounts) {
  tagMaskSharpnessSettingArray sharpRecord;
  tagMaskClaritySettingArray clarityRecord;
  sharpRecord.nCount = clarityRecord.nCount = 1000;
  for (int i = 0; i < 46; ++i) {
    sharpRecord.sharpnessSettingArray[i] = {i, 1.5f, {}};
    clarityRecord.claritySettingArray[i].nClarity = -i;
    sharpRecord.nMaskID[i] = clarityRecord.nMaskID[i] = 100 + i;
  }
  CMaskSharpnessSettingArray sharp(sharpRecord);
  CMaskClaritySettingArray clarity(clarityRecord);
  ASSERT_EQ(46u, sharp.vecMaskSharpnessSetting.size());
  ASSERT_EQ(46u, clarity.vecMaskClaritySetting.size());
  // Both settings write into this one record and both results are read afterwards, so neither may
  // overwrite the other's array.
  tagTaskInfo back;
  ASSERT_EQ(S_OK, sharp.GetTrTaskInfo(back));
  ASSERT_EQ(S_OK, clarity.GetTrTaskInfo(back));
  EXPECT_EQ(46, back.tagMaskSharpnessSettingArray.nCount);
  EXPECT_EQ(46, back.tagMaskClaritySettingArray.nCount);
  // Entry 45 is the last one; its key is 100 + 45.
  EXPECT_EQ(145, back.tagMaskSharpnessSettingArray.nMaskID[45]);
  EXPECT_EQ(-45, back.tagMaskClaritySettingArray.claritySettingArray[45].nClarity);

  // Taking base references lets a temporary setting be passed in; it lives until the whole check
  // has finished.
  const auto same = [&](const CBaseTaskInfo& a, const CBaseTaskInfo& b) { return a.IsEqual(&b); };
  sharpRecord.nMaskID[3] = clarityRecord.nMaskID[3] = 7;
  EXPECT_TRUE(same(sharp, CMaskSharpnessSettingArray(sharpRecord)));
  EXPECT_TRUE(same(clarity, CMaskClaritySettingArray(clarityRecord)));
  // Only the last of the 46 entries changes, so the comparison must run to the end of the list.
  // The sharpening amount stays equal here, which leaves the radius to decide.
  sharpRecord.sharpnessSettingArray[45].fSharpnessRadius = 2.0f;
  clarityRecord.claritySettingArray[45].nClarity = 3;
  EXPECT_FALSE(same(sharp, CMaskSharpnessSettingArray(sharpRecord)));
  EXPECT_FALSE(same(clarity, CMaskClaritySettingArray(clarityRecord)));
  sharpRecord.sharpnessSettingArray[45].fSharpnessRadius = std::nanf("");
  // A list with a NaN radius is unequal even to itself, as with the masked blur's level.
  const CMaskSharpnessSettingArray withNaN(sharpRecord);
  EXPECT_FALSE(same(withNaN, withNaN));
  // Two lists of different kinds do not match, even though both hold 46 entries.
  EXPECT_FALSE(same(sharp, clarity));
}
