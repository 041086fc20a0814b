// The black-and-white mixer and the tint: band curves, the grey of one
// pixel against its formula, the masked blend, the tint curves and pass,
// and the mask sampler, over buffers of their own strides, stripes on and
// off.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "MaskTestTiles.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/colour/BWSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "retouch/effect/colour/MaskBWSetting.h"
#include "imaging/common/FastHSV.h"
#include "retouch/exec/ColorTransform.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclDevice.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// The tests share one control, built on first use. Its saturation weight tables are read both by
// the code under test and by the expected values.
CHSVColorControl& Control() {
  static CHSVColorControl s_control;
  return s_control;
}

// Runs the sliders through the public GenerateEffectData path, so the band curves come out as they
// would for a real setting. A short or empty list leaves the remaining sliders at the setting's
// own defaults. The copy has no bound, so the list must not be longer than the setting's array.
// EXPECT is used because ASSERT needs a function that returns void.
std::unique_ptr<CBWData> MixerData(std::initializer_list<int> sliders) {
  auto data = std::make_unique<CBWData>();
  EXPECT_EQ(data->InitEffectData(), S_OK);
  CBWSetting setting;
  std::copy(sliders.begin(), sliders.end(), setting.nBWLuminance);
  EXPECT_EQ(Control().GenerateEffectData(&setting, data.get()), S_OK);
  return data;
}

// Integer luminance of a pixel stored blue, green, red. Each set of weights adds up to 32768, so a
// pixel with three equal samples returns exactly that sample. The largest sum, 32768 * 65535 =
// 2147450880, still fits an int.
int Luminance(const PIXEL* p, bool b8) {
  return b8 ? (6969 * p[2] + 23434 * p[1] + 2365 * p[0]) / 32768 : (9438 * p[2] + 23327 * p[1] + 3 * p[0]) / 32768;
}

// The grey of one 16-bit pixel, written out from the mixer's rule.
int ExpectedGrey(const PIXEL* p, const CBWData& data) {
  const int y = Luminance(p, false);
  uint32_t h, s, v;
  FastRGB48toHSV(p[2], p[1], p[0], h, s, v);
  // Without saturation there is no hue to pick bands by, so the sliders do not touch a grey pixel.
  if (s == 0) return y;
  HUE_COLOR_DEF b1, b2;
  int w1, w2;
  EXPECT_EQ(Control().GetHueWeight_INT(static_cast<int>(h), b1, b2, w1, w2), S_OK);
  const int* t1 = data.bwAdjuster.bandAdjusters[b1].GetTable();
  const int* t2 = data.bwAdjuster.bandAdjusters[b2].GetTable();
  // The floor stands for an arithmetic shift right by 10. Plain integer division would round
  // negative values towards zero: -1500 / 1024 gives -1, where the floor gives -2.
  const int d1 = static_cast<int>(std::floor(((t1[y] - y) * w1 + 512) / 1024.0));
  const int d2 = static_cast<int>(std::floor(((t2[y] - y) * w2 + 512) / 1024.0));
  // The split is at 55 degrees, with hue counted in hundredths of a degree. Below it a second
  // saturation table applies.
  const int W = h < 5500 ? Control().BWSkinSaturationWeights()[s] : Control().BWSaturationWeights()[s];
  // The rounding term is as large as the divisor, so a coloured pixel whose bands are flat still
  // gains one: (0 * W + 512) / 512 = 1. The clamp comes last, after both bands have been added up.
  return std::clamp(y + static_cast<int>(std::floor(((d1 + d2) * W + 512) / 512.0)), 0, 65535);
}

// Random colours would hardly ever hit zero saturation, so the first pixel is forced grey to reach
// that branch as well.
TestTile GreyAndColour(int w, int h, uint32_t seed) {
  TestTile t = RandomTile(w, h, seed);
  PIXEL* g = t.at(0, 0);
  g[0] = g[1] = g[2] = 40000;  // a grey pixel
  return t;
}

}  // namespace

