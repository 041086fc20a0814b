/*
 * Checks the way from a mask to runs of selected pixels, from runs back to a mask, and from run
 * ends to a closed convex contour. The free functions are tested on their own, and CSelectionTool
 * on top of them. On the tool, SelectionMaskToPoint comes first: it returns the counts by which
 * the caller sizes its array, and SelectionGetContourPoint then fills that array from what the
 * tool kept.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MaskFixture.h"
#include "MaskForms.h"

using namespace selkit;

namespace {

// Order matters: runs are compared index by index, with each triple in b read as x, y, length.
bool SameRuns(const SelectionLineList& a, const std::vector<std::vector<int>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].nX != b[i][0] || a[i].nY != b[i][1] || a[i].nLength != b[i][2]) return false;
  return true;
}

}  // namespace

TEST(SelectionToolTest, RunsEndAtLastColumnAndNeverJoinRows) {
  TestMask m(8, 3);
  // This run and the next row's first pixel are neighbours in memory, so a scan that ignored row
  // ends would report one run of 4. The values 1, 255 and 9 also show that any of them counts as
  // selected.
  m.at(5, 0) = m.at(6, 0) = m.at(7, 0) = 1;  // up to the last column
  m.at(0, 1) = 255;                            // next row's first column
  m.at(2, 2) = m.at(4, 2) = 9;
  SelectionLineList lines;
  ASSERT_EQ(S_OK, MaskToPoint(m.Data(), lines));
  EXPECT_TRUE(SameRuns(lines, {{5, 0, 3}, {0, 1, 1}, {2, 2, 1}, {4, 2, 1}}));

  tagSelectData none = m.Data();
  none.pBuffer = nullptr;
  EXPECT_EQ(E_POINTER, MaskToPoint(none, lines));
}

TEST(SelectionToolTest, RegionRunsAreInImageCoordinates) {
  TestMask m(4, 2);  // the buffer holds only the region (10, 5) .. (14, 7)
  m.at(1, 0) = m.at(2, 0) = 1;
  m.at(3, 1) = 1;
  tagSelectData d = m.Data();
  // Right and bottom are exclusive: 14 - 10 is the buffer's width of 4. Buffer pixel (1, 0)
  // therefore becomes (11, 5) in the runs.
  d.nLeft = 10, d.nTop = 5, d.nRight = 14, d.nBottom = 7;
  SelectionLineList lines;
  ASSERT_EQ(S_OK, MaskToPoint(d, lines));
  EXPECT_TRUE(SameRuns(lines, {{11, 5, 2}, {13, 6, 1}}));

  // Drawn back into the same region.
  std::fill(m.bytes.begin(), m.bytes.end(), 7);
  ASSERT_EQ(S_OK, PointToMask(lines, d, false));
  EXPECT_EQ((std::vector<unsigned char>{0, 255, 255, 0, 0, 0, 0, 255}), m.bytes);
}

TEST(SelectionToolTest, RegionPastSixteenBitsIsRefused) {
  TestMask m(4, 1);
  m.at(0, 0) = 1;
  tagSelectData d = m.Data();
  // The region reaches beyond 32767, the largest signed 16-bit value. It is refused as a whole,
  // although the one selected pixel, at x = 32765, would still fit.
  d.nLeft = 32765, d.nRight = 32769, d.nTop = 0, d.nBottom = 1;
  SelectionLineList lines;
  EXPECT_EQ(E_INVALIDARG, MaskToPoint(d, lines));
  EXPECT_TRUE(lines.empty());
}

TEST(SelectionToolTest, SinglePixelContourAndRectangle) {
  TestMask m(12, 10);
  m.at(5, 7) = 255;
  CSelectionTool tool;
  int nLines = 0, nContour = 0;
  ASSERT_EQ(S_OK, tool.SelectionMaskToPoint(m.Data(), nLines, nContour, true));
  ASSERT_EQ(1, nLines);
  // The run's end is exclusive, so one pixel spans x = 5 to 6. Those two points and the repeated
  // first one, which closes the contour, make 3. The rectangle further down counts pixels instead
  // and is 1 wide.
  ASSERT_EQ(3, nContour);
  std::vector<SelectionPoint> contour(3);
  ASSERT_EQ(S_OK, tool.SelectionGetContourPoint(contour.data()));
  const double expected[3][2] = {{5, 7}, {6, 7}, {5, 7}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], contour[i].x);
    EXPECT_EQ(expected[i][1], contour[i].y);
  }
  tagROI roi = {0, 0, 0, 0, 0.0f};
  ASSERT_EQ(S_OK, tool.SelectionGetMaskROI(m.Data(), roi));
  EXPECT_EQ(5, roi.nLeft);
  EXPECT_EQ(7, roi.nTop);
  EXPECT_EQ(1, roi.nWidth);
  EXPECT_EQ(1, roi.nHeight);

  TestMask empty(4, 4);
  // Non-zero sizes beforehand show that a failed call leaves the caller's rectangle as it was.
  roi = {0, 0, 3, 3, 0.0f};
  EXPECT_EQ(E_FAIL, tool.SelectionGetMaskROI(empty.Data(), roi));
  EXPECT_EQ(3, roi.nWidth);  // untouched
  EXPECT_EQ(E_POINTER, tool.SelectionGetSelectionLinePoint(nullptr));
}

TEST(SelectionToolTest, DiscHullKeepsOnlyCornersOfRunEnds) {
  TestMask m(41, 41);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x)
      if ((x - 20) * (x - 20) + (y - 20) * (y - 20) <= 400) m.at(x, y) = 255;
  SelectionLineList lines;
  SelectionPointList hull;
  ASSERT_EQ(S_OK, MaskToContour(m.Data(), lines, hull));
  ASSERT_GE(hull.size(), 5u);
  EXPECT_EQ(hull.front().x, hull.back().x);
  EXPECT_EQ(hull.front().y, hull.back().y);
  for (size_t i = 0; i + 1 < hull.size(); ++i) {
    // Every hull point is a run end of its row.
    const int y = int(hull[i].y);
    bool bEnd = false;
    for (const tagSelectionLine& l : lines)
      bEnd = bEnd || (l.nY == y && (hull[i].x == l.nX || hull[i].x == l.nX + l.nLength));
    EXPECT_TRUE(bEnd) << hull[i].x << "," << hull[i].y;
    // Strictly convex: no collinear point kept.
    const SelectionPoint& next = hull[(i + 1) % (hull.size() - 1)];
    const SelectionPoint& after = hull[(i + 2) % (hull.size() - 1)];
    EXPECT_GT(cross(hull[i], next, after), 0);
  }
  EXPECT_TRUE(convex_hull({}).empty());
  EXPECT_EQ(1u, convex_hull({{3, 4}}).size());
}

TEST(SelectionToolTest, CrossTruncatesDifferences) {
  // Fractions are cut before multiplying: (1.9, 0.5) counts as (1, 0) and (1.2, 1.7) as (1, 1),
  // which gives 1. Without the cut it would be 2.63.
  EXPECT_EQ(1.0 * 1.0 - 0.0 * 1.0, cross({0, 0}, {1.9, 0.5}, {1.2, 1.7}));
  EXPECT_EQ(-1.0, cross({0, 0}, {0, 1}, {1, 0}));
}

TEST(SelectionToolTest, MaskFromRuns) {
  struct Case {
    const char* name;
    SelectionLineList lines;
    bool bInvert;
    HRESULT hr;
    std::vector<unsigned char> row0, row1;
  };
  const unsigned char F = 255;
  // Runs are x, y, length. The triple of -1 ends the list, so the run after it is ignored, also
  // when inverted. Another negative x fails the call, but the cleared mask and the runs drawn
  // before it remain. A length of 100 from column 3 stops at the row's end, and a row below the
  // mask is passed over without ending the list.
  const std::vector<Case> cases = {
      {"end marker stops", {{0, 0, 3}, {-1, -1, -1}, {0, 1, 3}}, false, S_OK, {F, F, F, 0, 0}, {0, 0, 0, 0, 0}},
      {"inverted", {{0, 0, 3}, {-1, -1, -1}, {0, 1, 3}}, true, S_OK, {0, 0, 0, F, F}, {F, F, F, F, F}},
      {"negative x fails", {{1, 1, 1}, {-2, 0, 5}, {0, 0, 5}}, false, E_FAIL, {0, 0, 0, 0, 0}, {0, F, 0, 0, 0}},
      {"clipped at right edge", {{3, 0, 100}}, false, S_OK, {0, 0, 0, F, F}, {0, 0, 0, 0, 0}},
      {"row outside skipped", {{0, 2, 2}, {0, 1, 1}}, false, S_OK, {0, 0, 0, 0, 0}, {F, 0, 0, 0, 0}},
      {"negative length draws nothing", {{2, 0, -3}}, false, S_OK, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TestMask m(5, 2);
    // The 7s prove that pixels outside the runs are written too, even when the call fails.
    std::fill(m.bytes.begin(), m.bytes.end(), 7);
    EXPECT_EQ(c.hr, PointToMask(c.lines, m.Data(), c.bInvert)) << c.name;
    EXPECT_EQ(c.row0, std::vector<unsigned char>(m.bytes.begin(), m.bytes.begin() + 5)) << c.name;
    EXPECT_EQ(c.row1, std::vector<unsigned char>(m.bytes.begin() + 5, m.bytes.end())) << c.name;
  }
}

TEST(SelectionToolTest, ContourEqualsHullOfEveryRunEnd) {
  TestMask m(37, 23);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) m.at(x, y) = ((x * 31 + y * 17) % 11 < 4 || (x + 2 * y) % 13 == 0) ? 255 : 0;
  SelectionLineList lines;
  SelectionPointList contour;
  ASSERT_EQ(S_OK, MaskToContour(m.Data(), lines, contour));
  SelectionPointList ends;
  for (const tagSelectionLine& l : lines) {
    ends.push_back({double(l.nX), double(l.nY)});
    ends.push_back({double(l.nX) + l.nLength, double(l.nY)});
  }
  // The reference hull takes both ends of every run. MaskToContour must give the same points in
  // the same order, so any run ends it leaves out beforehand must not be corners.
  const SelectionPointList full = convex_hull(ends);
  ASSERT_EQ(full.size(), contour.size());
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(full[i].x, contour[i].x) << i;
    EXPECT_EQ(full[i].y, contour[i].y) << i;
  }
}
