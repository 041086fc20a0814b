// Gradient masks: the fall-off tables, the ramp across the band at several
// angles and tile origins, the store's change flags, and stripes against the
// plain loop.
#include <gtest/gtest.h>

#include <vector>

#include "MaskTestTiles.h"
#include "retouch/Effect/masks/GradientAdjustment.h"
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
