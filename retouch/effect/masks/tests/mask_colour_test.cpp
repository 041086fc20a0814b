// Masked white balance and saturation: their setting lists and no-effect
// rules, the known answers of both paths, version 4's stripes against its
// inline loop, and the gamma tables shared by concurrent blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "retouch/effect/masks/MaskSaturationAdjuster.h"
#include "retouch/effect/masks/MaskWhiteBalanceAdjuster.h"
#include "imaging/common/FastHSV.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

using pipelinekit::ScopedSwitches;
using pipelinekit::SetPoolThreads;

// The white point comes last and defaults to 5000 and 0, so WB(5000, 0) asks for no change while
// WB(6500, 10) does.
MaskWBSetting WB(int T, int N, int wpT = 5000, int wpN = 0) {
  MaskWBSetting s;
  s.nWhitePointTemperature = wpT, s.nWhitePointTint = wpN, s.nTemperature = T, s.nTint = N;
  return s;
}

MaskSaturationSetting Sat(int n) {
  MaskSaturationSetting s;
  s.nSaturation = n;
  return s;
}

// Channels are stored blue, green, red. Only these three are set; the fourth element keeps
// RandomTile's 0x1234, which later checks rely on to see that it is not written.
TestTile Uniform(int w, int h, PIXEL b, PIXEL g, PIXEL r) {
  TestTile t = RandomTile(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.at(x, y)[0] = b, t.at(x, y)[1] = g, t.at(x, y)[2] = r;
  return t;
}

// --- Settings ------------------------------------------------------------------

TEST(MaskColourSettings, RecordsAreReadWithinTheirArrays) {
  tagMaskWBSettingArray wb;
  for (int i = 0; i < 46; ++i) wb.wbSettingArray[i] = WB(3000 + i, i), wb.nMaskType[i] = 50, wb.nMaskID[i] = i;
  tagMaskSaturationSettingArray sat;
  for (int i = 0; i < 46; ++i) sat.saturationSettingArray[i] = Sat(i), sat.nMaskType[i] = 66, sat.nMaskID[i] = 9;
  // The count is limited to 0 .. 46 before it is used: 47 and 1000 read 46 entries, and -5 reads
  // none instead of turning into a huge unsigned size.
  const struct {
    int nCount;
    size_t nEntries;
  } counts[] = {{3, 3}, {46, 46}, {47, 46}, {1000, 46}, {0, 0}, {-5, 0}};
  for (const auto& c : counts) {
    wb.nCount = sat.nCount = c.nCount;
    CMaskWBSettingArray a(wb);
    CMaskWBSettingArray4 a4(wb);
    CMaskSaturationSettingArray s(sat);
    EXPECT_EQ(c.nEntries, a.vecWBMaskSetting.size()) << c.nCount;
    EXPECT_EQ(c.nEntries, a.m_vecMaskType.size());
    EXPECT_EQ(c.nEntries, s.vecMaskSaturationSetting.size());
    EXPECT_EQ(c.nEntries, s.m_vecMaskID.size());
    // Element 0 exists only when at least one entry was read.
    if (c.nEntries) {
      EXPECT_EQ(38, a.m_vecMaskType[0]) << "mask kinds are converted";
      EXPECT_EQ(22, s.m_vecMaskType[0]);
    }
    EXPECT_EQ(EFFECT_VERSION_3, a.eEffectVersion);
    EXPECT_EQ(EFFECT_VERSION_4, a4.eEffectVersion);
    EXPECT_EQ(FUNCTION_SET_WB_MASK, a4.eFunctionID);
    EXPECT_EQ(FUNCTION_SET_SATURATION_MASK, s.eFunctionID);
    EXPECT_EQ(SETTING_CLASS_MASK_ARRAY, s.eSettingClass);
  }
  wb.nCount = 4;
  CMaskWBSettingArray4 a(wb);
  tagTaskInfo record;
  ASSERT_EQ(S_OK, a.GetTrTaskInfo(record));
  EXPECT_EQ(FUNCTION_SET_WB_MASK, record.functionId);
  EXPECT_EQ(EFFECT_VERSION_4, record.effectVersion);
  EXPECT_EQ(4, record.tagMaskWBSettingArray.nCount);
  EXPECT_EQ(3003, record.tagMaskWBSettingArray.wbSettingArray[3].nTemperature);
  // The white balance record gets the converted mask kind back, 38 for the 50 that was read,
  // unlike the blur list, which returns its raw type.
  EXPECT_EQ(38, record.tagMaskWBSettingArray.nMaskType[3]);
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  // The dynamic_cast shows that the copy is a full version 4 object and not one cut down to its
  // base class.
  ASSERT_NE(nullptr, dynamic_cast<CMaskWBSettingArray4*>(copy.get()));
  EXPECT_TRUE(a.IsEqual(copy.get()));
  auto* other = static_cast<CMaskWBSettingArray4*>(copy.get());
  other->vecWBMaskSetting[2].nWhitePointTint = 7;
  EXPECT_FALSE(a.IsEqual(other));
  // Built from the same four entries as the version 4 list, so the version is all that can make
  // the two unequal.
  CMaskWBSettingArray three(wb);
  EXPECT_FALSE(three.IsEqual(&a)) << "another version";
  // With nSettingID at 1 DeepCopy returns null, so a caller has to check the result before using
  // it.
  a.nSettingID = 1;
  EXPECT_EQ(nullptr, a.DeepCopy());

  sat.nCount = 2;
  CMaskSaturationSettingArray s(sat), s2(sat);
  // Saturation lists with equal amounts match across versions, whereas the white balance lists
  // above do not.
  s2.eEffectVersion = EFFECT_VERSION_9;
  EXPECT_TRUE(s.IsEqual(&s2)) << "the version is not compared";
  s2.vecMaskSaturationSetting[1].nSaturation = 5;
  EXPECT_FALSE(s.IsEqual(&s2));
  LogCapture log;
  CMaskSaturationSettingArray none(static_cast<const CMaskSaturationSettingArray*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pMaskSaturation is nullptr!"));
  EXPECT_EQ(FUNCTION_ID_UNKNOWN, none.eFunctionID);
  EXPECT_EQ(nullptr, none.DeepCopy());
  CMaskWBSettingArray noWB(static_cast<const CMaskWBSettingArray*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pMaskWB is nullptr!"));
}

// A white balance list has no effect when each entry equals its own white point, or when a single
// entry leaves 2000 .. 50000 for temperature or -300 .. 300 for tint. One bad entry thus switches
// off the good ones beside it. Both limits themselves are valid. Saturation follows the same
// pattern with 0 and -100 .. 100.
TEST(MaskColourSettings, NoEffectRules) {
  using WBList = std::vector<MaskWBSetting>;
  const struct {
    WBList list;
    bool noEffect;
  } wb[] = {
      {{}, true},
      {{WB(5000, 0)}, true},
      {{WB(6500, 10, 6500, 10), WB(4000, 0, 4000, 0)}, true},
      {{WB(5000, 0), WB(2000, 0)}, false},
      {{WB(50000, 0)}, false},
      {{WB(6000, -300)}, false},
      {{WB(6000, 300)}, false},
      {{WB(1999, 0)}, true},
      {{WB(50001, 0)}, true},
      {{WB(6000, -301)}, true},
      {{WB(6000, 301)}, true},
      {{WB(3000, 0), WB(1999, 0)}, true},  // one entry out of range
  };
  for (const auto& c : wb) {
    EXPECT_EQ(c.noEffect, CMaskWhiteBalanceAdjuster::IsNoEffect(c.list)) << c.list.size();
    EXPECT_EQ(c.noEffect, CMaskWhiteBalanceAdjuster4::IsNoEffect(c.list));
  }
  using SatList = std::vector<MaskSaturationSetting>;
  const struct {
    SatList list;
    bool noEffect;
  } sat[] = {{{}, true}, {{Sat(0), Sat(0)}, true}, {{Sat(0), Sat(50)}, false}, {{Sat(50), Sat(101)}, true},
             {{Sat(-100)}, false}, {{Sat(-101)}, true}};
  for (const auto& c : sat) EXPECT_EQ(c.noEffect, CMaskSaturationAdjuster::IsNoEffect(c.list)) << c.list.size();
}

// --- Masked white balance ------------------------------------------------------

template <class TEffect>
void ExpectProPhotoKnownAnswers() {
  TEffect effect;
  const MaskWBSetting warm = WB(3500, 40);
  MaskWBMatrix M;
  // The matrix comes from the effect itself, so this checks how it is applied to pixels, not the
  // matrix values.
  ASSERT_EQ(S_OK, effect.m_fnGenerateTransformMatrix(warm, M, ROMMRGB_SPACE));
  TestTile in = RandomTile(9, 5, 77), out = in;
  TestMask mask = FilledMask(9, 5, 1, 255);
  for (int y = 0; y < 5; ++y) mask.Set(0, y, 0);  // column 0 unmasked
  tagBufferData m = mask.Buffer(255);
  tagPixelBuffer src = in.Buffer(), dst = out.Buffer();
  ASSERT_EQ(S_OK, effect.AdjustMaskWhiteBalance(src, dst, &m, {warm}));
  int nRaised = 0, nLowered = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) {
      const PIXEL* s = in.at(x, y);
      const PIXEL* d = out.at(x, y);
      EXPECT_EQ(0x1234, d[3]) << "the fourth element is not written";
      if (x == 0) {
        EXPECT_TRUE(std::equal(s, s + 3, d)) << "mask 0 keeps the pixel";
        continue;
      }
      // The matrix works on red, green, blue while pixels store blue, green, red. Hence the
      // reversed read here and the index 2 - k when the result is compared.
      const int P[3] = {s[2], s[1], s[0]};
      for (int k = 0; k < 3; ++k) {
        // Adding 0.5 before the cast rounds to the nearest level, and the clamp comes after it so
        // that sums below 0 or above 65535 end on the limits.
        const int t = std::clamp(int(M.m[k][0] * P[0] + M.m[k][1] * P[1] + M.m[k][2] * P[2] + 0.5), 0, 65535);
        // (255 (t - P) + 128) / 255 truncates toward zero: t when raised,
        // t + 1 when lowered.
        const int want = t > P[k] ? t : (t < P[k] ? t + 1 : t);
        // With P = 1000 and t = 990 the step is (-2550 + 128) / 255 = -9, so 991 is expected. With
        // t = 1010 it is (2550 + 128) / 255 = 10, so 1010.
        EXPECT_EQ(want, d[2 - k]) << x << "," << y << " channel " << k;
        nRaised += t > P[k], nLowered += t < P[k];
      }
    }
  // Raised and lowered channels follow different rounding, so both must have occurred for the loop
  // to have checked both.
  EXPECT_GT(nRaised, 0);
  EXPECT_GT(nLowered, 0);
}

TEST(MaskWhiteBalance, ProPhotoPathKnownAnswers) {
  ExpectProPhotoKnownAnswers<CMaskWhiteBalanceAdjuster>();
  ExpectProPhotoKnownAnswers<CMaskWhiteBalanceAdjuster4>();
}

// An 8-bit sRGB tile: channels 0 .. 255 in 16-bit elements.
TestTile Levels8(int w, int h) {
  // The tile's random values are overwritten with a pattern limited to 0 .. 255 by the modulo. At
  // x = 1, y = 0, channel 2 it gives 29 + 106 = 135.
  TestTile t = RandomTile(w, h, 5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) t.at(x, y)[c] = PIXEL((x * 29 + y * 7 + c * 53) % 256);
  return t;
}

// Only the description changes: samples stay 16-bit elements, now labelled as sRGB with a top
// value of 255. The returned record points into the tile, so the tile must outlive it.
tagPixelBuffer Buffer8(TestTile& t) {
  tagPixelBuffer b = t.Buffer(sRGB_SPACE);
  b.nColorDepth = 8;
  b.nChannelBoundary = 255;
  return b;
}

TEST(MaskWhiteBalance, PlainPathRoundTripAndEnds) {
  CMaskWhiteBalanceAdjuster effect;
  // Mask 0: only the gamma round trip moves levels.
  TestTile in = Uniform(256, 1, 0, 0, 0);
  for (int x = 0; x < 256; ++x) in.at(x, 0)[0] = in.at(x, 0)[1] = in.at(x, 0)[2] = PIXEL(x);
  TestTile out = in;
  TestMask zero = FilledMask(256, 1, 1, 0);
  tagBufferData m = zero.Buffer(255);
  tagPixelBuffer src = Buffer8(in), dst = Buffer8(out);
  ASSERT_EQ(S_OK, effect.AdjustMaskWhiteBalance(src, dst, &m, {WB(3000, 50)}));
  // Input level and the level that comes back, for the levels that do not survive decoding and
  // encoding. They all lie at 16 or below; each other level must return unchanged, even with a
  // strong setting, as the mask is 0.
  const std::vector<std::pair<int, int>> moved = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},   {6, 7},
                                                  {8, 7}, {9, 10}, {11, 10}, {13, 12}, {16, 15}};
  for (int x = 0; x < 256; ++x) {
    auto found = std::find_if(moved.begin(), moved.end(), [x](const auto& p) { return p.first == x; });
    EXPECT_EQ(found == moved.end() ? x : found->second, out.at(x, 0)[0]) << "level " << x;
  }
  // White stays white and black black under full masks, whatever the matrix.
  TestTile ends = Uniform(4, 2, 255, 255, 255);
  for (int x = 0; x < 4; ++x) ends.at(x, 1)[0] = ends.at(x, 1)[1] = ends.at(x, 1)[2] = 0;
  TestTile endsOut = ends;
  TestMask full = FilledMask(4, 2, 1, 255);
  tagBufferData f = full.Buffer(255);
  tagPixelBuffer es = Buffer8(ends), ed = Buffer8(endsOut);
  ASSERT_EQ(S_OK, effect.AdjustMaskWhiteBalance(es, ed, &f, {WB(2500, -80)}));
  // Comparing the whole storage also covers the fourth elements.
  EXPECT_EQ(ends.px, endsOut.px);
  // A channel above the tile's boundary is read as the boundary, never past
  // the decode table.
  TestTile over = Uniform(4, 2, 65535, 300, 255), overOut = over;
  // All three channels are at or above 255, so each is read as 255 and the pixel counts as white.
  // The decode table has one entry for each level up to the boundary, so an index of 300 or 65535
  // would lie beyond it.
  tagPixelBuffer os = Buffer8(over), od = Buffer8(overOut);
  ASSERT_EQ(S_OK, effect.AdjustMaskWhiteBalance(os, od, &f, {WB(2500, -80)}));
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(255, overOut.at(x, 0)[c]);
}

