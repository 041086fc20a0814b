// Hue bands and their weights, the hue map, the fixed weight tables and the
// HSL setting's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "LogCapture.h"
#include "retouch/vocabulary/TaskInfo.h"
#include "retouch/effect/colour/HSVColorControl.h"

namespace {

// Built once on first use and shared: the tests that call it only read its weights and tables.
const CHSVColorControl& Control() {
  static const CHSVColorControl control;
  return control;
}

TEST(HslBands, WeightsByHue) {
  // The last span, 33000 to 35999, has two divisors: at 34500 the upper weight is 1500 / 3000 =
  // 0.5, but the lower one is (35999 - 34500) / 2999, so that it reaches exactly 0 at 35999. The
  // integer weights are the doubles times 1024, cut down, so a pair may add up to 1023: 2999 /
  // 3000 gives 1023 and 1 / 3000 gives 0.
  struct Case {
    int h;
    HUE_COLOR_DEF lower, upper;
    double dLower, dUpper;
    int nLower, nUpper;
  } cases[] = {
      {0, Hue_Red, Hue_Orange, 1.0, 0.0, 1024, 0},
      {2999, Hue_Red, Hue_Orange, 1.0 / 3000, 2999.0 / 3000, 0, 1023},
      {3000, Hue_Orange, Hue_Yellow, 1.0, 0.0, 1024, 0},
      {12750, Hue_Green, Hue_Aqua, 0.5, 0.5, 512, 512},
      {34500, Hue_Magenta, Hue_Red, 1499.0 / 2999, 0.5, 511, 512},
      {35999, Hue_Magenta, Hue_Red, 0.0, 2999.0 / 3000, 0, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    HUE_COLOR_DEF b1 = Hue_None, b2 = Hue_None;
    double d1 = -1, d2 = -1;
    ASSERT_EQ(S_OK, Control().GetHueWeight(c.h, b1, b2, d1, d2));
    EXPECT_EQ(c.lower, b1);
    EXPECT_EQ(c.upper, b2);
    EXPECT_DOUBLE_EQ(c.dLower, d1);
    EXPECT_DOUBLE_EQ(c.dUpper, d2);
    int n1 = -1, n2 = -1;
    ASSERT_EQ(S_OK, Control().GetHueWeight_INT(c.h, b1, b2, n1, n2));
    EXPECT_EQ(c.nLower, n1);
    EXPECT_EQ(c.nUpper, n2);
  }
  // 36000 is one past the last hue. A refused call leaves its outputs at the values set here.
  for (int h : {36000, -1}) {
    HUE_COLOR_DEF b1 = Hue_None, b2 = Hue_None;
    double d1 = -1, d2 = -1;
    int n1 = -1, n2 = -1;
    EXPECT_EQ(E_INVALIDARG, Control().GetHueWeight(h, b1, b2, d1, d2));
    EXPECT_EQ(E_INVALIDARG, Control().GetHueWeight_INT(h, b1, b2, n1, n2));
    EXPECT_EQ(Hue_None, b1);
    EXPECT_EQ(-1, n1);
  }
}

TEST(HslBands, HueMap) {
  CBasicAdjuster hue;
  hue.SetBoundary(36000);
  int v[Hue_COLOR_COUNT] = {};
  ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateHAdjuster(v, hue));
  for (int x = 0; x < 36000; ++x) ASSERT_EQ(x, hue.GetTable()[x]);

  v[Hue_Red] = 100;
  ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateHAdjuster(v, hue));
  const int* t = hue.GetTable();
  // Red at 100 moves hue 0 onto 3000 while orange stays there, so the whole span between them
  // collapses to 3000.
  for (int x = 0; x <= 3000; ++x) ASSERT_EQ(3000, t[x]) << x;
  for (int x = 3000; x <= 33000; ++x) ASSERT_EQ(x, t[x]) << x;
  // Below red the span from 33000 is stretched to twice its length and wraps at 36000: 34500 gives
  // 33000 + 2 * 1500 = 36000, hence 0, and 35999 gives 38998, hence 2998.
  EXPECT_EQ(0, t[34500]);
  EXPECT_EQ(2998, t[35999]);

  // Rebuilt from scratch: back to the identity.
  v[Hue_Red] = 0;
  ASSERT_EQ(S_OK, CHSVColorControl::m_fnUpdateHAdjuster(v, hue));
  EXPECT_EQ(34500, t[34500]);

