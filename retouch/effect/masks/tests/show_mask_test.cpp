// The mask overlay and its setting.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/effect/detail/ClarityAdjuster.h"
#include "retouch/effect/masks/MaskClarityAdjuster.h"
#include "retouch/effect/masks/MaskEffectAdjustment.h"
#include "retouch/effect/masks/MaskSaturationAdjuster.h"
#include "retouch/effect/masks/MaskSharpnessAdjuster.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "retouch/effect/masks/MaskWhiteBalanceAdjuster.h"
#include "retouch/effect/tone/ToneControl.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Full-scale 16-bit red, the tint in these overlay tests. With green and blue at zero, a swapped
// channel shows up as a wrong pixel.
tagColorSpace Red() { return tagColorSpace{65535, 0, 0, COLOR_DEPTH_16BIT, ROMMRGB_SPACE}; }

// Over a black source the result is the tint's share alone, so the expected red can be worked out
// by hand. Full coverage gives 65535 * 0.5 = 32767.5, stored as 32768, for the first type, and
// 65535 * 0.7 = 45874.5, stored as 45875, for the second.
TEST(ShowMask, TintsInProportionToTheMask) {
  struct Case {
    int type;
    int value;
    int red;
  };
  // The zero-coverage row matters too: the output starts with random pixels, so reading 0 there
  // shows that the source pixel was written out rather than skipped.
  const Case cases[] = {{FUNCTION_EFFECTINFO_BMASK, 4095, 32768}, {FUNCTION_EFFECTINFO_GMASK, 4095, 45875},
                        {FUNCTION_EFFECTINFO_BMASK, 0, 0}};
  for (const Case& c : cases) {
    TestTile black = RandomTile(9, 5, 1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) black.at(x, y)[0] = black.at(x, y)[1] = black.at(x, y)[2] = 0;
    TestTile out = RandomTile(9, 5, 2, 6);  // a wider row than the source's
    // Two bytes per sample with 4095 as the maximum, so 4095 is full coverage here, not 65535.
    TestMask m = FilledMask(9, 5, 2, c.value);
    tagPixelBuffer outBuffer = out.Buffer();
    CMaskEffectAdjustment effect;
    ASSERT_EQ(effect.ShowMask(black.Buffer(), outBuffer, m.Buffer(4095), Red(), c.type), S_OK);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) {
        const PIXEL* p = out.at(x, y);
        // Pixels are stored blue, green, red, alpha, so index 2 is the red channel.
        ASSERT_EQ(p[2], c.red) << x << "," << y;
        ASSERT_EQ(p[1], 0);
        ASSERT_EQ(p[0], 0);
        ASSERT_EQ(p[3], 0x1234);  // alpha is not written
      }
  }
}

// The reference is one run with stripes off; striped runs must match it exactly, whatever the
// pool's thread count.
TEST(ShowMask, StripesEqualThePlainLoop) {
  pipelinekit::ScopedSwitches switches;
  TestTile src = RandomTile(23, 13, 3);
  TestMask m = RampMask(23, 13, 2, 4095, 4);
  // The output tile gets the same seed on every run and its whole pixel store is returned. Samples
  // that ShowMask leaves alone therefore compare equal, and a stray write in only one of the runs
  // makes the comparison fail.
  auto run = [&](bool bStripes, int n) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    pipelinekit::SetPoolThreads(n);
    TestTile out = RandomTile(23, 13, 5, 1);
    tagPixelBuffer o = out.Buffer();
    EXPECT_EQ(CMaskEffectAdjustment().ShowMask(src.Buffer(), o, m.Buffer(4095), Red(), 22), S_OK);
    return out.px;
  };
  const auto plain = run(false, 0);
  for (int n : {1, 2, 0}) EXPECT_EQ(run(true, n), plain) << n;
  LogCapture log;
  TestTile out = RandomTile(23, 13, 5);
  tagPixelBuffer o = out.Buffer();
  // A default buffer has no pixels; the call must return E_POINTER and log which pointer was null.
  tagBufferData none;
  EXPECT_EQ(CMaskEffectAdjustment().ShowMask(src.Buffer(), o, none, Red(), 22), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] mask.pBuffer is nullptr!"));
}