TEST(MaskWhiteBalance, RefusalsWriteNothing) {
  CMaskWhiteBalanceAdjuster4 effect;
  TestTile in = RandomTile(5, 3, 2), out = RandomTile(5, 3, 3);
  const std::vector<PIXEL> before = out.px;
  TestMask mask = FilledMask(5, 3, 1, 255);
  tagBufferData m = mask.Buffer(255);
  tagPixelBuffer src = in.Buffer(), dst = out.Buffer();
  EXPECT_EQ(E_INVALIDARG, effect.AdjustMaskWhiteBalance(src, dst, &m, {}));
  // The entry that IsNoEffect reports as having no effect is refused here with an error, so the
  // two answers are not interchangeable.
  EXPECT_EQ(E_INVALIDARG, effect.AdjustMaskWhiteBalance(src, dst, &m, {WB(1999, 0)}));
  LogCapture log;
  EXPECT_EQ(E_POINTER, effect.AdjustMaskWhiteBalance(src, dst, nullptr, {WB(3000, 0)}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray is nullptr!"));
  tagBufferData empty = m;
  empty.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, effect.AdjustMaskWhiteBalance(src, dst, &empty, {WB(3000, 0)}));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pMaskArray[i].pBuffer is nullptr!"));
  EXPECT_EQ(before, out.px);
  // A mask that cannot weight a pixel (no full value, or no byte count)
  // leaves it as it was, with no division by zero.
  for (int variant = 0; variant < 2; ++variant) {
    tagBufferData bad = m;
    if (variant == 0) bad.nChannelBoundary = 0;
    else bad.ePixelFormat = PIXEL_FORMAT(-7);
    // The output starts as a copy of the input. The default buffer takes the ProPhoto path, where
    // weight 0 keeps a pixel exactly; the plain path would shift some dark levels even then.
    TestTile same = in;
    tagPixelBuffer o = same.Buffer();
    EXPECT_EQ(S_OK, effect.AdjustMaskWhiteBalance(src, o, &bad, {WB(3000, 0)})) << variant;
    EXPECT_EQ(in.px, same.px) << variant;
  }
}

TEST(MaskWhiteBalance, VersionFourStripesEqualTheInlineLoop) {
  ScopedSwitches restore;
  CMaskWhiteBalanceAdjuster4 effect;
  TestTile in = RandomTile(37, 11, 9);
  TestTile in8 = Levels8(37, 11);
  // One mask has one byte a sample and the other two, each with its own full value, so the byte
  // width must be looked up for each mask and not once for the list.
  TestMask a = FilledMask(37, 11, 1, 0), b = FilledMask(37, 11, 2, 0);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) a.Set(x, y, (x * 7 + y) % 256), b.Set(x, y, (x * 113 + y * 31) % 4096);
  const tagBufferData masks[2] = {a.Buffer(255), b.Buffer(4095)};
  const std::vector<MaskWBSetting> settings = {WB(3200, 30), WB(9000, -60, 6000, 10)};
  for (bool bProPhoto : {true, false}) {
    TestTile& source = bProPhoto ? in : in8;
    const auto view = [bProPhoto](TestTile& t) { return bProPhoto ? t.Buffer() : Buffer8(t); };
    TestTile inline_ = source;
    tagPixelBuffer s = view(source), d = view(inline_);
    RetouchModuleInfo::s_bEnableSBMT = false;
    ASSERT_EQ(S_OK, effect.AdjustMaskWhiteBalance(s, d, masks, settings));
    // Makes sure the reference was changed at all, since equal stripes would mean little if
    // neither run had done anything.
    EXPECT_NE(source.px, inline_.px);
    // Pool size 0 stands for all cores. Eleven rows do not divide evenly between two stripes, so
    // an uneven split is covered as well.
    for (int nThreads : {1, 2, 0}) {
      RetouchModuleInfo::s_bEnableSBMT = true;
      SetPoolThreads(nThreads);
      TestTile striped = source;
      tagPixelBuffer o = view(striped);
      ASSERT_EQ(S_OK, effect.AdjustMaskWhiteBalance(s, o, masks, settings));
      EXPECT_EQ(inline_.px, striped.px) << bProPhoto << " pool " << nThreads;
    }
  }
}

