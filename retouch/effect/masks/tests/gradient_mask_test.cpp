// Gradient masks: the fall-off tables, the ramp across the band at several
// angles and tile origins, the store's change flags, and stripes against the
// plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "MaskTestTiles.h"
#include "retouch/effect/masks/GradientAdjustment.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

tagGradientMaskSetting Shape(int cx, int cy, float d, float angle) {
  tagGradientMaskSetting s;
  s.nCenterX = cx;
  s.nCenterY = cy;
  s.fDistance = d;
  s.fAngle = angle;
  return s;
}

tGradientSetting Stored(int id, int cx, int cy, float d, float angle) {
  tGradientSetting s;
  s.nMaskID = id;
  s.nCenterX = cx;
  s.nCenterY = cy;
  s.fDistance = d;
  s.fAngle = angle;
  return s;
}

TEST(GradientMask, SmoothTables) {
  const CGradientAdjustment g;
  const struct { int i, v8, v16; } samples[] = {{0, 0, 0},       {32, 8, 126},     {64, 27, 433},
                                                {96, 67, 1076},  {127, 126, 2031}, {128, 129, 2064},
                                                {160, 190, 3045}, {192, 229, 3675}, {224, 248, 3975},
                                                {255, 255, 4095}};
  for (const auto& s : samples) {
    EXPECT_EQ(g.SmoothTable()[s.i], s.v8) << s.i;
    EXPECT_EQ(g.SmoothTable16()[s.i], s.v16) << s.i;
  }
}

TEST(GradientMask, RampAcrossTheBand) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  CGradientAdjustment g;
  // Angle 0, centre x 100, distance 50: full up to 50, empty from 150.
  TestMask m = FilledMask(200, 3, 2, 7);
  tagBufferData mask = m.Buffer(4095);
  ASSERT_EQ(g.GetMask(Shape(100, 1, 50.0f, 0.0f), 200, 3, 0, 0, mask), S_OK);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(MaskAt(m, 0, y), 4095);
    EXPECT_EQ(MaskAt(m, 49, y), 4095);
    EXPECT_EQ(MaskAt(m, 150, y), 0);
    EXPECT_EQ(MaskAt(m, 199, y), 0);
    EXPECT_NEAR(MaskAt(m, 100, y), 2000, 100);
  }
  for (int x = 1; x < 200; ++x) ASSERT_LE(MaskAt(m, x, 1), MaskAt(m, x - 1, 1)) << x;

  // Angle 90 runs down the rows; a tile's origin moves the centre into it.
  TestMask v = FilledMask(3, 200, 2, 7);
  tagBufferData vmask = v.Buffer(4095);
  ASSERT_EQ(g.GetMask(Shape(11, 130, 50.0f, 90.0f), 300, 300, 10, 30, vmask), S_OK);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(MaskAt(v, 1, y), MaskAt(m, y, 1)) << y;

  // An 8-bit mask takes the 8-bit table.
  TestMask b = FilledMask(200, 1, 1, 7);
  tagBufferData bmask = b.Buffer(255);
  ASSERT_EQ(g.GetMask(Shape(100, 0, 50.0f, 0.0f), 200, 1, 0, 0, bmask), S_OK);
  EXPECT_EQ(MaskAt(b, 10, 0), 255);
  EXPECT_EQ(MaskAt(b, 160, 0), 0);
  EXPECT_NEAR(MaskAt(b, 100, 0), 126, 3);

  // A distance below 1 is drawn as 1: a hard edge at the centre.
  for (float d : {0.0f, 0.5f}) {
    TestMask h = FilledMask(20, 1, 2, 7);
    tagBufferData hmask = h.Buffer(4095);
    ASSERT_EQ(g.GetMask(Shape(10, 0, d, 0.0f), 20, 1, 0, 0, hmask), S_OK);
    EXPECT_EQ(MaskAt(h, 8, 0), 4095) << d;
    EXPECT_EQ(MaskAt(h, 11, 0), 0) << d;
  }
}

