// Connected parts of a clone mask and their contours, on the parts' own edge
// pixels or on the background around them: one contour per background area
// a part touches.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "InChild.h"
#include "engutil/clone/ConnectedRegionExplorer.h"

namespace {

using engutil::ConnectedRegion;
using engutil::ConnectedRegionExplorer;

struct Mask {
  int w, h;
  std::vector<uint8_t> px;
  Mask(int width, int height) : w(width), h(height), px(size_t(width * height), 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y * w + x)]; }
  void Box(int x0, int y0, int x1, int y1, uint8_t v) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
  }
  // Boxes of {x0, y0, x1, y1 (inclusive), value}, in order.
  void Boxes(const std::vector<std::vector<int>>& boxes) {
    for (const auto& b : boxes) Box(b[0], b[1], b[2], b[3], uint8_t(b[4]));
  }
};

std::vector<ConnectedRegion> Explore(Mask& m, bool inner = true) {
  std::vector<ConnectedRegion> regions;
  ConnectedRegionExplorer().FindConnectedRegion(regions, m.px.data(), m.w, m.h, m.w, inner);
  return regions;
}

// Every contour point is a pixel of its part whose 3 x 3 window reaches
// outside the part, successive points are 8-neighbours and the chain closes.
void ExpectInnerChain(Mask& labelled, const ConnectedRegion& r, const std::vector<engutil::ClonePoint>& c) {
  ASSERT_FALSE(c.empty());
  for (size_t i = 0; i < c.size(); ++i) {
    const int x = c[i].x, y = c[i].y;
    EXPECT_EQ(labelled.at(x, y), r.nLabel);
    bool edge = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= labelled.w || ny >= labelled.h || labelled.at(nx, ny) != r.nLabel) edge = true;
      }
    EXPECT_TRUE(edge) << x << "," << y;
    const auto& n = c[(i + 1) % c.size()];
    EXPECT_LE(std::abs(n.x - x), 1);
    EXPECT_LE(std::abs(n.y - y), 1);
  }
}

TEST(ConnectedRegions, SinglePixelIsOneRegionWithOnePointContour) {
  Mask m(5, 5);
  m.at(2, 2) = 255;
  const auto regions = Explore(m);
  ASSERT_EQ(regions.size(), 1u);
  const ConnectedRegion& r = regions[0];
  EXPECT_EQ(r.nLabel, 1);
  EXPECT_EQ(std::vector<int64_t>({r.rcBound.left, r.rcBound.top, r.rcBound.right, r.rcBound.bottom}), std::vector<int64_t>({2, 2, 3, 3}));
  EXPECT_EQ(r.ptStart.x, 2);
  EXPECT_EQ(r.ptStart.y, 2);
  ASSERT_EQ(r.vContours.size(), 1u);
  ASSERT_EQ(r.vContours[0].size(), 1u);
  EXPECT_EQ(r.vContours[0][0].x, 2);
  EXPECT_EQ(r.vContours[0][0].y, 2);
  EXPECT_EQ(m.at(2, 2), 1);
}

TEST(ConnectedRegions, RingHasOutlineThenHoleContour) {
  Mask m(11, 11);
  m.Box(1, 1, 9, 9, 255);
  m.Box(4, 4, 6, 6, 0);
  const auto regions = Explore(m);
  ASSERT_EQ(regions.size(), 1u);
  const auto& r = regions[0];
  ASSERT_EQ(r.vContours.size(), 2u);
  EXPECT_EQ(r.vContours[0].size(), 32u);  // the 9 x 9 rim
  EXPECT_EQ(r.vContours[0][0].x, 1);
  EXPECT_EQ(r.vContours[0][0].y, 1);
  EXPECT_EQ(r.vContours[1].size(), 16u);  // the 5 x 5 rim around the hole
  for (const auto& c : r.vContours) ExpectInnerChain(m, r, c);
}

TEST(ConnectedRegions, PartsJoinAtCornersHolesDoNot) {
  Mask parts(6, 6);
  parts.Box(1, 1, 2, 2, 255);
  parts.Box(3, 3, 4, 4, 255);
  const auto joined = Explore(parts);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(std::vector<int64_t>({joined[0].rcBound.left, joined[0].rcBound.top, joined[0].rcBound.right, joined[0].rcBound.bottom}),
            std::vector<int64_t>({1, 1, 5, 5}));

  // Two 2 x 2 holes touching diagonally: two areas besides the outside.
  Mask holes(10, 10);
  holes.Box(1, 1, 8, 8, 255);
  holes.Box(3, 3, 4, 4, 0);
  holes.Box(5, 5, 6, 6, 0);
  const auto regions = Explore(holes);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].vContours.size(), 3u);
  for (const auto& c : regions[0].vContours) ExpectInnerChain(holes, regions[0], c);
}

