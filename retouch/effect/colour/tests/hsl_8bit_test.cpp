// The self-contained 8-bit HSL control.
#include <gtest/gtest.h>

#include <vector>

#include "retouch/effect/colour/HSLColorControl.h"

namespace {

struct Sliders {
  int hue[8] = {}, sat[8] = {}, lum[8] = {};
};

// Maps one row of BGRA pixels, four elements each, and returns the destination. The destination
// starts as all 9s, so a 9 that survives marks an element the mapping left alone, be it alpha or
// row padding. Strides and nDstPad count PIXEL elements, not bytes.
std::vector<PIXEL> Map(CHSLColorControl& c, std::vector<PIXEL> px, int nDstPad = 0) {
  const int w = static_cast<int>(px.size() / 4);
  std::vector<PIXEL> out(px.size() + nDstPad, 9);
  tagPixelBuffer s, d;
  s.pBuffer = px.data();
  d.pBuffer = out.data();
  s.nWidth = d.nWidth = w;
  s.nHeight = d.nHeight = 1;
  s.nStride = w * 4;
  d.nStride = w * 4 + nDstPad;
  EXPECT_EQ(S_OK, c.ApplyHSLMapping(s, d));
  return out;
}

TEST(Hsl8Bit, BandStepAndHueMap) {
  CHSLColorControl c;
  Sliders v;
  v.sat[0] = -100;
  v.hue[0] = 100;
  ASSERT_EQ(S_OK, c.SetHSL(v.hue, v.sat, v.lum));
  // The decrease is rounded toward zero: one unit is left.
  int s = 1000, l = 20000;
  ASSERT_EQ(S_OK, c.m_fnAdjustSaturationLuminance(0, s, l));
  EXPECT_EQ(1, s);
  EXPECT_EQ(20000, l);
  // A hue slider of 100 moves red by a twelfth of the circle: 65536 / 12 = 5461 on this map's
  // 16-bit scale.
  EXPECT_EQ(5461, c.HueMap()[0]);
  int h = 70000;
  EXPECT_EQ(E_FAIL, c.m_fnAdjustSaturationLuminance(h, s, l));
}

TEST(Hsl8Bit, LuminanceLightensItsBandAndLeavesGreys) {
  CHSLColorControl c;
  Sliders v;
  v.lum[Hue_Red] = 100;
  ASSERT_EQ(S_OK, c.SetHSL(v.hue, v.sat, v.lum));
  // 20, 20, 160 is B, G, R: hue 0, the centre of the raised band. The second pixel has equal
  // channels, so there is no saturation for the slider to act on.
  const std::vector<PIXEL> out = Map(c, {20, 20, 160, 1000, 90, 90, 90, 7});
  EXPECT_GT(out[2], 160);
  EXPECT_EQ(9, out[3]);  // alpha is not written: the destination keeps its own
  EXPECT_EQ(90, out[4]);
  EXPECT_EQ(90, out[6]);
}

TEST(Hsl8Bit, BlackAndWhiteStayAndStridesAreEachBuffersOwn) {
  CHSLColorControl c;
  Sliders v;
  for (int b = 0; b < 8; ++b) v.hue[b] = 50, v.sat[b] = 80, v.lum[b] = -40;
  ASSERT_EQ(S_OK, c.SetHSL(v.hue, v.sat, v.lum));
  const std::vector<PIXEL> out = Map(c, {0, 0, 0, 5, 255, 255, 255, 5}, 4);
  for (int i : {0, 1, 2}) EXPECT_EQ(0, out[i]);
  for (int i : {4, 5, 6}) EXPECT_EQ(255, out[i]);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(9, out[i]);
}

TEST(Hsl8Bit, ReadsTheLowEightBits) {
  CHSLColorControl c;
  Sliders v;
  ASSERT_EQ(S_OK, c.SetHSL(v.hue, v.sat, v.lum));
  // The added high bytes are multiples of 256, so 0x1200 + 40 must map as 40 does.
  EXPECT_EQ(Map(c, {40, 100, 200, 0}), Map(c, {0x1200 + 40, 0x3400 + 100, 0xff00 + 200, 0}));
}

}  // namespace
