// Colour splash: the settings' records, copies and equality, the analysis
// data's layout, the dropper mask of a picked colour, and the blend through
// the dropper mask (with a selection mask for the local form).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ColourTestBuffer.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/ColorsplashSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/HueShiftSetting.h"
#include "imaging/common/FastHSV.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/ColorTransform.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

uint32_t HueOf(const PIXEL* p) {
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
  return h;
}

bool IsGrey(const PIXEL* p) { return p[0] == p[1] && p[1] == p[2]; }

// pad counts extra pixels at the end of a row, while nStride is in bytes, so a 16-bit row takes
// twice as many. at addresses single bytes and thus fits the 8-bit format; the 16-bit test writes
// through a PIXEL pointer instead. data points into bytes, so a descriptor is usable only while
// its Mask lives.
struct Mask {
  std::vector<BYTE> bytes;
  tagBufferData data;
  Mask(int w, int h, BYTE value, int pad = 0, PIXEL_FORMAT format = PIXEL_GRAY8)
      : bytes(static_cast<size_t>(w + pad) * h * (format == PIXEL_GRAY8 ? 1 : 2), value) {
    data.pBuffer = bytes.data();
    data.nWidth = w, data.nHeight = h;
    data.nStride = (w + pad) * (format == PIXEL_GRAY8 ? 1 : 2);
    data.nChannelBoundary = format == PIXEL_GRAY8 ? 255 : 65535;
    data.ePixelFormat = format;
  }
  BYTE& at(int x, int y) { return bytes[static_cast<size_t>(y) * data.nStride + x]; }
};

tagColorSpace Colour(int r, int g, int b, COLOR_SPACE space = ROMMRGB_SPACE) {
  tagColorSpace c;
  c.nR = r, c.nG = g, c.nB = b, c.eColorSpace = space;
  return c;
}

// Info data holding a dropper mask of one value.
std::unique_ptr<CColorsplashInfoData> Dropper(int w, int h, BYTE value) {
  // InitEffectData allocates the mask, so it has to run before the fill. The fill covers nStride *
  // h bytes, row padding included. The check is an EXPECT because an ASSERT macro needs a function
  // that returns void.
  auto info = std::make_unique<CColorsplashInfoData>(w, h);
  EXPECT_EQ(info->InitEffectData(), S_OK);
  for (int i = 0; i < info->mask.nStride * h; ++i) info->mask.pBuffer[i] = value;
  return info;
}

CColorsplashSetting Splash(float fHueShift) {
  CColorsplashSetting s;
  s.record.bEnableColorsplash = true;
  s.record.fHueShift = fHueShift;
  return s;
}

CSettingInfo Info(_FUNCTION_ID id, int version, CONTENT_TYPE content = CONTENT_TYPE_PICTURE) {
  CSettingInfo info;
  info.eFunctionID = id;
  info.eEffectVersion = static_cast<EFFECT_VERSION>(version);
  info.eContentType = content;
  return info;
}