TEST(BWMixer, BandCurvesAndTheirCache) {
  auto data = MixerData({100, -100, 0, 0, 0, 0, 0, 0});
  const int* up = data->bwAdjuster.bandAdjusters[0].GetTable();
  const int* down = data->bwAdjuster.bandAdjusters[1].GetTable();
  // As fractions of 65535, slider 100 takes 0.1 to 0.35 and 0.4 to 0.7, while slider -100 takes
  // 0.3 to 0.05 and 0.7 to 0.3. For example 0.35 * 65535 = 22937.25, stored as 22937.
  EXPECT_EQ(up[6554], 22937);
  EXPECT_EQ(up[26214], 45875);
  EXPECT_EQ(down[19661], 3277);
  EXPECT_EQ(down[45875], 19661);
  EXPECT_EQ(up[65535], 65535);
  // A slider at 0 leaves its band as the identity.
  EXPECT_EQ(data->bwAdjuster.bandAdjusters[2].GetTable()[12345], 12345);

  // A marked entry shows whether a band was rebuilt.
  auto mark = [&](int b) { const_cast<int*>(data->bwAdjuster.bandAdjusters[b].GetTable())[100] = -7; };
  // No curve can produce -7, so the mark survives only while the band's table is left alone.
  auto marked = [&](int b) { return data->bwAdjuster.bandAdjusters[b].GetTable()[100] == -7; };
  for (int b = 0; b < 8; ++b) mark(b);
  int same[8] = {100, -100, 0, 0, 0, 0, 0, 0};
  // The sliders equal the cached ones, so no table may be written.
  ASSERT_EQ(CHSVColorControl::m_fnUpdateBWAdjuster(same, data->bwAdjuster), S_OK);
  for (int b = 0; b < 8; ++b) EXPECT_TRUE(marked(b)) << b;
  same[5] = 40;
  ASSERT_EQ(CHSVColorControl::m_fnUpdateBWAdjuster(same, data->bwAdjuster), S_OK);
  // Only the band whose slider moved loses its mark; the other seven keep theirs.
  for (int b = 0; b < 8; ++b) EXPECT_EQ(marked(b), b != 5) << b;
  EXPECT_EQ(CHSVColorControl::m_fnUpdateBWAdjuster(nullptr, data->bwAdjuster), E_POINTER);
  // A script's band values at the ends of int scale beyond int: the curves
  // still end up within the sample range.
  int ends[8] = {INT_MAX, INT_MIN, 1 << 30, -(1 << 30), 0, 0, 0, 0};
  ASSERT_EQ(CHSVColorControl::m_fnUpdateBWAdjuster(ends, data->bwAdjuster), S_OK);
  for (int b = 0; b < 4; ++b) {
    const int* table = data->bwAdjuster.bandAdjusters[b].GetTable();
    // Steps of 257 visit 256 entries and land exactly on both ends, 0 and 65535.
    for (int v = 0; v <= 65535; v += 257) ASSERT_TRUE(table[v] >= 0 && table[v] <= 65535) << b << " " << v;
  }
  // Initialising forgets the cache and the curves.
  ASSERT_EQ(data->InitEffectData(), S_OK);
  EXPECT_EQ(data->bwAdjuster.bandAdjusters[0].GetTable()[6554], 6554);
  EXPECT_EQ(data->bwAdjuster.nCachedLuminance[5], 0);
}

// Plain and four-pixel forms, inline and in stripes, all give the rule's
// grey.
TEST(BWMixer, GreyOfEveryPixel) {
  pipelinekit::ScopedSwitches switches;
  // The loop below overwrites this static level, so it is kept here and put back after the last
  // run.
  const int nSSE = RetouchModuleInfo::s_nSSEVersion;
  const std::initializer_list<int> settings[] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                                 {100, -60, 30, 100, -100, 20, 80, -40}};
  for (auto sliders : settings) {
    auto data = MixerData(sliders);
    const TestTile src = GreyAndColour(13, 5, 3);
    TestTile first;
    // Bit 0 of the run number turns stripes on, and runs 2 and 3 raise the SSE level. Run 0 is
    // therefore the plain inline form that the other three are compared with. A width of 13 is
    // three groups of four and one pixel over, so the four-pixel form also has a remainder to
    // handle.
    for (int nRun = 0; nRun < 4; ++nRun) {
      const bool bStripes = nRun & 1;
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      RetouchModuleInfo::s_nSSEVersion = nRun < 2 ? 0 : 5;
      // The destination is refilled from the same seed in each run, so alpha and row padding start
      // out alike and the comparison of whole vectors below is meaningful. Its row layout differs
      // from the source's, which shows up any mix-up of the two strides.
      TestTile dst = RandomTile(13, 5, 9, 6);
      TestTile in = src;
      tagPixelBuffer i = in.Buffer(), o = dst.Buffer();
      ASSERT_EQ(Control().ApplyBWMapping(i, o, data.get()), S_OK);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
          const PIXEL* s = src.at(x, y);
          const PIXEL* d = dst.at(x, y);
          const int g = ExpectedGrey(s, *data);
          ASSERT_EQ(d[0], g) << x << "," << y;
          EXPECT_EQ(d[1], g);
          EXPECT_EQ(d[2], g);
          EXPECT_EQ(d[3], 0x1234);  // alpha keeps what the destination held
        }
      if (nRun == 0) first = dst;
      else EXPECT_EQ(first.px, dst.px) << nRun;
    }
  }
  RetouchModuleInfo::s_nSSEVersion = nSSE;
}

// With flat curves a grey pixel returns its luminance, and a coloured one returns one more because
// of the rounding term in the final blend.
TEST(BWMixer, IdentityCurvesGiveYAndOneAboveForColour) {
  auto data = MixerData({0, 0, 0, 0, 0, 0, 0, 0});
  TestTile t = RandomTile(2, 1, 1, 0);
  PIXEL* grey = t.at(0, 0);
  grey[0] = grey[1] = grey[2] = 30000;
  PIXEL* red = t.at(1, 0);
  red[0] = 1000, red[1] = 2000, red[2] = 50000;
  // Taken before the call, which works in place. Here 9438 * 50000 + 23327 * 2000 + 3 * 1000 =
  // 518557000, and dividing by 32768 gives 15825, so the pixel must come out as 15826.
  const int yRed = Luminance(red, false);
  tagPixelBuffer b = t.Buffer();
  ASSERT_EQ(Control().ApplyBWMapping(b, b, data.get()), S_OK);
  EXPECT_EQ(t.at(0, 0)[0], 30000 * 32768 / 32768);
  EXPECT_EQ(t.at(1, 0)[0], yRed + 1);
}

