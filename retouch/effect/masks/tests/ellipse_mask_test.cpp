// Ellipse masks: the fall-off table at both feather ends, the drawn box at
// 0 and 90 degrees, inversion and pre-fill, the store's flags, and row
// stripes against the plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MaskTestTiles.h"
#include "retouch/effect/masks/EllipseAdjustment.h"
#include "retouch/effect/masks/GradientAdjustment.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

constexpr int kUnwritten = 0xFFFF;

tEllipseSetting Ellipse(int cx, int cy, int a, int b, double feather, double angle, bool inverse = false) {
  tEllipseSetting s;
  s.nMaskID = 1;
  s.nCx = cx, s.nCy = cy;
  s.nSemiMajor = a, s.nSemiMinor = b;
  s.dFeather = feather, s.dAngle = angle;
  s.bInverse = inverse;
  return s;
}

// The bounding box of the written pixels: left, top, width, height.
std::vector<int> WrittenBox(const TestMask& m, int unwritten) {
  int l = m.width, t = m.height, r = -1, b = -1;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (MaskAt(m, x, y) != unwritten) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  return {l, t, r - l + 1, b - t + 1};
}

TEST(EllipseMask, SmoothTableEnds) {
  std::vector<int> t(CEllipseAdjustment::kTableSize);
  // Feather 0: a core of 3890 full entries, then a steep fall (p 2.7).
  ASSERT_EQ(CEllipseAdjustment::m_fnGenerateSmoothTable(4095, false, t.data(), 4096, 1.0), S_OK);
  EXPECT_EQ(t[3889], 4095);
  EXPECT_EQ(t[3890], 4095);
  EXPECT_EQ(t[3890 + 100], 3001);
  EXPECT_EQ(t[4095], 0);
  // Feather 100: no core, a soft fall (p 0.7) over the whole table.
  ASSERT_EQ(CEllipseAdjustment::m_fnGenerateSmoothTable(4095, false, t.data(), 4096, 0.0), S_OK);
  EXPECT_EQ(t[0], 4095);
  EXPECT_EQ(t[1], 4071);
  EXPECT_EQ(t[2048], 605);
  EXPECT_EQ(t[4095], 0);
  ASSERT_EQ(CEllipseAdjustment::m_fnGenerateSmoothTable(4095, true, t.data(), 4096, 0.0), S_OK);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[2048], 3490);
  EXPECT_EQ(t[4095], 4095);
  EXPECT_EQ(CEllipseAdjustment::m_fnGenerateSmoothTable(4095, false, nullptr, 4096, 0.0), E_POINTER);
}

TEST(EllipseMask, BoxAtZeroAndNinetyDegrees) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  CEllipseAdjustment e;
  TestMask m = FilledMask(60, 40, 2, kUnwritten);
  tagBufferData mask = m.Buffer(4095);
  tEllipseSetting s = Ellipse(35, 25, 10, 5, 0.0, 0.0);
  // A tile whose origin is image pixel (5, 5): the centre is tile (30, 20).
  ASSERT_EQ(e.GetMask(s, 4095, 100, 100, 5, 5, mask), S_OK);
  EXPECT_EQ(WrittenBox(m, kUnwritten), (std::vector<int>{20, 15, 20, 10}));
  EXPECT_EQ(MaskAt(m, 30, 20), 4095);  // the first column of the right half
  EXPECT_EQ(MaskAt(m, 20, 15), 0);     // the box's corners lie beyond the rim
  EXPECT_EQ(MaskAt(m, 39, 24), 0);

  TestMask v = FilledMask(60, 40, 2, kUnwritten);
  tagBufferData vmask = v.Buffer(4095);
  s.dAngle = 90.0;
  ASSERT_EQ(e.GetMask(s, 4095, 100, 100, 5, 5, vmask), S_OK);
  const std::vector<int> box = WrittenBox(v, kUnwritten);
  EXPECT_EQ(box[2], 10);
  EXPECT_EQ(box[3], 20);
  EXPECT_EQ(MaskAt(v, 30, 20), 4095);

  // Inverted: empty at the centre, full at the rim; outside keeps the fill.
  TestMask inv = FilledMask(60, 40, 1, 77);
  tagBufferData imask = inv.Buffer(255);
  s = Ellipse(35, 25, 10, 5, 50.0, 0.0, true);
  ASSERT_EQ(e.GetMask(s, 255, 100, 100, 5, 5, imask), S_OK);
  EXPECT_EQ(MaskAt(inv, 30, 20), 0);
  EXPECT_EQ(MaskAt(inv, 20, 15), 255);
  EXPECT_GT(MaskAt(inv, 20, 20), 0);
  EXPECT_EQ(MaskAt(inv, 19, 20), 77);
  EXPECT_EQ(MaskAt(inv, 30, 25), 77);
}