TEST(ColorsplashSettings, RecordsCopiesAndEquality) {
  tagColorsplashSetting rec;
  rec.fTolerance = 0.3f;
  rec.dropperColor = Colour(10, 20, 30);
  rec.bEnableColorsplash = true;
  rec.nMaskType = 5;
  rec.nMaskID = 7;
  rec.fHueShift = 0.25f;
  // An apply setting keeps no mask reference: type 5 and ID 7 from the record are reset to 0 and
  // -1, and the record written back shows the same.
  const CColorsplashSetting apply(rec, Info(FUNCTION_SET_COLORSPLASH, 8));
  EXPECT_EQ(apply.record.nMaskType, 0);
  EXPECT_EQ(apply.record.nMaskID, -1);
  EXPECT_EQ(apply.eEffectVersion, EFFECT_VERSION_8);
  auto out = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(CColorsplashSetting(apply).GetTrTaskInfo(*out), S_OK);
  EXPECT_EQ(out->functionId, FUNCTION_SET_COLORSPLASH);
  EXPECT_EQ(out->tagColorsplashSetting.nMaskType, 0);
  EXPECT_EQ(out->tagColorsplashSetting.nMaskID, -1);
  EXPECT_EQ(out->tagColorsplashSetting.dropperColor.nB, 30);

  // The hue shift separates apply settings, not analysis settings.
  tagColorsplashSetting turned = rec;
  turned.fHueShift = -0.5f;
  const CColorsplashSetting other(turned, Info(FUNCTION_SET_COLORSPLASH, 8));
  EXPECT_FALSE(apply.IsEqual(&other));
  std::unique_ptr<CBaseTaskInfo> copy(apply.DeepCopy());
  EXPECT_TRUE(apply.IsEqual(copy.get()));
  // The dropper mask is generated from the picked colour and the tolerance, not from the shift, so
  // two analysis settings that differ only in fHueShift are equal and one analysis can serve both.
  // The tolerance does count, as 0.4 against 0.3 shows further down.
  const CColorsplashInfoSetting a(rec, Info(FUNCTION_SET_COLORSPLASH, 8)), b(turned, Info(FUNCTION_SET_COLORSPLASH, 8));
  EXPECT_TRUE(a.IsEqual(&b));
  EXPECT_TRUE(a.bInfoTask);
  // The info setting replaces the function ID it was given, keeps the mask type, and moves mask ID
  // 7 out of the record into m_vecMaskID, leaving -1 behind. It describes an analysis, not an
  // edit, and writing it to a task record is refused.
  EXPECT_EQ(a.eFunctionID, FUNCTION_GET_COLORSPLASH_INFO);
  EXPECT_EQ(a.record.nMaskType, 5);
  EXPECT_EQ(a.record.nMaskID, -1);
  EXPECT_EQ(a.m_vecMaskID, std::vector<int>{7});
  EXPECT_EQ(CColorsplashInfoSetting(a).GetTrTaskInfo(*out), E_INVALIDARG);
  tagColorsplashSetting wider = rec;
  wider.fTolerance = 0.4f;
  const CColorsplashInfoSetting widerInfo(wider, Info(FUNCTION_SET_COLORSPLASH, 8));
  EXPECT_FALSE(a.IsEqual(&widerInfo));
  std::unique_ptr<CBaseTaskInfo> infoCopy(a.DeepCopy());
  ASSERT_NE(infoCopy, nullptr);
  EXPECT_TRUE(infoCopy->bInfoTask);
  EXPECT_TRUE(a.IsEqual(infoCopy.get()));

  // Update checks the class and copies nothing.
  CColorsplashSetting target(apply);
  const CColorsplashSetting wide(wider, Info(FUNCTION_SET_COLORSPLASH, 8));
  EXPECT_EQ(target.Update(&wide), S_OK);
  EXPECT_EQ(target.record.fTolerance, 0.3f);
  const CHueShiftSetting hue;
  EXPECT_EQ(target.Update(&hue), E_INVALIDARG);
  EXPECT_EQ(target.Update(nullptr), E_INVALIDARG);
  EXPECT_EQ(CColorsplashInfoSetting(a).UpdateTasks(&hue), E_INVALIDARG);

  // A copy of nothing is of no class and copies to nothing.
  const CColorsplashSetting none(static_cast<const CColorsplashSetting*>(nullptr));
  EXPECT_EQ(none.DeepCopy(), nullptr);
  const CMaskColorsplashInfoSetting noInfo(static_cast<const CMaskColorsplashInfoSetting*>(nullptr));
  EXPECT_EQ(noInfo.DeepCopy(), nullptr);
}

