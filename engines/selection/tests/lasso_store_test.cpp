// The smart lasso's outline store, packed bit raster with convex fill,
// cursor band and path history.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "FailingAlloc.h"
#include "engutil/draw/LineWalk.h"
#include "selection/lasso/BitArray.h"
#include "selection/lasso/BoundaryManager.h"
#include "selection/lasso/CursorPathMask.h"
#include "selection/lasso/PathHistory.h"

namespace {

using namespace kelto;
using Path = std::vector<QvPoint>;

// Checks the lasso's storage classes one by one, with expected values worked out by hand or by an
// independent calculation. SetPixels turns a packed raster into a set of coordinates, so that a
// whole picture can be compared at once with one built by Square, ReferenceFill or a Bresenham
// walk. The tests also pin down which outputs stay untouched after a refusal, where ranges are
// clipped and which ends of a span count. The last test makes the buffers fail and then uses the
// bare objects. Calls within a test build on one another, so their order matters.
bool Bit(const BitArray& a, int i) { return a.IsSet(i); }

// The set bits of a raster as (x, y).
std::set<std::pair<int, int>> SetPixels(const BitArray& a, int width) {
  std::set<std::pair<int, int>> out;
  // Bit i is pixel (i % width, i / width), so the width must be the row length the raster was
  // filled with.
  for (int i = 0; i < a.GetBitCount(); ++i)
    if (a.IsSet(i)) out.insert({i % width, i / width});
  return out;
}

// ---- boundary manager ----

TEST(BoundaryManager, EmptyManager) {
  BoundaryManager m;
  int n = -1;
  m.GetLength(n);
  EXPECT_EQ(n, 0);
  // GetBoundary has no count to report, so a sentinel in the caller's buffer shows that an empty
  // outline writes nothing.
  KT_Lasso_Point sentinel{7, 7, true};
  m.GetBoundary(&sentinel);
  EXPECT_EQ(sentinel.x, 7);
  QvPoint p{5, 5};
  EXPECT_FALSE(m.GetBeginControlPoint(p));
  EXPECT_FALSE(m.GetEndControlPoint(p));
  EXPECT_EQ(p.x, 5);
  const QvRect r = m.GetBoundaryBoundRectangle();
  // The OR is zero only if all four numbers are zero.
  EXPECT_EQ(r.x | r.y | r.width | r.height, 0);
  m.DetachControlPoint();
  EXPECT_TRUE(m.IsEmpty());
  // Closing does not need a control point: an empty outline still ends up closed.
  m.Close({});
  EXPECT_TRUE(m.IsClosed());
}

TEST(BoundaryManager, DetachOnOpenOutline) {
  BoundaryManager one;
  one.AttatchControlPoint({3, 4});
  one.DetachControlPoint();
  EXPECT_TRUE(one.IsEmpty());
  EXPECT_FALSE(one.IsClosed());

  BoundaryManager m;
  // A path holds only the points between two control points, and it is stored with the control
  // point it starts from: ab belongs to index 0, bc to index 1.
  Path ab{{1, 0}, {2, 0}}, bc{{4, 1}, {4, 2}, {4, 3}};
  m.AttatchControlPoint({0, 0});
  m.AttatchControlPoint({3, 0}, ab);
  m.AttatchControlPoint({4, 4}, bc);
  int before = 0, after = 0;
  m.GetLength(before);
  EXPECT_EQ(before, 3 + 2 + 3);
  m.DetachControlPoint();
  m.GetLength(after);
  // Detaching takes the last control point and the three points of bc that led to it, so the
  // length falls from 8 to 4. The point at index 1 stays, with an empty path.
  EXPECT_EQ(before - after, 1 + 3);
  QvPoint end{};
  ASSERT_TRUE(m.GetEndControlPoint(end));
  EXPECT_EQ(end.x, 3);
  Path b;
  ASSERT_TRUE(m.GetPath(b, 1));
  EXPECT_TRUE(b.empty());
}

// A closed square of four control points with one-point paths.
void ClosedSquare(BoundaryManager& m) {
  Path p01{{5, 0}}, p12{{10, 5}}, p23{{5, 10}};
  m.AttatchControlPoint({0, 0});
  m.AttatchControlPoint({10, 0}, p01);
  m.AttatchControlPoint({10, 10}, p12);
  m.AttatchControlPoint({0, 10}, p23);
  // The closing path runs from the last control point back to the first and is held at index 3,
  // which brings the length to 4 + 4 = 8.
  m.Close({{0, 5}});
}

TEST(BoundaryManager, IndexOperationsOnClosedOutline) {
  BoundaryManager m;
  ClosedSquare(m);
  const Path join{{3, 3}, {4, 4}};
  // Deleting index 0 drops its point, its own path and the closing path that led to it. The join
  // replaces both paths and goes to the segment before the deleted one, here the last because the
  // outline wraps. The length is 8 - 3 + 2 = 7.
  ASSERT_TRUE(m.DeleteControlPoint(0, join));
  int n = 0;
  m.GetLength(n);
  EXPECT_EQ(n, 3 + 1 + 1 + 2);
  QvPoint c{};
  // Later segments move down by one, so (10, 0) is now index 0 and the joined path is found at
  // index 2.
  ASSERT_TRUE(m.GetControlPoint(c, 0));
  EXPECT_EQ(c.x, 10);
  EXPECT_EQ(c.y, 0);
  Path last;
  ASSERT_TRUE(m.GetPath(last, 2));
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1].x, 4);
  // Three segments are left, so index 3 is now just past the end.
  EXPECT_FALSE(m.DeleteControlPoint(3, join));
  EXPECT_FALSE(m.DeleteControlPoint(-1, join));

  // Attaching is ignored once closed; paths still change by index.
  m.AttatchControlPoint({50, 50});
  m.GetLength(n);
  EXPECT_EQ(n, 7);
  ASSERT_TRUE(m.UpdatePath(0, {{20, 20}}));
  // The new path point (20, 20) replaces (10, 5), and the box must grow with it. Both edges count:
  // columns 0 to 20 make a width of 21.
  const QvRect r = m.GetBoundaryBoundRectangle();
  EXPECT_EQ(r.width, 21);
  EXPECT_EQ(r.height, 21);
  EXPECT_FALSE(m.UpdatePath(3, {}));
}