// With a boundary of 255 the result is the plain luminance from the other set of weights, even
// though each slider stands at 100.
TEST(BWMixer, EightBitBufferGivesSRGBLuminance) {
  auto data = MixerData({100, 100, 100, 100, 100, 100, 100, 100});
  TestTile t = RandomTile(6, 3, 4, 1);
  // The samples are cut to 0 to 255 while the marker values, such as the alpha 0x1234, stay as
  // they are.
  for (PIXEL& v : t.px)
    if (v != 0x1234 && v != 0xBEEF) v &= 0xFF;
  const TestTile src = t;
  tagPixelBuffer b = t.Buffer();
  // The samples are still stored as 16-bit PIXELs; it is the boundary alone that selects the 8-bit
  // rule.
  b.nChannelBoundary = 255;
  ASSERT_EQ(Control().ApplyBWMapping(b, b, data.get()), S_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(t.at(x, y)[1], Luminance(src.at(x, y), true));
}

// Calls the per-pixel function directly with two neighbouring hues, one on each side of the switch
// between the two saturation tables. Bands 1 and 2 are raised so that the weight has something to
// act on.
TEST(BWMixer, SkinWeightsBelowFiftyFiveDegrees) {
  auto data = MixerData({0, 100, 100, 0, 0, 0, 0, 0});
  const int s = 20000, y = 20000;
  for (int hue : {5499, 5500}) {
    HUE_COLOR_DEF b1, b2;
    // A grey is never negative, so -1 would show that the function left its output unwritten.
    int w1, w2, out = -1;
    ASSERT_EQ(Control().GetHueWeight_INT(hue, b1, b2, w1, w2), S_OK);
    ASSERT_EQ(Control().m_fnAdjustBWProPhotoRGB_INT(y, hue, s, out, data->bwAdjuster, b1, b2, w1, w2), S_OK);
    const int* t1 = data->bwAdjuster.bandAdjusters[b1].GetTable();
    const int* t2 = data->bwAdjuster.bandAdjusters[b2].GetTable();
    const int W = hue < 5500 ? Control().BWSkinSaturationWeights()[s] : Control().BWSaturationWeights()[s];
    const int d = (((t1[y] - y) * w1 + 512) >> 10) + (((t2[y] - y) * w2 + 512) >> 10);
    EXPECT_EQ(out, y + ((d * W + 512) >> 9)) << hue;
  }
  // The two tables must differ at this saturation, or the loop above could not tell which one had
  // been used.
  EXPECT_NE(Control().BWSkinSaturationWeights()[s], Control().BWSaturationWeights()[s]);
}

// A missing source, destination, effect data or mask is refused with E_POINTER, while a mask that
// is present but has a boundary of 0 gets E_INVALIDARG.
TEST(BWMixer, RefusesMissingBuffers) {
  auto data = MixerData({});
  TestTile t = RandomTile(2, 2, 1);
  tagPixelBuffer b = t.Buffer(), none;
  EXPECT_EQ(Control().ApplyBWMapping(none, b, data.get()), E_POINTER);
  EXPECT_EQ(Control().ApplyBWMapping(b, none, data.get()), E_POINTER);
  EXPECT_EQ(Control().ApplyBWMapping(b, b, nullptr), E_POINTER);
  TestMask m = FilledMask(2, 2, 1, 255);
  tagBufferData noMask;
  EXPECT_EQ(Control().ApplyBWMapping(b, b, data.get(), noMask), E_POINTER);
  // The mask weight is value / boundary, so a boundary of 0 has no meaning.
  tagBufferData zero = m.Buffer(0);
  EXPECT_EQ(Control().ApplyBWMapping(b, b, data.get(), zero), E_INVALIDARG);
}

TEST(BWMixer, MaskedBlend) {
  pipelinekit::ScopedSwitches switches;
  auto data = MixerData({50, 0, -50, 0, 100, 0, 0, 0});
  const TestTile src = GreyAndColour(9, 4, 21);
  // Each case gives a mask format, its boundary, one value for the whole mask and the weight f
  // expected from it. The two-byte case is 0x0180 = 384, and 384 / 1024 = 0.375. In the last case
  // 250 over 200 would be 1.25, which is held at 1.
  struct Case {
    int bytes, boundary, value;
    double f;
  } cases[] = {{1, 255, 0, 0.0}, {1, 255, 255, 1.0}, {1, 255, 128, 128 / 255.0},
               {2, 1024, 0x0180, 384 / 1024.0}, {1, 200, 250, 1.0}};  // above its boundary: full
  for (const Case& c : cases)
    for (bool bStripes : {false, true}) {
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      TestMask mask = FilledMask(9, 4, c.bytes, c.value);
      tagBufferData m = mask.Buffer(c.boundary);
      TestTile in = src, dst = RandomTile(9, 4, 5, 2);
      tagPixelBuffer i = in.Buffer(), o = dst.Buffer();
      ASSERT_EQ(Control().ApplyBWMapping(i, o, data.get(), m), S_OK);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
          const PIXEL* s = src.at(x, y);
          const int g = ExpectedGrey(s, *data);
          // Each channel moves from the source sample towards the grey and is rounded to nearest.
          // With a sample of 1000, a grey of 2000 and f = 0.375 this is 625 + 750 + 0.5, cut to
          // 1375.
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(dst.at(x, y)[k], static_cast<int>(s[k] * (1 - c.f) + g * c.f + 0.5))
                << c.value << " at " << x << "," << y;
          // Alpha is not blended; the destination keeps its own.
          EXPECT_EQ(dst.at(x, y)[3], 0x1234);
        }
    }
}

