// Brush stamps painted into block masks: radius and pattern, flow, paint and
// erase, the colour test, the changed region, and stripes against the plain
// loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "LogCapture.h"
#include "MaskTestTiles.h"
#include "imaging/brush/BrushAdjustment.h"
#include "imaging/common/FastHSV.h"

namespace {

int Get(const TestMask& m, int x, int y) {
  const BYTE* p = &m.data[static_cast<size_t>(y) * m.stride + static_cast<size_t>(x) * m.bytes];
  return m.bytes == 1 ? p[0] : p[0] | (p[1] << 8);
}

BrushPointFSetting Stamp(float x, float y, float ri, float ro, int flow, bool bNew = true) {
  BrushPointFSetting p;
  p.nMaskID = 1;
  p.fPosX = x, p.fPosY = y;
  p.fInnerRadius = ri, p.fOuterRadius = ro;
  p.nFlow = flow;
  p.bNewStroke = bNew;
  return p;
}

BrushInfo Brush(std::vector<BrushPointFSetting> points) {
  BrushInfo b;
  b.vecSrcPoint = points;
  b.vecPoint = std::move(points);
  b.bMaskUpdate = true;
  return b;
}

tagPixelBuffer NoPixels() { return tagPixelBuffer{}; }

TEST(BrushDrawing, RadiusFeatherAndPatternShape) {
  struct Case {
    int ri, ro, R;
    double x;
  };
  for (const Case& c : {Case{4, 6, 7, 0.5}, Case{2, 6, 10, 2.0}, Case{10, 10, 10, 0.0}}) {
    int R = 0;
    double x = 0;
    CBrushAdjustment::m_fnGetStrokeRadiusFeather(c.ri, c.ro, R, x);
    EXPECT_EQ(R, c.R) << c.ri << "/" << c.ro;
    EXPECT_DOUBLE_EQ(x, c.x);
  }
  CBrushAdjustment painter;
  ASSERT_EQ(painter.m_fnCreateStrokePattern(4, 6, 100, 7, 0.5, PIXEL_GRAY16), S_OK);
  EXPECT_EQ(painter.m_nStrokeSize, 15);
  auto at = [&](int i, int j) {
    const BYTE* p = &painter.m_StrokePattern[(static_cast<size_t>(i) * painter.m_nStrokeSize + j) * 2];
    return p[0] | (p[1] << 8);
  };
  EXPECT_EQ(at(7, 7), 4095);
  EXPECT_EQ(at(7, 0), 0);  // distance R: nothing
  EXPECT_EQ(at(0, 0), 0);
  for (int j = 7; j < 14; ++j) EXPECT_GE(at(7, j), at(7, j + 1)) << j;  // falls towards the rim
  EXPECT_GT(at(7, 10), 0);
  EXPECT_LT(at(7, 10), 4095);
  // The key is kept: a second build is the same pattern.
  EXPECT_EQ(painter.m_fnCreateStrokePattern(4, 6, 100, 7, 0.5, PIXEL_GRAY16), S_OK);
  EXPECT_EQ(at(7, 7), 4095);

  // A wide feather: the core keeps 65 % to 100 % of the value.
  ASSERT_EQ(painter.m_fnCreateStrokePattern(2, 6, 100, 10, 2.0, PIXEL_GRAY16), S_OK);
  EXPECT_EQ(painter.m_nStrokeSize, 21);
  EXPECT_EQ(at(10, 10), 4095);
  EXPECT_GT(at(10, 12), at(10, 13));  // r = 0.2 is the core's edge
  EXPECT_EQ(at(10, 0), 0);
  // No feather: full value up to 0.8 R.
  ASSERT_EQ(painter.m_fnCreateStrokePattern(10, 10, 100, 10, 0.0, PIXEL_GRAY16), S_OK);
  EXPECT_EQ(at(10, 18), 4095);
  EXPECT_LT(at(10, 19), 4095);
  EXPECT_EQ(painter.m_fnCreateStrokePattern(0, 10, 100, 10, 0.0, PIXEL_GRAY16), E_INVALIDARG);

  // An outer radius two thirds of the inner: the feather's bell is
  // infinitely wide, and its table still rises from nothing to the full value.
  int R = 0;
  double x = 0;
  CBrushAdjustment::m_fnGetStrokeRadiusFeather(6, 4, R, x);
  ASSERT_EQ(painter.m_fnUpdateFeatherAdjuster(x, 4095), S_OK);
  const std::vector<int>& table = painter.m_FeatherTable;
  ASSERT_EQ(table.size(), 4096u);
  EXPECT_EQ(table.front(), 0);
  EXPECT_EQ(table.back(), 4095);
  for (size_t i = 1; i < table.size(); ++i) ASSERT_LE(table[i - 1], table[i]) << i;
}

TEST(BrushDrawing, FlowPaintEraseAndInversion) {
  struct Case {
    const char* name;
    int flow;
    int fill;       // the mask before
    bool inverse;
    bool erase;
    int centre;     // the centre after
  };
  const Case cases[] = {
      {"full flow", 100, 0, false, false, 4095},
      {"half flow", 50, 0, false, false, 2048},
      {"no flow", 0, 0, false, false, 0},
      {"paint over full stays full", 100, 4095, false, false, 4095},
      {"erase clears", 100, 4095, false, true, 0},
      {"inverted brush lowers", 100, 4095, true, false, 0},
      {"inverted erase raises", 100, 0, true, true, 4095},
      {"half erase halves", 50, 4095, false, true, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMask m = FilledMask(21, 17, 2, c.fill);
    tagBufferData mask = m.Buffer(4095);
    BrushPointFSetting p = Stamp(10, 8, 4, 6, c.flow);
    p.bErase = c.erase;
    BrushInfo b = Brush({p});
    CBrushAdjustment painter;
    EXPECT_EQ(painter.GetMask(&b, NoPixels(), 0, 0, mask, c.inverse, false), S_OK);
    EXPECT_EQ(Get(m, 10, 8), c.centre);
    EXPECT_EQ(Get(m, 0, 0), c.fill);  // beyond the stamp's radius
    EXPECT_FALSE(b.bMaskUpdate);
  }
  // Painting the same stamp twice keeps full coverage.
  TestMask m = FilledMask(21, 17, 2, 0);
  tagBufferData mask = m.Buffer(4095);
  BrushInfo b = Brush({Stamp(10, 8, 4, 6, 100), Stamp(10, 8, 4, 6, 100, false)});
  CBrushAdjustment painter;
  painter.GetMask(&b, NoPixels(), 0, 0, mask, false, false);
  EXPECT_EQ(Get(m, 10, 8), 4095);
  // An 8-bit mask of boundary 255.
  TestMask m8 = FilledMask(21, 17, 1, 0);
  tagBufferData mask8 = m8.Buffer(255);
  BrushInfo b8 = Brush({Stamp(10, 8, 4, 6, 100)});
  CBrushAdjustment painter8;
  painter8.GetMask(&b8, NoPixels(), 0, 0, mask8, false, false);
  EXPECT_EQ(Get(m8, 10, 8), 255);
}

TEST(BrushDrawing, BadFlowsFailTheCallUnlessALaterStampBuilds) {
  TestMask m = FilledMask(21, 17, 2, 0);
  tagBufferData mask = m.Buffer(4095);
  CBrushAdjustment painter;
  BrushInfo bad = Brush({Stamp(10, 8, 4, 6, 101), Stamp(12, 8, 4, 6, 101, false)});
  EXPECT_EQ(painter.GetMask(&bad, NoPixels(), 0, 0, mask, false, false), E_INVALIDARG);
  EXPECT_EQ(Get(m, 10, 8), 0);
  BrushInfo mixed = Brush({Stamp(10, 8, 4, 6, -1), Stamp(10, 8, 4, 6, 100)});
  EXPECT_EQ(painter.GetMask(&mixed, NoPixels(), 0, 0, mask, false, false), S_OK);
  EXPECT_EQ(Get(m, 10, 8), 4095);
  // A stamp without a core draws nothing.
  TestMask empty = FilledMask(21, 17, 2, 0);
  tagBufferData emptyMask = empty.Buffer(4095);
  BrushInfo coreless = Brush({Stamp(10, 8, 0, 6, 100)});
  EXPECT_EQ(painter.GetMask(&coreless, NoPixels(), 0, 0, emptyMask, false, false), E_INVALIDARG);
  EXPECT_EQ(Get(empty, 10, 8), 0);
  LogCapture log;
  EXPECT_EQ(painter.GetMask(nullptr, NoPixels(), 0, 0, mask, false, false), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pBrushInfo is nullptr!"));
}

TEST(BrushDrawing, ChangedRegionStartIndexAndBlockOrigin) {
  TestMask m = FilledMask(20, 15, 2, 0);
  tagBufferData mask = m.Buffer(4095);
  mask.rectROI = {1, 2, 3, 4};
  CBrushAdjustment painter;
  // The block starts at image pixel (5, 5); the stamp at (10, 10) has the
  // square [3, 3, 18, 18] in the image.
  BrushInfo b = Brush({Stamp(100, 100, 4, 6, 100), Stamp(10, 10, 4, 6, 100)});
  b.nStartIndex = 1;
  ASSERT_EQ(painter.GetMask(&b, NoPixels(), 5, 5, mask, false, false), S_OK);
  EXPECT_EQ(Get(m, 5, 5), 4095);
  EXPECT_EQ((std::vector<int64_t>{mask.rectROI.left, mask.rectROI.top, mask.rectROI.right, mask.rectROI.bottom}),
            (std::vector<int64_t>{0, 0, 13, 13}));
  // Nothing pending: the region is left; with full it is the whole mask.
  b.nStartIndex = 2;
  mask.rectROI = {1, 2, 3, 4};
  painter.GetMask(&b, NoPixels(), 5, 5, mask, false, false);
  EXPECT_EQ(mask.rectROI.right, 3);
  painter.GetMask(&b, NoPixels(), 5, 5, mask, false, true);
  EXPECT_EQ((std::vector<int64_t>{mask.rectROI.left, mask.rectROI.top, mask.rectROI.right, mask.rectROI.bottom}),
            (std::vector<int64_t>{0, 0, 20, 15}));
}

// Left half one colour, right half another; a stamp whose reference is the
// left colour covers only the left half.
TEST(BrushDrawing, AutoMaskKeepsToTheReferenceColour) {
  TestTile tile = RandomTile(20, 11, 7);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 20; ++x) {
      PIXEL* p = tile.at(x, y);
      p[2] = x < 10 ? 50000 : 8000, p[1] = x < 10 ? 12000 : 30000, p[0] = x < 10 ? 9000 : 52000;
    }
  uint32_t h = 0, s = 0, v = 0;
  FastRGB48toHSV(50000, 12000, 9000, h, s, v);
  BrushPointFSetting p = Stamp(10, 5, 5, 7, 100);
  p.bAutoMask = true;
  p.CenterColor[0] = PIXEL(h), p.CenterColor[1] = PIXEL(s), p.CenterColor[2] = PIXEL(v);
  p.nColorType = 0;
  for (bool bPixels : {true, false}) {
    SCOPED_TRACE(bPixels ? "with pixels" : "without pixels");
    TestMask m = FilledMask(20, 11, 2, 0);
    tagBufferData mask = m.Buffer(4095);
    BrushInfo b = Brush({p});
    CBrushAdjustment painter;
    ASSERT_EQ(painter.GetMask(&b, bPixels ? tile.Buffer() : NoPixels(), 0, 0, mask, false, false), S_OK);
    EXPECT_EQ(Get(m, 9, 5), 4095);
    // Without the block's pixels the stamp is drawn without the test.
    if (bPixels) {
      EXPECT_EQ(Get(m, 11, 5), 0);
    } else {
      EXPECT_GT(Get(m, 11, 5), 0);
    }
  }
  double w = 0;
  EXPECT_EQ(CBrushAdjustment::m_fnAutoMaskHSV(nullptr, p, w), 3);
  // Neutral references compare saturation and value only.
  BrushPointFSetting grey = p;
  grey.nColorType = 2;
  grey.CenterColor[1] = 0, grey.CenterColor[2] = 20000;
  const PIXEL near[3] = {20000 * 2, 20000 * 2, 20000 * 2};  // grey: only the value differs
  FastRGB48toHSV(near[0], near[1], near[2], h, s, v);
  const int expected = std::abs(int(v) - 20000) > 4896 ? 0 : 1;
  EXPECT_EQ(CBrushAdjustment::m_fnAutoMaskHSV(near, grey, w), expected);
}

// Many stamps of several sizes, some with the colour test, some erasing,
// drawn in stripes on pools of 1, 2 and all cores and by the plain loop.
TEST(BrushDrawing, StripesEqualThePlainLoop) {
  pipelinekit::ScopedSwitches switches;
  TestTile tile = RandomTile(43, 29, 11);
  std::vector<BrushPointFSetting> points;
  for (int k = 0; k < 24; ++k) {
    BrushPointFSetting p = Stamp(float((k * 7) % 50 - 3), float((k * 5) % 33 - 2), float(2 + k % 5),
                                 float(4 + k % 9), 30 + (k * 13) % 71, k % 4 == 0);
    p.bAutoMask = k % 3 == 0;
    p.bErase = k % 7 == 6;
    const PIXEL* c = tile.at(std::abs(k * 3) % 43, std::abs(k * 2) % 29);
    uint32_t h = 0, s = 0, v = 0;
    FastRGB48toHSV(c[2], c[1], c[0], h, s, v);
    p.CenterColor[0] = PIXEL(h), p.CenterColor[1] = PIXEL(s), p.CenterColor[2] = PIXEL(v);
    p.nColorType = k % 3;
    points.push_back(p);
  }
  auto draw = [&](bool bStripes, int nThreads) {
    RetouchModuleInfo::s_bEnableSBMT = bStripes;
    pipelinekit::SetPoolThreads(nThreads);
    TestMask m = FilledMask(43, 29, 2, 0);
    tagBufferData mask = m.Buffer(4095);
    BrushInfo b = Brush(points);
    CBrushAdjustment painter;
    EXPECT_EQ(painter.GetMask(&b, tile.Buffer(), 0, 0, mask, false, false), S_OK);
    return m.data;
  };
  const std::vector<BYTE> plain = draw(false, 0);
  for (int n : {1, 2, 0}) EXPECT_EQ(draw(true, n), plain) << "pool of " << n;
}

// A stamp too large to keep its pattern computes the same values where it
// meets the mask; a radius of 10,000 on a small mask keeps no pattern at all.
TEST(BrushDrawing, UnkeptPatternsDrawTheKeptValues) {
  std::vector<BrushPointFSetting> points;
  for (int k = 0; k < 9; ++k) points.push_back(Stamp(float(k * 5), float(k * 3), 3.0f + k, 6.0f + 2 * k, 90, k % 3 == 0));
  auto draw = [&](int nMaxStoredSide) {
    const int kept = CBrushAdjustment::s_nMaxStoredSide;
    CBrushAdjustment::s_nMaxStoredSide = nMaxStoredSide;
    TestMask m = FilledMask(37, 23, 2, 0);
    tagBufferData mask = m.Buffer(4095);
    BrushInfo b = Brush(points);
    CBrushAdjustment painter;
    EXPECT_EQ(painter.GetMask(&b, NoPixels(), 0, 0, mask, false, false), S_OK);
    CBrushAdjustment::s_nMaxStoredSide = kept;
    return m.data;
  };
  EXPECT_EQ(draw(1), draw(1 << 20));
  TestMask m = FilledMask(37, 23, 2, 0);
  tagBufferData mask = m.Buffer(4095);
  BrushInfo b = Brush({Stamp(18, 11, 10000, 10000, 100)});
  CBrushAdjustment painter;
  EXPECT_EQ(painter.GetMask(&b, NoPixels(), 0, 0, mask, false, false), S_OK);
  EXPECT_TRUE(painter.m_StrokePattern.empty());
  EXPECT_EQ(Get(m, 0, 0), 4095);
}

// A set cancel stops the stroke at the next batch and the call says so.
TEST(BrushDrawing, ACancelStopsTheStroke) {
  std::vector<BrushPointFSetting> points(20000, Stamp(10, 8, 4, 6, 100, false));
  points.front().bNewStroke = true;
  TestMask m = FilledMask(21, 17, 2, 0);
  tagBufferData mask = m.Buffer(4095);
  BrushInfo b = Brush(points);
  std::atomic<bool> cancel{true};
  CBrushAdjustment painter;
  EXPECT_EQ(painter.GetMask(&b, NoPixels(), 0, 0, mask, false, false, &cancel), E_FAIL);
  cancel = false;
  EXPECT_EQ(painter.GetMask(&b, NoPixels(), 0, 0, mask, false, false, &cancel), S_OK);
  EXPECT_EQ(Get(m, 10, 8), 4095);
}

}  // namespace