TEST(ColorsplashSettings, MaskedRecordsAndArrays) {
  tagMaskColorsplashSetting one;
  one.bEnableColorsplash = true;
  one.nMaskType = FUNCTION_SET_BRUSH;
  one.nMaskID = 3;
  const CMaskColorsplashSetting masked(one, Info(FUNCTION_SET_COLORSPLASH_MASK, 8, CONTENT_TYPE_VIDEO));
  // FUNCTION_SET_BRUSH is translated to FUNCTION_EFFECTINFO_BMASK, and type and ID move into the
  // vectors while the record's own ID becomes -1.
  EXPECT_EQ(masked.m_vecMaskType, std::vector<int>{FUNCTION_EFFECTINFO_BMASK});
  EXPECT_EQ(masked.m_vecMaskID, std::vector<int>{3});
  EXPECT_EQ(masked.eContentType, CONTENT_TYPE_VIDEO);
  EXPECT_EQ(masked.record.nMaskID, -1);

  struct Case {
    int nCount;
    size_t nElements;
    int nVersion;
    CONTENT_TYPE content;
    bool bInverse;
  };
  // A count of 0 or below gives an empty array that also ignores the rest of its input: version 9,
  // picture content and no inversion remain, although version 8, video and an inverse mask are
  // passed. A count of 50 is cut to the 46 entries, and the record written back then reports 46.
  for (const Case& c : {Case{0, 0, 9, CONTENT_TYPE_PICTURE, false}, Case{-4, 0, 9, CONTENT_TYPE_PICTURE, false},
                        Case{2, 2, 8, CONTENT_TYPE_VIDEO, true}, Case{50, 46, 8, CONTENT_TYPE_VIDEO, true}}) {
    auto rec = std::make_unique<tagMaskColorsplashSettingArray>();
    rec->nCount = c.nCount;
    rec->bInverseMask = true;
    for (auto& e : rec->colorSplashSettingArray) e = one;
    const CMaskColorsplashSettingArray array(*rec, Info(FUNCTION_SET_COLOR_SPLASH_MASK, 8, CONTENT_TYPE_VIDEO));
    EXPECT_EQ(array.vecMaskCSSetting.size(), c.nElements) << c.nCount;
    EXPECT_EQ(array.m_vecMaskID.size(), c.nElements) << c.nCount;
    EXPECT_EQ(array.eEffectVersion, c.nVersion) << c.nCount;
    EXPECT_EQ(array.eContentType, c.content) << c.nCount;
    EXPECT_EQ(array.bInverseMask, c.bInverse) << c.nCount;
    std::unique_ptr<CBaseTaskInfo> copy(array.DeepCopy());
    EXPECT_TRUE(array.IsEqual(copy.get()));
    auto out = std::make_unique<tagTaskInfo>();
    ASSERT_EQ(CMaskColorsplashSettingArray(array).GetTrTaskInfo(*out), S_OK);
    EXPECT_EQ(out->tagMaskColorsplashSettingArray.nCount, static_cast<int>(c.nElements));
  }
}

TEST(ColorsplashInfoData, LayoutAndAllocation) {
  struct Case {
    int w, h, stride;
  };
  // Each row is padded to a multiple of four bytes: 10 becomes 12 and 101 becomes 104, while 12
  // and 512 stay. The constructor fixes only this layout; pBuffer stays null until InitEffectData.
  for (const Case& c : {Case{10, 3, 12}, Case{12, 3, 12}, Case{101, 2, 104}, Case{512, 384, 512}}) {
    CColorsplashInfoData data(c.w, c.h);
    EXPECT_EQ(data.mask.nStride, c.stride);
    EXPECT_EQ(data.mask.nChannelBoundary, 255);
    EXPECT_EQ(data.mask.ePixelFormat, PIXEL_GRAY8);
    EXPECT_EQ(data.mask.pBuffer, nullptr);
    EXPECT_EQ(data.nSettingID, 40);
    ASSERT_EQ(data.InitEffectData(), S_OK);
    EXPECT_NE(data.mask.pBuffer, nullptr);
  }
  EXPECT_EQ(CColorsplashInfoData().mask.nHeight, 384);
  CMaskColorsplashInfoData masked(10, 3);
  ASSERT_EQ(masked.InitEffectData(), S_OK);
  EXPECT_NE(masked.auxMask.pBuffer, nullptr);
  EXPECT_EQ(masked.auxMask.nStride, 12);
  // Changing the size drops both buffers, whose length belonged to the old layout, so
  // InitEffectData is needed again before either mask is used. Width 21 gives a stride of 24.
  masked.Relayout(21, 4);
  EXPECT_EQ(masked.mask.pBuffer, nullptr);
  EXPECT_EQ(masked.auxMask.pBuffer, nullptr);
  EXPECT_EQ(masked.mask.nStride, 24);
  EXPECT_EQ(masked.auxMask.nHeight, 4);
}