// After a first pass at full weight the three samples are equal. The second pass then finds no
// saturation and returns the luminance, which for equal samples is the sample itself, so nothing
// may change.
TEST(BWMixer, SecondFullMaskLeavesGreyAlone) {
  auto data = MixerData({80, -20, 0, 0, 40, 0, 0, 0});
  TestTile t = RandomTile(7, 3, 8);
  TestMask mask = FilledMask(7, 3, 1, 255);
  tagBufferData m = mask.Buffer(255);
  tagPixelBuffer b = t.Buffer();
  ASSERT_EQ(Control().ApplyBWMapping(b, b, data.get(), m), S_OK);
  const TestTile once = t;
  ASSERT_EQ(Control().ApplyBWMapping(b, b, data.get(), m), S_OK);
  EXPECT_EQ(once.px, t.px);
}

// ---- tint ----

namespace {
PIXEL kRed[3] = {230, 40, 30};
PIXEL kDull[3] = {200, 160, 150};

// Tint saturation as a fraction, where 32640 stands for 1. The tint is given as red, green, blue
// from 0 to 255, the reverse of the pixel order in a buffer. The conversion writes to its
// arguments, so it works on copies.
double TintSaturation(const PIXEL* rgb) {
  PIXEL r = rgb[0], g = rgb[1], b = rgb[2];
  g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535);
  uint32_t h, s, v;
  FastRGB48toHSV(r, g, b, h, s, v);
  return s / 32640.0;
}
}  // namespace

TEST(BWTint, Curves) {
  // The weighting table is indexed by HSV value. At black the weight is 0.5 + amount / 200: an
  // amount of 30 gives 0.65 * 32640 = 21216. At full value it is 0 for 30 and 50, then 0.1 (3264)
  // at 75 and 0.2 (6528) at 100.
  struct Case {
    double amount;
    int w0, w1;
  } cases[] = {{30, 21216, 0}, {50, 24480, 0}, {75, 28560, 3264}, {100, 32640, 6528}};
  for (const Case& c : cases) {
    CTintData data;
    ASSERT_EQ(data.InitEffectData(), S_OK);
    ASSERT_EQ(CHSVColorControl::m_fnUpdateTintAdjuster(kDull, c.amount, data.tintSatuation, data.tintWeighting), S_OK);
    EXPECT_EQ(data.tintWeighting.GetTable()[0], c.w0) << c.amount;
    EXPECT_EQ(data.tintWeighting.GetTable()[32640], c.w1) << c.amount;
  }
  // Below 0.8 the saturation curve is fixed; above, its ends rise with it.
  ASSERT_LT(TintSaturation(kDull), 0.8);
  for (const PIXEL* rgb : {static_cast<const PIXEL*>(kDull), static_cast<const PIXEL*>(kRed)}) {
    CTintData data;
    ASSERT_EQ(data.InitEffectData(), S_OK);
    ASSERT_EQ(CHSVColorControl::m_fnUpdateTintAdjuster(rgb, 60, data.tintSatuation, data.tintWeighting), S_OK);
    const double s = TintSaturation(rgb);
    // For a saturation above 0.8 this lifts both ends of the curve. A saturation of 0.9 gives c =
    // 0.45, so the first entry is 0.465 * 32640, about 15178, and the last is 14688. The point at
    // 0.3 (index 9792) stays at 0.99 for both tints.
    const double c = (s - 0.8) * 4.5;
    const int* t = data.tintSatuation.GetTable();
    EXPECT_EQ(t[0], s < 0.8 ? 490 : static_cast<int>((0.015 + c) * 32640 + 0.5));
    EXPECT_EQ(t[9792], 32314);
    EXPECT_EQ(t[32640], s < 0.8 ? 0 : static_cast<int>(c * 32640 + 0.5));
  }
  // Together with the check on the dull tint, this makes sure the loop above has gone through both
  // sides of the 0.8 limit.
  ASSERT_GT(TintSaturation(kRed), 0.8);
  CTintData data;
  EXPECT_EQ(CHSVColorControl::m_fnUpdateTintAdjuster(nullptr, 50, data.tintSatuation, data.tintWeighting), E_POINTER);
}

TEST(BWTint, NoEffect) {
  // A tint counts as no effect when its red is above 255 or its amount is not greater than zero.
  // NaN compares false with any number, so it must land on the "none" side. An amount as small as
  // 0.01 is still an effect.
  struct Case {
    PIXEL r;
    double amount;
    bool none;
  } cases[] = {{255, 50, false}, {256, 50, true}, {10, 0, true}, {10, -5, true},
               {10, std::numeric_limits<double>::quiet_NaN(), true}, {10, 0.01, false}};
  for (const Case& c : cases) {
    CTintSetting s;
    s.RGB[0] = c.r, s.RGB[1] = 3, s.RGB[2] = 4;
    s.dAmount = c.amount;
    EXPECT_EQ(CHSVColorControl::IsBWTintNoEffect(s), c.none) << c.r << " " << c.amount;
  }
}