TEST(MaskWhiteBalance, GammaTablesFollowTheBoundary) {
  CMaskWhiteBalanceAdjuster effect;
  EXPECT_EQ(nullptr, effect.GammaTables());
  ASSERT_EQ(S_OK, effect.m_fnGenerateGammaLUT(255));
  const auto first = effect.GammaTables();
  ASSERT_NE(nullptr, first);
  // The encode table has ten steps a level plus the end point: 10 x 255 + 1 = 2551. The decode
  // table needs one entry a level, 1024 for a boundary of 1023.
  EXPECT_EQ(2551u, first->encode.size());
  ASSERT_EQ(S_OK, effect.m_fnGenerateGammaLUT(255));
  EXPECT_EQ(first, effect.GammaTables()) << "the same boundary keeps the tables";
  // A new boundary must put new tables in place and not rewrite the old ones, because another pass
  // may still be reading them through its own pointer.
  ASSERT_EQ(S_OK, effect.m_fnGenerateGammaLUT(1023));
  EXPECT_EQ(1023, effect.GammaTables()->nBoundary);
  EXPECT_EQ(1024u, effect.GammaTables()->decode.size());
  EXPECT_EQ(255, first->nBoundary) << "a pass holding the old tables keeps them whole";
  EXPECT_EQ(E_INVALIDARG, effect.m_fnGenerateGammaLUT(0));
}

