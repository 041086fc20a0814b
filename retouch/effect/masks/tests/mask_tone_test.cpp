// Masked tone, dodge and burn, teeth whitening and the masked saturation
// they build on: settings, the stated blends, masks and the stripes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "imaging/common/FastHSV.h"
#include "LogCapture.h"
#include "retouch/effect/masks/MaskDodgeBurnAdjuster.h"
#include "retouch/effect/masks/MaskSaturationAdjuster.h"
#include "MaskTestTiles.h"
#include "retouch/effect/masks/MaskToneAdjuster.h"
#include "retouch/effect/masks/MaskWhitenToothAdjuster.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "imaging/exec/CoreThreadPool.h"

namespace {

// Built on first call and kept for the rest of the run, so all tests share one const instance.
// They also read its curve tables, which means expected values come from the same curves the
// effect uses and the tests check the blending, not the curve shapes.
const CMaskToneAdjuster& Tone() {
  static const CMaskToneAdjuster effect;
  return effect;
}

const CMaskDodgeBurnAdjuster& DodgeBurn() {
  static const CMaskDodgeBurnAdjuster effect;
  return effect;
}

// Weight w counts in 2048ths toward upper; a null lower stands for the unchanged value, and 1024
// rounds to nearest. With w 1028, v 20000 and upper[v] 24000 the result is (1028 * 24000 + 1020 *
// 20000 + 1024) / 2048 = 22008. The products stay well inside an int for 16-bit values.
int Blend(const int* lower, const int* upper, int w, int v) {
  return (w * upper[v] + (2048 - w) * (lower ? lower[v] : v) + 1024) / 2048;
}

// A tile of one colour.
TestTile Flat(int w, int h, PIXEL b, PIXEL g, PIXEL r) {
  // Starting from a generated tile fills the fourth value of each pixel, which the loop below
  // leaves alone; later tests expect to find 0x1234 there.
  TestTile t = RandomTile(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      PIXEL* p = t.at(x, y);
      p[0] = b, p[1] = g, p[2] = r;
    }
  return t;
}

// Each pair is brightness, then contrast. The other fields of a setting keep their defaults.
std::vector<CToneSetting> ToneList(std::initializer_list<std::pair<int, int>> amounts) {
  std::vector<CToneSetting> list;
  for (const auto& a : amounts) {
    CToneSetting e;
    e.nBrightness = a.first;
    e.nContrast = a.second;
    list.push_back(e);
  }
  return list;
}

TEST(MaskTone, SettingFromTheRecordAndBack) {
  tagMaskToneSettingArray record;
  record.nCount = 2;
  record.nMaskType[0] = 50, record.nMaskID[0] = 7;
  record.nMaskType[1] = 70, record.nMaskID[1] = 8;
  record.toneSettingArray[0].nBrightness = 40, record.toneSettingArray[0].nContrast = -10;
  record.toneSettingArray[1].nBrightness = -5, record.toneSettingArray[1].dExposure = 2.0;
  CMaskToneSettingArray setting(record);
  EXPECT_EQ(setting.eFunctionID, FUNCTION_SET_TONE_MASK);
  EXPECT_EQ(setting.nSettingID, 27);
  EXPECT_EQ(setting.eSettingClass, SETTING_CLASS_MASK_ARRAY);
  ASSERT_EQ(setting.vecMaskToneSetting.size(), 2u);
  EXPECT_EQ(setting.vecMaskToneSetting[0].nContrast, -10);
  // Mask type 50 is stored as 38 while 70 passes through unchanged, so code that compares types
  // after construction must look for 38.
  EXPECT_EQ(setting.m_vecMaskType, (std::vector<int>{38, 70}));
  // A count beyond the limit is cut to 46 entries rather than rejected.
  record.nCount = 99;
  EXPECT_EQ(CMaskToneSettingArray(record).vecMaskToneSetting.size(), 46u);
  CMaskToneSettingArray moved(&setting);
  // The mask IDs now differ from the record's 7 and 8, yet the objects still compare equal:
  // equality ignores the IDs. The contrast change further down does break it.
  moved.m_vecMaskID = {1, 2};
  EXPECT_TRUE(setting.IsEqual(static_cast<const CBaseTaskInfo*>(&moved)));
  moved.vecMaskToneSetting[1].nContrast = 3;
  EXPECT_FALSE(setting.IsEqual(static_cast<const CBaseTaskInfo*>(&moved)));
  auto task = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(setting.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->tagMaskToneSettingArray.nCount, 2);
  EXPECT_EQ(task->tagMaskToneSettingArray.nMaskType[0], 38);
  EXPECT_EQ(task->tagMaskToneSettingArray.toneSettingArray[0].nBrightness, 40);
  EXPECT_EQ(task->tagMaskToneSettingArray.toneSettingArray[1].dExposure, 0.0) << "the exposure is not written";
  // The capture has to exist before the constructor runs, because the null pointer is reported
  // from inside it.
  LogCapture log;
  CMaskToneSettingArray none(static_cast<const CMaskToneSettingArray*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pMaskTone is nullptr!"));
  // An object built from a null pointer cannot be copied, so a caller of DeepCopy must be ready
  // for a null result.
  EXPECT_EQ(none.DeepCopy(), nullptr);

  EXPECT_TRUE(CMaskToneAdjuster::IsNoEffect({}));
  EXPECT_TRUE(CMaskToneAdjuster::IsNoEffect(ToneList({{0, 0}, {0, 0}})));
  EXPECT_FALSE(CMaskToneAdjuster::IsNoEffect(ToneList({{0, 0}, {50, 0}})));
  // One amount outside -100 to 100 turns the whole list into "no effect", even though the 50
  // beside it is valid. The next line shows the same for contrast.
  EXPECT_TRUE(CMaskToneAdjuster::IsNoEffect(ToneList({{101, 0}, {50, 0}})));
  EXPECT_TRUE(CMaskToneAdjuster::IsNoEffect(ToneList({{10, -101}})));
}

TEST(MaskTone, StatedBlendsThroughMasks) {
  const CMaskToneAdjuster& effect = Tone();
  const int* const* B = nullptr;
  const int* b[4];
  // The tables are ordered by strength: 0 is -300, 1 is -100, 2 is +100 and 3 is +300. A summed
  // amount is blended between two neighbours, or between a table and the unchanged value when it
  // lies within 100 of zero.
  for (int k = 0; k < 4; ++k) b[k] = effect.m_pBrightnessAdjusters[k].GetTable();
  B = b;
  const int* c2 = effect.m_pContrastAdjusters[2].GetTable();
  // The curves themselves: +100 brightens, -100 darkens, +300 more than +100.
  EXPECT_GT(B[2][20000], 20000);
  EXPECT_LT(B[1][20000], 20000);
  EXPECT_GT(B[3][20000], B[2][20000]);

  const TestTile source = Flat(9, 3, 0, 20000, 40000);
  TestMask full = FilledMask(9, 3, 1, 255), half = FilledMask(9, 3, 1, 128);
  struct Case {
    std::vector<CToneSetting> list;
    std::vector<TestMask*> masks;
    // Null here means the blend starts from the unchanged value, as Blend reads it.
    const int* lower;
    const int* upper;
    int w;
  };
  // A setting adds amount * 2048 * mask / 255, rounded by adding 0.5 and truncating. Half mask:
  // 204800 * 128 / 255 gives 102802, and 102802 / 100 gives weight 1028. For -100 the truncation
  // goes toward zero, so -204799 gives 2047, and +100 with -100 leaves a sum of 1, which is weight
  // 0. Two times +100 is halfway from +100 to +300, weight 1024; four times stops at the +300
  // curve.
  const Case cases[] = {
      {ToneList({{100, 0}}), {&full}, B[2], B[3], 0},               // exactly the +100 curve
      {ToneList({{100, 0}}), {&half}, nullptr, B[2], 1028},         // shift 102802
      {ToneList({{-100, 0}}), {&full}, nullptr, B[1], 2047},        // -204799, not -204800
      {ToneList({{100, 0}, {100, 0}}), {&full, &full}, B[2], B[3], 1024},
      {ToneList({{100, 0}, {100, 0}, {100, 0}, {100, 0}}), {&full, &full, &full, &full}, B[3], B[3], 0},
      {ToneList({{100, 0}, {-100, 0}}), {&full, &full}, nullptr, B[2], 0},  // they cancel
  };
  for (const Case& c : cases) {
    TestTile tile = source;
    std::vector<tagBufferData> masks;
    // Masks are matched to settings by position, so masks[i] must belong to entry i of the list.
    for (TestMask* m : c.masks) masks.push_back(m->Buffer(255));
    tagPixelBuffer t = tile.Buffer();
    // Source and destination are the same buffer, so the effect has to work in place.
    ASSERT_EQ(effect.AdjustMaskTone(t, t, masks.data(), c.list), S_OK);
    // Channel 0 stays 0 (every curve keeps black), so the hue fix is skipped.
    const PIXEL* p = tile.at(4, 1);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], Blend(c.lower, c.upper, c.w, 20000)) << c.w;
    EXPECT_EQ(p[2], Blend(c.lower, c.upper, c.w, 40000)) << c.w;
    EXPECT_EQ(p[3], 0x1234);
  }
  // Contrast after brightness, on the brightened values.
  TestTile both = source;
  tagBufferData m = full.Buffer(255);
  tagPixelBuffer t = both.Buffer();
  ASSERT_EQ(effect.AdjustMaskTone(t, t, &m, ToneList({{100, 100}})), S_OK);
  // The contrast table is indexed by the brightened value, B[2][20000], not by 20000. Swapping the
  // two steps would give a different pixel. Weight 0 selects the +100 contrast curve exactly.
  EXPECT_EQ(both.at(0, 0)[1], Blend(c2, effect.m_pContrastAdjusters[3].GetTable(), 0, B[2][20000]));
  // A mask of 0 leaves the pixels as they were.
  TestMask zero = FilledMask(9, 3, 2, 0);
  tagBufferData z = zero.Buffer(4095);
  TestTile same = source;
  t = same.Buffer();
  ASSERT_EQ(effect.AdjustMaskTone(t, t, &z, ToneList({{80, -40}})), S_OK);
  // The whole tile is compared, so even a one-level rounding change under a zero mask would fail.
  EXPECT_EQ(same.px, source.px);
}