TEST(BWTint, GreyTintOrNoAmountCopies) {
  pipelinekit::ScopedSwitches switches;
  PIXEL grey[3] = {90, 90, 90};
  for (bool bStripes : {false, true})
    for (int k = 0; k < 2; ++k) {
      RetouchModuleInfo::s_bEnableSBMT = bStripes;
      CTintData data;
      ASSERT_EQ(data.InitEffectData(), S_OK);
      const PIXEL* rgb = k == 0 ? grey : kRed;
      const double amount = k == 0 ? 80 : 0;
      CHSVColorControl::m_fnUpdateTintAdjuster(rgb, amount, data.tintSatuation, data.tintWeighting);
      TestTile src = RandomTile(5, 3, 2, 0), dst = RandomTile(5, 3, 7, 0);
      TestMask mask = FilledMask(5, 3, 1, 255);
      tagBufferData m = mask.Buffer(255);
      tagPixelBuffer i = src.Buffer(), o = dst.Buffer();
      ASSERT_EQ(Control().ApplyBWTint(i, o, m, rgb, amount, data.tintSatuation, data.tintWeighting), S_OK);
      EXPECT_EQ(src.px, dst.px);
    }
}

TEST(BWTint, TintedBlend) {
  pipelinekit::ScopedSwitches switches;
  CTintData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  ASSERT_EQ(CHSVColorControl::m_fnUpdateTintAdjuster(kRed, 100, data.tintSatuation, data.tintWeighting), S_OK);
  // Only the hue of the converted tint is used below. Saturation comes from the curve and value
  // from the pixel.
  PIXEL r = kRed[0], g = kRed[1], b = kRed[2];
  g_ColorTransform.FastPixelSRGBtoProPhotoRGB(r, g, b, 65535);
  uint32_t ht, st, vt;
  FastRGB48toHSV(r, g, b, ht, st, vt);
  const TestTile src = GreyAndColour(8, 3, 17);
  TestTile first;
  for (bool bStripes : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    TestMask mask = FilledMask(8, 3, 1, 0);
    // Row 0 stays at zero, row 1 is full and row 2 is partial, with one full pixel at x = 3 so
    // that the weight changes in the middle of a row.
    for (int x = 0; x < 8; ++x) mask.Set(x, 1, 255), mask.Set(x, 2, 100);
    mask.Set(3, 2, 255 + 0);  // full
    tagBufferData m = mask.Buffer(255);
    TestTile in = src, dst = RandomTile(8, 3, 3, 4);
    tagPixelBuffer i = in.Buffer(), o = dst.Buffer();
    ASSERT_EQ(Control().ApplyBWTint(i, o, m, kRed, 100, data.tintSatuation, data.tintWeighting), S_OK);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 8; ++x) {
        const PIXEL* s = src.at(x, y);
        const PIXEL* d = dst.at(x, y);
        const double f = (y == 0 ? 0 : (y == 1 || x == 3 ? 255 : 100)) / 255.0;
        uint32_t h, sat, v;
        FastRGB48toHSV(s[2], s[1], s[0], h, sat, v);
        PIXEL c[3];
        // The function returns red, green, blue, while c is kept in buffer order, so the outputs
        // go in from c[2] down to c[0].
        FastHSVtoRGB48(ht, static_cast<uint32_t>(data.tintSatuation.GetTable()[v]), v, c[2], c[1], c[0]);
        // At amount 100 the tint has weight 1 at black and falls to 0.2 at full value; the rest is
        // a grey of the same value.
        const double w = data.tintWeighting.GetTable()[v] / 32640.0;
        // This grey comes from the HSV value, the largest of the three samples, and not from the
        // weighted luminance that the mixer uses.
        const int gy = static_cast<int>(v / 32640.0 * 65535 + 0.5);
        for (int k = 0; k < 3; ++k) {
          const double t = std::clamp(c[k] * w + gy * (1 - w), 0.0, 65535.0);
          // A weight of zero must give back the source sample exactly, without passing through the
          // blend.
          ASSERT_EQ(d[k], f <= 0 ? s[k] : static_cast<int>(t * f + s[k] * (1 - f) + 0.5)) << x << "," << y;
        }
        EXPECT_EQ(d[3], 0x1234);
      }
    if (!bStripes) first = dst;
    else EXPECT_EQ(first.px, dst.px);
  }
  // Under a tint below 0.8 saturation a white pixel stays white.
  ASSERT_EQ(CHSVColorControl::m_fnUpdateTintAdjuster(kDull, 100, data.tintSatuation, data.tintWeighting), S_OK);
  // At full value the dull tint's saturation curve ends at 0, so the tinted colour is white too,
  // and mixing it with the white grey leaves 65535.
  TestTile white = RandomTile(1, 1, 1, 0);
  white.at(0, 0)[0] = white.at(0, 0)[1] = white.at(0, 0)[2] = 65535;
  TestMask full = FilledMask(1, 1, 1, 255);
  tagBufferData m = full.Buffer(255);
  tagPixelBuffer wb = white.Buffer();
  ASSERT_EQ(Control().ApplyBWTint(wb, wb, m, kDull, 100, data.tintSatuation, data.tintWeighting), S_OK);
  EXPECT_EQ(white.at(0, 0)[2], 65535);
  EXPECT_EQ(white.at(0, 0)[0], 65535);
}