// One row of hues at full saturation against a red dropper colour.
TEST(ColorSplashMask, ToleranceDecidesTheHueRange) {
  CHSVColorControl control;
  const uint32_t hues[] = {0, 5000, 7000, 17900, 18000, 30000, 35500};
  Buf src(7, 1);
  for (int x = 0; x < 7; ++x) SetHSV(src.at(x, 0), hues[x], 32640, 30000);
  struct Case {
    float fTolerance;
    std::vector<int> expected;
  };
  // In the mask, 0 marks a pixel close enough to the picked colour to keep its colour, and 255 one
  // that turns grey. Tolerance 0 selects nothing, not even hue 0 itself. At 0.5 the limit lies
  // between 6000 and 7000, since 30000 is 6000 from red the short way round. At 1 the exact
  // opposite, 18000, is still left out, though 17900 is in.
  for (const Case& c : {Case{0.0f, {255, 255, 255, 255, 255, 255, 255}}, Case{0.5f, {0, 0, 255, 255, 255, 0, 0}},
                        Case{1.0f, {0, 0, 0, 0, 255, 0, 0}}}) {
    Mask mask(7, 1, 77, 1);
    ASSERT_EQ(control.GenerateSplashMask(src.View(), mask.data, Colour(65535, 0, 0), c.fTolerance), S_OK);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(mask.at(x, 0), c.expected[x]) << c.fTolerance << " hue " << hues[x];
    EXPECT_EQ(mask.bytes.back(), 77);  // the row's padding is not written
  }
  // Saturation counts: within four tolerances on the 0..1 scale.
  Buf pale(2, 1);
  // With tolerance 0.1 the saturation may differ by 0.4. Half saturation is 0.5 away from the
  // picked red and falls outside; 3000 / 32640 is about 0.09 and stays inside. Both pixels have
  // the picked hue, so saturation alone decides.
  SetHSV(pale.at(0, 0), 0, 32640 / 2, 30000);
  SetHSV(pale.at(1, 0), 0, 32640 - 3000, 30000);
  Mask mask(2, 1, 77);
  ASSERT_EQ(control.GenerateSplashMask(pale.View(), mask.data, Colour(65535, 0, 0), 0.1f), S_OK);
  EXPECT_EQ(mask.at(0, 0), 255);
  EXPECT_EQ(mask.at(1, 0), 0);
}

TEST(ColorSplashMask, PickedColourSpaces) {
  PIXEL r = 255, g = 0, b = 0;
  // The conversion works in place and takes 8-bit input to 16-bit working-space values. sRGB red
  // lands at hue 849 rather than 0 and a little below full saturation, which is what lets a
  // tolerance of 0.01 tell it from pure working-space red below.
  g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 0xFFFF);
  EXPECT_EQ(r, 34277);
  EXPECT_EQ(g, 5851);
  EXPECT_EQ(b, 1164);
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(r, g, b, h, s, v);
  EXPECT_EQ(h, 849u);
  EXPECT_EQ(s, 31532u);

  CHSVColorControl control;
  Buf src(2, 1);
  src.at(0, 0)[0] = b, src.at(0, 0)[1] = g, src.at(0, 0)[2] = r;  // the converted red
  src.at(1, 0)[2] = 65535;                                        // working-space red
  Mask mask(2, 1, 9);
  ASSERT_EQ(control.GenerateSplashMask(src.View(), mask.data, Colour(255, 0, 0, sRGB_SPACE), 0.01f), S_OK);
  EXPECT_EQ(mask.at(0, 0), 0);
  EXPECT_EQ(mask.at(1, 0), 255);
  ASSERT_EQ(control.GenerateSplashMask(src.View(), mask.data, Colour(255, 0, 0, ROMMRGB_SPACE), 0.01f), S_OK);
  EXPECT_EQ(mask.at(0, 0), 255);

  Mask untouched(2, 1, 9);
  EXPECT_EQ(control.GenerateSplashMask(src.View(), untouched.data, Colour(255, 0, 0, static_cast<COLOR_SPACE>(2)), 0.5f),
            E_INVALIDARG);
  Mask narrow(1, 1, 9);
  EXPECT_EQ(control.GenerateSplashMask(src.View(), narrow.data, Colour(255, 0, 0), 0.5f), E_INVALIDARG);
  Mask unknown(2, 1, 9);
  unknown.data.ePixelFormat = static_cast<PIXEL_FORMAT>(99);
  EXPECT_EQ(control.GenerateSplashMask(src.View(), unknown.data, Colour(255, 0, 0), 0.5f), E_INVALIDARG);
  for (BYTE v9 : untouched.bytes) EXPECT_EQ(v9, 9);
  for (BYTE v9 : unknown.bytes) EXPECT_EQ(v9, 9);
}