  LogCapture log;
  EXPECT_EQ(E_POINTER, CHSVColorControl::m_fnUpdateHAdjuster(nullptr, hue));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pnColorTable is nullptr!"));
}

TEST(HslBands, WeightTables) {
  const CHSVColorControl& c = Control();
  EXPECT_EQ(0, c.SaturationWeights()[0]);
  EXPECT_EQ(1024, c.SaturationWeights()[32640]);
  EXPECT_EQ(0, c.ValueWeights()[0]);
  EXPECT_EQ(1024, c.ValueWeights()[32640]);
  EXPECT_DOUBLE_EQ(0.5, c.ValueWeightsD()[16320]);
  EXPECT_EQ(1024, c.BWSaturationWeights()[32640]);
  EXPECT_EQ(1024, c.BWSkinSaturationWeights()[32640]);
  EXPECT_LT(c.BWSaturationWeights()[9792], c.BWSkinSaturationWeights()[9792]);
  // A row holds 4097 powers for bases 0 to 1 in steps of 1 / 4096, so entry 2048 stands for 0.5.
  // Row 16 has exponent 1 and returns 0.5; row 0 has exponent 1.7 and gives about 0.308.
  EXPECT_FLOAT_EQ(0.5f, c.SaturationPowers()[16 * 4097 + 2048]);
  EXPECT_FLOAT_EQ(1.0f, c.SaturationPowers()[4096]);
  EXPECT_FLOAT_EQ(std::pow(0.5f, 1.7f), c.SaturationPowers()[2048]);
}

TEST(HslSetting, NoEffectRule) {
  CHSVSetting s;
  EXPECT_TRUE(CHSVColorControl::IsNoEffect(s));
  s.nVibrancy = 1;
  EXPECT_FALSE(CHSVColorControl::IsNoEffect(s));
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) s.nColorHue[b] = s.nColorSaturation[b] = s.nColorLuminance[b] = 5;
  EXPECT_FALSE(CHSVColorControl::IsNoEffect(s));
  // One slider outside -100 to 100 makes the whole setting count as having no effect, though the
  // others are valid and not zero.
  s.nColorSaturation[3] = -101;
  EXPECT_TRUE(CHSVColorControl::IsNoEffect(s));
  s.nColorSaturation[3] = 0;
  s.nVibrancy = 101;
  EXPECT_TRUE(CHSVColorControl::IsNoEffect(s));
}

TEST(HslSetting, CopyCompareUpdate) {
  tagHSLColorSetting rec;
  rec.nColorHue[2] = 40;
  rec.nColorLuminance[7] = -3;
  rec.nVibrancy = 9;
  CHSVSetting s(rec);
  EXPECT_EQ(FUNCTION_SET_HSLCOLOR, s.eFunctionID);
  EXPECT_EQ(CHSVSetting::kSettingID, s.nSettingID);

  // DeepCopy hands over ownership, so the copy is held in a unique_ptr.
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(s.IsEqual(copy.get()));
  static_cast<CHSVSetting*>(copy.get())->nVibrancy = 8;
  EXPECT_FALSE(s.IsEqual(copy.get()));

  // A setting of another effect is refused and changes nothing.
  CHSVSetting foreign;
  foreign.nSettingID = 6;
  foreign.nVibrancy = 50;
  EXPECT_EQ(E_INVALIDARG, s.Update(&foreign));
  EXPECT_EQ(9, s.nVibrancy);
  EXPECT_EQ(E_INVALIDARG, s.Update(nullptr));

  tagTaskInfo task{};
  ASSERT_EQ(S_OK, s.GetTrTaskInfo(task));
  EXPECT_EQ(FUNCTION_SET_HSLCOLOR, task.functionId);
  EXPECT_EQ(40, task.tagHSLColorSetting.nColorHue[2]);
  EXPECT_EQ(9, task.tagHSLColorSetting.nVibrancy);

  LogCapture log;
  // The cast picks the pointer constructor. It logs the null and leaves an object whose DeepCopy
  // gives null instead of a copy.
  CHSVSetting cleared(static_cast<const CHSVSetting*>(nullptr));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtnVoid_] pHSVSetting is nullptr!"));
  EXPECT_EQ(nullptr, cleared.DeepCopy());
}

}  // namespace