TEST(BWTint, MaskRules) {
  pipelinekit::ScopedSwitches switches;
  CTintData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  CHSVColorControl::m_fnUpdateTintAdjuster(kRed, 70, data.tintSatuation, data.tintWeighting);
  for (bool bStripes : {false, true}) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    // A value above the boundary counts as full weight.
    TestTile a = RandomTile(4, 2, 6), b = a;
    // Over a boundary of 200, 250 is held at 1 and 200 is exactly 1, so two copies of the same
    // picture must come out equal.
    TestMask over = FilledMask(4, 2, 1, 250), full = FilledMask(4, 2, 1, 200);
    tagBufferData mo = over.Buffer(200), mf = full.Buffer(200);
    tagPixelBuffer pa = a.Buffer(), pb = b.Buffer();
    ASSERT_EQ(Control().ApplyBWTint(pa, pa, mo, kRed, 70, data.tintSatuation, data.tintWeighting), S_OK);
    ASSERT_EQ(Control().ApplyBWTint(pb, pb, mf, kRed, 70, data.tintSatuation, data.tintWeighting), S_OK);
    EXPECT_EQ(a.px, b.px);
    tagBufferData zero = full.Buffer(0);
    EXPECT_EQ(Control().ApplyBWTint(pa, pa, zero, kRed, 70, data.tintSatuation, data.tintWeighting), E_INVALIDARG);
    tagBufferData none;
    EXPECT_EQ(Control().ApplyBWTint(pa, pa, none, kRed, 70, data.tintSatuation, data.tintWeighting), E_POINTER);
  }
}

TEST(BWTint, MaskSampling) {
  TestMask mask = FilledMask(12, 5, 1, 0);
  // A column step of 37 and a row step of 11, wrapped at 256, give neighbouring pixels different
  // values, so reading the wrong neighbour shows.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) mask.Set(x, y, (x * 37 + y * 11) % 256);
  tagBufferData m = mask.Buffer(255);
  auto at = [&](int x, int y) { return (x * 37 + y * 11) % 256; };
  // Halfway between two columns the result is their mean, cut to an integer: (147 + 184) / 2 =
  // 165.
  EXPECT_EQ(Control().m_fnGetMaskWeighting(&m, 1, 10.5f, 3.0f), (at(10, 3) + at(11, 3)) / 2);
  EXPECT_EQ(Control().m_fnGetMaskWeighting(&m, 1, 4.0f, 2.0f), at(4, 2));
  EXPECT_EQ(Control().m_fnGetMaskWeighting(&m, 1, 11.0f, 4.0f), at(11, 4));  // the edge repeats
  // Past the last column and row the missing neighbours repeat the corner, so the result is 195
  // and does not fade towards 0.
  EXPECT_EQ(Control().m_fnGetMaskWeighting(&m, 1, 11.5f, 4.5f), at(11, 4));
  EXPECT_EQ(Control().m_fnGetMaskWeighting(nullptr, 1, 1.0f, 1.0f), 0);
}

// ---- settings ----

TEST(BWSettings, MixerSetting) {
  tagBWLuminanceSetting rec;
  // The sliders run from -30 to 40 in steps of 10, so each holds its own value and a shifted copy
  // would be noticed.
  for (int b = 0; b < 8; ++b) rec.nBWLuminance[b] = b * 10 - 30;
  CSettingInfo info;
  info.eFunctionID = FUNCTION_SET_BLACKWHITE;
  info.eEffectVersion = EFFECT_VERSION_8;
  CBWSetting s(rec, info);
  EXPECT_EQ(s.nSettingID, 6);
  EXPECT_EQ(s.eEffectVersion, EFFECT_VERSION_8);
  // Built from the record alone, a setting has no function id, which is why the comparison further
  // down fails although the sliders agree.
  EXPECT_EQ(CBWSetting(rec).eFunctionID, FUNCTION_ID_UNKNOWN);
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&s));
  EXPECT_FALSE(CBWSetting(rec).IsEqual(&s));  // another function id
  tagTaskInfo t{};
  EXPECT_EQ(s.GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.functionId, FUNCTION_SET_BLACKWHITE);
  EXPECT_EQ(t.tagBWLuminanceSetting.nBWLuminance[7], 40);
  CBWSetting other;
  EXPECT_EQ(other.Update(&s), S_OK);
  EXPECT_EQ(other.nBWLuminance[0], -30);
  EXPECT_EQ(other.Update(nullptr), E_INVALIDARG);
  CTintSetting tint;
  // The pointer is valid but the setting is of another kind, and it is refused just as null is.
  EXPECT_EQ(other.Update(&tint), E_INVALIDARG);
  CBWData bw;
  EXPECT_EQ(Control().GenerateEffectData(&tint, &bw), E_INVALIDARG);
  // No check for a device comes before this call, so it has to succeed on a machine without
  // OpenCL. It fills the same slider cache as the host path.
  EXPECT_EQ(Control().GenerateEffectData_OCL(&s, &bw), S_OK);
  EXPECT_EQ(bw.bwAdjuster.nCachedLuminance[0], -30);
}

TEST(BWSettings, TintSetting) {
  MaskTintSetting rec;
  rec.RGB[0] = 200, rec.RGB[1] = 100, rec.RGB[2] = 50;
  rec.dAmount = 42.5;
  rec.nMaskID = 9;
  CTintSetting s(rec);
  EXPECT_EQ(s.nSettingID, 10);
  EXPECT_EQ(s.eFunctionID, FUNCTION_SET_BWTINT);
  ASSERT_EQ(s.m_vecMaskID.size(), 1u);
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&s));
  // The id list is checked apart from IsEqual, because equality alone would not prove that the ids
  // were copied.
  EXPECT_EQ(static_cast<CTintSetting*>(copy.get())->m_vecMaskID, s.m_vecMaskID);
  CTintSetting other;
  EXPECT_FALSE(other.IsEqual(&s));
  EXPECT_EQ(other.Update(&s), S_OK);
  EXPECT_TRUE(other.IsEqual(&s));
  tagTaskInfo t{};
  EXPECT_EQ(s.GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.MaskTintSetting.nMaskID, 9);
  EXPECT_EQ(t.MaskTintSetting.dAmount, 42.5);
  EXPECT_EQ(t.MaskTintSetting.RGB[1], 100);
  CTintData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  EXPECT_EQ(Control().GenerateEffectData(&s, &data), S_OK);
  EXPECT_EQ(data.tintWeighting.GetTable()[32640], 0);
  // The amount 42.5 gives 0.7125 * 32640 = 23256 at black. Being below 50, it leaves the weight at
  // full value at 0.
  EXPECT_EQ(data.tintWeighting.GetTable()[0], static_cast<int>((0.425 * 0.5 + 0.5) * 32640 + 0.5));
}