TEST(GradientMask, StoreAndFlags) {
  CGradientAdjustment g;
  tGradientSetting out;
  EXPECT_EQ(g.GetGradientSetting(3, out), E_INVALIDARG);
  EXPECT_FALSE(g.IsMaskNeedUpdate(3));
  EXPECT_EQ(g.RemoveGradientSetting(3), E_INVALIDARG);

  ASSERT_EQ(g.AddGradientSetting(Stored(3, 10, 20, 5.0f, 30.0f)), S_OK);
  EXPECT_TRUE(g.IsMaskNeedUpdate(3));
  ASSERT_EQ(g.GetGradientSetting(3, out), S_OK);
  EXPECT_EQ(out.nCenterY, 20);
  EXPECT_EQ(out.fAngle, 30.0f);
  // An equal setting and a changed one: the flag stays set either way.
  EXPECT_EQ(g.AddGradientSetting(Stored(3, 10, 20, 5.0f, 30.0f)), S_OK);
  EXPECT_TRUE(g.IsMaskNeedUpdate(3));
  EXPECT_EQ(g.AddGradientSetting(Stored(3, 10, 20, 6.0f, 30.0f)), S_OK);
  ASSERT_EQ(g.GetGradientSetting(3, out), S_OK);
  EXPECT_EQ(out.fDistance, 6.0f);
  EXPECT_EQ(g.Count(), 1u);

  EXPECT_EQ(g.RemoveGradientSetting(3), S_OK);
  EXPECT_EQ(g.RemoveGradientSetting(3), E_INVALIDARG);
  EXPECT_FALSE(g.IsMaskNeedUpdate(3));
  EXPECT_EQ(g.Count(), 0u);

  TestMask m = FilledMask(4, 4, 2, 0);
  tagBufferData mask = m.Buffer(4095);
  mask.pBuffer = nullptr;
  EXPECT_EQ(g.GetMask(Shape(0, 0, 1.0f, 0.0f), 4, 4, 0, 0, mask), E_POINTER);
  const int table[256] = {};
  BYTE px = 0;
  const tagVxRECT one{0, 0, 1, 1};
  EXPECT_EQ(g.AssignBitmapToMask_Accelerator_ROIProc(nullptr, &px, table, 1, one, one, 1, 1, 1, 1), E_POINTER);
  EXPECT_EQ(g.AssignBitmapToMask_Accelerator_ROIProc(&px, &px, nullptr, 1, one, one, 1, 1, 1, 1), E_POINTER);
}

// A slanted band over an uneven tile, in stripes on pools of 1, 2 and all
// cores and by the plain loop; the mask's padding stays untouched.
TEST(GradientMask, StripesEqualThePlainLoop) {
  pipelinekit::ScopedSwitches switches;
  auto draw = [&](bool bStripes, int nThreads, int bytes) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    pipelinekit::SetPoolThreads(nThreads);
    TestMask m = FilledMask(43, 29, bytes, 0);
    std::fill(m.data.begin(), m.data.end(), BYTE{0xA5});
    tagBufferData mask = m.Buffer(bytes == 1 ? 255 : 4095);
    CGradientAdjustment g;
    EXPECT_EQ(g.GetMask(Shape(30, 40, 12.5f, 33.0f), 100, 100, 7, 19, mask), S_OK);
    return m.data;
  };
  for (int bytes : {1, 2}) {
    const std::vector<BYTE> plain = draw(false, 0, bytes);
    EXPECT_EQ(plain.back(), 0xA5);
    for (int n : {1, 2, 0}) EXPECT_EQ(draw(true, n, bytes), plain) << "pool of " << n << ", bytes " << bytes;
  }
}

}  // namespace

