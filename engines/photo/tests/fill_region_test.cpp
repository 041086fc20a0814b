// The fill's region explorer: labels in raster seed order, one ring contour
// per known area a region touches (outline first, then holes), at most 254
// labels, the cancel check, and the outline tracer with its border rules.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engutil/clone/ConnectedRegionExplorer.h"
#include "photo/fill/FillRegionExplorer.h"

namespace {

using photo::FillPoint;
using photo::FillRegion;
using photo::FillRegionExplorer;
using Contour = std::vector<FillPoint>;

// A mask with no row padding, so the tests pass w as the stride too. The explorers write their
// labels into px, which means a Map that has been explored no longer holds its 255s.
struct Map {
  int w, h;
  std::vector<uint8_t> px;
  // '#' is 255, anything else 0; all rows of one length.
  explicit Map(const std::vector<std::string>& rows) : w(int(rows[0].size())), h(int(rows.size())) {
    for (const std::string& r : rows)
      for (char c : r) px.push_back(c == '#' ? 255 : 0);
  }
  Map(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Comparing contours as text makes a failed check print the points themselves.
std::string Str(const Contour& c) {
  std::string s;
  for (const FillPoint& p : c) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}

// A rectangle's outline, clockwise on screen from its top-left corner, each
// corner once (inclusive corners).
Contour Outline(int x0, int y0, int x1, int y1) {
  // Each side leaves out the corner that the side before it has added, and the last stops short of
  // the start. Corners (0, 0) and (1, 1) give (0,0)(1,0)(1,1)(0,1). The two conditions keep a
  // rectangle of one row or one column from being walked back over its own pixels.
  Contour c;
  for (int x = x0; x <= x1; ++x) c.push_back({int16_t(x), int16_t(y0)});
  for (int y = y0 + 1; y <= y1; ++y) c.push_back({int16_t(x1), int16_t(y)});
  if (y1 > y0)
    for (int x = x1 - 1; x >= x0; --x) c.push_back({int16_t(x), int16_t(y1)});
  if (x1 > x0)
    for (int y = y1 - 1; y > y0; --y) c.push_back({int16_t(x0), int16_t(y)});
  return c;
}

// Changes m: masked pixels come back holding their region's label. The result is empty when
// nothing is masked.
std::vector<FillRegion> Explore(Map& m, FillRegionExplorer& explorer) {
  std::vector<FillRegion> regions;
  explorer.FindConnectedRegion(regions, m.px.data(), m.w, m.h, m.w);
  return regions;
}

// bound is half open, with right and bottom one past the last pixel: the single pixel (2, 2) has
// {2, 2, 3, 3}. start is the region's first pixel in raster order.
struct RegionCase {
  const char* name;
  std::vector<std::string> rows;
  RECT bound;
  FillPoint start;
  std::vector<Contour> contours;
};

TEST(FillRegionExplorer, OneRegionBoundsAndRingContours) {
  // Rings are made of the pixels around a region, not its own, except at the map's edge. For the
  // frame in columns 1 to 5, the outer ring runs along 0 and 6, and the hole's ring along 2 and 4
  // inside it. A pixel in column 0 has nothing to its left, so that side of the ring passes
  // through column 0 itself.
  const std::vector<RegionCase> cases = {
      {"single pixel inside: its 8 neighbours clockwise from the upper-left",
       {".....", ".....", "..#..", ".....", "....."},
       {2, 2, 3, 3},
       {2, 2},
       {{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}}}},
      {"pixel on the left border: the ring runs through the pixel itself",
       {".....", ".....", "#....", ".....", "....."},
       {0, 2, 1, 3},
       {0, 2},
       {{{0, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 2}}}},
      {"region with a hole: the outline, then the hole's ring",
       {".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."},
       {1, 1, 6, 6},
       {1, 1},
       {Outline(0, 0, 6, 6), Outline(2, 2, 4, 4)}},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Map m(c.rows);
    FillRegionExplorer explorer;
    const std::vector<FillRegion> regions = Explore(m, explorer);
    ASSERT_EQ(regions.size(), 1u);
    const FillRegion& r = regions[0];
    EXPECT_EQ(r.label, 1);
    EXPECT_EQ(r.bound.left, c.bound.left);
    EXPECT_EQ(r.bound.top, c.bound.top);
    EXPECT_EQ(r.bound.right, c.bound.right);
    EXPECT_EQ(r.bound.bottom, c.bound.bottom);
    EXPECT_EQ(r.start.x, c.start.x);
    EXPECT_EQ(r.start.y, c.start.y);
    ASSERT_EQ(r.contours.size(), c.contours.size());
    for (size_t k = 0; k < c.contours.size(); ++k) EXPECT_EQ(Str(r.contours[k]), Str(c.contours[k])) << k;
    // The mask now holds the label where it held 255.
    Map original(c.rows);
    for (size_t i = 0; i < m.px.size(); ++i) EXPECT_EQ(m.px[i], original.px[i] ? 1 : 0) << i;
  }
}

TEST(FillRegionExplorer, NoMaskedPixelNoRegion) {
  Map m(6, 4);
  FillRegionExplorer explorer;
  EXPECT_TRUE(Explore(m, explorer).empty());
  // The count is 1 even with nothing labelled, so it cannot be read as the number of regions.
  EXPECT_EQ(explorer.GetLabellingCount(), 1);
}

// 300 isolated dots: the first 254 in raster order are labelled, each with
// its own 8-pixel ring; the others keep 255, and their rings, which carry
// 255 in the ring map, are attached to no region.
TEST(FillRegionExplorer, BeyondTheLabelsTheRestKeep255AndTheirRingsAreDropped) {
  // A step of 3 keeps the rings apart: the dot at 1 has its ring on 0 to 2, the next dot, at 4, on
  // 3 to 5. The last labelled dot, n = 253, is at (40, 37), and n = 254 at (43, 37) is the first
  // to keep 255.
  Map m(61, 46);
  for (int j = 0; j < 15; ++j)
    for (int i = 0; i < 20; ++i) m.at(1 + 3 * i, 1 + 3 * j) = 255;
  FillRegionExplorer explorer;
  const std::vector<FillRegion> regions = Explore(m, explorer);
  ASSERT_EQ(regions.size(), 254u);
  for (int n = 0; n < 300; ++n) {
    const int x = 1 + 3 * (n % 20), y = 1 + 3 * (n / 20);
    if (n < 254) {
      const FillRegion& r = regions[size_t(n)];
      EXPECT_EQ(r.label, n + 1);
      EXPECT_EQ(r.start.x, x);
      EXPECT_EQ(r.start.y, y);
      ASSERT_EQ(r.contours.size(), 1u) << n;
      EXPECT_EQ(Str(r.contours[0]), Str(Outline(x - 1, y - 1, x + 1, y + 1))) << n;
    }
    EXPECT_EQ(m.at(x, y), n < 254 ? n + 1 : 255) << n;
  }
}

TEST(FillRegionExplorer, CancelledLabellingKeepsTheLabelsWithoutContours) {
  // The two areas end at column 2 and start at column 4, so they do not touch even diagonally and
  // count as two regions.
  Map m({"......", ".##...", "....#.", "......"});
  FillRegionExplorer explorer;
  explorer.SetCancelState(true);
  const std::vector<FillRegion> regions = Explore(m, explorer);
  ASSERT_EQ(regions.size(), 2u);
  for (const FillRegion& r : regions) EXPECT_TRUE(r.contours.empty());
  EXPECT_EQ(m.at(2, 1), 1);
  EXPECT_EQ(m.at(4, 2), 2);
  // The cancel state lasts until it is cleared, after which the same explorer gives contours
  // again. A new map is needed because m now holds labels 1 and 2 in place of 255.
  explorer.SetCancelState(false);
  Map again({"......", ".##...", "....#.", "......"});
  for (const FillRegion& r : Explore(again, explorer)) EXPECT_EQ(r.contours.size(), 1u);
}

struct ContourCase {
  const char* name;
  std::vector<std::string> rows;
  bool found;
  Contour contour;
};

TEST(FillRegionExplorer, FindContourTracesTheFirstAreaClockwise) {
  // Unlike the rings above, these contours run over the area's own edge pixels. The trace is a
  // closed walk that does not repeat its start: on the spur it goes out to (2, 0) and returns
  // through (1, 0), which is therefore listed twice.
  const std::vector<ContourCase> cases = {
      {"one pixel", {"....", "..#.", "...."}, true, {{2, 1}}},
      {"no pixel: false, the vector as it was", {"....", "...."}, false, {{7, 7}, {8, 8}}},
      {"filled rectangle inside", {"........", "..####..", "..####..", "..####..", "........"}, true,
       Outline(2, 1, 5, 3)},
      {"rectangle filling the map: border rules", {"#####", "#####", "#####"}, true, Outline(0, 0, 4, 2)},
      {"one-pixel-wide spur: passed twice", {"###.", "....", "...."}, true, {{0, 0}, {1, 0}, {2, 0}, {1, 0}}},
      {"first area only", {"##..#", "##..#"}, true, Outline(0, 0, 1, 1)},
  };
  for (const ContourCase& c : cases) {
    SCOPED_TRACE(c.name);
    Map m(c.rows);
    // The two old points show that a found contour replaces the vector's content instead of being
    // added to it, and that a failed search leaves it alone.
    Contour contour = {{7, 7}, {8, 8}};
    EXPECT_EQ(FillRegionExplorer::FindContour(contour, m.px.data(), 255, m.w, m.h, m.w), c.found);
    EXPECT_EQ(Str(contour), Str(c.contour));
  }
}

TEST(FillRegionExplorer, StartPointsInRasterOrder) {
  Map m({"....", "..#.", ".#.."});
  FillPoint p{-1, -1};
  // Rows come before columns: (2, 1) wins over (1, 2) although the latter is further left.
  ASSERT_TRUE(FillRegionExplorer::FindStartPoint(p, m.px.data(), 255, m.w, m.h, m.w));
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 1);
  EXPECT_FALSE(FillRegionExplorer::FindStartPoint(p, m.px.data(), 9, m.w, m.h, m.w));
}

// Labels of random masks against OpenCV's, relabelled by first pixel in
// raster order, and the bounds against its statistics.
TEST(FillRegionExplorer, ComponentsMatchOpenCvInRasterSeedOrder) {
  // A fixed seed with plain remainders gives the same masks on every platform, so a failing trial
  // can be repeated.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const bool four = trial % 2 == 0;
    const int w = 8 + trial % 13, h = 5 + trial % 9;
    Map m(w, h);
    for (uint8_t& v : m.px) v = rng() % 100 < 45 ? 255 : 0;
    // The Mat shares m.px without copying it, so OpenCV must finish labelling before
    // FindConnectedComponent overwrites the mask. Its labels and statistics have storage of their
    // own and stay valid afterwards.
    cv::Mat binary(h, w, CV_8U, m.px.data());
    cv::Mat cvLabels, stats, centroids;
    const int cvCount = cv::connectedComponentsWithStats(binary, cvLabels, stats, centroids, four ? 4 : 8, CV_32S);
    // OpenCV counts the background as label 0, hence the minus one. Past 254 regions the explorer
    // stops labelling and the two results could no longer agree.
    ASSERT_LT(cvCount - 1, 254);
    std::map<int, int> order;  // OpenCV label -> raster seed rank
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int l = cvLabels.at<int>(y, x);
        // Since C++17 the right side of an assignment is evaluated first, so the size is read
        // before order[l] adds its entry, and the first label met gets rank 1, not 2.
        if (l && !order.count(l)) order[l] = int(order.size()) + 1;
      }
    FillRegionExplorer explorer;
    std::vector<FillRegion> regions;
    EXPECT_EQ(explorer.FindConnectedComponent(regions, m.px.data(), four, w, h, w), cvCount > 1);
    ASSERT_EQ(regions.size(), size_t(cvCount - 1)) << trial;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int l = cvLabels.at<int>(y, x);
        EXPECT_EQ(m.at(x, y), l ? order[l] : 0) << trial << " at " << x << "," << y;
      }
    // Regions are stored in rank order, so rank 1 is at index 0. OpenCV gives a width and height,
    // and adding them to left and top yields the exclusive right and bottom.
    for (const auto& [l, rank] : order) {
      const FillRegion& r = regions[size_t(rank - 1)];
      EXPECT_EQ(r.label, rank);
      EXPECT_EQ(r.bound.left, stats.at<int>(l, cv::CC_STAT_LEFT));
      EXPECT_EQ(r.bound.top, stats.at<int>(l, cv::CC_STAT_TOP));
      EXPECT_EQ(r.bound.right, stats.at<int>(l, cv::CC_STAT_LEFT) + stats.at<int>(l, cv::CC_STAT_WIDTH));
      EXPECT_EQ(r.bound.bottom, stats.at<int>(l, cv::CC_STAT_TOP) + stats.at<int>(l, cv::CC_STAT_HEIGHT));
      // This step only labels and measures; contours come from FindConnectedRegion.
      EXPECT_TRUE(r.contours.empty());
    }
  }
}