// ---- through masks ----

TEST(BWMasked, SettingsFromRecords) {
  tagMaskBWSettingArray bw;
  bw.nCount = 47;  // one past the entry array
  bw.bInverseMask = true;
  bw.bwSettingArray[2].bwSetting.nBWLuminance[4] = 70;
  bw.bwSettingArray[2].nMaskID = 12;
  CSettingInfo info;
  info.eContentType = CONTENT_TYPE_VIDEO;
  CMaskBWSettingArray s(bw, info);
  // The count is cut to the 46 entries the record can hold, and writing the setting back below
  // must report 46 and not 47.
  EXPECT_EQ(s.vecMaskBWSetting.size(), 46u);
  EXPECT_EQ(s.m_vecMaskID.size(), 46u);
  // The version comes from the class and not from the info: the tint array further down is built
  // from the same info and reports another one.
  EXPECT_EQ(s.eEffectVersion, EFFECT_VERSION_9);
  EXPECT_EQ(s.eContentType, CONTENT_TYPE_VIDEO);
  EXPECT_EQ(s.vecMaskBWSetting[2].bwSetting.nBWLuminance[4], 70);
  std::unique_ptr<CBaseTaskInfo> copy(s.DeepCopy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsEqual(&s));
  tagTaskInfo t{};
  EXPECT_EQ(s.GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.tagMaskBWSettingArray.nCount, 46);
  EXPECT_TRUE(t.tagMaskBWSettingArray.bInverseMask);
  EXPECT_EQ(t.tagMaskBWSettingArray.bwSettingArray[2].nMaskID, 12);
  EXPECT_EQ(t.tagMaskBWSettingArray.bwSettingArray[2].bwSetting.nBWLuminance[4], 70);
  bw.bwSettingArray[2].bwSetting.nBWLuminance[4] = 71;
  EXPECT_FALSE(CMaskBWSettingArray(bw, info).IsEqual(&s));

  tagMaskBWTintSettingArray tint;
  tint.nCount = 2;
  tint.tintSettingArray[0].RGB[0] = 256;
  tint.tintSettingArray[0].dAmount = 50;
  tint.tintSettingArray[1].dAmount = 0;
  CBWTintMaskSettingArray a(tint, info);
  EXPECT_EQ(a.eEffectVersion, EFFECT_VERSION_7);
  // Neither entry does anything: the first has a red of 256, the second an amount of 0. The list
  // has no effect only when that holds for each of its entries, and an empty list counts as having
  // none.
  EXPECT_TRUE(CHSVColorControl::IsBWTintMaskNoEffect(a.vecTintSetting));
  tint.tintSettingArray[1].dAmount = 10;
  CBWTintMaskSettingArray b(tint, info);
  EXPECT_FALSE(CHSVColorControl::IsBWTintMaskNoEffect(b.vecTintSetting));
  EXPECT_TRUE(CHSVColorControl::IsBWTintMaskNoEffect({}));
  tint.tintSettingArray[1].nMaskID = 99;  // mask ids are not compared
  EXPECT_TRUE(CBWTintMaskSettingArray(tint, info).IsEqual(&b));
  std::unique_ptr<CBaseTaskInfo> tcopy(b.DeepCopy());
  ASSERT_TRUE(tcopy);
  EXPECT_TRUE(tcopy->IsEqual(&b));
  EXPECT_EQ(b.GetTrTaskInfo(t), S_OK);
  EXPECT_EQ(t.tagMaskBWTintSettingArray.nCount, 2);
  EXPECT_EQ(t.tagMaskBWTintSettingArray.tintSettingArray[1].dAmount, 10);

  tagMaskBWSetting one;
  one.bwSetting.nBWLuminance[0] = -20;
  // A single masked setting fills the same data type as the plain mixer setting.
  CMaskBWSetting m(one);
  CBWData data;
  ASSERT_EQ(data.InitEffectData(), S_OK);
  EXPECT_EQ(Control().GenerateEffectData(&m, &data), S_OK);
  EXPECT_EQ(data.bwAdjuster.nCachedLuminance[0], -20);
}

