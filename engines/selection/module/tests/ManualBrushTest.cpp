#include <gtest/gtest.h>

#include <vector>

#include "ManualBrush.h"
#include "MaskFixture.h"

using namespace selkit;

namespace {

std::vector<std::pair<int, int>> SetPixels(TestMask& m, unsigned char value = 255) {
  std::vector<std::pair<int, int>> set;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (m.at(x, y) == value) set.push_back({x, y});
  return set;
}

// The pixels a disc of radius r about (cx, cy) covers on a w × h mask.
std::vector<std::pair<int, int>> DiscModel(int w, int h, int cx, int cy, int r) {
  std::vector<std::pair<int, int>> set;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) set.push_back({x, y});
  return set;
}

}  // namespace

TEST(ManualBrushTest, DiscsAreStrictlyInsideTheRadiusAndClipped) {
  struct Case {
    int cx, cy, r;
    size_t count;
  };
  for (const Case& c : {Case{10, 10, 1, 1}, Case{10, 10, 2, 9}, Case{0, 0, 3, 9}, Case{31, 31, 3, 9},
                        Case{-5, 10, 5, 0}}) {
    TestMask m(32, 32);
    CManualBrush::m_fnFillStroke(c.cx, c.cy, c.r, 255, m.Data());
    EXPECT_EQ(DiscModel(32, 32, c.cx, c.cy, c.r), SetPixels(m)) << c.cx << "," << c.cy << " r " << c.r;
    EXPECT_EQ(c.count, SetPixels(m).size());
  }
  TestMask full(32, 32, 255);
  CManualBrush brush;
  ASSERT_EQ(S_OK, brush.Initialize(full.Data()));
  ASSERT_EQ(S_OK, brush.UpdateStroke(16, 16, 2, true, false, full.Data()));
  EXPECT_EQ(DiscModel(32, 32, 16, 16, 2), SetPixels(full, 0));
}

TEST(ManualBrushTest, SpacingFollowsTheQuarterAndThirdRadiusRules) {
  // A slow move keeps the last point: the next one is measured from the start.
  {
    TestMask m(40, 30);
    CManualBrush brush;
    ASSERT_EQ(S_OK, brush.Initialize(m.Data()));
    ASSERT_EQ(S_OK, brush.UpdateStroke(10, 10, 10, true, true, m.Data()));
    const std::vector<unsigned char> afterStart = m.bytes;
    ASSERT_EQ(S_OK, brush.UpdateStroke(12, 10, 10, false, true, m.Data()));
    EXPECT_EQ(afterStart, m.bytes);
    EXPECT_EQ(10, brush.LastX());
    // 4 pixels from (10, 10): one disc (4 / 3.5 = 1) halfway, then the end.
    ASSERT_EQ(S_OK, brush.UpdateStroke(14, 10, 10, false, true, m.Data()));
    EXPECT_EQ(14, brush.LastX());
  }
  // A move of 0.8 radius: n = trunc(0.8 / 0.35) = 2 discs at 1/3 and 2/3
  // of the way (10 + 26.67 and 10 + 53.33, rounded: 37 and 63), then the
  // end. Radius 100 shows them: the middle discs reach pixels about a
  // radius off the path that the end discs do not.
  TestMask m(200, 200), model(200, 200), ends(200, 200);
  CManualBrush brush;
  ASSERT_EQ(S_OK, brush.Initialize(m.Data()));
  ASSERT_EQ(S_OK, brush.UpdateStroke(10, 100, 100, true, true, m.Data()));
  ASSERT_EQ(S_OK, brush.UpdateStroke(90, 100, 100, false, true, m.Data()));
  for (int cx : {10, 37, 63, 90}) CManualBrush::m_fnFillStroke(cx, 100, 100, 255, model.Data());
  for (int cx : {10, 90}) CManualBrush::m_fnFillStroke(cx, 100, 100, 255, ends.Data());
  EXPECT_EQ(model.bytes, m.bytes);
  EXPECT_NE(ends.bytes, m.bytes);
  EXPECT_EQ(90, brush.LastX());
}

TEST(ManualBrushTest, RefusalsPaintNothing) {
  TestMask m(16, 16);
  CManualBrush brush;
  EXPECT_EQ(E_POINTER, brush.UpdateStroke(4, 4, 3, true, true, m.Data()));  // before Initialize
  tagSelectData none;
  EXPECT_EQ(E_POINTER, brush.Initialize(none));
  ASSERT_EQ(S_OK, brush.Initialize(m.Data()));
  EXPECT_EQ(E_POINTER, brush.UpdateStroke(4, 4, 3, true, true, none));
  ASSERT_EQ(S_OK, brush.UpdateStroke(4, 4, 3, true, true, m.Data()));
  const std::vector<unsigned char> painted = m.bytes;
  // A radius of 0 or below paints nothing, new stroke or not, and moves the
  // last point.
  int x = 4;
  for (int r : {0, -4}) {
    for (bool fresh : {false, true}) {
      x += 2;
      EXPECT_EQ(S_OK, brush.UpdateStroke(x, 12, r, fresh, true, m.Data()));
      EXPECT_EQ(painted, m.bytes);
      EXPECT_EQ(x, brush.LastX());
    }
  }
  brush.DetachMask();
  EXPECT_EQ(E_POINTER, brush.UpdateStroke(12, 12, 3, false, true, m.Data()));
  EXPECT_EQ(painted, m.bytes);
}

TEST(ManualBrushTest, OutputOfItsOwnGetsTheMaskFirstAndLongMovesOffTheMaskAreCheap) {
  TestMask m(16, 16), out(16, 16, 7);
  m.at(1, 1) = 255;
  CManualBrush brush;
  ASSERT_EQ(S_OK, brush.Initialize(m.Data()));
  ASSERT_EQ(S_OK, brush.UpdateStroke(8, 8, 1, true, true, out.Data()));
  EXPECT_EQ(255, out.at(1, 1));
  EXPECT_EQ(255, out.at(8, 8));
  EXPECT_EQ(0, out.at(2, 2));
  EXPECT_EQ(0, m.at(8, 8));
  // Millions of spaced discs between two far points, only those near the
  // mask visited: the stroke across it still paints its whole row.
  ASSERT_EQ(S_OK, brush.UpdateStroke(-1000000, 3, 1, true, true, m.Data()));
  ASSERT_EQ(S_OK, brush.UpdateStroke(1000000, 3, 1, false, true, m.Data()));
  for (int x = 0; x < 16; ++x) EXPECT_EQ(255, m.at(x, 3)) << x;
}