// Neighbours wrap round the ends even though these outlines were not closed: with three segments,
// index 0 has 2 before it and 1 after it. Two segments are refused, since both neighbours would be
// the same one, and the outputs then keep their -9.
TEST(BoundaryManager, AdjacentSegments) {
  struct Case {
    int count, index;
    bool ok;
    int previous, next;
  };
  for (const Case& k : {Case{2, 0, false, -9, -9}, Case{3, 0, true, 2, 1}, Case{3, 2, true, 1, 0},
                        Case{4, 1, true, 0, 2}}) {
    BoundaryManager m;
    for (int i = 0; i < k.count; ++i) m.AttatchControlPoint({i, i});
    int previous = -9, next = -9;
    EXPECT_EQ(m.GetAdjacentSegmentIndex(previous, next, k.index), k.ok) << k.count << "/" << k.index;
    EXPECT_EQ(previous, k.previous);
    EXPECT_EQ(next, k.next);
  }
}

TEST(BoundaryManager, SegmentRangesAreRecomputed) {
  BoundaryManager m;
  m.AttatchControlPoint({0, 0});
  m.AttatchControlPoint({1, 1});
  BoundarySegment stale;
  stale.m_ptControl = {30, 40};
  stale.m_vecPath = {{31, 45}};
  stale.m_nMinX = stale.m_nMaxX = stale.m_nMinY = stale.m_nMaxY = 0;  // not this segment's
  // UpdateSegment must derive the range from the points and ignore the one passed in. Columns 0 to
  // 31 and rows 0 to 45 give 32 x 46; with the stale zeros the box would be 1 x 1.
  ASSERT_TRUE(m.UpdateSegment(1, stale));
  QvRect r = m.GetBoundaryBoundRectangle();
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.width, 32);
  EXPECT_EQ(r.height, 46);
  int s = -1, pos = -1;
  EXPECT_TRUE(m.IsPathPoint(s, pos, {31, 45}));
  EXPECT_EQ(s, 1);
  EXPECT_EQ(pos, 0);

  // Insertion computes the caller's range when it is not ready.
  BoundarySegment mid;
  mid.m_ptControl = {20, 20};
  mid.m_vecPath = {{25, 21}};
  Path first{{10, 10}};
  // The new segment goes in after the given index, so mid becomes index 1 and the old index 1
  // moves to 2. The range is written back into the caller's mid.
  ASSERT_TRUE(m.InsertControlPoint(0, mid, first));
  EXPECT_TRUE(mid.IsRangeReady());
  EXPECT_EQ(mid.m_nMaxX, 25);
  QvPoint c{};
  ASSERT_TRUE(m.GetControlPoint(c, 1));
  EXPECT_EQ(c.x, 20);
  EXPECT_TRUE(m.IsPathPoint(s, pos, {25, 21}));
  EXPECT_EQ(s, 1);
  EXPECT_FALSE(m.InsertControlPoint(3, mid, first));
}

