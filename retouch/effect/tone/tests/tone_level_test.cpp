// Levels: the working-space conversion of the control points, skip tests,
// generation failures, and the mapping striped and sequential.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LogCapture.h"
#include "imaging/common/RetouchDebug.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/ToneLevelControl.h"
#include "kit/TestSwitches.h"

namespace {

// Fills the red, green and blue channels in that order. All listed points are copied, even those
// past n, which lets a test place points that the count excludes. Each of the three x lists needs
// a y list at least as long, and no more than the record's five points fit.
CToneLevelSetting Channels(int n, std::vector<std::vector<int>> xs, std::vector<std::vector<int>> ys) {
  CToneLevelSetting s;
  s.nPivotCount = n;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < xs[c].size(); ++i) {
      s.nPivotX[c][i] = xs[c][i];
      s.nPivotY[c][i] = ys[c][i];
    }
  return s;
}

TEST(ToneLevel, ConversionToTheWorkingScale) {
  CToneLevelControl control;
  // The ends map to the ends, but the scale between them is not a plain stretch: 128 becomes
  // 18953, whereas 128 * 257 would be 32896.
  struct Case {
    int level, linear;
  } cases[] = {{0, 0}, {64, 5443}, {128, 18953}, {255, 65535}};
  for (const Case& c : cases) {
    // Both coordinates are converted in place, so each case starts from fresh copies.
    int x = c.level, y = c.level;
    ASSERT_EQ(control.m_fnTranslateProPhotoRGBPivot(x, y, 65535), S_OK);
    EXPECT_EQ(x, c.linear) << c.level;
  }
  // A refused x must leave y alone too, although 10 is valid: the pair is converted as a whole or
  // not at all.
  for (int bad : {256, -1}) {
    int x = bad, y = 10;
    EXPECT_EQ(control.m_fnTranslateProPhotoRGBPivot(x, y, 65535), E_INVALIDARG);
    EXPECT_EQ(x, bad);
    EXPECT_EQ(y, 10);
  }
}

TEST(ToneLevel, SkipTests) {
  CToneLevelControl control;
  // These points are far from the identity, 0 to 5 and 9 to 1, but a count of 0 means that none of
  // them applies.
  CToneLevelSetting none = Channels(0, {{0, 9}, {0, 9}, {0, 9}}, {{5, 1}, {5, 1}, {5, 1}});
  EXPECT_TRUE(control.IsNoEffect(none));
  CToneLevelSetting identity = Channels(2, {{0, 255}, {0, 255}, {0, 255}}, {{0, 255}, {0, 255}, {0, 255}});
  EXPECT_TRUE(control.IsNoEffect(identity));
  // Only green's top point is moved, 255 to 200; one changed channel is enough to make the setting
  // count.
  CToneLevelSetting green = Channels(2, {{0, 255}, {0, 255}, {0, 255}}, {{0, 255}, {0, 200}, {0, 255}});
  EXPECT_FALSE(control.IsNoEffect(green));
  CToneLevelRGBSetting rgb;
  EXPECT_TRUE(control.IsNoRGBEffect(rgb));
  rgb.nPivotCount = 2;
  rgb.nPivotX[1] = 255;
  rgb.nPivotY[1] = 200;
  EXPECT_FALSE(control.IsNoRGBEffect(rgb));
  // Counts beyond the record's five points read only those five.
  rgb.nPivotCount = 1000;
  EXPECT_FALSE(control.IsNoRGBEffect(rgb));
}