TEST(ConnectedRegions, PartOnTheBorderHasBorderPoints) {
  Mask m(6, 6);
  m.Box(0, 0, 2, 5, 255);
  const auto regions = Explore(m);
  ASSERT_EQ(regions.size(), 1u);
  ASSERT_EQ(regions[0].vContours.size(), 1u);
  std::set<std::pair<int, int>> points;
  for (const auto& p : regions[0].vContours[0]) points.insert({p.x, p.y});
  EXPECT_TRUE(points.count({0, 0}));
  EXPECT_TRUE(points.count({0, 5}));
  EXPECT_TRUE(points.count({2, 3}));
  EXPECT_FALSE(points.count({1, 3}));  // inside
  ExpectInnerChain(m, regions[0], regions[0].vContours[0]);
}

// Parts beyond the 254th keep 255 and get no region; their contours are
// not handed to any region either.
TEST(ConnectedRegions, StopsAtTheLabelLimit) {
  Mask m(60, 40);
  int dots = 0;
  for (int y = 1; y < 40 && dots < 300; y += 2)
    for (int x = 1; x < 60 && dots < 300; x += 2, ++dots) m.at(x, y) = 255;
  ASSERT_EQ(dots, 300);
  const auto regions = Explore(m);
  ASSERT_EQ(regions.size(), 254u);
  for (size_t i = 0; i < regions.size(); ++i) {
    EXPECT_EQ(regions[i].nLabel, int32_t(i + 1));
    EXPECT_EQ(regions[i].vContours.size(), 1u) << i;
    EXPECT_EQ(m.at(regions[i].ptStart.x, regions[i].ptStart.y), regions[i].nLabel);
  }
  int kept = 0;
  for (uint8_t v : m.px) kept += v == 255;
  EXPECT_EQ(kept, 300 - 254);
}

// Outer contours run on the background pixels next to the part, except where
// the part reaches the mask's border: there they run on its border pixels.
TEST(ConnectedRegions, OuterContoursRunAroundThePart) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::vector<int>> boxes;  // x0, y0, x1, y1 inclusive, value
    std::vector<size_t> sizes;            // points per contour
    std::vector<std::pair<int, int>> on, off;
  };
  const std::vector<Case> cases = {
      {"pixel", 5, 5, {{2, 2, 2, 2, 255}}, {8}, {{1, 1}, {3, 3}, {2, 1}}, {{2, 2}}},
      {"ring", 11, 11, {{1, 1, 9, 9, 255}, {4, 4, 6, 6, 0}}, {40, 8}, {{0, 0}, {10, 10}, {4, 4}}, {{5, 5}, {1, 1}}},
      {"border", 6, 6, {{0, 0, 2, 5, 255}}, {}, {{0, 0}, {0, 5}, {3, 2}, {2, 0}}, {{1, 3}, {2, 3}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Mask m(t.w, t.h);
    m.Boxes(t.boxes);
    const auto regions = Explore(m, false);
    ASSERT_EQ(regions.size(), 1u);
    const ConnectedRegion& r = regions[0];
    if (t.sizes.empty()) {
      EXPECT_EQ(r.vContours.size(), 1u);
    } else {
      ASSERT_EQ(r.vContours.size(), t.sizes.size());
      for (size_t k = 0; k < t.sizes.size(); ++k) EXPECT_EQ(r.vContours[k].size(), t.sizes[k]) << k;
    }
    std::set<std::pair<int, int>> points;
    for (const auto& c : r.vContours) {
      ASSERT_FALSE(c.empty());
      for (size_t i = 0; i < c.size(); ++i) {
        const int x = c[i].x, y = c[i].y;
        points.insert({x, y});
        const bool border = x == 0 || y == 0 || x == m.w - 1 || y == m.h - 1;
        bool touches = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < m.w && ny < m.h && m.at(nx, ny) == r.nLabel) touches = true;
          }
        if (m.at(x, y) == r.nLabel)
          EXPECT_TRUE(border) << x << "," << y;
        else
          EXPECT_TRUE(touches && m.at(x, y) == 0) << x << "," << y;
        const auto& n = c[(i + 1) % c.size()];
        EXPECT_LE(std::abs(n.x - x), 1);
        EXPECT_LE(std::abs(n.y - y), 1);
      }
    }
    for (const auto& p : t.on) EXPECT_TRUE(points.count(p)) << p.first << "," << p.second;
    for (const auto& p : t.off) EXPECT_FALSE(points.count(p)) << p.first << "," << p.second;
  }
}