TEST(ShowMaskSetting, KeysColourCopiesAndEquality) {
  tagShowMaskSetting record;
  record.nMaskType = FUNCTION_SET_BRUSH;
  record.nMaskID = 4;
  record.maskColor = {255, 0, 0, COLOR_DEPTH_8BIT, ROMMRGB_SPACE};
  // The constructor turns the record's single brush type and ID into one-element key vectors,
  // translating FUNCTION_SET_BRUSH to FUNCTION_EFFECTINFO_BMASK on the way.
  CShowMaskSetting s(record);
  EXPECT_EQ(s.eFunctionID, FUNCTION_SET_SHOW_MASK);
  EXPECT_EQ(s.nSettingID, 47);
  EXPECT_EQ(s.m_vecMaskType, (std::vector<int>{FUNCTION_EFFECTINFO_BMASK}));
  EXPECT_EQ(s.m_vecMaskID, (std::vector<int>{4}));
  // DeepCopy hands back a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  record.nMaskID = 5;  // another mask in the same colour
  CShowMaskSetting other(record);
  // Equality ignores the mask ID but not the colour: ID 5 against 4 still compares equal, while
  // one step of green does not. Code that needs to notice a change of mask has to compare the keys
  // itself.
  EXPECT_TRUE(s.IsEqual(&other));
  other.maskColor.nG = 1;
  EXPECT_FALSE(s.IsEqual(&other));
  tagTaskInfo info;
  ASSERT_EQ(s.GetTrTaskInfo(info), S_OK);
  EXPECT_EQ(info.functionId, FUNCTION_SET_SHOW_MASK);
  // The exported record carries the translated type, not the FUNCTION_SET_BRUSH that came in.
  EXPECT_EQ(info.tagShowMaskSetting.nMaskType, FUNCTION_EFFECTINFO_BMASK);
  EXPECT_EQ(info.tagShowMaskSetting.nMaskID, 4);
  EXPECT_EQ(info.tagShowMaskSetting.maskColor.nR, 255);
  // Only warp-mask keys merge.
  EXPECT_EQ(s.Merge(&other), E_INVALIDARG);
  // A default setting starts without keys, so after the merge it holds exactly the two that were
  // added, in their order.
  CShowMaskSetting warps;
  CShowMaskSetting more;
  more.m_vecMaskType = {FUNCTION_EFFECTINFO_WARPMASK, FUNCTION_EFFECTINFO_WARPMASK};
  more.m_vecMaskID = {1, 2};
  EXPECT_EQ(warps.Merge(&more), S_OK);
  EXPECT_EQ(warps.m_vecMaskID, (std::vector<int>{1, 2}));
  EXPECT_EQ(warps.Merge(nullptr), E_INVALIDARG);
  LogCapture log;
  // The cast selects the constructor taking a pointer. Given null it logs and leaves the defaults,
  // among them the 16-bit colour depth.
  CShowMaskSetting fromNull(static_cast<const CShowMaskSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pShowmaskSetting is nullptr!"));
  EXPECT_EQ(fromNull.maskColor.eColorDepth, COLOR_DEPTH_16BIT);
}

// The helpers give a tile what the masked effect itself gives it.
TEST(ShowMask, HelpersRenderAsTheirMaskedEffects) {
  TestTile src = RandomTile(17, 11, 8);
  TestMask m = RampMask(17, 11, 2, 4095, 4);
  tagBufferData masks[1] = {m.Buffer(4095)};
  const tagPixelBuffer in = src.Buffer();
  CMaskEffectAdjustment helpers;
  // Both outputs start from the same seed, so pixels that neither path writes also match. Two
  // calls that did nothing would pass the equality check, which is why the result is also compared
  // with an untouched tile.
  auto compare = [&](const char* what, auto viaHelper, auto direct) {
    TestTile a = RandomTile(17, 11, 9), b = RandomTile(17, 11, 9);
    tagPixelBuffer ao = a.Buffer(), bo = b.Buffer();
    EXPECT_EQ(S_OK, viaHelper(ao)) << what;
    EXPECT_EQ(S_OK, direct(bo)) << what;
    EXPECT_EQ(a.px, b.px) << what;
    EXPECT_NE(a.px, RandomTile(17, 11, 9).px) << what << " wrote nothing";
  };
  tagToneSetting toneRecord;
  toneRecord.dExposure = 0.7;
  // Each settings vector holds one entry, to go with the single mask in the array.
  const std::vector<CToneSetting> tone = {CToneSetting(toneRecord)};
  compare("tone", [&](tagPixelBuffer& o) { return helpers.AdjustToneSetting(in, o, masks, tone); },
          [&](tagPixelBuffer& o) { return CMaskToneAdjuster().AdjustMaskTone(in, o, masks, tone); });
  std::vector<MaskWBSetting> wb(1);
  wb[0].nTemperature = 8000;
  compare("white balance", [&](tagPixelBuffer& o) { return helpers.AdjustWhiteBalanceSetting(in, o, masks, wb); },
          [&](tagPixelBuffer& o) { return CMaskWhiteBalanceAdjuster().AdjustMaskWhiteBalance(in, o, masks, wb); });
  std::vector<MaskSaturationSetting> sat(1);
  sat[0].nSaturation = 60;
  compare("saturation", [&](tagPixelBuffer& o) { return helpers.AdjustSaturationSetting(in, o, masks, sat); },
          [&](tagPixelBuffer& o) { return CMaskSaturationAdjuster().AdjustMaskSaturation(in, o, masks, sat); });
  // Clarity against the helper's blurred copy, which is clarity's own.
  compare("blur", [&](tagPixelBuffer& o) { return helpers.GetClarityMask(in, 17, 11, o); },
          [&](tagPixelBuffer& o) { return CClarityAdjuster().GetBlur(in, 17, 11, o); });
  TestTile blurTile = RandomTile(17, 11, 9);
  tagPixelBuffer blur = blurTile.Buffer();
  // This has to succeed before the clarity comparison, whose lambdas both read this blur by
  // reference. Sharing one blur means any difference comes from the adjusters, not from their
  // input.
  ASSERT_EQ(S_OK, helpers.GetClarityMask(in, 2000, 2000, blur));
  std::vector<MaskClaritySetting> clarity(1);
  clarity[0].nClarity = 70;
  compare("clarity",
          [&](tagPixelBuffer& o) { return helpers.AdjustClaritySetting(in, o, blur, masks, clarity); },
          [&](tagPixelBuffer& o) { return CMaskClarityAdjuster().AdjustMaskClarity(in, o, blur, masks, clarity); });
  // Sharpening without its planes: the effect's refusal comes back.
  SharpnessData none;
  std::vector<MaskSharpnessSetting> sharp(1);
  sharp[0].nSharpness = 50;
  TestTile out = RandomTile(17, 11, 9);
  tagPixelBuffer o = out.Buffer();
  LogCapture log;
  // Failure HRESULTs are negative, so this accepts any error without fixing the code; the log line
  // shows that the helper noticed the failed call.
  EXPECT_LT(helpers.AdjustSharpnessSetting(o, none, masks, sharp), 0);
  EXPECT_TRUE(log.Contains("[Assert] maskSharpnessAdjuster.AdjustMaskSharpness , Error!"));
}

}  // namespace