TEST(BoundaryManager, FlattenAndLookUps) {
  BoundaryManager m;
  Path ab{{1, 0}, {2, 0}};
  m.AttatchControlPoint({0, 0});
  m.AttatchControlPoint({3, 0}, ab);
  int n = 0;
  m.GetLength(n);
  ASSERT_EQ(n, 4);
  // The caller sizes the buffer from GetLength. The one extra element is a guard that must still
  // read -5 afterwards.
  std::vector<KT_Lasso_Point> out(size_t(n) + 1, KT_Lasso_Point{-5, -5, true});
  m.GetBoundary(out.data());
  // Each control point comes before its own path, and the third number is the control point flag.
  const int expect[4][3] = {{0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {3, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[size_t(i)].x, expect[i][0]);
    EXPECT_EQ(out[size_t(i)].y, expect[i][1]);
    EXPECT_EQ(int(out[size_t(i)].isControlPoint), expect[i][2]);
  }
  EXPECT_EQ(out[4].x, -5);

  int index = -1, s = 77, pos = 88;
  EXPECT_TRUE(m.IsControlPoint(index, {3, 0}));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(m.IsPathPoint(s, pos, {3, 0}));  // a control point lies on no path
  EXPECT_EQ(s, 77);
  EXPECT_EQ(pos, 88);
  m.Clear();
  EXPECT_TRUE(m.IsEmpty());
}

// ---- bit array ----

TEST(BitArray, AllocateAndRanges) {
  BitArray none;
  // An array without storage has to accept the range and bit calls that follow as no-ops.
  none.Allocate(0);
  EXPECT_TRUE(none.IsEmpty());
  none.SetRange(0, 5);
  none.UnSet(0);
  none.SetAll();
  EXPECT_EQ(none.GetByteCount(), 0);

  BitArray nine;
  nine.Allocate(9);
  ASSERT_EQ(nine.GetByteCount(), 2);
  EXPECT_EQ(nine.GetData()[0] | nine.GetData()[1], 0);
  // SetAll works on whole bytes, so the seven spare bits after bit 8 are set too. Code that reads
  // the bytes directly must not take them for pixels.
  nine.SetAll();
  EXPECT_EQ(nine.GetData()[0], 0xFF);
  EXPECT_EQ(nine.GetData()[1], 0xFF);
  // Bits are numbered from the low end of a byte: bit 8 is the lowest bit of byte 1, which leaves
  // 0xFE.
  nine.UnSet(8);
  EXPECT_EQ(nine.GetData()[1], 0xFE);

  struct Case {
    int first, count;
    uint8_t byte0, byte1;
  };
  // Ranges are given as first and count, and are clipped at both ends. A start of -4 with count 6
  // covers bits -4 to 1, of which 0 and 1 remain: 0x03. Bits 6 to 9 cross the byte border: 0xC0,
  // 0x03.
  for (const Case& k : {Case{5, 3, 0xE0, 0x00}, Case{3, 20, 0xF8, 0xFF}, Case{-4, 6, 0x03, 0x00},
                        Case{16, 1, 0x00, 0x00}, Case{0, 0, 0x00, 0x00}, Case{-9, 9, 0x00, 0x00},
                        Case{6, 4, 0xC0, 0x03}, Case{0, 16, 0xFF, 0xFF}}) {
    BitArray a;
    a.Allocate(16);
    a.SetRange(k.first, k.count);
    EXPECT_EQ(a.GetData()[0], k.byte0) << k.first << "+" << k.count;
    EXPECT_EQ(a.GetData()[1], k.byte1) << k.first << "+" << k.count;
    a.SetAll();
    a.UnSetRange(k.first, k.count);
    // The cast is needed because ~ works on int and would give a negative number.
    EXPECT_EQ(a.GetData()[0], uint8_t(~k.byte0)) << k.first << "+" << k.count;
    EXPECT_EQ(a.GetData()[1], uint8_t(~k.byte1)) << k.first << "+" << k.count;
  }
}

TEST(BitArray, LargeCountGetsEveryByte) {
  // 4097 x 4097 bits: a single-precision n / 8 would come out one byte short.
  const int n = 4097 * 4097;
  BitArray a;
  a.Allocate(n);
  // 16785409 / 8 is 2098176.125, rounded up to 2098177. A float cannot hold the odd count above
  // 2^24 and rounds it to 16785408, which would lose the byte of the last bit.
  ASSERT_EQ(a.GetByteCount(), 2098177);
  a.SetRange(n - 1, 1);
  EXPECT_TRUE(a.IsSet(n - 1));
  EXPECT_EQ(a.GetData()[2098176], 0x01);
}

TEST(FillConvexPoly, Triangle) {
  BitArray a;
  a.Allocate(64);
  const QvPoint tri[3] = {{0, 0}, {4, 0}, {0, 4}};
  FillConvexPoly(a, QvSize{8, 8}, 8, tri, 3);
  // The right edge is included, so row y holds columns 0 to 4 - y. The row of the lowest vertex is
  // not filled: row 4 stays empty although (0, 4) is a corner.
  const int widths[8] = {5, 4, 3, 2, 0, 0, 0, 0};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Bit(a, y * 8 + x), x < widths[y]) << x << "," << y;
}