// Blocks of one render run on one effect object at once; tiles of two
// depths may alternate. Every pass must see whole tables of its own depth.
TEST(MaskWhiteBalance, ConcurrentPlainPassesShareTheEffect) {
  CMaskWhiteBalanceAdjuster effect;
  TestTile in8 = Levels8(16, 4);
  TestTile in10 = Levels8(16, 4);
  // Scaling by 4 takes 0 .. 255 to 0 .. 1020, within the boundary of 1023 used for this tile.
  for (PIXEL& v : in10.px) v = PIXEL(v * 4);
  TestMask mask = FilledMask(16, 4, 1, 200);
  const tagBufferData m = mask.Buffer(255);
  const std::vector<MaskWBSetting> settings = {WB(4000, 20)};
  const auto run = [&](TestTile& source, int B) {
    TestTile out = source;
    tagPixelBuffer s = Buffer8(source), d = Buffer8(out);
    // Buffer8 sets 255, so the boundary is replaced afterwards. The colour depth stays 8 for both
    // tiles, which leaves the boundary to tell their tables apart.
    s.nChannelBoundary = d.nChannelBoundary = B;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a lambda that returns one.
    EXPECT_EQ(S_OK, effect.AdjustMaskWhiteBalance(s, d, &m, settings));
    return out.px;
  };
  // The references are computed one after the other, before any thread starts.
  const std::vector<PIXEL> want8 = run(in8, 255), want10 = run(in10, 1023);
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after all threads have joined.
  std::vector<int> wrong(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        // Neighbouring threads start on opposite depths and each one switches every round, which
        // keeps replacing the shared tables while others use them.
        const bool b8 = (i + k) % 2 == 0;
        TestTile source = b8 ? in8 : in10;
        wrong[i] += run(source, b8 ? 255 : 1023) != (b8 ? want8 : want10);
      }
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, wrong[i]) << i;
}