TEST(MaskTone, ErrorsAndTheSrgbPath) {
  const CMaskToneAdjuster& effect = Tone();
  TestTile tile = Flat(5, 2, 100, 150, 200);
  TestMask full = FilledMask(5, 2, 1, 255);
  tagBufferData m = full.Buffer(255);
  tagPixelBuffer t = tile.Buffer(sRGB_SPACE);
  // In this space the channels run from 0 to 255, so the curve used as reference below is built
  // with the same boundary.
  t.nChannelBoundary = 255;
  // -50 applies the +50 curve's change reversed.
  CBrightnessAdjuster plus50;
  plus50.SetBoundary(255);
  plus50.SetBrightness(50);
  const int* T = plus50.GetTable();
  ASSERT_EQ(effect.AdjustMaskTone(t, t, &m, ToneList({{-50, 0}})), S_OK);
  // The change is mirrored around the input: if the +50 curve took 100 to 118, -50 would give 100
  // - 18 = 82. Near the ends the mirrored value can leave the range, hence the clamp in the next
  // check.
  EXPECT_EQ(tile.at(2, 1)[0], 100 - (T[100] - 100));
  EXPECT_EQ(tile.at(2, 1)[2], std::clamp(200 - (T[200] - 200), 0, 255));
  const std::vector<PIXEL> before = tile.px;
  // Adjusting reports an out-of-range amount as an error, where IsNoEffect merely answers true.
  // The pixels must be untouched after the failure.
  EXPECT_EQ(effect.AdjustMaskTone(t, t, &m, ToneList({{150, 0}})), E_INVALIDARG);
  EXPECT_EQ(tile.px, before);
  tagPixelBuffer other = tile.Buffer(static_cast<COLOR_SPACE>(5));
  EXPECT_EQ(effect.AdjustMaskTone(other, other, &m, ToneList({{10, 0}})), E_FAIL);
  tagPixelBuffer rom = tile.Buffer();
  // An empty list is an invalid argument even with a valid mask and tile.
  EXPECT_EQ(effect.AdjustMaskTone(rom, rom, &m, {}), E_INVALIDARG);
  LogCapture log;
  // Copying the descriptor lets the buffer pointer be cleared without disturbing m. A null buffer
  // and a null array both return E_POINTER, so the logged line is what tells them apart.
  tagBufferData hole = m;
  hole.pBuffer = nullptr;
  EXPECT_EQ(effect.AdjustMaskTone(rom, rom, &hole, ToneList({{10, 0}})), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!"));
  EXPECT_EQ(effect.AdjustMaskTone(rom, rom, nullptr, ToneList({{10, 0}})), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray is nullptr!"));
}

// The stripes and the inline loop give the same bytes for every effect.
TEST(MaskTone, StripesEqualTheInlineLoop) {
  // Neither 103 nor 11 divides by 3, so a three-way split cannot give equal stripes. That
  // exercises the stripe edges, where a wrong row or mask offset would show up as a byte
  // difference.
  const TestTile source = RandomTile(103, 11, 2, 5);
  TestMask m1 = RampMask(103, 11, 1, 255, 3), m2 = RampMask(103, 11, 2, 4095, 4);
  tagBufferData masks[2] = {m1.Buffer(255), m2.Buffer(4095)};
  CMaskDodgeBurnSettingArray db;
  // The fields are exposure, saturation and type. The zero and non-zero saturation values take the
  // two different saturation rules through the stripes.
  db.vecDodgeBurnSetting = {{3.0, 0.0, DODGEBURN_DODGE}, {-5.0, 1.0, DODGEBURN_BURN}};
  CMaskToothSetting tooth;
  tooth.nToothBrightness = 60;
  tooth.nToothThreshold = 20000;
  CMaskWhitenToothAdjuster teeth;
  const std::vector<MaskSaturationSetting> saturation = {MaskSaturationSetting{40, {}},
                                                         MaskSaturationSetting{-70, {}}};
  CMaskSaturationAdjuster sat;
  const auto run = [&](int which) {
    // Each run starts from a fresh copy of the source; the effects work in place, so reusing a
    // tile would apply them twice.
    TestTile tile = source;
    tagPixelBuffer t = tile.Buffer();
    HRESULT hr = E_FAIL;
    switch (which) {
      case 0: hr = Tone().AdjustMaskTone(t, t, masks, ToneList({{70, -30}, {-90, 60}})); break;
      case 1: hr = DodgeBurn().AdjustMaskDodgeBurn(t, t, masks, db); break;
      case 2: hr = teeth.AdjustMaskWhitenTooth(t, t, masks[1], tooth); break;
      default: hr = sat.AdjustMaskSaturation(t, t, masks, saturation); break;
    }
    EXPECT_EQ(hr, S_OK) << which;
    return tile.px;
  };
  // Declared ahead of the changes below because s_bEnableSBMT is static and would otherwise carry
  // its last value into later tests.
  pipelinekit::ScopedSwitches restore;
  for (int which = 0; which < 4; ++which) {
    RetouchModuleInfo::s_bEnableSBMT = false;
    const std::vector<PIXEL> inline_ = run(which);
    // Without this check, two paths that both did nothing would count as equal.
    EXPECT_NE(inline_, source.px) << which;
    for (int threads : {1, 3, 0}) {
      pipelinekit::SetPoolThreads(threads);
      RetouchModuleInfo::s_bEnableSBMT = true;
      EXPECT_EQ(run(which), inline_) << which << " threads " << threads;
    }
  }
}

TEST(MaskDodgeBurn, SettingAndStatedAmounts) {
  MaskDodgeBurnSetting record;
  record.dDodgeExposure = 1.0, record.dDodgeSaturation = 0.0, record.nDodgeMaskType = 50, record.nDodgeMaskID = 3;
  // Just the dodge half is filled in, so one entry results. Once the burn ID and exposure are set
  // further down, the same record gives two, dodge first and burn second.
  CMaskDodgeBurnSettingArray dodgeOnly(record);
  EXPECT_EQ(dodgeOnly.nSettingID, 32);
  ASSERT_EQ(dodgeOnly.vecDodgeBurnSetting.size(), 1u);
  EXPECT_EQ(dodgeOnly.m_vecMaskType, std::vector<int>{38});
  auto task = std::make_unique<tagTaskInfo>();
  // A preset value reveals a stray write: a list without a burn entry must leave the burn fields
  // of the task as it found them.
  task->MaskDodgeBurnSetting.dBurnExposure = 9.0;
  ASSERT_EQ(dodgeOnly.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->MaskDodgeBurnSetting.dDodgeExposure, 1.0);
  EXPECT_EQ(task->MaskDodgeBurnSetting.nDodgeMaskType, 38);
  EXPECT_EQ(task->MaskDodgeBurnSetting.dBurnExposure, 9.0) << "the burn half keeps its fields";
  record.nBurnMaskID = 4, record.dBurnExposure = -2.0;
  CMaskDodgeBurnSettingArray both(record);
  ASSERT_EQ(both.vecDodgeBurnSetting.size(), 2u);
  EXPECT_EQ(both.vecDodgeBurnSetting[1].nDodgeBurnType, DODGEBURN_BURN);
  EXPECT_FALSE(both.IsEqual(&dodgeOnly));

  CMaskDodgeBurnSettingArray s;
  s.vecDodgeBurnSetting = {{0.0, 0.5, DODGEBURN_DODGE}};
  EXPECT_TRUE(CMaskDodgeBurnAdjuster::IsNoEffect(s)) << "saturation alone does nothing";
  // 12.5 is out of range and cancels the valid 2.0 beside it, while -12.0 below is still accepted.
  s.vecDodgeBurnSetting = {{2.0, 0, DODGEBURN_DODGE}, {12.5, 0, DODGEBURN_BURN}};
  EXPECT_TRUE(CMaskDodgeBurnAdjuster::IsNoEffect(s));
  s.vecDodgeBurnSetting = {{-12.0, 0, DODGEBURN_BURN}};
  EXPECT_FALSE(CMaskDodgeBurnAdjuster::IsNoEffect(s));

  const CMaskDodgeBurnAdjuster& effect = DodgeBurn();
  const int* E[4];
  const int* S[4];
  for (int k = 0; k < 4; ++k) {
    E[k] = effect.m_pExposureAdjusters[k].GetTable();
    S[k] = effect.m_pSaturationAdjusters[k].GetTable();
  }
  TestMask full = FilledMask(6, 2, 1, 255);
  tagBufferData m = full.Buffer(255);
  const TestTile source = Flat(6, 2, 9000, 21000, 33000);
  // The expected pixel: the exposure blend, then the saturation blend in HSV.
  const auto expect = [&](const int* lower, const int* upper, int w, const int* sl, const int* su, int ws) {
    int v[3];
    for (int k = 0; k < 3; ++k) v[k] = Blend(lower, upper, w, source.at(0, 0)[k]);
    uint32_t h, sat, val;
    FastRGB48toHSV(static_cast<PIXEL>(v[2]), static_cast<PIXEL>(v[1]), static_cast<PIXEL>(v[0]), h, sat, val);
    PIXEL r, g, b;
    FastHSVtoRGB48(h, static_cast<uint32_t>(Blend(sl, su, ws, static_cast<int>(sat))), val, r, g, b);
    return std::vector<PIXEL>{b, g, r};
  };
  struct Case {
    double e, s;
    int type;
    std::vector<PIXEL> want;
  };
  // One stop counts as 2048 and the tables lie four stops from zero, so a shift divided by 4 is
  // the weight: 2048 gives 512 and -8191 gives 2047. The saturation shift is weighed the same way,
  // 2341 / 4 = 585, and its sign may oppose the exposure's.
  const Case cases[] = {
      // +4 through a full 8-bit mask: E2 itself; saturation -2731 weighs -2730, 682/2048 toward S1.
      {4.0, 0.0, DODGEBURN_DODGE, expect(E[2], E[3], 0, nullptr, S[1], 682)},
      // -4: -8191, 2047/2048 toward E1; saturation +2341, 585/2048 toward S2.
      {-4.0, 0.0, DODGEBURN_BURN, expect(nullptr, E[1], 2047, nullptr, S[2], 585)},
      // A non-zero saturation only selects the rule: +1 stop gives 2048 for both.
      {1.0, 0.5, DODGEBURN_DODGE, expect(nullptr, E[2], 512, nullptr, S[2], 512)},
      {1.0, 0.0, DODGEBURN_DODGE, expect(nullptr, E[2], 512, nullptr, S[1], 170)},
  };
  for (const Case& c : cases) {
    CMaskDodgeBurnSettingArray one;
    one.vecDodgeBurnSetting = {{c.e, c.s, c.type}};
    TestTile tile = source;
    tagPixelBuffer t = tile.Buffer();
    ASSERT_EQ(effect.AdjustMaskDodgeBurn(t, t, &m, one), S_OK);
    EXPECT_EQ(std::vector<PIXEL>(tile.at(3, 1), tile.at(3, 1) + 3), c.want) << c.e << " " << c.s;
    EXPECT_EQ(tile.at(3, 1)[3], 0x1234);
  }
  TestTile tile = source;
  tagPixelBuffer srgb = tile.Buffer(sRGB_SPACE);
  // sRGB is recognised but not supported here, unlike in the tone effect, and has its own code; an
  // unknown colour space gives E_FAIL.
  EXPECT_EQ(effect.AdjustMaskDodgeBurn(srgb, srgb, &m, both), E_NOTIMPL);
  EXPECT_EQ(tile.px, source.px);
  tagPixelBuffer other = tile.Buffer(static_cast<COLOR_SPACE>(4));
  EXPECT_EQ(effect.AdjustMaskDodgeBurn(other, other, &m, both), E_FAIL);
}

TEST(MaskSaturation, AmountsScaleTheSaturation) {
  CMaskSaturationAdjuster effect;
  TestMask full = FilledMask(4, 1, 1, 255);
  tagBufferData masks[2] = {full.Buffer(255), full.Buffer(255)};
  const TestTile source = Flat(4, 1, 10000, 20000, 40000);
  uint32_t h0, s0, v0;
  FastRGB48toHSV(40000, 20000, 10000, h0, s0, v0);
  struct Case {
    std::vector<int> amounts;
    int wantS;
  };
  // 50 multiplies the saturation by 1.5. A single -100 takes off 99 percent, so a saturation of
  // 40000 would keep 400, and it takes a second -100 to reach exactly 0.
  const Case cases[] = {
      {{50}, static_cast<int>(1.5 * s0 + 0.5)},
      {{-100}, static_cast<int>(s0) - static_cast<int>(s0 * 99 / 100.0 + 0.5)},
      {{-100, -100}, 0},
  };
  for (const Case& c : cases) {
    std::vector<MaskSaturationSetting> list;
    for (int a : c.amounts) list.push_back(MaskSaturationSetting{a, {}});
    TestTile tile = source;
    tagPixelBuffer t = tile.Buffer();
    ASSERT_EQ(effect.AdjustMaskSaturation(t, t, masks, list), S_OK);
    PIXEL r, g, b;
    FastHSVtoRGB48(h0, static_cast<uint32_t>(c.wantS), v0, r, g, b);
    EXPECT_EQ(tile.at(1, 0)[0], b);
    EXPECT_EQ(tile.at(1, 0)[2], r);
  }
  EXPECT_TRUE(CMaskSaturationAdjuster::IsNoEffect({}));
  EXPECT_FALSE(CMaskSaturationAdjuster::IsNoEffect({MaskSaturationSetting{50, {}}}));
  EXPECT_TRUE(CMaskSaturationAdjuster::IsNoEffect({MaskSaturationSetting{50, {}}, MaskSaturationSetting{101, {}}}));
  TestTile tile = source;
  tagPixelBuffer t = tile.Buffer();
  // IsNoEffect treats an empty list as nothing to do, but adjusting with one is an error, so
  // callers should ask first.
  EXPECT_EQ(effect.AdjustMaskSaturation(t, t, masks, {}), E_INVALIDARG);
  tagPixelBuffer other = tile.Buffer(static_cast<COLOR_SPACE>(3));
  EXPECT_EQ(effect.AdjustMaskSaturation(other, other, masks, {MaskSaturationSetting{5, {}}}), E_FAIL);
}

TEST(MaskWhitenTooth, ThresholdRampsAndDefaults) {
  CMaskWhitenToothAdjuster effect;
  // The whitening has no brightness curves of its own; it borrows the +100 and -100 tables of its
  // inner tone adjuster.
  const int* B2 = effect.m_ToneAdjuster.m_pBrightnessAdjusters[2].GetTable();
  const int* B1 = effect.m_ToneAdjuster.m_pBrightnessAdjusters[1].GetTable();
  MaskToothSetting record;
  record.nToothBrightness = 0;
  record.nToothThreshold = 30001;
  record.nMaskType = 50, record.nMaskID = 2;
  CMaskToothSetting setting(record);
  EXPECT_EQ(setting.nSettingID, 31);
  EXPECT_EQ(setting.m_vecMaskType, std::vector<int>{38});
  // A stored brightness of 0 still has an effect because it is taken as 20, so it cannot be used
  // to switch the whitening off.
  EXPECT_FALSE(CMaskWhitenToothAdjuster::IsNoEffect(setting));
  EXPECT_TRUE(CMaskWhitenToothAdjuster::IsNoEffect(CMaskToothSetting()));
  // The desaturation takes grey levels through the HSV scale first.
  const auto grey = [](PIXEL v) {
    uint32_t h, sat, val;
    FastRGB48toHSV(v, v, v, h, sat, val);
    PIXEL r, g, b;
    FastHSVtoRGB48(h, sat, val, r, g, b);
    return static_cast<int>(b);
  };
  // Three greys cover three regions: 30000 lands exactly on the threshold after conversion, 50000
  // lies beyond the ramp at full strength, and 31000 falls inside it.
  TestTile tile = Flat(3, 1, 30000, 30000, 30000);
  PIXEL* bright = tile.at(1, 0);
  bright[0] = bright[1] = bright[2] = 50000;
  PIXEL* low = tile.at(2, 0);
  low[0] = low[1] = low[2] = 31000;  // inside the rising ramp
  TestMask full = FilledMask(3, 1, 1, 255);
  tagBufferData m = full.Buffer(255);
  tagPixelBuffer t = tile.Buffer();
  ASSERT_EQ(effect.AdjustMaskWhitenTooth(t, t, m, setting), S_OK);
  ASSERT_EQ(grey(30000), 30001);
  EXPECT_EQ(tile.at(0, 0)[0], 30001) << "at the threshold the brightening changes nothing";
  // Stored brightness 0 brightens with 20: shift 40960, 409/2048 toward +100.
  EXPECT_EQ(tile.at(1, 0)[0], Blend(nullptr, B2, 409, grey(50000)));
  const int v = grey(31000);
  // The brightening grows from nothing at the threshold to full over the first fifth of the range
  // above it, 0.2 * 35534 = 7106.8 levels. A luminance near 31000 is about 0.14 of the way, giving
  // a shift near 5758 and a weight of 57.
  const double L = 0.11 * v + (0.3 * v + 0.59 * v), span = 65535.0 - 30001;
  const int ramp = static_cast<int>(40960 * (L - 30001) / (0.2 * span) + 0.5);
  EXPECT_EQ(tile.at(2, 0)[0], Blend(nullptr, B2, ramp / 100, v));
  // A negative brightness darkens whatever the luminance.
  CMaskToothSetting dark(&setting);
  dark.nToothBrightness = -10;
  TestTile d = Flat(2, 1, 1000, 1000, 1000);
  tagPixelBuffer dt = d.Buffer();
  TestMask m2 = FilledMask(2, 1, 1, 255);
  ASSERT_EQ(effect.AdjustMaskWhitenTooth(dt, dt, m2.Buffer(255), dark), S_OK);
  // -10 * 2048 is 20480 in size, so the weight is 204 toward the -100 curve. The input of 1000 is
  // far below the threshold of 30001 and is darkened all the same.
  EXPECT_EQ(d.at(0, 0)[0], Blend(nullptr, B1, 204, grey(1000)));
  tagPixelBuffer srgb = d.Buffer(sRGB_SPACE);
  const std::vector<PIXEL> before = d.px;
  EXPECT_EQ(effect.AdjustMaskWhitenTooth(srgb, srgb, m2.Buffer(255), dark), E_NOTIMPL);
  EXPECT_EQ(d.px, before);
  // Strengths beyond the percent range act as its ends: a script's INT_MAX
  // whitens as 100 does, INT_MIN darkens as -100 does.
  for (const auto& [beyond, end] : {std::pair{INT_MAX, 100}, std::pair{INT_MIN, -100}}) {
    CMaskToothSetting far(&setting), edge(&setting);
    far.nToothBrightness = beyond;
    edge.nToothBrightness = end;
    TestTile a = Flat(3, 1, 1000, 31000, 50000), b = a;
    tagPixelBuffer at = a.Buffer(), bt = b.Buffer();
    ASSERT_EQ(effect.AdjustMaskWhitenTooth(at, at, m, far), S_OK) << beyond;
    ASSERT_EQ(effect.AdjustMaskWhitenTooth(bt, bt, m, edge), S_OK) << end;
    EXPECT_EQ(a.px, b.px) << beyond;
  }
  auto task = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(setting.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->MaskToothSetting.nToothThreshold, 30001);
  EXPECT_EQ(task->MaskToothSetting.nMaskType, 38);
}

// The stripe routine checks its pointers before it looks at its stripe: an
// empty stripe with a pointer missing is still a failure.
TEST(MaskWhitenTooth, StripeChecksPointersBeforeAnEmptyStripe) {
  const CMaskWhitenToothAdjuster effect;
  const CMaskToothSetting setting;
  TestMask full = FilledMask(1, 1, 1, 255);
  const tagBufferData m = full.Buffer(255);
  MaskToothParam param;
  param.nBytePerPixel = 1;
  param.nBoundary = 255;
  param.pMask = &m;
  param.pSetting = &setting;
  // A missing pMask is reported under the name mask.pBuffer, as the third case below expects.
  MaskToothParam noMask = param;
  noMask.pMask = nullptr;
  PIXEL px[4] = {};
  const tagVxRECT empty{0, 0, 0, 1};
  struct Case {
    const PIXEL* pSrc;
    const MaskToothParam* pParam;
    HRESULT hr;
    const char* szLine;
  } cases[] = {
      {nullptr, &param, E_POINTER, "[Assert][_ChkPtrRtn_] pSrc is nullptr!"},
      {px, nullptr, E_POINTER, "[Assert][_ChkPtrRtn_] param is nullptr!"},
      {px, &noMask, E_POINTER, "[Assert][_ChkPtrRtn_] mask.pBuffer is nullptr!"},
      {px, &param, S_OK, nullptr},
  };
  // All cases use the same empty stripe. The three failures prove that the pointer checks come
  // first, and the last case shows that the stripe alone is a success.
  for (const Case& c : cases) {
    // A fresh capture for each case keeps a line logged by an earlier one from satisfying the
    // check.
    LogCapture log;
    EXPECT_EQ(c.hr, effect.AdjustMaskWhitenToothProPhoto_Acceleator_ROIProc(c.pSrc, px, c.pParam, empty, empty, 4, 4,
                                                                            4, 4))
        << (c.szLine ? c.szLine : "empty stripe");
    if (c.szLine) {
      EXPECT_TRUE(log.Contains(c.szLine)) << c.szLine;
    }
  }
}

// The floating-point reference path stays within a few levels of the fast
// one; the comparison logs its figures and writes nothing.
TEST(MaskTone, ReferencePathAndItsComparison) {
  const CMaskToneAdjuster& effect = Tone();
  const TestTile source = RandomTile(31, 9, 8);
  TestMask m1 = RampMask(31, 9, 1, 255, 9), m2 = RampMask(31, 9, 2, 4095, 10);
  tagBufferData masks[2] = {m1.Buffer(255), m2.Buffer(4095)};
  const auto list = ToneList({{60, 30}, {-80, 20}});
  TestTile fast = source, reference = source;
  tagPixelBuffer f = fast.Buffer(), r = reference.Buffer();
  ASSERT_EQ(effect.AdjustMaskTone(f, f, masks, list), S_OK);
  ASSERT_EQ(effect.m_fnAdjustMaskToneProPhoto(r, r, masks, list), S_OK);
  int worst = 0;
  // The subtraction is done in int, so it can go negative and abs gives the true distance. The
  // largest gap is kept because an average could hide a single bad pixel.
  for (size_t i = 0; i < fast.px.size(); ++i) worst = std::max(worst, std::abs(fast.px[i] - reference.px[i]));
  EXPECT_LE(worst, 64) << "the fast blend steps by 1/2048 of the curves' span";
  // Two paths that both left the tile alone would agree perfectly, so the fast one must be seen to
  // change it.
  EXPECT_NE(fast.px, source.px);
  TestTile probe = source;
  tagPixelBuffer p = probe.Buffer();
  LogCapture log;
  EXPECT_EQ(effect.m_fnTestPSNR(p, masks, list), S_OK);
  EXPECT_TRUE(log.Contains("PSNR: ("));
  EXPECT_EQ(probe.px, source.px);
  EXPECT_EQ(effect.m_fnTestPSNR(p, masks, {}), E_INVALIDARG);
  // The percent twins at the stated points: 100 is the +100 curve, 300 and
  // beyond the +300 curve, -300 and below the -300 curve.
  const int* b2 = effect.m_pBrightnessAdjusters[2].GetTable();
  int v[3] = {1000, 20000, 50000};
  // The weight is the summed percent, which may reach 300 either way although a single setting
  // stops at 100. Input and output may be the same array.
  ASSERT_EQ(effect.m_fnApplyWeightBrightness(100.0, v, v), S_OK);
  EXPECT_EQ(v[1], b2[20000]);
  int w[3] = {1000, 20000, 50000};
  effect.m_fnApplyWeightBrightness(-450.0, w, w);
  // -450 is held at the -300 curve, table 0, instead of being extrapolated past it.
  EXPECT_EQ(w[2], effect.m_pBrightnessAdjusters[0].GetTable()[50000]);
}

}  // namespace