// The stripes give the single pass's answers, for the mask and the blends.
TEST(ColorSplash, StripesEqualTheSinglePass) {
  pipelinekit::ScopedSwitches switches;
  std::mt19937 rng(7);
  Buf src(37, 9, 3);
  for (PIXEL& p : src.px) p = static_cast<PIXEL>(rng());
  CHSVColorControl control;
  auto info = std::make_unique<CMaskColorsplashInfoData>(37, 9);
  ASSERT_EQ(info->InitEffectData(), S_OK);
  Mask sel(37, 9, 0, 2);
  for (BYTE& m : sel.bytes) m = static_cast<BYTE>(rng());
  CMaskColorsplashSetting masked;
  masked.record.fHueShift = 0.3f;
  std::vector<BYTE> maskRef;
  Buf brushRef = src, compRef = src;
  // Pass 0 runs with s_bEnableSBMT off and provides the reference, pass 1 turns it on with one
  // pool thread and pass 2 with two. The mask is generated before the blends in each pass because
  // both of them read info->mask. They write into new copies of src, so no pass builds on
  // another's output.
  for (int pass = 0; pass < 3; ++pass) {
    RetouchModuleInfo::s_bEnableSBMT = pass > 0;
    pipelinekit::SetPoolThreads(pass == 2 ? 2 : 1);
    ASSERT_EQ(control.GenerateSplashMask(src.View(), info->mask, Colour(40000, 20000, 3000), 0.2f), S_OK);
    std::vector<BYTE> m(info->mask.pBuffer, info->mask.pBuffer + info->mask.nStride * 9);
    Buf brush = src, comp = src;
    tagPixelBuffer b = brush.View(), c = comp.View();
    ASSERT_EQ(control.ApplyColorsplash_Brush(b, b, *info, Splash(-0.4f), 37, 9, tagVxRECT{0, 0, 37, 9}), S_OK);
    ASSERT_EQ(control.ApplyColorsplash_CompMask(c, c, *info, masked, sel.data, 37, 9, tagVxRECT{0, 0, 37, 9}), S_OK);
    if (pass == 0) {
      maskRef = m;
      brushRef = brush;
      compRef = comp;
      // Both values must occur in the reference; a mask of one value would make the comparison of
      // the passes say little.
      EXPECT_NE(std::count(m.begin(), m.end(), 0), 0);
      EXPECT_NE(std::count(m.begin(), m.end(), 255), 0);
      continue;
    }
    EXPECT_EQ(m, maskRef) << pass;
    EXPECT_EQ(brush.px, brushRef.px) << pass;
    EXPECT_EQ(comp.px, compRef.px) << pass;
  }
}

TEST(ColorSplashApply, GreyAndHueShift) {
  CHSVColorControl control;
  // Full dropper weight: every pixel its grey, the largest channel.
  Buf src(3, 1);
  SetHSV(src.at(0, 0), 12000, 20000, 30000);
  SetHSV(src.at(1, 0), 30000, 32640, 1000);
  SetHSV(src.at(2, 0), 0, 0, 32640);
  Buf grey = src;
  tagPixelBuffer g = grey.View();
  // The shift of 0.5 has no influence here: at full weight nothing of the turned colour is left in
  // the mix. The 2 levels of slack in the checks allow for rounding on the way through the
  // conversions.
  ASSERT_EQ(control.ApplyColorsplash_Brush(g, g, *Dropper(3, 1, 255), Splash(0.5f), 3, 1, tagVxRECT{0, 0, 3, 1}),
            S_OK);
  for (int x = 0; x < 3; ++x) {
    EXPECT_TRUE(IsGrey(grey.at(x, 0))) << x;
    const PIXEL* s = src.at(x, 0);
    EXPECT_NEAR(grey.at(x, 0)[0], std::max({s[0], s[1], s[2]}), 2) << x;
    EXPECT_EQ(grey.at(x, 0)[3], 65535);
  }

  // No dropper weight: the hue turns by the shift's half turns.
  struct Case {
    uint32_t hue;
    float fShift;
    uint32_t expected;
  };
  // One unit of shift is half a turn, 18000: 0.5 adds 9000 to 18000, and 0.1 adds 1800 to 35000,
  // giving 36800, which wraps to 800. Shifts of 1 and -1 meet at the same hue, because -18000
  // wraps to 18000.
  for (const Case& c : {Case{18000, 0.5f, 27000}, Case{0, 1.0f, 18000}, Case{0, -1.0f, 18000},
                        Case{35000, 0.1f, 800}}) {
    Buf one(1, 1);
    SetHSV(one.at(0, 0), c.hue, 32640, 32640);
    tagPixelBuffer v = one.View();
    ASSERT_EQ(control.ApplyColorsplash_Brush(v, v, *Dropper(1, 1, 0), Splash(c.fShift), 1, 1, tagVxRECT{0, 0, 1, 1}),
              S_OK);
    EXPECT_NEAR(static_cast<int>(HueOf(one.at(0, 0))), static_cast<int>(c.expected), 2) << c.hue << " " << c.fShift;
  }

  // No weight and no shift keeps the pixel, in place or into another buffer.
  Buf kept(3, 1), fresh(3, 1);
  for (PIXEL& p : fresh.px) p = 1;
  tagPixelBuffer in = src.View(), out = fresh.View();
  ASSERT_EQ(control.ApplyColorsplash_Brush(in, out, *Dropper(3, 1, 0), Splash(0.0f), 3, 1, tagVxRECT{0, 0, 3, 1}),
            S_OK);
  for (int x = 0; x < 3; ++x)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fresh.at(x, 0)[k], src.at(x, 0)[k]);

  // A half weight mixes grey and colour, rounded half up.
  Buf half = src;
  tagPixelBuffer hv = half.View();
  ASSERT_EQ(control.ApplyColorsplash_Brush(hv, hv, *Dropper(3, 1, 128), Splash(0.0f), 3, 1, tagVxRECT{0, 0, 3, 1}),
            S_OK);
  const PIXEL* s = src.at(0, 0);
  const double e = 128.0 / 255.0;
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(half.at(0, 0)[k], grey.at(0, 0)[k] * e + s[k] * (1 - e), 1.0) << k;
}