TEST(FillConvexPoly, NothingOrClipped) {
  const std::vector<Path> nothing = {
      {{-9, 0}, {-1, 0}, {-5, 6}},  // left of the raster
      {{0, 8}, {6, 8}, {3, 12}},    // below it
      {{0, 0}, {7, 7}},             // two vertices
  };
  for (const Path& poly : nothing) {
    BitArray a;
    a.Allocate(64);
    FillConvexPoly(a, QvSize{8, 8}, 8, poly.data(), int32_t(poly.size()));
    EXPECT_TRUE(SetPixels(a, 8).empty()) << poly[0].x << "," << poly[0].y;
  }
  BitArray a;
  a.Allocate(64);
  // Clipping at column 0 keeps the right edge in place: columns 0 to 2 are set, and row 3 is left
  // out as the bottom row.
  const QvPoint straddle[4] = {{-4, 0}, {2, 0}, {2, 3}, {-4, 3}};
  FillConvexPoly(a, QvSize{8, 8}, 8, straddle, 4);
  std::set<std::pair<int, int>> expect;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x <= 2; ++x) expect.insert({x, y});
  EXPECT_EQ(SetPixels(a, 8), expect);
}

// The spans of the fill rule, walked in 64-bit with doubles for the edges:
// a reference for vertices whose 32-bit fixed point would overflow.
std::set<std::pair<int, int>> ReferenceFill(const QvPoint* v, int count, int w, int h) {
  std::set<std::pair<int, int>> out;
  int64_t minY = v[0].y, maxY = v[0].y;
  int top = 0;
  for (int i = 1; i < count; ++i) {
    if (v[i].y < minY) {
      minY = v[i].y;
      top = i;
    }
    maxY = std::max<int64_t>(maxY, v[i].y);
  }
  // Only the bottom is clipped. The walk still starts at the true top, so that the edges arrive at
  // row 0 with the right x.
  maxY = std::min<int64_t>(maxY, h - 1);
  struct E {
    int idx, step;
    // One edge walks the vertices forwards and the other backwards, as adding count - 1 modulo
    // count steps back by one. With ye set to the top row, both load their first edge at once.
    int64_t x, dx, ye;
  } e[2] = {{top, 1, 0, 0, minY}, {top, count - 1, 0, 0, minY}};
  // The two edges share one budget of vertices, which ends the search below when no lower vertex
  // is left.
  int budget = count;
  for (int64_t y = minY; y <= maxY; ++y) {
    for (E& s : e) {
      if (s.ye != y) continue;
      int64_t ty = v[s.idx].y, xs = 0;
      // Passes over vertices at or above this row, so horizontal edges are skipped and the last of
      // them supplies the starting x.
      while (ty <= y && budget > 0) {
        xs = v[s.idx].x;
        s.idx = (s.idx + s.step) % count;
        --budget;
        ty = v[s.idx].y;
      }
      // No edge leads further down. Returning before the span is drawn is what leaves the bottom
      // row empty.
      if (ty <= y) return out;
      s.ye = ty;
      s.x = xs * 65536;
      // The slope has 16 fraction bits; doubling both sides and adding the height rounds it. Two
      // columns over three rows give (262144 + 3) / 6 = 43691.
      s.dx = ((int64_t(v[s.idx].x) - xs) * 131072 + (ty - y)) / (2 * (ty - y));
    }
    // Keeps the smaller x in e[0]. The whole record is swapped, so each edge keeps its own
    // direction and end row.
    if (e[0].x > e[1].x) std::swap(e[0], e[1]);
    // Adding 32768, half a column, before the shift rounds to the nearest column.
    const int64_t x1 = std::max<int64_t>(0, (e[0].x + 32768) >> 16);
    const int64_t x2 = std::min<int64_t>(w - 1, (e[1].x + 32768) >> 16);
    // Rows above the raster draw nothing but must still advance both edges.
    if (y >= 0)
      for (int64_t x = x1; x <= x2; ++x) out.insert({int(x), int(y)});
    e[0].x += e[0].dx;
    e[1].x += e[1].dx;
  }
  return out;
}

