// The hue shift: its setting, the rotation rule with its wrap, and the pass
// over buffers of their own strides, alpha kept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/HueShiftSetting.h"
#include "imaging/common/FastHSV.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {
CHueShiftSetting Shift(float f) {
  CHueShiftSetting s;
  s.fHueShift = f;
  return s;
}
const CHSVColorControl& Control() {
  static const CHSVColorControl s_control;
  return s_control;
}
}  // namespace

TEST(HueShift, RotationRule) {
  struct Case {
    float shift;
    uint32_t from, to;
  } cases[] = {{0.5f, 0, 9000},     {0.5f, 18000, 27000}, {1.0f, 0, 18000}, {-1.0f, 0, 18000},
               {0.1f, 35000, 800},  {-0.5f, 4500, 31500}, {-2.5f, 0, 27000}, {-6.0f, 100, 100},
               {1e30f, 0, 0}};
  for (const Case& c : cases) {
    const uint32_t h = CHSVColorControl::ShiftHue(c.from, c.shift);
    EXPECT_LT(h, 36000u);
    // For the huge shift only the range is checked; the 0 in its row is a filler.
    if (c.shift != 1e30f) {
      EXPECT_EQ(h, c.to) << c.shift << " from " << c.from;
    }
  }
}

TEST(HueShift, SettingAndNoEffect) {
  EXPECT_TRUE(CHSVColorControl::IsHueShiftNoEffect(Shift(0)));
  // Only a shift of exactly zero counts as no effect: a tiny one does not, and neither does NaN,
  // which is left for the pass itself to refuse.
  EXPECT_FALSE(CHSVColorControl::IsHueShiftNoEffect(Shift(1e-7f)));
  EXPECT_FALSE(CHSVColorControl::IsHueShiftNoEffect(Shift(std::numeric_limits<float>::quiet_NaN())));
  tagHueShiftSetting r;
  r.fHueShift = 0.25f;
  CSettingInfo info;
  info.eEffectVersion = EFFECT_VERSION_8;
  CHueShiftSetting s(r, info);
  EXPECT_EQ(s.eEffectVersion, EFFECT_VERSION_8);
  // The caller owns the copy, so it goes straight into a smart pointer.
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&s));
  EXPECT_FALSE(Shift(std::nanf("")).IsEqual(&s));
  tagTaskInfo t{};
  EXPECT_EQ(s.GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.tagHueShiftSetting.fHueShift, 0.25f);
  EXPECT_EQ(t.functionId, FUNCTION_SET_HUESHIFT);
  CHueShiftSetting other;
  EXPECT_EQ(other.Update(&s), S_OK);
  EXPECT_EQ(other.fHueShift, 0.25f);
  EXPECT_EQ(other.Update(nullptr), E_INVALIDARG);
}

TEST(HueShift, PassOverBuffers) {
  pipelinekit::ScopedSwitches switches;
  for (bool bStripes : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    TestTile src = RandomTile(11, 4, 8, 0);
    PIXEL* grey = src.at(2, 1);
    // This grey comes back as 257, not 256, which shows that greys also go through the HSV
    // conversion instead of being copied.
    grey[0] = grey[1] = grey[2] = 256;
    TestTile dst = RandomTile(11, 4, 9, 5);  // a wider stride than the source
    tagPixelBuffer in = src.Buffer(), out = dst.Buffer();
    ASSERT_EQ(Control().ApplyHueShift(in, out, Shift(0.5f)), S_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x) {
        const PIXEL* s = src.at(x, y);
        const PIXEL* d = dst.at(x, y);
        uint32_t h = 0, sat, v;
        FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
        PIXEL r, g, b;
        // The expected pixel is built with the same conversions as the pass, so the channels must
        // match exactly. A pixel without saturation keeps hue 0 and is not rotated.
        FastHSVtoRGB48(sat == 0 ? 0 : CHSVColorControl::ShiftHue(h, 0.5f), sat, v, r, g, b);
        ASSERT_EQ(d[2], r) << x << "," << y;
        ASSERT_EQ(d[1], g);
        ASSERT_EQ(d[0], b);
        ASSERT_EQ(d[3], 0x1234);
      }
    const PIXEL* g = dst.at(2, 1);
    EXPECT_EQ(g[0], 257);
    EXPECT_EQ(g[1], 257);
    EXPECT_EQ(g[2], 257);
  }
}

// A shift that is not finite gives E_INVALIDARG and a null buffer on either side gives E_POINTER.
// Source and destination are the same tile, so a write made before a refusal would show in the
// final comparison.
TEST(HueShift, RefusedShiftsAndNullBuffers) {
  TestTile t = RandomTile(3, 3, 2);
  const std::vector<PIXEL> before = t.px;
  tagPixelBuffer b = t.Buffer(), none = t.Buffer();
  // Only the pointer is cleared; the size and stride stay valid, so the refusal can come from
  // nothing else.
  none.pBuffer = nullptr;
  EXPECT_EQ(Control().ApplyHueShift(b, b, Shift(std::numeric_limits<float>::infinity())), E_INVALIDARG);
  EXPECT_EQ(Control().ApplyHueShift(b, b, Shift(std::nanf(""))), E_INVALIDARG);
  EXPECT_EQ(Control().ApplyHueShift(none, b, Shift(0.2f)), E_POINTER);
  EXPECT_EQ(Control().ApplyHueShift(b, none, Shift(0.2f)), E_POINTER);
  EXPECT_EQ(t.px, before);
}
