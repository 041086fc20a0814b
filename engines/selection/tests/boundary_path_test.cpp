// Outline tracing into point chains (rings, arcs seeded mid-way, single
// pixels, junctions), the joining of two branches, and the point helpers
// shared with the lasso.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "selection/magicselect/MagicSelection.h"

namespace {

using kelto::BoundaryPath;
using kelto::QvPoint;
using Points = std::vector<std::pair<int, int>>;

// Reads only the m_nSize points in use; m_pPoints may hold room for more, up to m_nCapacity.
Points Of(const BoundaryPath& p) {
  Points out;
  for (int i = 0; i < p.m_nSize; ++i) out.emplace_back(p.m_pPoints[i].x, p.m_pPoints[i].y);
  return out;
}

// Runs the tracer on an outline of 255s and returns its paths in order. The scratch has a
// one-pixel margin on each side (9 x 7 bytes for a 7 x 5 map) and starts at 77, so a tracer that
// counted on zeroed scratch would fail. The map must come back unchanged.
std::vector<Points> Trace(int w, int h, const Points& outline) {
  std::vector<unsigned char> map(size_t(w) * h, 0), scratch(size_t(w + 2) * (h + 2), 77);
  for (auto [x, y] : outline) map[size_t(y) * w + x] = 255;
  const std::vector<unsigned char> before = map;
  std::vector<BoundaryPath> paths(1);  // replaced
  kelto::MagicSelection m;
  m.FindBoundaryPaths(paths, map.data(), scratch.data(), kelto::QvSize{w, h});
  EXPECT_EQ(map, before);
  std::vector<Points> out;
  for (const BoundaryPath& p : paths) out.push_back(Of(p));
  return out;
}

// Points (base, 0) to (base + n - 1, 0), so x alone tells which path a joined point came from and
// in which direction.
BoundaryPath Path(int n, int base) {
  BoundaryPath p;
  for (int i = 0; i < n; ++i) p.Append(QvPoint{base + i, 0});
  return p;
}

}  // namespace

TEST(BoundaryPaths, Tracing) {
  struct Case {
    const char* name;
    Points outline;
    // Both the order of the paths and the order of points within each are compared. In the arc,
    // (4, 0) comes first in row order; the side (5, 1), (6, 2) is shorter than the side down to
    // (0, 4), so it is turned round and leads.
    std::vector<Points> paths;
  } cases[] = {
      {"a closed ring in one branch",
       {{1, 0}, {2, 0}, {0, 1}, {3, 1}, {0, 2}, {3, 2}, {1, 3}, {2, 3}},
       {{{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}}}},
      {"an arc seeded mid-way: the shorter half reversed first",
       {{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}, {5, 1}, {6, 2}},
       {{{6, 2}, {5, 1}, {4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}}}},
      {"an isolated pixel", {{3, 3}}, {{{3, 3}}}},
      {"two diagonal neighbours", {{1, 1}, {2, 2}}, {{{1, 1}, {2, 2}}}},
      {"a junction's branch left behind is a later path",
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {2, 2}, {2, 3}},
       {{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{2, 2}, {2, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Trace(7, 5, c.outline), c.paths);
  }
}

TEST(BoundaryPaths, ConnectPath) {
  BoundaryPath a = Path(3, 0), b = Path(5, 10);
  a.ConnectPath(b);
  // Three points against five: the shorter a is reversed to 2, 1, 0, then b follows as it stands.
  EXPECT_EQ(Of(a), (Points{{2, 0}, {1, 0}, {0, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}}));
  EXPECT_EQ(a.m_nCapacity, 64);
  BoundaryPath c = Path(60, 0), d = Path(10, 100);
  c.ConnectPath(d);
  ASSERT_EQ(c.m_nSize, 70);
  // 70 points no longer fit in 64, so the capacity doubles.
  EXPECT_EQ(c.m_nCapacity, 128);
  EXPECT_EQ(c.m_pPoints[0].x, 109);  // the shorter, reversed, first
  EXPECT_EQ(c.m_pPoints[10].x, 0);
  BoundaryPath empty;
  empty.ConnectPath(d);
  EXPECT_EQ(Of(empty), Of(d));
  BoundaryPath copy = c;
  EXPECT_EQ(Of(copy), Of(c));
  EXPECT_EQ(copy.m_nCapacity, 128);
}

TEST(BoundaryPaths, PointHelpers) {
  std::vector<QvPoint> line;
  kelto::GetLinePoints(line, QvPoint{0, 0}, QvPoint{3, 1});
  Points got;
  for (const QvPoint& p : line) got.emplace_back(p.x, p.y);
  // Both end points belong to the line, and y is rounded: 1/3 gives 0 at x = 1, 2/3 gives 1 at x =
  // 2.
  EXPECT_EQ(got, (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  EXPECT_TRUE(kelto::IsContinuousLine(line));
  kelto::GetLinePoints(line, QvPoint{4, -2}, QvPoint{4, -2});
  // Equal ends give one point, and the earlier four are gone: the vector is replaced, not appended
  // to.
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].x, 4);
  kelto::GetLinePoints(line, QvPoint{5, 9}, QvPoint{-7, 2});
  EXPECT_TRUE(kelto::IsContinuousLine(line));
  EXPECT_EQ(line.back().x, -7);
  EXPECT_EQ(line.back().y, 2);

  const kelto::QvRect r = kelto::FormRectangle(QvPoint{5, 2}, QvPoint{1, 7});
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 2);
  // Both corners lie inside the rectangle, so the width is 5 - 1 + 1 = 5 and the height 7 - 2 + 1
  // = 6, whichever corner comes first.
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 6);

  // The step from (1, 1) to (3, 1) skips a column, which breaks the line.
  EXPECT_FALSE(kelto::IsContinuousLine({{0, 0}, {1, 1}, {3, 1}}));
  EXPECT_TRUE(kelto::IsContinuousLine({{0, 0}}));
}