TEST(FillConvexPoly, FarVerticesMatchReference) {
  // A vertex beyond the 32-bit fixed-point range; vertices far above the
  // raster, whose rows are skipped rather than stepped.
  const std::vector<Path> polys = {
      {{2, 1}, {40000, 10}, {30, 60}, {1, 40}},
      {{10, -300000}, {60, 20}, {5, 50}},
      {{-20, -100000}, {70, -99999}, {40, 30}, {0, 63}},
      {{30, -50000}, {31, -50000}, {50, 40}, {10, 40}},
  };
  // The x of 40000 becomes 2621440000 with 16 fraction bits, more than a signed 32-bit number
  // holds.
  for (const Path& poly : polys) {
    BitArray a;
    a.Allocate(64 * 64);
    FillConvexPoly(a, QvSize{64, 64}, 64, poly.data(), int32_t(poly.size()));
    const auto got = SetPixels(a, 64);
    // Without this check, two empty results would pass as a match.
    EXPECT_FALSE(got.empty()) << poly[1].x;
    EXPECT_EQ(got, ReferenceFill(poly.data(), int(poly.size()), 64, 64)) << poly[1].x;
  }
}

// ---- cursor band ----

std::set<std::pair<int, int>> Square(int x0, int x1, int y0, int y1) {
  std::set<std::pair<int, int>> out;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.insert({x, y});
  return out;
}