TEST(ToneLevel, GenerationAndMapping) {
  CToneLevelControl control;
  const int64_t saved = RetouchDebug::s_lEnableProPhotoRGB;
  pipelinekit::ScopedSwitches restore;

  // (128, 64) reaches the curve as (18953, 5443).
  CToneLevelRGBSetting rgb;
  rgb.nPivotCount = 3;
  const int x[] = {0, 128, 255}, y[] = {0, 64, 255};
  for (int i = 0; i < 3; ++i) {
    rgb.nPivotX[i] = x[i];
    rgb.nPivotY[i] = y[i];
  }
  CToneLevelRGBData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  ASSERT_EQ(control.GenerateEffectData(&rgb, &data), S_OK);
  EXPECT_EQ(data.adjuster.GetTable()[18953], 5443);
  EXPECT_EQ(data.adjuster.GetTable()[65535], 65535);
  // With the flag at 0 the points stay on the 8-bit scale, so the same setting gives 128 to 64
  // directly instead of 18953 to 5443. The flag is changed before both initialisation and
  // generation of data8, and put back before the 16-bit tables below.
  RetouchDebug::s_lEnableProPhotoRGB = 0;
  CToneLevelRGBData data8;
  ASSERT_EQ(data8.InitEffectData(), S_OK);
  ASSERT_EQ(control.GenerateEffectData(&rgb, &data8), S_OK);
  EXPECT_EQ(data8.adjuster.GetBoundary(), 255);
  EXPECT_EQ(data8.adjuster.GetTable()[128], 64);
  RetouchDebug::s_lEnableProPhotoRGB = saved;

  // A bad red level stops generation; green and blue keep their tables.
  CToneLevelData levels;
  ASSERT_EQ(levels.InitEffectData(), S_OK);
  CToneLevelSetting bad = Channels(2, {{0, 256}, {0, 255}, {0, 255}}, {{0, 255}, {0, 100}, {0, 100}});
  EXPECT_EQ(control.GenerateEffectData(&bad, &levels), E_INVALIDARG);
  // Green's own points are valid and end at 255 to 100, so 30000 still mapping to itself shows
  // that green was not generated once red had failed.
  EXPECT_EQ(levels.adjuster[1].GetTable()[30000], 30000);
  // Mismatched setting and data.
  EXPECT_EQ(control.GenerateEffectData(&rgb, &levels), E_INVALIDARG);

  CToneLevelSetting good = Channels(3, {{0, 128, 255}, {0, 255, 0}, {0, 255, 0}},
                                    {{0, 64, 255}, {0, 255, 0}, {0, 128, 0}});
  // The count covers all three channels: red now uses only (0, 0) and (128, 64), its third point
  // being past the count, and blue runs from (0, 0) to (255, 128).
  good.nPivotCount = 2;  // green identity, blue halved
  good.nPivotX[0][1] = 128;
  good.nPivotY[0][1] = 64;
  good.nPivotX[0][2] = 255;
  ASSERT_EQ(control.GenerateEffectData(&good, &levels), S_OK);

  // Mapping: blue through the blue table, and so on; alpha kept; striped and
  // sequential agree, each destination with its own stride.
  const int w = 37, h = 5;
  std::vector<PIXEL> src(static_cast<size_t>(w) * h * 4);
  // The multiplier is odd, so the low 16 bits differ for each of the 740 elements and a mix-up of
  // pixels shows.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<PIXEL>((i * 40503u) & 0xFFFF);
  tagPixelBuffer in;
  in.pBuffer = src.data();
  in.nWidth = w;
  in.nHeight = h;
  in.nStride = 4 * w;
  std::vector<std::vector<PIXEL>> outs;
  for (bool sbmt : {true, false}) {
    RetouchModuleInfo::s_bEnableSBMT = sbmt;
    // The fill of 7 stands in for existing alpha: the mapping must leave it there and not copy the
    // source's alpha.
    outs.emplace_back(static_cast<size_t>(w + 3) * h * 4, 7);
    tagPixelBuffer out = in;
    out.pBuffer = outs.back().data();
    out.nStride = 4 * (w + 3);
    ASSERT_EQ(control.ApplyToneMapping(in, out, &levels), S_OK);
  }
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      const PIXEL* s = &src[(yy * w + xx) * 4];
      for (const auto& o : outs) {
        const PIXEL* d = &o[(yy * (w + 3) + xx) * 4];
        // Pixels are stored blue, green, red, alpha while the adjusters are ordered red, green,
        // blue, so element 0 goes through adjuster 2 and element 2 through adjuster 0.
        ASSERT_EQ(d[0], levels.adjuster[2].GetTable()[s[0]]);
        ASSERT_EQ(d[1], s[1]);
        ASSERT_EQ(d[2], levels.adjuster[0].GetTable()[s[2]]);
        ASSERT_EQ(d[3], 7);
      }
    }
  LogCapture log;
  tagPixelBuffer none;
  EXPECT_EQ(control.ApplyToneMapping(in, in, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pLevelData is nullptr!"));
  // A default buffer holds no pixels; it is refused with the same code as missing level data.
  EXPECT_EQ(control.ApplyToneRGBMapping(none, in, &data), E_POINTER);
}

// Every 16-bit level in every channel maps as the adjusters' tables say
// (the low 16 bits of each entry), through the copies the generation makes,
// on padded rows whose width leaves a remainder; a later generation, also a
// failed one, maps through the tables it leaves.
TEST(ToneLevel, EveryLevelMapsAsTheTablesSay) {
  pipelinekit::ScopedSwitches restore;
  const int32_t saved = RetouchDebug::s_lEnableProPhotoRGB;
  RetouchDebug::s_lEnableProPhotoRGB = 1;
  // 65536 / 1021 is 64, plus one gives 65 rows and 66365 pixels, enough for every level. The width
  // leaves a remainder when divided by 2, 4 or 8, and each row ends in three pixels of padding.
  const int w = 1021, h = 65536 / w + 1, stride = 4 * (w + 3);
  std::vector<PIXEL> src(static_cast<size_t>(stride) * h, 0xBEEF);
  for (int i = 0; i < w * h; ++i) {
    PIXEL* p = &src[static_cast<size_t>(i / w) * stride + 4 * (i % w)];
    const int v = i & 0xFFFF;
    // The second element runs backwards and the third is multiplied by an odd number, so each
    // channel meets all 65536 levels while the elements of a pixel mostly differ and a swapped
    // channel shows.
    p[0] = static_cast<PIXEL>(v), p[1] = static_cast<PIXEL>(0xFFFF - v), p[2] = static_cast<PIXEL>((v * 7919) & 0xFFFF);
    // Unlike the 7 in the destination, so that copied alpha would be noticed.
    p[3] = 0xA11A;
  }
  tagPixelBuffer in;
  in.pBuffer = src.data();
  in.nWidth = w;
  in.nHeight = h;
  in.nStride = stride;
  CToneLevelControl control;
  // Runs levels on the picture and compares every pixel with the tables.
  const auto check = [&](const auto& apply, const int* R, const int* G, const int* B, const char* what) {
    for (bool sbmt : {true, false}) {
      RetouchModuleInfo::s_bEnableSBMT = sbmt;
      std::vector<PIXEL> dst(src.size(), 7);
      tagPixelBuffer out = in;
      out.pBuffer = dst.data();
      ASSERT_EQ(apply(out), S_OK) << what;
      for (int i = 0; i < w * h; ++i) {
        const size_t at = static_cast<size_t>(i / w) * stride + 4 * (i % w);
        const PIXEL* s = &src[at];
        const PIXEL* d = &dst[at];
        // The order is that of the pixel: blue, green, red. The cast keeps the low 16 bits, so an
        // entry of 65540 would be expected as 4.
        const PIXEL expect[4] = {static_cast<PIXEL>(B[s[0]]), static_cast<PIXEL>(G[s[1]]), static_cast<PIXEL>(R[s[2]]),
                                 7};
        for (int c = 0; c < 4; ++c) ASSERT_EQ(d[c], expect[c]) << what << ", pixel " << i << " element " << c;
      }
      for (int y = 0; y < h; ++y)  // the padding is left alone
        for (int e = 4 * w; e < stride; ++e) ASSERT_EQ(dst[static_cast<size_t>(y) * stride + e], 7) << what;
    }
  };
  CToneLevelData levels;
  ASSERT_EQ(levels.InitEffectData(), S_OK);
  // The same data object is captured by reference for all steps, so each step starts from the
  // tables the one before it left.
  const auto apply = [&](tagPixelBuffer& out) { return control.ApplyToneMapping(in, out, &levels); };
  const auto tables = [&](int c) { return levels.adjuster[c].GetTable(); };
  struct Step {
    const char* name;
    CToneLevelSetting setting;
    HRESULT expect;
  } steps[] = {
      {"three curves", Channels(3, {{0, 128, 255}, {0, 60, 255}, {0, 200, 255}}, {{0, 150, 255}, {20, 30, 240}, {255, 100, 0}}),
       S_OK},
      {"red raised", Channels(2, {{0, 255}, {0, 255}, {0, 255}}, {{40, 255}, {0, 255}, {0, 255}}), S_OK},
      // Equal tables share one copy: every channel alike, and the first and
      // last alike around another.
      {"all alike", Channels(3, {{0, 128, 255}, {0, 128, 255}, {0, 128, 255}}, {{0, 150, 255}, {0, 150, 255}, {0, 150, 255}}),
       S_OK},
      {"red and blue alike", Channels(3, {{0, 128, 255}, {0, 60, 255}, {0, 128, 255}}, {{0, 150, 255}, {20, 30, 240}, {0, 150, 255}}),
       S_OK},
      {"bad blue level", Channels(2, {{0, 255}, {0, 255}, {0, 300}}, {{0, 100}, {0, 90}, {0, 255}}), E_INVALIDARG},
  };
  // The refused step comes last and is mapped as well: whatever tables the failed generation
  // leaves, the picture must agree with them.
  for (Step& step : steps) {
    ASSERT_EQ(control.GenerateEffectData(&step.setting, &levels), step.expect) << step.name;
    // The table pointers are fetched after the generation, so the comparison uses the tables as
    // they stand now.
    check(apply, tables(0), tables(1), tables(2), step.name);
  }
  CToneLevelRGBData rgb;
  ASSERT_EQ(rgb.InitEffectData(), S_OK);
  CToneLevelRGBSetting one;
  one.nPivotCount = 3;
  // The curve starts at 10 and ends at 250, so the end levels are moved too and not just the
  // middle.
  const int x[] = {0, 90, 255}, y[] = {10, 140, 250};
  std::copy(x, x + 3, one.nPivotX);
  std::copy(y, y + 3, one.nPivotY);
  ASSERT_EQ(control.GenerateEffectData(&one, &rgb), S_OK);
  const int* T = rgb.adjuster.GetTable();
  check([&](tagPixelBuffer& out) { return control.ApplyToneRGBMapping(in, out, &rgb); }, T, T, T, "one curve");
  RetouchDebug::s_lEnableProPhotoRGB = saved;
}

TEST(ToneLevel, SettingsCopyCompareAndWriteBack) {
  CToneLevelSetting a = Channels(2, {{0, 255}, {0, 200}, {0, 255}}, {{0, 255}, {0, 100}, {0, 255}});
  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(a.IsEqual(copy.get()));
  // Index 4 is the last of the five points, while the count is 2. Changing it also shows that the
  // copy has storage of its own.
  a.nPivotX[2][4] = 9;  // beyond the count, still compared
  EXPECT_FALSE(a.IsEqual(copy.get()));
  CToneLevelRGBSetting other;
  // A setting of another kind is refused, even though both are level settings.
  EXPECT_EQ(a.Update(&other), E_INVALIDARG);
  tagTaskInfo record;
  ASSERT_EQ(a.GetTrTaskInfo(record), S_OK);
  EXPECT_EQ(record.functionId, FUNCTION_SET_LEVEL);
  EXPECT_EQ(record.tagToneLevelSetting.ChannelPivot[1].nPivotY[1], 100);
  CToneLevelSetting back(record.tagToneLevelSetting, CSettingInfo{});
  // a still carries the 9 placed past the count, so equality here means the record takes the
  // unused points along as well.
  EXPECT_TRUE(back.IsEqual(&a));
  LogCapture log;
  CToneLevelSetting fromNull(static_cast<const CToneLevelSetting*>(nullptr));
  EXPECT_EQ(fromNull.nSettingID, 0);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pToneLevelSetting is nullptr!"));
}

}  // namespace