namespace {

// The whole-image line at each kind of angle on a 200 x 100 image: the
// axis-aligned forms, the slanted one (its cross lines meet the farthest
// corners), angles outside [0, 360) and the refusals.
TEST(GradientMask, WholeImageLine) {
  const CGradientAdjustment g;
  const double h45 = 150.0 * std::sqrt(0.5);  // (100 + 50) * cos 45
  const double c45 = h45 * std::sqrt(0.5);    // 75
  const struct {
    float angle;
    double sx, sy, ex, ey;
  } cases[] = {
      {0.0f, 0, 50, 200, 50},        {180.0f, 200, 50, 0, 50},  {90.0f, 100, 0, 100, 100},
      {270.0f, 100, 100, 100, 0},    {-90.0f, 100, 100, 100, 0}, {720.0f, 0, 50, 200, 50},
      {45.0f, 100 - c45, 50 - c45, 100 + c45, 50 + c45},       {405.0f, 100 - c45, 50 - c45, 100 + c45, 50 + c45},
      {-45.0f, 100 - c45, 50 + c45, 100 + c45, 50 - c45},
  };
  for (const auto& c : cases) {
    PointD s, e;
    ASSERT_EQ(g.m_fnCalcGradientStartEnd(c.angle, 200, 100, s, e), S_OK) << c.angle;
    EXPECT_NEAR(s.x, c.sx, 1e-3) << c.angle;
    EXPECT_NEAR(s.y, c.sy, 1e-3) << c.angle;
    EXPECT_NEAR(e.x, c.ex, 1e-3) << c.angle;
    EXPECT_NEAR(e.y, c.ey, 1e-3) << c.angle;
  }

  // At any angle every corner lies between the two cross lines and the
  // extreme corners lie on them; just off an axis the line is close to the
  // axis form.
  for (float angle : {10.0f, 33.0f, 100.0f, 200.0f, 300.0f, 359.9f, 0.01f, 90.01f}) {
    PointD s, e;
    ASSERT_EQ(g.m_fnCalcGradientStartEnd(angle, 200, 100, s, e), S_OK);
    const double len = std::hypot(e.x - s.x, e.y - s.y);
    const double ux = (e.x - s.x) / len, uy = (e.y - s.y) / len;
    double lo = 1e9, hi = -1e9;
    for (PointD p : {PointD(0, 0), PointD(200, 0), PointD(0, 100), PointD(200, 100)}) {
      const double t = (p.x - s.x) * ux + (p.y - s.y) * uy;
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    EXPECT_NEAR(lo, 0.0, 1e-6) << angle;
    EXPECT_NEAR(hi, len, 1e-6) << angle;
    EXPECT_NEAR((s.x + e.x) / 2, 100.0, 1e-9) << angle;
    EXPECT_NEAR((s.y + e.y) / 2, 50.0, 1e-9) << angle;
  }
  PointD s, e;
  ASSERT_EQ(g.m_fnCalcGradientStartEnd(0.01f, 200, 100, s, e), S_OK);
  EXPECT_NEAR(s.x, 0.0, 0.01);
  EXPECT_NEAR(e.y, 50.0, 0.05);

  const PointD keep(-7, -7);
  for (const auto& bad : {std::make_tuple(std::nanf(""), 200, 100), std::make_tuple(INFINITY, 200, 100),
                          std::make_tuple(0.0f, 0, 100), std::make_tuple(0.0f, 200, -1)}) {
    s = e = keep;
    EXPECT_EQ(g.m_fnCalcGradientStartEnd(std::get<0>(bad), std::get<1>(bad), std::get<2>(bad), s, e), E_INVALIDARG);
    EXPECT_EQ(s, keep);
    EXPECT_EQ(e, keep);
  }

  // Drawn from the line's centre over its half length, the gradient is full
  // at the start corner and empty at the far one.
  {
    pipelinekit::ScopedSwitches switches;
    RetouchModuleInfo::s_bEnableSBMT = false;
    CGradientAdjustment draw;
    ASSERT_EQ(draw.m_fnCalcGradientStartEnd(33.0f, 200, 100, s, e), S_OK);
    TestMask m = FilledMask(200, 100, 2, 7);
    tagBufferData mask = m.Buffer(4095);
    const float half = static_cast<float>(std::hypot(e.x - s.x, e.y - s.y) / 2);
    ASSERT_EQ(draw.GetMask(Shape(100, 50, half, 33.0f), 200, 100, 0, 0, mask), S_OK);
    EXPECT_GE(MaskAt(m, 0, 0), 4090);
    EXPECT_LE(MaskAt(m, 199, 99), 5);
  }

  // Into tile coordinates: the tile's origin is subtracted.
  const PointD t = g.m_fnConvertPointROI(PointD(25.5, 10.0), 20, 30);
  EXPECT_DOUBLE_EQ(t.x, 5.5);
  EXPECT_DOUBLE_EQ(t.y, -20.0);
}

}  // namespace