// Edge pixels of the traced value that carry on above the traced area (the
// 5 x 3 block, its origin at row 3 of a 6 x 6 map): the walk from the
// area's first pixel turns into a circuit up there that never passes its
// start again. It is given up, the contour empty and the label raised to the
// start's value, where it used to run for ever.
TEST(ContourTracer, AWalkThatWouldNotCloseIsGivenUp) {
  const char* rows[] = {
      "###..#",
      "######",
      "####.#",
      "####.#",  // row 3: the area's first row, (0, 3) its first pixel
      ".#####",
      "######",
  };
  const inchild::Outcome outcome = inchild::Run(
      [&rows] {
        // The 6 x 6 map inside an 8 x 8 buffer: every read of the walk and of
        // its area test stays in the buffer. Every pixel touches area 1.
        constexpr int kStep = 8;
        std::vector<uint8_t> edge(kStep * kStep, 0), area(kStep * kStep, 1);
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 6; ++x) edge[size_t((y + 1) * kStep + x + 1)] = rows[y][x] == '#' ? 7 : 0;
        std::vector<engutil::ClonePoint> contour{{9, 9}};
        int32_t label = 0;
        const size_t origin = size_t(4 * kStep + 1);
        const bool traced = engutil::ConnectedRegionExplorer::FindContourRestrictByUnmask(contour, edge.data() + origin, area.data() + origin,
                                                                 label, 1, 5, 3, kStep);
        return int64_t{traced} * 1000 + int64_t(contour.size()) * 10 + label;
      },
      inchild::kSeconds, int64_t(256) << 20);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.value, 7);  // false, no point, label 7
}

TEST(ConnectedRegions, EmptyMaskGivesNoRegion) {
  Mask m(8, 8);
  EXPECT_TRUE(Explore(m).empty());
}

}  // namespace

namespace {

using Points = std::vector<std::pair<int, int>>;

Points AsPairs(const std::vector<engutil::ClonePoint>& c) {
  Points out;
  for (const auto& p : c) out.push_back({p.x, p.y});
  return out;
}

}  // namespace

// The ring form, point by point: contours start at their first pixel in
// raster order and run clockwise; a part on the mask's border is closed
// along it by its own pixels; a one-pixel hole has no contour.
TEST(RingContours, TracedPointByPoint) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<std::vector<int>> boxes;  // x0, y0, x1, y1 inclusive, value
    std::vector<int64_t> bound;
    std::vector<Points> contours;  // empty point list: only the size is checked
    std::vector<size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"pixel", 5, 5, {{2, 2, 2, 2, 255}}, {2, 2, 3, 3},
       {{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {1, 2}}}, {8}},
      {"square with a one-pixel hole", 7, 7, {{2, 2, 4, 4, 255}, {3, 3, 3, 3, 0}}, {2, 2, 5, 5}, {{}}, {16}},
      {"square with a hole", 9, 9, {{1, 1, 7, 7, 255}, {3, 3, 5, 5, 0}}, {1, 1, 8, 8},
       {{}, {{3, 3}, {4, 3}, {5, 3}, {5, 4}, {5, 5}, {4, 5}, {3, 5}, {3, 4}}}, {32, 8}},
      {"first row", 6, 5, {{0, 0, 5, 0, 255}}, {0, 0, 6, 1},
       {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}}, {12}},
      {"diagonal pair", 6, 6, {{2, 2, 2, 2, 255}, {3, 3, 3, 3, 255}}, {2, 2, 4, 4},
       {{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {4, 3}, {4, 4}, {3, 4}, {2, 4}, {1, 3}, {1, 2}}}, {10}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Mask m(t.w, t.h);
    m.Boxes(t.boxes);
    const auto regions = Explore(m, false);
    ASSERT_EQ(regions.size(), 1u);
    const ConnectedRegion& r = regions[0];
    EXPECT_EQ(r.nLabel, 1);
    EXPECT_EQ(std::vector<int64_t>({r.rcBound.left, r.rcBound.top, r.rcBound.right, r.rcBound.bottom}), t.bound);
    EXPECT_EQ(m.at(t.boxes[0][0], t.boxes[0][1]), 1);
    ASSERT_EQ(r.vContours.size(), t.sizes.size());
    for (size_t k = 0; k < t.sizes.size(); ++k) {
      EXPECT_EQ(r.vContours[k].size(), t.sizes[k]) << k;
      if (!t.contours[k].empty()) {
        EXPECT_EQ(AsPairs(r.vContours[k]), t.contours[k]) << k;
      }
    }
    if (std::string(t.name) == "square with a hole") {
      EXPECT_EQ(r.vContours[0][0].x, 0);
      EXPECT_EQ(r.vContours[0][0].y, 0);
    }
    if (std::string(t.name) == "square with a one-pixel hole") {
      EXPECT_EQ(r.vContours[0][0].x, 1);
      EXPECT_EQ(r.vContours[0][0].y, 1);
    }
  }
}