TEST(CursorPathMask, PointStamps) {
  struct Case {
    int w, h, px, py;
    int left, top, right, bottom;
    bool any;
  };
  // The default radius is 10. At (5, 5) the square -5 to 15 is clipped to 0 to 15. At x = -50 it
  // ends at -40, left of the clipped left bound 0, and a left bound above the right one means an
  // empty mask.
  for (const Case& k : {Case{100, 100, 5, 5, 0, 0, 15, 15, true}, Case{100, 100, 99, 50, 89, 40, 99, 60, true},
                        Case{100, 200, -50, 100, 0, 90, -40, 110, false}}) {
    CursorPathMask m;
    int r = 0;
    m.GetRadius(r);
    EXPECT_EQ(r, 10);
    m.Allocate(QvSize{k.w, k.h});
    m.UpdateMaskFromPoint({k.px, k.py});
    EXPECT_EQ(m.GetLeft(), k.left);
    EXPECT_EQ(m.GetTop(), k.top);
    EXPECT_EQ(m.GetRight(), k.right);
    EXPECT_EQ(m.GetBottom(), k.bottom);
    const auto got = SetPixels(m.GetBits(), k.w);
    if (k.any)
      EXPECT_EQ(got, Square(k.left, k.right, k.top, k.bottom)) << k.px << "," << k.py;
    else
      EXPECT_TRUE(got.empty());
  }
  CursorPathMask m;
  m.Allocate(QvSize{100, 100});
  m.UpdateMaskFromPoint({5, 5});
  const QvRect rc = m.GetMaskRect();
  EXPECT_EQ(rc.x, 0);
  EXPECT_EQ(rc.y, 0);
  EXPECT_EQ(rc.width, 16);
  EXPECT_EQ(rc.height, 16);
}

TEST(CursorPathMask, StraightLineBands) {
  CursorPathMask m;
  m.Allocate(QvSize{50, 30});
  m.SetRadius(2);
  m.UpdateMaskFromStraightLine({10, 10}, {30, 10});
  // The band leaves out its bottom row just as FillConvexPoly does: rows 8 to 11 for radius 2. The
  // squares stamped at the two ends are complete and do reach row 12.
  auto expect = Square(10, 30, 8, 11);
  for (const auto& p : Square(8, 12, 8, 12)) expect.insert(p);
  for (const auto& p : Square(28, 32, 8, 12)) expect.insert(p);
  EXPECT_EQ(SetPixels(m.GetBits(), 50), expect);  // row 12, columns 13..27, stays unset

  CursorPathMask thin;
  thin.Allocate(QvSize{10, 10});
  thin.SetRadius(0);
  thin.UpdateMaskFromStraightLine({0, 0}, {4, 2});
  // At columns 1 and 3 the line lies exactly between two rows, and the pixel stays on the row
  // nearer the start.
  const std::set<std::pair<int, int>> line = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}};
  EXPECT_EQ(SetPixels(thin.GetBits(), 10), line);

  CursorPathMask same;
  same.Allocate(QvSize{20, 20});
  same.SetRadius(1);
  same.UpdateMaskFromStraightLine({5, 5}, {5, 5});
  EXPECT_EQ(SetPixels(same.GetBits(), 20), Square(4, 6, 4, 6));
}

