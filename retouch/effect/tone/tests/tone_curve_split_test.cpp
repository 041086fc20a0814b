// The tone curve and split tone: settings and their copies, the skip tests,
// the region curves' known points, and the split-tone control points of the
// fixed tables.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/tone/SplitToneEffect.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/tone/ToneCurveControl.h"
#include "ToneTestTables.h"

namespace {

// ---- tone curve settings ----

TEST(ToneCurveSetting, CopiesManualTablesAndCompares) {
  // A falling table, so a copied entry is easy to tell from an identity one: entry 0 is 255 and
  // entry 10 is 245.
  std::vector<int> table(256);
  for (int i = 0; i < 256; ++i) table[i] = 255 - i;
  tagToneCurveRGBSetting record;
  record.nHighlights = 10;
  record.nPivotCount = 2;
  record.fPivotX[0] = 0.1f, record.fPivotY[0] = 0.2f, record.fPivotX[1] = 0.9f, record.fPivotY[1] = 0.8f;
  record.fPivotX[5] = 0.5f;  // beyond the count: not copied
  record.bManualMode = true;
  record.nTableBoundary = 255;
  record.nTableSize = 256;
  // No table: the setting falls back to the sliders.
  CToneCurveRGBSetting noTable(record);
  // The record asks for manual mode but its table pointer is still null, so the flag is dropped.
  EXPECT_FALSE(noTable.bManualMode);
  EXPECT_EQ(noTable.fPivotX[5], 0.0f);
  record.pnMappingTable = table.data();
  CToneCurveRGBSetting manual(record);
  ASSERT_TRUE(manual.IsManual());
  // The setting holds its own copy of the table, and the caller keeps ownership of the one in the
  // record.
  EXPECT_NE(manual.pnMappingTable.get(), table.data());
  // DeepCopy returns a new object as its base type, and the caller must free it. Its table is a
  // further copy, not shared with manual.
  std::unique_ptr<CBaseTaskInfo> copy(manual.DeepCopy());
  auto* c = static_cast<CToneCurveRGBSetting*>(copy.get());
  ASSERT_TRUE(c->IsManual());
  EXPECT_NE(c->pnMappingTable.get(), manual.pnMappingTable.get());
  EXPECT_EQ(c->pnMappingTable[0], 255);
  // A table shorter than its boundary cannot be the curve.
  record.nTableSize = 100;
  // Boundary 255 needs 256 entries; with 100 a lookup above 99 would read past the end.
  CToneCurveRGBSetting shortTable(record);
  EXPECT_FALSE(shortTable.bManualMode);
  // Counts beyond the record's points are held at 20.
  record.nPivotCount = 25;
  CToneCurveRGBSetting many(record);
  EXPECT_EQ(many.nPivotCount, 20);

  // Points beyond the count do not matter; a setting in manual use never
  // equals another.
  CToneCurveRGBSetting a, b;
  a.nPivotCount = b.nPivotCount = 1;
  a.fPivotX[0] = b.fPivotX[0] = 0.3f;
  // The count is 1, so this leftover in slot 3 must not make a and b differ.
  a.fPivotX[3] = 0.7f;
  EXPECT_TRUE(a.IsEqual(&b));
  // The manual state of the argument decides here: an incoming manual setting counts as a change
  // even if its sliders match.
  EXPECT_FALSE(a.IsEqual(&manual));
  CToneCurveRGBSetting plain(&manual);
  plain.bManualMode = false;
  // The comparison is not symmetric: just the argument's flag is looked at. Swapping the two sides
  // would give false, so callers must pass the incoming setting as the argument.
  EXPECT_TRUE(manual.IsEqual(&plain));  // the own manual state is not compared
  // Update brings over the manual state too, and a null source is refused.
  EXPECT_EQ(a.Update(&manual), S_OK);
  EXPECT_TRUE(a.IsManual());
  EXPECT_EQ(a.Update(nullptr), E_INVALIDARG);

  auto task = std::make_unique<tagTaskInfo>();
  ASSERT_EQ(manual.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->functionId, FUNCTION_SET_TONECURVE_RGB);
  ASSERT_TRUE(task->tagToneCurveRGBSetting.pnMappingTable);
  EXPECT_EQ(task->tagToneCurveRGBSetting.pnMappingTable[10], 245);
  // GetTrTaskInfo leaves a new[] array in the record and the receiver must free it. That has to
  // happen before the record is filled again below, or the pointer could be lost.
  delete[] task->tagToneCurveRGBSetting.pnMappingTable;

  CToneCurveSetting channels;
  channels.ChannelSetting[1].nShadows = 20;
  std::unique_ptr<CBaseTaskInfo> channelsCopy(channels.DeepCopy());
  EXPECT_TRUE(channelsCopy->IsEqual(&channels));
  // The three channel entries are full RGB curve settings and carry that function's ID, not one of
  // their own.
  EXPECT_EQ(channels.ChannelSetting[2].eFunctionID, FUNCTION_SET_TONECURVE_RGB);
  ASSERT_EQ(channels.GetTrTaskInfo(*task), S_OK);
  EXPECT_EQ(task->tagToneCurveSetting.ChannelSetting[1].nShadows, 20);
  LogCapture log;
  // The cast picks the constructor that takes a pointer. With null it logs and leaves the
  // defaults, so the object can still be read.
  CToneCurveSetting none(static_cast<const CToneCurveSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pToneCurveSetting is nullptr!"));
  EXPECT_EQ(none.nSettingID, 0);
}

TEST(ToneCurveControl, SkipTests) {
  CToneCurveControl control;
  // none means the whole task is skipped. That covers settings that change nothing and also
  // invalid ones: a bad value is not clamped but turns the effect off.
  struct Row {
    const char* what;
    int highlights;
    float q1, q2, q3;
    std::vector<float> x, y;
    bool none;
  };
  // The invalid rows differ from a valid one in a single respect: amount 101 is past 100, split
  // 0.05 is too low, 0.6 before 0.55 is out of order. The last two keep highlights at 30, so
  // without the range check they would count as an effect.
  const Row rows[] = {
      {"nothing", 0, 0.25f, 0.5f, 0.75f, {}, {}, true},
      {"identity points", 0, 0.25f, 0.5f, 0.75f, {0.2f, 0.6f}, {0.2f, 0.6f}, true},
      {"a slider", 30, 0.25f, 0.5f, 0.75f, {}, {}, false},
      {"free points", 0, 0.25f, 0.5f, 0.75f, {0.2f, 0.6f}, {0.3f, 0.6f}, false},
      {"x not increasing", 0, 0.25f, 0.5f, 0.75f, {0.6f, 0.2f}, {0.3f, 0.6f}, true},
      {"y out of range", 0, 0.25f, 0.5f, 0.75f, {0.2f, 0.6f}, {0.3f, 1.2f}, true},
      {"amount out of range", 101, 0.25f, 0.5f, 0.75f, {}, {}, true},
      {"split out of range", 30, 0.05f, 0.5f, 0.75f, {}, {}, true},
      {"splits out of order", 30, 0.25f, 0.6f, 0.55f, {}, {}, true},
  };
  for (const Row& r : rows) {
    CToneCurveRGBSetting s;
    s.nHighlights = r.highlights;
    s.fQ1Pivot = r.q1, s.fQ2Pivot = r.q2, s.fQ3Pivot = r.q3;
    s.nPivotCount = static_cast<int>(r.x.size());
    for (size_t i = 0; i < r.x.size(); ++i) s.fPivotX[i] = r.x[i], s.fPivotY[i] = r.y[i];
    EXPECT_EQ(control.IsNoEffect(s), r.none) << r.what;
  }
  // A manual curve applies even with every amount 0.
  std::vector<int> table(256, 0);
  tagToneCurveRGBSetting record;
  // The sliders stay at their defaults, so the table alone makes this setting count.
  record.bManualMode = true, record.nTableBoundary = 255, record.nTableSize = 256;
  record.pnMappingTable = table.data();
  EXPECT_FALSE(control.IsNoEffect(CToneCurveRGBSetting(record)));

  CToneCurveSetting channels;
  EXPECT_TRUE(control.IsNoEffect(channels));
  // One changed channel is enough for the three together to have an effect.
  channels.ChannelSetting[2].nDarks = 20;
  EXPECT_FALSE(control.IsNoEffect(channels));
  channels.ChannelSetting[0].nPivotCount = 2;
  // The x values 0.5 and 0.4 do not increase. That one fault in channel 0 outweighs the valid
  // darks amount still set in channel 2.
  channels.ChannelSetting[0].fPivotX[0] = 0.5f, channels.ChannelSetting[0].fPivotX[1] = 0.4f;
  channels.ChannelSetting[0].fPivotY[0] = 0.1f;
  EXPECT_TRUE(control.IsNoEffect(channels));  // a broken free curve skips the task

  double w0, w1, w2, w3;
  // The outputs are fractions of the boundary passed last, so 1000 becomes about 0.015. Changing
  // just the third input from 3000 to 2000 moves w0 from 1000 to 2000.
  ASSERT_EQ(control.GetTonePixelMap(1000, 3000, 3000, w0, w1, w2, w3, 65535), S_OK);
  EXPECT_DOUBLE_EQ(w0, 1000 / 65535.0);
  ASSERT_EQ(control.GetTonePixelMap(1000, 3000, 2000, w0, w1, w2, w3, 65535), S_OK);
  EXPECT_DOUBLE_EQ(w0, 2000 / 65535.0);
  EXPECT_DOUBLE_EQ(w2, 3000 / 65535.0);
}

TEST(ToneCurveControl, RegionCurvesKeepTheirOtherSideAndMergeInOrder) {
  CToneCurveControl control;
  CToneCurveRGBData data;
  // The data object must be initialised before curves are generated into it. It is reused below,
  // and each generation overwrites its tables, so they are read again after each call.
  ASSERT_EQ(data.InitEffectData(), S_OK);
  const int n = 65535;
  // Highlights +100, default splits: identity up to the 0.5 point (before
  // the 1.8 power: 0.5^1.8 of the range), lifted above it.
  CToneCurveRGBSetting hi;
  hi.nHighlights = 100;
  // Tests for any success code, as an HRESULT that is not negative need not be S_OK.
  ASSERT_GE(control.GenerateCurveRGBTable(&hi, &data, true), 0);
  std::vector<int> t = Table(data.highlightAdjuster);
  // 0.5 to the power 1.8 is about 0.287, so the point lands near table index 18820. The same +
  // 0.5f and cut as in a rounding conversion give the exact entry.
  const int p = static_cast<int>(std::pow(0.5f, 1.8f) * n + 0.5f);
  for (int i = 0; i <= p; i += 37) ASSERT_EQ(t[i], i) << i;
  const int q = static_cast<int>(std::pow(0.8333333f, 1.8f) * n + 0.5f);
  // At +100 the point 0.8333 is lifted fully to 0.98 before the power is applied: input near 47200
  // goes to about 63195. The sum is written out in float so that its rounding matches the table's.
  EXPECT_EQ(t[q], static_cast<int>(std::pow(0.8333333f + (0.98f - 0.8333333f), 1.8f) * n + 0.5f));
  // Shadows -100: identity from the 0.5 point up, darker below.
  CToneCurveRGBSetting lo;
  lo.nShadows = -100;
  ASSERT_GE(control.GenerateCurveRGBTable(&lo, &data, true), 0);
  t = Table(data.shadowAdjuster);
  for (int i = p; i <= n; i += 37) ASSERT_EQ(t[i], i) << i;
  // Half the split index lies well inside the shadow part, where -100 must give a value below the
  // input.
  EXPECT_LT(t[p / 2], p / 2);
  // No lights or darks: identity whatever the splits.
  CToneCurveRGBSetting splits;
  // Highlights 20 keeps the setting from being without effect, while the moved middle split must
  // not bend the lights and darks curve.
  splits.nHighlights = 20, splits.fQ2Pivot = 0.4f;
  ASSERT_GE(control.GenerateCurveRGBTable(&splits, &data, true), 0);
  t = Table(data.lightdarkAdjuster);
  for (int i = 0; i <= n; i += 101) ASSERT_EQ(t[i], i);

  // Merge: free(lightdark(shadow(highlight(v)))).
  CToneCurveRGBSetting all;
  all.nHighlights = 40, all.nShadows = 30, all.nLights = -20, all.nDarks = 10;
  all.nPivotCount = 3;
  all.fPivotX[0] = 0, all.fPivotY[0] = 0.1f, all.fPivotX[1] = 0.5f, all.fPivotY[1] = 0.45f;
  all.fPivotX[2] = 1, all.fPivotY[2] = 0.9f;
  ASSERT_GE(control.GenerateCurveRGBTable(&all, &data, true), 0);
  // The four partial tables are left in data next to the merged one, which lets the test redo the
  // merge entry by entry.
  const std::vector<int> h = Table(data.highlightAdjuster), s = Table(data.shadowAdjuster);
  const std::vector<int> l = Table(data.lightdarkAdjuster), f = Table(data.freeToneAdjuster);
  const std::vector<int> m = Table(data.mergeAdjuster);
  for (int i = 0; i <= n; i += 29) ASSERT_EQ(m[i], f[l[s[h[i]]]]) << i;
  // Curves monotone where the points are.
  for (int i = 1; i <= n; ++i) ASSERT_GE(h[i], h[i - 1]) << i;

  // A manual table replaces the construction.
  std::vector<int> table(1024);
  for (int i = 0; i < 1024; ++i) table[i] = 1023 - i;
  tagToneCurveRGBSetting record;
  record.bManualMode = true, record.nTableBoundary = 1023, record.nTableSize = 1024;
  record.pnMappingTable = table.data();
  CToneCurveRGBSetting manual(record);
  ASSERT_EQ(control.GenerateEffectData(&manual, &data), S_OK);
  // Whole vectors are compared, so the merged table must also have shrunk to the 1024 entries of
  // the manual one.
  EXPECT_EQ(Table(data.mergeAdjuster), table);
  CToneCurveData wrong;
  // The setting is for one RGB curve and the data for three channels, so the pair is refused
  // instead of being cast.
  EXPECT_EQ(control.GenerateEffectData(&manual, &wrong), E_INVALIDARG);
}

TEST(ToneCurveControl, ChannelCurvesMapEachChannelThroughItsTable) {
  CToneCurveControl control;
  CToneCurveData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  CToneCurveSetting s;
  s.ChannelSetting[0].nHighlights = 60;
  s.ChannelSetting[1].nShadows = -60;
  s.ChannelSetting[2].nLights = 40;
  ASSERT_GE(control.GenerateEffectData(&s, &data), 0);
  // Two rows of one pixel in blue, green, red, alpha order. The destination rows are 8 samples
  // apart, so row 1 starts at out[8], and the 7s mark what must stay unwritten.
  std::vector<PIXEL> px = {30000, 5000, 60000, 11, 100, 200, 300, 12};
  std::vector<PIXEL> out(16, 7);
  tagPixelBuffer src;
  src.pBuffer = px.data(), src.nWidth = 1, src.nHeight = 2, src.nStride = 4, src.nChannelNumber = 4;
  tagPixelBuffer dst = src;
  dst.pBuffer = out.data(), dst.nStride = 8;  // the destination's own stride
  ASSERT_EQ(control.ApplyCurveMapping(src, dst, &data), S_OK);
  // Channel settings run red, green, blue while pixels run blue, green, red, so sample 0 goes
  // through channel 2 and sample 2 through channel 0.
  EXPECT_EQ(out[0], data.channel[2].mergeAdjuster.GetTable()[30000]);
  EXPECT_EQ(out[1], data.channel[1].mergeAdjuster.GetTable()[5000]);
  EXPECT_EQ(out[2], data.channel[0].mergeAdjuster.GetTable()[60000]);
  EXPECT_EQ(out[3], 7);  // alpha untouched
  EXPECT_EQ(out[8], data.channel[2].mergeAdjuster.GetTable()[100]);
  EXPECT_EQ(out[4], 7);  // between the rows of the wider destination
  EXPECT_EQ(control.ApplyCurveMapping(src, dst, nullptr), E_POINTER);
}

// A channel whose partial curves fail stops before its merge, silently,
// and the channels after it are not built: their tables stay as they were.
TEST(ToneCurveControl, AFailedChannelStopsBeforeItsMerge) {
  CToneCurveControl control;
  CToneCurveData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  CToneCurveSetting before;
  // The first build gives the three channels a curve that is not the identity, so a table left
  // alone later can be told from one that was reset or rebuilt.
  for (auto& channel : before.ChannelSetting) channel.nHighlights = 30;
  ASSERT_GE(control.GenerateCurveTable(&before, &data, true), 0);
  const std::vector<int> merged1 = Table(data.channel[1].mergeAdjuster);
  const std::vector<int> merged2 = Table(data.channel[2].mergeAdjuster);

  CToneCurveSetting s;
  // Channel 0 is valid and comes before the failure, so its table may change; for that reason it
  // is not compared below.
  s.ChannelSetting[0].nShadows = 50;
  s.ChannelSetting[1].nMaxValue = 70000;  // beyond any table: every partial curve fails
  s.ChannelSetting[2].nLights = 60;
  LogCapture log;
  EXPECT_LT(control.GenerateCurveTable(&s, &data, true), 0);
  // A failed merge would name mergeAdjuster in the log, so its absence shows that the merge was
  // not attempted.
  EXPECT_FALSE(log.Contains("mergeAdjuster->")) << "no message for the partial curves' failure";
  EXPECT_EQ(Table(data.channel[1].mergeAdjuster), merged1);
  // Channel 2 has a valid new lights amount, so an unchanged table proves that the build stopped
  // at channel 1.
  EXPECT_EQ(Table(data.channel[2].mergeAdjuster), merged2);
}

// ---- split tone ----

TEST(SplitTone, SkipTestAndHueNormalisation) {
  // As with the tone curve, out-of-range values mean no effect. Saturation may go up to 100 and
  // hue up to 360 inclusive; balance -100.5 is already too far. The last row shows that the dark
  // tint alone is enough.
  struct Row {
    float lightHue, lightSat, balance, darkHue, darkSat;
    bool none;
  };
  const Row rows[] = {{0, 0, 0, 0, 0, true},       {30, 100.5f, 0, 0, 0, true}, {360.5f, 50, 0, 0, 0, true},
                      {0, 50, -100.5f, 0, 0, true}, {360, 50, 0, 0, 0, false},   {0, 0, 0, 200, 10, false}};
  for (const Row& r : rows) {
    CSplitToneEffectSetting s;
    s.fLightHue = r.lightHue, s.fLightSaturation = r.lightSat, s.fBalance = r.balance;
    s.fDarkHue = r.darkHue, s.fDarkSaturation = r.darkSat;
    EXPECT_EQ(s.IsNoEffect(), r.none) << r.lightHue << " " << r.lightSat << " " << r.balance;
  }
  CSplitToneEffect effect;
  CSplitToneEffectData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  CSplitToneEffectSetting s;
  s.fLightHue = 360, s.fLightSaturation = 40, s.fDarkHue = 45.7f, s.fDarkSaturation = 10;
  // Generating writes the normalised hues back into the setting: 360 wraps to 0 and 45.7 is cut to
  // whole degrees. The caller's object changes, so comparisons with an older copy can differ
  // afterwards.
  ASSERT_GE(effect.GenerateEffectData(&s, &data), 0);
  EXPECT_EQ(s.fLightHue, 0.0f);
  EXPECT_EQ(s.fDarkHue, 45.0f);
  CSplitToneEffectSetting copy(&s);
  EXPECT_TRUE(copy.IsEqual(&s));
  // Plain base-class data is not split-tone data, and the call refuses it.
  CBaseEffectData other;
  EXPECT_EQ(effect.GenerateEffectData(&s, &other), E_INVALIDARG);
}

TEST(SplitTone, ControlPointsOfTheTables) {
  CSplitToneEffect effect;
  // Nine points: a fixed start at 0, seven from the tables and a fixed end at 65535. The arrays
  // must have room for nine, and the tables below are therefore compared from index 1.
  int x[9], y[9];
  // Highlight hue 0 at strength 100, no shadow strength, balance 0: red has
  // tint level 100, green and blue 0.
  ASSERT_EQ(effect.m_fnGetSplitToneCurvePivot(0, 100, 100, 100, 0, x, y), S_OK);
  // Input and output pairs. The outputs lie above the inputs, as in 13890 to 18800, so the tinted
  // channel is raised.
  const int red[7][2] = {{917, 954},     {1966, 2121},   {5374, 6384},  {13890, 18800},
                         {27000, 38119}, {40889, 53500}, {52560, 61240}};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(x[k + 1], red[k][0]) << k;
    EXPECT_EQ(y[k + 1], red[k][1]) << k;
  }
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(y[8], 65535);
  ASSERT_EQ(effect.m_fnGetSplitToneCurvePivot(0, 0, 100, 0, 0, x, y), S_OK);
  // Here the outputs lie below the inputs, as in 17300 to 8680. Green and blue sink while red
  // rises, which is what pulls the picture towards hue 0.
  const int greenBlue[7][2] = {{1442, 1282},   {2884, 2299},   {8125, 4842},  {17300, 8680},
                               {25690, 13290}, {46010, 31390}, {58980, 51190}};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(x[k + 1], greenBlue[k][0]) << k;
    EXPECT_EQ(y[k + 1], greenBlue[k][1]) << k;
  }
  // Balance -100 takes balance level 0 alone, 100 level 2 alone.
  ASSERT_EQ(effect.m_fnGetSplitToneCurvePivot(-100, 0, 0, 0, 0, x, y), S_OK);
  // The two ends of the balance lead to different tables: the third point's input is 11000 at -100
  // and 9000 at 100.
  EXPECT_EQ(x[3], 11000);
  ASSERT_EQ(effect.m_fnGetSplitToneCurvePivot(100, 0, 0, 0, 0, x, y), S_OK);
  EXPECT_EQ(x[3], 9000);
  EXPECT_EQ(y[7], 49000);

  // The curves built from a setting carry those points: the red table at
  // a point's input gives its output.
  CSplitToneEffectData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  CSplitToneEffectSetting s;
  // The dark tint keeps its default, so the curves correspond to the red and the green-blue points
  // listed above.
  s.fLightHue = 0, s.fLightSaturation = 100;
  ASSERT_EQ(effect.GenerateEffectData(&s, &data), S_OK);
  // adjuster[0] is the red table and adjuster[2] the blue one. The inputs are the fourth points of
  // their lists, where the curve must pass exactly through the control point.
  EXPECT_EQ(data.adjuster[0].GetTable()[13890], 18800);
  EXPECT_EQ(data.adjuster[2].GetTable()[17300], 8680);
}

}  // namespace