TEST(BWMasked, PerMaskData) {
  tagMaskBWSettingArray rec;
  rec.nCount = 2;
  rec.bwSettingArray[1].bwSetting.nBWLuminance[3] = 100;
  CMaskBWSettingArray s(rec, CSettingInfo{});
  CBWMaskData data;
  ASSERT_EQ(Control().GenerateEffectData(&s, &data), S_OK);
  ASSERT_EQ(data.nCount, 2);
  // This is the same curve point as in the plain mixer, 0.1 taken to 0.35, reached here through
  // the second mask only.
  EXPECT_EQ(data.bwData[1].bwAdjuster.bandAdjusters[3].GetTable()[6554], 22937);
  EXPECT_EQ(data.bwData[0].bwAdjuster.bandAdjusters[3].GetTable()[6554], 6554);
  // The same count keeps the curves: only the moved slider is rebuilt.
  const_cast<int*>(data.bwData[1].bwAdjuster.bandAdjusters[3].GetTable())[100] = -7;
  rec.bwSettingArray[0].bwSetting.nBWLuminance[6] = -50;
  CMaskBWSettingArray moved(rec, CSettingInfo{});
  ASSERT_EQ(Control().GenerateEffectData(&moved, &data), S_OK);
  EXPECT_EQ(data.bwData[1].bwAdjuster.bandAdjusters[3].GetTable()[100], -7);
  EXPECT_EQ(data.bwData[0].bwAdjuster.nCachedLuminance[6], -50);
  // Another count rebuilds every mask's data.
  rec.nCount = 3;
  CMaskBWSettingArray three(rec, CSettingInfo{});
  ASSERT_EQ(Control().GenerateEffectData(&three, &data), S_OK);
  EXPECT_EQ(data.nCount, 3);
  // The slider itself did not move, so the mark can only have gone because the change of count
  // discarded the old curves.
  EXPECT_NE(data.bwData[1].bwAdjuster.bandAdjusters[3].GetTable()[100], -7);

  tagMaskBWTintSettingArray tint;
  tint.nCount = 2;
  tint.tintSettingArray[1].dAmount = 75;
  tint.tintSettingArray[1].RGB[0] = 200;
  CBWTintMaskSettingArray t(tint, CSettingInfo{});
  CBWTintMaskData tdata;
  ASSERT_EQ(tdata.InitEffectData(), S_OK);
  ASSERT_EQ(Control().GenerateEffectData(&t, &tdata), S_OK);
  ASSERT_EQ(tdata.nCount, 2);
  // The same numbers as in the curve test for an amount of 75: weights of 0.875 and 0.1.
  EXPECT_EQ(tdata.tintWeighting[1].GetTable()[0], 28560);
  EXPECT_EQ(tdata.tintWeighting[1].GetTable()[32640], 3264);
  CBWTintMaskSettingArray empty;
  EXPECT_EQ(Control().GenerateEffectData(&empty, &tdata), E_POINTER);
  // The refused empty list still resets the count, so the earlier curves are no longer offered for
  // use.
  EXPECT_EQ(tdata.nCount, 0);
  // Tint settings do not fit the mixer's per-mask data, and the mismatch is refused.
  EXPECT_EQ(Control().GenerateEffectData(&t, &data), E_INVALIDARG);
}

// ---- device ----

TEST(BWDevice, GreyEqualsTheHost) {
  if (!pipelinekit::HaveOpenCL()) GTEST_SKIP() << "no OpenCL device";
  auto data = MixerData({100, -60, 30, 100, -100, 20, 80, -40});
  // 1003 pixels, not a multiple of 16, in unpadded rows.
  TestTile tile = GreyAndColour(59, 17, 23);
  // The samples are replaced by an unpadded set, so the stride has to follow. This also loses the
  // grey pixel made above, and another is therefore set at (3, 3).
  tile.px = RandomTile(59, 17, 23, 0).px;
  tile.stride = 4 * 59;
  tile.at(3, 3)[0] = tile.at(3, 3)[1] = tile.at(3, 3)[2] = 5000;
  // The fill of 0x7777 makes it visible later that the device leaves alpha alone. Both vectors
  // back the device buffers through CL_MEM_USE_HOST_PTR, so they must not be resized or destroyed
  // before the buffers are released.
  std::vector<PIXEL> src = tile.px, dst(tile.px.size(), 0x7777);
  // The output borrows only the tile's size and layout. The device writes to the buffer over dst,
  // so the tile still holds the source for the host run.
  tagPixelBuffer in = tile.Buffer(), out = tile.Buffer();
  in.pOclMem =
      ocl::oclBuf::create(src.data(), static_cast<cl_uint>(src.size()), CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR);
  out.pOclMem =
      ocl::oclBuf::create(dst.data(), static_cast<cl_uint>(dst.size()), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR);
  ASSERT_TRUE(in.pOclMem && out.pOclMem);
  ASSERT_EQ(Control().ApplyBWMapping_OCL(in, out, data.get()), S_OK);
  std::vector<PIXEL> got(dst.size());
  // The read blocks until the queued work is done, so got is complete when the call returns.
  ASSERT_EQ(clEnqueueReadBuffer(ocl::oclGetCommandQueue(), out.pOclMem, CL_TRUE, 0, got.size() * sizeof(PIXEL),
                                got.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
  TestTile host = tile;
  tagPixelBuffer h = host.Buffer();
  ASSERT_EQ(Control().ApplyBWMapping(h, h, data.get()), S_OK);
  for (size_t i = 0; i < got.size(); i += 4) {
    // Only the three colour samples are compared. The host ran in place and kept the tile's alpha,
    // while the device kept that of dst.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(got[i + k], host.px[i + k]) << "pixel " << i / 4;
    EXPECT_EQ(got[i + 3], 0x7777);
  }
  // The device form refuses the 8-bit boundary that the host form accepts.
  tagPixelBuffer eight = in;
  eight.nChannelBoundary = 255;
  EXPECT_EQ(Control().ApplyBWMapping_OCL(eight, out, data.get()), E_INVALIDARG);
  clReleaseMemObject(in.pOclMem);
  clReleaseMemObject(out.pOclMem);
}