// The one-pixel band (radius 0) holds the pixels of the Bresenham walk
// that lie in the image, for lines that pass the image or cross it from far
// outside; a line between the 32-bit extremes is not walked point by point.
TEST(CursorPathMask, ThinBandIsTheWalkInsideTheImage) {
  // The fixed seed repeats the same generator sequence on each run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> near(-40, 80), far(-3000, 3000);
  for (int i = 0; i < 400; ++i) {
    const bool wide = i % 2 == 1;
    const QvPoint p0{wide ? far(rng) : near(rng), wide ? far(rng) : near(rng)};
    const QvPoint p1{near(rng), near(rng)};
    CursorPathMask m;
    m.Allocate(QvSize{37, 23});
    m.SetRadius(0);
    m.UpdateMaskFromStraightLine(p0, p1);
    std::set<std::pair<int, int>> expect;
    auto add = [&](int64_t x, int64_t y) {
      if (x >= 0 && y >= 0 && x < 37 && y < 23) expect.insert({int(x), int(y)});
    };
    engutil::WalkBresenhamLine(p0, p1, add);
    for (const QvPoint& end : {p0, p1}) add(end.x, end.y);  // the end squares of radius 0
    ASSERT_EQ(SetPixels(m.GetBits(), 37), expect) << p0.x << "," << p0.y << " " << p1.x << "," << p1.y;
  }
  CursorPathMask m;
  m.Allocate(QvSize{32, 32});
  m.SetRadius(0);
  // The ends are 4294967295 apart on each axis, so the difference needs 64 bits and the line has
  // to be cut to the image before it is drawn.
  m.UpdateMaskFromStraightLine({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX});
  std::set<std::pair<int, int>> diagonal;
  for (int k = 0; k < 32; ++k) diagonal.insert({k, k});
  EXPECT_EQ(SetPixels(m.GetBits(), 32), diagonal);
}

TEST(CursorPathMask, FarPointsAndRadiusDoNotOverflow) {
  // Unchecked drag destinations and radius: every limit is 64-bit.
  CursorPathMask m;
  m.Allocate(QvSize{32, 32});
  m.SetRadius(2147483647);
  m.UpdateMaskFromStraightLine({2147483000, -2147483000}, {-2147483000, 2147483000});
  EXPECT_EQ(m.GetLeft(), 0);
  EXPECT_EQ(m.GetRight(), 31);
  EXPECT_EQ(SetPixels(m.GetBits(), 32).size(), 32u * 32u);
  m.SetRadius(3);
  // The huge radius has filled the whole mask, so it must be emptied or the next check would pass
  // without a new band.
  m.Clear();
  m.UpdateMaskFromStraightLine({-2147483647, 5}, {2147483647, 5});
  EXPECT_TRUE(m.IsSet(16, 5));
}

TEST(CursorPathMask, PathResetUpdateAndClear) {
  CursorPathMask m;
  m.Allocate(QvSize{40, 40});
  m.SetRadius(1);
  // Reset stamps the start and the path point separately, with no band between them, and the last
  // path point becomes the point that Update continues from.
  m.Reset({5, 5}, {{20, 20}});
  EXPECT_EQ(m.GetLastPoint().x, 20);
  auto expect = Square(4, 6, 4, 6);
  for (const auto& p : Square(19, 21, 19, 21)) expect.insert(p);
  EXPECT_EQ(SetPixels(m.GetBits(), 40), expect);

  // Update draws a band from the last point, (20, 20), which is why (20, 25) is set although no
  // point was given there.
  m.Update({20, 30});
  EXPECT_EQ(m.GetLastPoint().y, 30);
  EXPECT_TRUE(m.IsSet(20, 25));
  EXPECT_EQ(m.GetBottom(), 31);

  // Clear unsets only inside the bounds: a bit set behind the bounds' back
  // survives, showing that rows outside them are not touched.
  const_cast<BitArray&>(m.GetBits()).SetRange(39 * 40 + 39, 1);
  m.Clear();
  EXPECT_EQ(SetPixels(m.GetBits(), 40), (std::set<std::pair<int, int>>{{39, 39}}));
  EXPECT_EQ(m.GetLastPoint().x, -1);
  EXPECT_GT(m.GetLeft(), m.GetRight());
}

// ---- path history ----

TEST(PathHistory, MappingIsShortenedAtFarEdges) {
  PathHistory h;
  h.Allocate(QvSize{300, 400});
  // The window of 300 x 400 is centred on the point. The left edge -140 is moved to 0 and the full
  // width kept; the top is 990 - 200 = 790, and the height is cut to the 1000 - 790 = 210 rows
  // left.
  h.SetMappingRect({10, 990}, QvSize{300, 1000}, nullptr);
  const QvRect r = h.GetMappingRect();
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 790);
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(r.height, 210);
}