// --- Masked saturation ---------------------------------------------------------

int Saturation(const PIXEL* p) {
  // The conversion takes red, green, blue, the reverse of the stored order.
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
  return int(s);
}

TEST(MaskSaturation, KnownAmountsOfFullMasks) {
  CMaskSaturationAdjuster effect;
  TestTile in = Uniform(3, 1, 9000, 20000, 40000);
  uint32_t h = 0, S = 0, V = 0;
  FastRGB48toHSV(40000, 20000, 9000, h, S, V);
  // The second number is the summed amount that really arrives under full masks. Negative shares
  // lose one percent because integer division truncates toward zero: -50 gives -49, -1 gives 0,
  // and two masks at -100 give -198.
  const struct {
    std::vector<int> amounts;
    int s;
  } cases[] = {{{100}, 100}, {{50}, 50}, {{-50}, -49}, {{-100}, -99}, {{-1}, 0}, {{-100, -100}, -198}};
  for (int bytes : {1, 2}) {
    const int Bm = bytes == 1 ? 255 : 4095;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.s << " mask bytes " << bytes);
      // The buffers taken below point into these masks, so the vector gets its final size first
      // and lives until the call is done.
      std::vector<TestMask> store(c.amounts.size(), FilledMask(3, 1, bytes, Bm));
      std::vector<tagBufferData> masks;
      std::vector<MaskSaturationSetting> settings;
      for (size_t i = 0; i < c.amounts.size(); ++i) masks.push_back(store[i].Buffer(Bm)), settings.push_back(Sat(c.amounts[i]));
      TestTile out = in;
      tagPixelBuffer src = in.Buffer(), dst = out.Buffer();
      ASSERT_EQ(S_OK, effect.AdjustMaskSaturation(src, dst, masks.data(), settings));
      int want = int(S);
      // Raising scales the saturation up, so +50 gives 1.5 x S. Lowering subtracts a rounded
      // share, and a sum below -100 counts as -100, which leaves exactly 0. The result is limited
      // to 32640 before it is converted back.
      if (c.s > 0) want = int((c.s / 100.0 + 1) * S + 0.5);
      if (c.s < 0) want = int(S) - int(int(S) * std::max(c.s, -100) / -100.0 + 0.5);
      want = std::clamp(want, 0, 32640);
      PIXEL r, g, b;
      FastHSVtoRGB48(h, uint32_t(want), V, r, g, b);
      EXPECT_EQ(b, out.at(1, 0)[0]);
      EXPECT_EQ(g, out.at(1, 0)[1]);
      EXPECT_EQ(r, out.at(1, 0)[2]);
      EXPECT_EQ(0x1234, out.at(1, 0)[3]);
      // Only the pair of masks gets here: a single -100 arrives as -99 and leaves a trace of
      // colour.
      if (c.s <= -100) {
        EXPECT_EQ(0, Saturation(out.at(1, 0))) << "desaturated to grey";
      }
    }
  }
}