TEST(EllipseMask, NothingDrawnAndRefusals) {
  CEllipseAdjustment e;
  TestMask m = FilledMask(20, 20, 2, kUnwritten);
  tagBufferData mask = m.Buffer(4095);
  const std::vector<BYTE> before = m.data;
  for (tEllipseSetting s : {Ellipse(10, 10, 5, 5, 100.5, 0.0), Ellipse(10, 10, 5, 5, -0.5, 0.0),
                            Ellipse(10, 10, 0, 5, 10.0, 0.0), Ellipse(10, 10, 5, 0, 10.0, 0.0),
                            Ellipse(10, 10, -5, 5, 10.0, 0.0)}) {
    EXPECT_EQ(e.GetMask(s, 4095, 20, 20, 0, 0, mask), S_OK);
    EXPECT_EQ(m.data, before);
  }
  tEllipseSetting s = Ellipse(10, 10, 5, 5, 10.0, 0.0);
  mask.pBuffer = nullptr;
  EXPECT_EQ(e.GetMask(s, 4095, 20, 20, 0, 0, mask), E_POINTER);
}

TEST(EllipseMask, StoreAndFlags) {
  CEllipseAdjustment e;
  tEllipseSetting out;
  EXPECT_EQ(e.GetEllipseSetting(1, out), E_INVALIDARG);
  EXPECT_EQ(e.RemoveEllipseSetting(1), E_INVALIDARG);
  EXPECT_FALSE(e.IsMaskNeedUpdate(1));
  tEllipseSetting s = Ellipse(10, 12, 5, 6, 20.0, 15.0);
  ASSERT_EQ(e.AddEllipseSetting(s), S_OK);
  EXPECT_TRUE(e.IsMaskNeedUpdate(1));
  ASSERT_EQ(e.AddEllipseSetting(s), S_OK);
  EXPECT_FALSE(e.IsMaskNeedUpdate(1));
  s.bInverse = true;
  ASSERT_EQ(e.AddEllipseSetting(s), S_OK);
  EXPECT_TRUE(e.IsMaskNeedUpdate(1));
  ASSERT_EQ(e.GetEllipseSetting(1, out), S_OK);
  EXPECT_TRUE(out.bInverse);
  EXPECT_EQ(out.nCy, 12);
  EXPECT_EQ(e.RemoveEllipseSetting(1), S_OK);
  EXPECT_EQ(e.RemoveEllipseSetting(1), E_INVALIDARG);
  EXPECT_EQ(e.Count(), 0u);
}

// A rotated ellipse reaching past two edges of an uneven tile, in row
// stripes on pools of 1, 2 and all cores and by the plain loop.
TEST(EllipseMask, RowStripesEqualThePlainLoop) {
  pipelinekit::ScopedSwitches switches;
  auto draw = [&](bool bStripes, int nThreads, int bytes) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    pipelinekit::SetPoolThreads(nThreads);
    TestMask m = FilledMask(43, 29, bytes, bytes == 1 ? 200 : kUnwritten);
    tagBufferData mask = m.Buffer(bytes == 1 ? 255 : 4095);
    CEllipseAdjustment e;
    tEllipseSetting s = Ellipse(12, 60, 23, 9, 35.0, 33.0);
    EXPECT_EQ(e.GetMask(s, bytes == 1 ? 255 : 4095, 100, 100, 3, 40, mask), S_OK);
    return m.data;
  };
  for (int bytes : {1, 2}) {
    const std::vector<BYTE> plain = draw(false, 0, bytes);
    for (int n : {1, 2, 0}) EXPECT_EQ(draw(true, n, bytes), plain) << "pool of " << n << ", bytes " << bytes;
  }
}

// Each kind drawn into three uneven bands of a tile equals the same rows of
// the whole tile's mask.
TEST(ShapeMasks, BandsEqualTheWholeMask) {
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = false;
  CEllipseAdjustment ellipse;
  CGradientAdjustment gradient;
  auto drawEllipse = [&](tagBufferData& m, int left, int top) {
    tEllipseSetting s = Ellipse(30, 40, 17, 11, 40.0, -27.0, true);
    return ellipse.GetMask(s, 4095, 80, 80, left, top, m);
  };
  auto drawGradient = [&](tagBufferData& m, int left, int top) {
    tagGradientMaskSetting s;
    s.nCenterX = 25, s.nCenterY = 35, s.fDistance = 9.5f, s.fAngle = 120.0f;
    return gradient.GetMask(s, 80, 80, left, top, m);
  };
  for (int kind = 0; kind < 2; ++kind) {
    auto draw = [&](tagBufferData& m, int left, int top) {
      return kind == 0 ? drawEllipse(m, left, top) : drawGradient(m, left, top);
    };
    TestMask whole = FilledMask(41, 37, 2, kind == 0 ? 4095 : 0);
    tagBufferData wm = whole.Buffer(4095);
    ASSERT_EQ(draw(wm, 7, 13), S_OK);
    int row = 0;
    for (int h : {5, 19, 13}) {
      TestMask band = FilledMask(41, h, 2, kind == 0 ? 4095 : 0);
      tagBufferData bm = band.Buffer(4095);
      ASSERT_EQ(draw(bm, 7, 13 + row), S_OK);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < 41; ++x)
          ASSERT_EQ(MaskAt(band, x, y), MaskAt(whole, x, row + y)) << kind << ": " << x << "," << row + y;
      row += h;
    }
  }
}

}  // namespace