TEST(PathHistory, UpdateRules) {
  PathHistory h;
  h.Allocate(QvSize{20, 20});
  h.SetMappingRect({10, 10}, QvSize{100, 100}, nullptr);
  Path path;
  for (int i = 0; i < 10; ++i) path.push_back({i, 5});
  path.push_back({50, 50});  // outside the mapping: skipped, still counted
  h.Update(path);
  // Of the 11 points, the first eight add 5 and the last three add 2. The point outside the
  // mapping is one of those three.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(h.GetValue({i, 5}), i < 8 ? 5 : 2) << i;

  // Raise cells (0, 0) and (1, 0) to 36 and 38, then apply one rule.
  struct Case {
    int start, older, newer;
  };
  // Values stop at 40: the older rule takes 36 to 40 instead of 41. From 38 both rules arrive at
  // 40.
  for (const Case& k : {Case{36, 40, 38}, Case{38, 40, 40}}) {
    for (int older = 0; older < 2; ++older) {
      // Setting the mapping again brings the counts back to zero, so each pass starts afresh.
      h.SetMappingRect({10, 10}, QvSize{100, 100}, nullptr);
      Path raise;
      for (int v = 0; v < k.start; v += 2) raise.push_back({0, 0});  // newer rule only: one point
      // The points go in one call each, because in a longer path the early ones would add 5. For
      // 36 this takes 18 calls of 2.
      for (const QvPoint& p : raise) h.Update({p});
      ASSERT_EQ(h.GetValue({0, 0}), k.start);
      // Five points on the cell: 4 take the older rule, the last the newer.
      if (older)
        h.Update({{0, 0}, {9, 9}, {9, 9}, {9, 9}, {9, 9}});
      else
        h.Update({{9, 9}, {9, 9}, {9, 9}, {9, 9}, {0, 0}});
      EXPECT_EQ(h.GetValue({0, 0}), older ? k.older : k.newer) << k.start;
    }
  }

  // Clearing under a rectangle touches only that part of the mapping.
  h.Update({{3, 3}, {4, 4}});
  h.Clear(QvRect{3, 3, 1, 1});
  EXPECT_EQ(h.GetValue({3, 3}), 0);
  EXPECT_EQ(h.GetValue({4, 4}), 2);  // the second of two points: newer rule
}

// ---- failed buffers ----

TEST(LassoStore, FailedBuffersLeaveBareStructures) {
  BitArray a;
  failalloc::FailAfter(0);
  a.Allocate(100);
  // Allocation is restored before the checks, because the test framework may need memory itself.
  failalloc::FailNone();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetByteCount(), 0);
  a.UnSet(3);
  a.SetAll();
  a.UnSetAll();
  a.SetRange(0, 10);

  CursorPathMask m;
  failalloc::FailAfter(0);
  m.Allocate(QvSize{50, 50});
  failalloc::FailNone();
  EXPECT_TRUE(m.GetBits().IsEmpty());
  m.Reset({10, 10}, {});
  m.Update({30, 30});
  m.UpdateMaskFromPath({{1, 1}, {2, 2}});
  // The bounds and the last point are tracked without any bits: the right edge is 30 + 10 = 40,
  // while IsSet answers false.
  EXPECT_EQ(m.GetLastPoint().x, 30);
  EXPECT_EQ(m.GetRight(), 40);
  EXPECT_FALSE(m.IsSet(30, 30));
  m.Clear();

  PathHistory h;
  failalloc::FailAfter(0);
  h.Allocate(QvSize{40, 40});
  failalloc::FailNone();
  EXPECT_EQ(h.GetData(), nullptr);
  h.SetMappingRect({5, 5}, QvSize{100, 100}, nullptr);
  h.Update({{5, 5}});
  h.Clear(QvRect{0, 0, 10, 10});
  // Without a buffer the mapping stays empty, so reads give 0 and updates have nowhere to write.
  EXPECT_EQ(h.GetMappingRect().width, 0);
  EXPECT_EQ(h.GetValue({5, 5}), 0);
}

}  // namespace