TEST(MaskSaturation, GreysSpacesAndTheProPhotoRoundTrip) {
  CMaskSaturationAdjuster effect;
  TestTile greys = Uniform(4, 1, 0, 0, 0);
  const int levels[4] = {1, 3, 5, 7};
  for (int x = 0; x < 4; ++x) greys.at(x, 0)[0] = greys.at(x, 0)[1] = greys.at(x, 0)[2] = PIXEL(levels[x]);
  TestMask mask = FilledMask(4, 1, 1, 255);
  tagBufferData m = mask.Buffer(255);
  TestTile out = greys;
  tagPixelBuffer src = greys.Buffer(), dst = out.Buffer();
  ASSERT_EQ(S_OK, effect.AdjustMaskSaturation(src, dst, &m, {Sat(80)}));
  // A grey has no saturation to scale, so what changes comes from the conversion to HSV and back:
  // the odd levels 1, 3, 5 and 7 return as 0, 2, 4 and 6.
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(levels[x] - 1, out.at(x, 0)[c]) << "grey level " << levels[x];
  // sRGB: greys come back unchanged.
  TestTile g8 = Uniform(4, 1, 77, 77, 77), o8 = g8;
  tagPixelBuffer s8 = Buffer8(g8), d8 = Buffer8(o8);
  ASSERT_EQ(S_OK, effect.AdjustMaskSaturation(s8, d8, &m, {Sat(-60)}));
  EXPECT_EQ(g8.px, o8.px);
  TestTile before = out;
  // A colour space that the effect does not handle gives E_FAIL, and the output keeps the result
  // of the earlier call.
  tagPixelBuffer other = greys.Buffer(static_cast<COLOR_SPACE>(5));
  EXPECT_EQ(E_FAIL, effect.AdjustMaskSaturation(other, dst, &m, {Sat(80)}));
  EXPECT_EQ(before.px, out.px);
  EXPECT_EQ(E_INVALIDARG, effect.AdjustMaskSaturation(src, dst, &m, {}));
}

}  // namespace