// A dropper mask of half the image's width, sampled where each pixel lies
// in the image: columns 0 255 0 255 ... at mask pixels 0, 1, 2, 3.
TEST(ColorSplashApply, HalfWidthDropperIsSampledBilinearly) {
  CHSVColorControl control;
  auto info = Dropper(4, 2, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 1; x < 4; x += 2) info->mask.pBuffer[y * info->mask.nStride + x] = 255;
  Buf src(4, 1);
  for (int x = 0; x < 4; ++x) SetHSV(src.at(x, 0), 6000, 30000, 25000);
  Buf out = src;
  tagPixelBuffer v = out.View();
  // The buffer is image columns 1..4 of an image 8 wide: x = 0.5, 1, 1.5, 2.
  ASSERT_EQ(control.ApplyColorsplash_Brush(v, v, *info, Splash(0.0f), 8, 4, tagVxRECT{1, 0, 5, 1}), S_OK);
  EXPECT_TRUE(IsGrey(out.at(1, 0)));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.at(3, 0)[k], src.at(3, 0)[k]);
  for (int x : {0, 2}) {
    EXPECT_FALSE(IsGrey(out.at(x, 0))) << x;
    EXPECT_NE(out.at(x, 0)[0], src.at(x, 0)[0]) << x;
    for (int k = 0; k < 3; ++k) {
      // All source pixels are equal, so the grey at x = 1 is also the grey end of the mixes at 0
      // and 2. The slack of 260 is just over one weight step on the 16-bit scale, 65535 / 255 =
      // 257.
      EXPECT_NEAR(out.at(x, 0)[k], (out.at(1, 0)[k] + src.at(x, 0)[k]) / 2.0, 260.0) << x;
    }
  }
}