// The clone's records and the fill's take the same rules.
TEST(FillRegionExplorer, CloneFormGivesTheSameRegionsAndContours) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    const int w = 6 + trial % 11, h = 4 + trial % 7;
    Map m(w, h);
    for (uint8_t& v : m.px) v = rng() % 100 < 35 ? 255 : 0;
    // Both explorers overwrite their mask, so the copy has to be taken before the first one runs.
    Map copy = m;
    FillRegionExplorer explorer;
    const std::vector<FillRegion> fill = Explore(m, explorer);
    std::vector<engutil::ConnectedRegion> clone;
    engutil::ConnectedRegionExplorer().FindConnectedRegion(clone, copy.px.data(), w, h, w);
    EXPECT_EQ(m.px, copy.px) << trial;
    ASSERT_EQ(fill.size(), clone.size()) << trial;
    for (size_t i = 0; i < fill.size(); ++i) {
      EXPECT_EQ(fill[i].label, clone[i].nLabel);
      EXPECT_EQ(fill[i].bound.left, clone[i].rcBound.left);
      EXPECT_EQ(fill[i].bound.bottom, clone[i].rcBound.bottom);
      EXPECT_EQ(fill[i].start.x, clone[i].ptStart.x);
      EXPECT_EQ(fill[i].start.y, clone[i].ptStart.y);
      // The sizes are asserted at each level because the loops below index both results with the
      // same counters.
      ASSERT_EQ(fill[i].contours.size(), clone[i].vContours.size()) << trial;
      for (size_t k = 0; k < fill[i].contours.size(); ++k) {
        ASSERT_EQ(fill[i].contours[k].size(), clone[i].vContours[k].size());
        for (size_t p = 0; p < fill[i].contours[k].size(); ++p) {
          EXPECT_EQ(fill[i].contours[k][p].x, clone[i].vContours[k][p].x);
          EXPECT_EQ(fill[i].contours[k][p].y, clone[i].vContours[k][p].y);
        }
      }
    }
  }
}

TEST(FillPoint, SumsComponentByComponentIn16Bits) {
  // The second sum passes both ends of the 16-bit range: 32767 + 1 wraps to -32768, and -32768 - 1
  // wraps to 32767. There is no clamping.
  const FillPoint a{3, -4}, b{-1, 10}, big{32767, -32768}, one{1, -1};
  const FillPoint s = a + b, w = big + one;
  EXPECT_EQ(s.x, 2);
  EXPECT_EQ(s.y, 6);
  EXPECT_EQ(w.x, -32768);
  EXPECT_EQ(w.y, 32767);
}

}  // namespace