// Two parts whose rings meet: the shared background pixel is in the ring of
// the part with the higher label only.
TEST(RingContours, SharedRingPixelGoesToTheHigherLabel) {
  Mask m(7, 3);
  m.at(1, 1) = 255;
  m.at(3, 1) = 255;  // both rings hold column 2
  const auto regions = Explore(m, false);
  ASSERT_EQ(regions.size(), 2u);
  auto holds = [](const ConnectedRegion& r, int x, int y) {
    for (const auto& c : r.vContours)
      for (const auto& p : c)
        if (p.x == x && p.y == y) return true;
    return false;
  };
  for (int y = 0; y < 3; ++y) {
    EXPECT_FALSE(holds(regions[0], 2, y)) << y;
    EXPECT_TRUE(holds(regions[1], 2, y)) << y;
  }
  EXPECT_TRUE(holds(regions[0], 0, 1));
  EXPECT_TRUE(holds(regions[1], 4, 1));
}

// The start searches: the first pixel in raster order; the restricted one
// also needs a neighbour in the given background area, and raises the
// threshold only when it finds one.
TEST(ContourTracer, StartPoints) {
  const int kStep = 6;
  // 4 x 3 area inside a one-pixel frame.
  std::vector<uint8_t> ring(size_t(kStep * 5), 0), area(size_t(kStep * 5), 1);
  auto at = [&](int x, int y) { return size_t((y + 1) * kStep + x + 1); };
  ring[at(2, 0)] = 3;
  ring[at(1, 2)] = 5;
  for (int x = 0; x < 4; ++x) area[at(x, 0)] = area[at(x, 1)] = 2;  // area 2: rows 0 and 1
  const uint8_t* r0 = ring.data() + at(0, 0);
  const uint8_t* a0 = area.data() + at(0, 0);
  engutil::ClonePoint p{-1, -1};
  int32_t threshold = 0;
  ASSERT_TRUE(ConnectedRegionExplorer::FindStartPointRestrictByUnmask(p, r0, a0, threshold, 2, 4, 3, kStep));
  EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(2, 0));
  EXPECT_EQ(threshold, 3);
  ASSERT_TRUE(ConnectedRegionExplorer::FindStartPointRestrictByUnmask(p, r0, a0, threshold, 2, 4, 3, kStep));
  EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(1, 2));  // touches row 1
  EXPECT_EQ(threshold, 5);
  EXPECT_FALSE(ConnectedRegionExplorer::FindStartPointRestrictByUnmask(p, r0, a0, threshold, 2, 4, 3, kStep));
  EXPECT_EQ(threshold, 5);
  threshold = 0;
  EXPECT_FALSE(ConnectedRegionExplorer::FindStartPointRestrictByUnmask(p, r0, a0, threshold, 7, 4, 3, kStep));
  EXPECT_EQ(threshold, 0);

  const std::vector<uint8_t> image = {0, 0, 4, 0, 4, 0};
  ASSERT_TRUE(ConnectedRegionExplorer::FindStartPoint(p, image.data(), 4, 3, 2, 3));
  EXPECT_EQ(std::make_pair(p.x, p.y), std::make_pair(2, 0));
  EXPECT_FALSE(ConnectedRegionExplorer::FindStartPoint(p, image.data(), 9, 3, 2, 3));
}

// The tracer without a frame turns along the image's border instead of
// reading past it (an address sanitizer build reads nothing outside).
TEST(ContourTracer, UnframedImageIsTracedAlongItsBorder) {
  struct Case {
    const char* name;
    int w, h;
    std::vector<uint8_t> image;
    Points expected;
  };
  const std::vector<Case> cases = {
      {"whole image", 3, 2, {7, 7, 7, 7, 7, 7}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}},
      {"one pixel", 3, 3, {0, 0, 0, 0, 7, 0, 0, 0, 0}, {{1, 1}}},
      {"left column", 2, 3, {7, 0, 7, 0, 7, 0}, {{0, 0}, {0, 1}, {0, 2}, {0, 1}}},
      {"corner block", 4, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 0, 0, 7, 7}, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::vector<engutil::ClonePoint> contour;
    ASSERT_TRUE(ConnectedRegionExplorer::FindContour(contour, t.image.data(), 7, t.w, t.h, t.w));
    EXPECT_EQ(AsPairs(contour), t.expected);
  }
  std::vector<engutil::ClonePoint> contour{{9, 9}};
  const std::vector<uint8_t> none(9, 0);
  EXPECT_FALSE(ConnectedRegionExplorer::FindContour(contour, none.data(), 7, 3, 3, 3));
  EXPECT_EQ(contour.size(), 1u);  // unchanged
}