TEST(ColorSplashApply, SelectionMask) {
  CHSVColorControl control;
  auto info = std::make_unique<CMaskColorsplashInfoData>(3, 1);
  ASSERT_EQ(info->InitEffectData(), S_OK);
  for (int x = 0; x < 3; ++x) info->mask.pBuffer[x] = 255;
  // bEnableColorsplash is left at its default, off, and a selected pixel still turns grey: the
  // blend does not look at the flag. That question belongs to IsMaskColorSplashNoEffect, which a
  // caller asks separately.
  CMaskColorsplashSetting setting;
  setting.record.fHueShift = 0.5f;
  Buf src(3, 1);
  for (int x = 0; x < 3; ++x) SetHSV(src.at(x, 0), 6000, 30000, 25000);
  // Nothing selected: kept even with the dropper full and a hue shift.
  Mask sel(3, 1, 0);
  // The dropper is full for all three pixels, so the selection alone sets the mix: 0 keeps the
  // pixel, 255 gives pure grey and 200 leaves some of the colour.
  sel.at(1, 0) = 255;
  sel.at(2, 0) = 200;
  Buf out = src;
  tagPixelBuffer v = out.View();
  ASSERT_EQ(control.ApplyColorsplash_CompMask(v, v, *info, setting, sel.data, 3, 1, tagVxRECT{0, 0, 3, 1}), S_OK);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.at(0, 0)[k], src.at(0, 0)[k]);
  EXPECT_TRUE(IsGrey(out.at(1, 0)));
  EXPECT_FALSE(IsGrey(out.at(2, 0)));

  // 16-bit selection samples, one above the boundary counting as full.
  Mask wide(3, 1, 0, 0, PIXEL_GRAY16);
  auto* w16 = reinterpret_cast<PIXEL*>(wide.bytes.data());
  w16[1] = 65535;
  // This replaces the 65535 set by Mask, so full selection is now 1000. Both 65535 and 1500 lie
  // above it and are held at full weight rather than overshooting the mix.
  wide.data.nChannelBoundary = 1000;
  w16[2] = 1500;
  Buf out16 = src;
  tagPixelBuffer v16 = out16.View();
  ASSERT_EQ(control.ApplyColorsplash_CompMask(v16, v16, *info, setting, wide.data, 3, 1, tagVxRECT{0, 0, 3, 1}),
            S_OK);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out16.at(0, 0)[k], src.at(0, 0)[k]);
  EXPECT_EQ(out16.at(1, 0)[0], out.at(1, 0)[0]);
  EXPECT_TRUE(IsGrey(out16.at(2, 0)));
}

TEST(ColorSplashApply, RefusalsWriteNothing) {
  CHSVColorControl control;
  Buf src(3, 2);
  for (PIXEL& p : src.px) p = 1234;
  const std::vector<PIXEL> before = src.px;
  tagPixelBuffer v = src.View();
  auto dropper = Dropper(3, 2, 255);
  EXPECT_EQ(control.ApplyColorsplash_Brush(v, v, *dropper, Splash(0.0f), 0, 2, tagVxRECT{0, 0, 3, 2}), E_INVALIDARG);
  CColorsplashInfoData empty(3, 2);
  EXPECT_EQ(control.ApplyColorsplash_Brush(v, v, empty, Splash(0.0f), 3, 2, tagVxRECT{0, 0, 3, 2}), E_POINTER);
  tagPixelBuffer none = v;
  none.pBuffer = nullptr;
  EXPECT_EQ(control.ApplyColorsplash_Brush(none, v, *dropper, Splash(0.0f), 3, 2, tagVxRECT{0, 0, 3, 2}), E_POINTER);

  CMaskColorsplashInfoData masked(3, 2);
  ASSERT_EQ(masked.InitEffectData(), S_OK);
  for (int i = 0; i < masked.mask.nStride * 2; ++i) masked.mask.pBuffer[i] = 255;
  const CMaskColorsplashSetting setting;
  // Unlike the dropper mask, which is scaled to the image, the selection mask has to fit the
  // buffer itself: one row short or one column narrow is refused.
  Mask shortSel(3, 1, 255), narrowSel(2, 2, 255), full(3, 2, 255);
  EXPECT_EQ(control.ApplyColorsplash_CompMask(v, v, masked, setting, shortSel.data, 3, 2, tagVxRECT{0, 0, 3, 2}),
            E_INVALIDARG);
  EXPECT_EQ(control.ApplyColorsplash_CompMask(v, v, masked, setting, narrowSel.data, 3, 2, tagVxRECT{0, 0, 3, 2}),
            E_INVALIDARG);
  EXPECT_EQ(control.ApplyColorsplash_CompMask(v, v, masked, setting, full.data, -1, 2, tagVxRECT{0, 0, 3, 2}),
            E_INVALIDARG);
  EXPECT_EQ(src.px, before);

  // The enable flag decides, not the shift: a splash with shift 0 still greys pixels and thus has
  // an effect.
  EXPECT_TRUE(CHSVColorControl::IsColorSplashNoEffect(CColorsplashSetting()));
  EXPECT_FALSE(CHSVColorControl::IsColorSplashNoEffect(Splash(0.0f)));
  CMaskColorsplashSetting on;
  on.record.bEnableColorsplash = true;
  EXPECT_FALSE(CHSVColorControl::IsMaskColorSplashNoEffect(on));
  EXPECT_TRUE(CHSVColorControl::IsMaskColorSplashNoEffect(setting));
}

}  // namespace
