/*
 * Checks how CMeshWarp lays out, moves, adds to, deletes from and constrains the control points of
 * a warp mesh on a small picture. The tests build a Grid, feed it a point made by Click or Drag,
 * and then read back the result code, the table size, the points and the moved flag. A point's
 * source position is its identity and its destination is where it has been dragged to. The drag
 * limit tests also hold a region cache, which QueryValidMeshPoint fills and may reuse on the next
 * call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/geometry/MeshWarp.h"

namespace {

// The last pixels are 99 and 79. The two sizes differ, so mixing up x and y changes the expected
// numbers.
constexpr int kW = 100, kH = 80;

// A table laid out as a regular grid over kW x kH, its points owned by a
// mesh entry.
struct Grid {
  // The row and column counts and the point buffer have to be set before CreateMeshTable, which
  // fills the buffer in place. The result is checked with EXPECT because the fatal ASSERT macros
  // return from the function and cannot be used in a constructor.
  Grid(int nColumns, int nRows) {
    CMeshTable& t = data.meshTable;
    t.nRows = nRows;
    t.nColumns = nColumns;
    t.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(sizeof(tagMeshPoint) * nRows * nColumns));
    EXPECT_EQ(warp.CreateMeshTable(kW, kH, t), S_OK);
  }
  CMeshTable& table() { return data.meshTable; }
  tagMeshPoint& at(int r, int c) { return data.meshTable.pMeshCtlPoints[r * data.meshTable.nColumns + c]; }
  // Returns a copy, so a snapshot taken before an edit stays usable when the table's own buffer
  // changes.
  std::vector<tagMeshPoint> points() const {
    const CMeshTable& t = data.meshTable;
    return {t.pMeshCtlPoints, t.pMeshCtlPoints + t.nRows * t.nColumns};
  }
  // Every point is found by its source position at its own index.
  void ExpectIndexed() {
    const CMeshTable& t = data.meshTable;
    // Equal sizes rule out leftover entries and two points sharing one source position. A failed
    // ASSERT here leaves this helper but not the calling test.
    ASSERT_EQ(t.mapPointIndex.size(), static_cast<size_t>(t.nRows * t.nColumns));
    for (int i = 0; i < t.nRows * t.nColumns; ++i) {
      const auto it = t.mapPointIndex.find({t.pMeshCtlPoints[i].nSrcX, t.pMeshCtlPoints[i].nSrcY});
      ASSERT_NE(it, t.mapPointIndex.end());
      EXPECT_EQ(it->second, i);
    }
  }

  CMeshWarp warp;
  CMeshData data;
};

// A click carries its position in the destination fields; the zero source does not refer to a grid
// point.
tagMeshPoint Click(int x, int y) { return {0, 0, x, y}; }
// Keeps the source of p, by which the table finds the point, and proposes (x, y) as its new
// destination.
tagMeshPoint Drag(const tagMeshPoint& p, int x, int y) { return {p.nSrcX, p.nSrcY, x, y}; }

// The size test comes first, so memcmp does not read past the shorter vector.
bool Same(const std::vector<tagMeshPoint>& a, const std::vector<tagMeshPoint>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(tagMeshPoint)) == 0;
}

}  // namespace

TEST(MeshEdit, RegularLayoutPutsFirstAndLastLinesOnTheBorder) {
  Grid g(3, 3);
  // Set by hand so that the check further down shows the layout call clearing it.
  g.table().bPointMoved = true;
  ASSERT_EQ(g.warp.CreateMeshTable(kW, kH, g.table()), S_OK);
  const int xs[3] = {0, 50, 99}, ys[3] = {0, 40, 79};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const tagMeshPoint& p = g.at(r, c);
      EXPECT_EQ(p.nSrcX, xs[c]);
      EXPECT_EQ(p.nDstX, xs[c]);
      EXPECT_EQ(p.nSrcY, ys[r]);
      EXPECT_EQ(p.nDstY, ys[r]);
    }
  EXPECT_FALSE(g.table().bPointMoved);
  g.ExpectIndexed();

  // One line has no spacing to divide by.
  CMeshTable single = g.table();
  single.nRows = 1;
  EXPECT_EQ(g.warp.CreateMeshTable(kW, kH, single), E_INVALIDARG);

  CMeshTable empty;
  // Constructed ahead of the call whose message it is asked for.
  LogCapture log;
  EXPECT_EQ(g.warp.CreateMeshTable(kW, kH, empty), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] meshTable.pMeshCtlPoints is nullptr!"));
}

TEST(MeshEdit, MoveStoresTheDestinationInsideThePicture) {
  Grid g(3, 3);
  // To the current destination: nothing changes, not even the flag.
  EXPECT_EQ(g.warp.MoveMeshPoint(kW, kH, g.at(1, 1), g.table()), S_OK);
  EXPECT_FALSE(g.table().bPointMoved);

  // (150, 95) lies outside the 100 x 80 picture and is clamped on both axes, to (99, 79). The
  // source stays at 50, so the point can still be found under its old key.
  EXPECT_EQ(g.warp.MoveMeshPoint(kW, kH, Drag(g.at(1, 1), 150, 95), g.table()), S_OK);
  EXPECT_EQ(g.at(1, 1).nDstX, kW - 1);
  EXPECT_EQ(g.at(1, 1).nDstY, kH - 1);
  EXPECT_EQ(g.at(1, 1).nSrcX, 50);
  EXPECT_TRUE(g.table().bPointMoved);

  const auto before = g.points();
  LogCapture log;
  // No point has the source (7, 8), so the move is refused and the table keeps its contents.
  EXPECT_EQ(g.warp.MoveMeshPoint(kW, kH, {7, 8, 10, 10}, g.table()), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("[CMeshWarp] Could not find out the source point (7, 8)."));
  EXPECT_TRUE(Same(g.points(), before));
}

// Clicks on an undeformed 3 x 3 grid (columns 0, 50, 99; rows 0, 40, 79)
// with radius 10.
TEST(MeshEdit, AddTestAndAddAgreeOnWhereALineFits) {
  // bEnable is the answer expected from the query, hrAdd the one expected from the add on the same
  // click.
  struct Case {
    const char* name;
    tagMeshPoint click;
    bool bEnable;
    HRESULT hrAdd;
    int nRows, nColumns;  // after the add
  };
  // A line fits when the click is far enough from its neighbours. Click (58, 20) is 8 from column
  // 50, under the radius of 10, but 20 from rows 0 and 40, so a row alone is added. Click (58, 45)
  // is 8 from the column and 5 from row 40, so nothing fits. Row kH is the first one below the
  // picture.
  const Case cases[] = {
      {"column 8 right of a column: row only", Click(58, 20), true, S_OK, 4, 3},
      {"near a column and a row", Click(58, 45), false, E_INVALIDARG, 3, 3},
      {"both fit", Click(25, 20), true, S_OK, 4, 4},
      {"left of the picture", Click(-1, 20), false, E_INVALIDARG, 3, 3},
      {"below the picture", Click(25, kH), false, E_INVALIDARG, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(3, 3);
    // Starts as the opposite of the expected answer, so a query that left it unwritten would fail
    // the next check.
    bool bEnable = !c.bEnable;
    EXPECT_EQ(g.warp.QueryEnableAddMeshPoint(kW, kH, 10, g.table(), c.click, bEnable), S_OK);
    EXPECT_EQ(bEnable, c.bEnable);
    const auto before = g.points();
    EXPECT_EQ(g.warp.AddMeshPoint(kW, kH, c.click, 10, g.table()), c.hrAdd);
    EXPECT_EQ(g.table().nRows, c.nRows);
    EXPECT_EQ(g.table().nColumns, c.nColumns);
    if (c.hrAdd != S_OK) {
      EXPECT_TRUE(Same(g.points(), before));
    }
    g.ExpectIndexed();
    // Adding lines to an undeformed grid leaves it undeformed, so the flag stays clear.
    EXPECT_FALSE(g.table().bPointMoved);
  }

  // The row-only add: a row of source y 20 between rows 0 and 40.
  Grid g(3, 3);
  // The new row takes index 1 and the old row at 40 moves to index 2. Its points sit on the
  // straight columns, so their destination x equals the source x of the row above.
  ASSERT_EQ(g.warp.AddMeshPoint(kW, kH, Click(58, 20), 10, g.table()), S_OK);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(g.at(1, c).nSrcY, 20);
    EXPECT_EQ(g.at(1, c).nDstY, 20);
    EXPECT_EQ(g.at(1, c).nDstX, g.at(0, c).nSrcX);
    EXPECT_EQ(g.at(2, c).nSrcY, 40);
  }
}

TEST(MeshEdit, AClickRightOfTheLastColumnPassesTheTestButAddsNoColumn) {
  Grid g(3, 3);
  // The right edge bent in: x 90 on row 40 lies right of every column.
  ASSERT_EQ(g.warp.MoveMeshPoint(kW, kH, Drag(g.at(1, 2), 80, 40), g.table()), S_OK);
  // On row 40 the columns now stand at 0, 50 and 80, so a click at 90 has a neighbour on its left
  // but none on its right.
  bool bEnable = false;
  EXPECT_EQ(g.warp.QueryEnableAddMeshPoint(kW, kH, 10, g.table(), Click(90, 40), bEnable), S_OK);
  EXPECT_TRUE(bEnable);
  // The row through y 40 is the existing one: nothing to add.
  EXPECT_EQ(g.warp.AddMeshPoint(kW, kH, Click(90, 40), 10, g.table()), E_INVALIDARG);
  EXPECT_EQ(g.table().nColumns, 3);
  EXPECT_EQ(g.table().nRows, 3);
}

TEST(MeshEdit, NewLinesFollowTheCurrentDeformation) {
  Grid g(3, 3);
  // Bends the middle point from (50, 40) to (60, 50), so the lines through it are no longer
  // straight when the new ones are added.
  ASSERT_EQ(g.warp.MoveMeshPoint(kW, kH, Drag(g.at(1, 1), 60, 50), g.table()), S_OK);
  ASSERT_EQ(g.warp.AddMeshPoint(kW, kH, Click(25, 20), 10, g.table()), S_OK);
  ASSERT_EQ(g.table().nColumns, 4);
  ASSERT_EQ(g.table().nRows, 4);
  EXPECT_TRUE(g.table().bPointMoved);
  g.ExpectIndexed();

  // The crossing of the two new lines is the clicked spot.
  const tagMeshPoint& cross = g.at(1, 1);
  // The destination is the click itself, while the source is worked back through the deformation.
  // It is checked as a range, strictly between the neighbouring lines, and not as an exact number.
  EXPECT_EQ(cross.nDstX, 25);
  EXPECT_EQ(cross.nDstY, 20);
  EXPECT_GT(cross.nSrcX, 0);
  EXPECT_LT(cross.nSrcX, 50);
  EXPECT_GT(cross.nSrcY, 0);
  EXPECT_LT(cross.nSrcY, 40);
  // The new column meets the bent middle row below its straight place, and
  // the new row meets the bent middle column right of it.
  const tagMeshPoint& onRow = g.at(2, 1);
  // In source coordinates the grid stays regular: points of one column share their source x and
  // points of one row their source y, however the destinations are bent.
  EXPECT_EQ(onRow.nSrcX, cross.nSrcX);
  EXPECT_EQ(onRow.nSrcY, 40);
  EXPECT_GT(onRow.nDstY, 40);
  EXPECT_GT(onRow.nDstX, cross.nSrcX);
  const tagMeshPoint& onColumn = g.at(1, 2);
  EXPECT_EQ(onColumn.nSrcX, 50);
  EXPECT_EQ(onColumn.nSrcY, cross.nSrcY);
  EXPECT_GT(onColumn.nDstX, 50);
  // Old points keep their places.
  EXPECT_EQ(g.at(2, 2).nDstX, 60);
  EXPECT_EQ(g.at(2, 2).nDstY, 50);
  EXPECT_EQ(g.at(3, 3).nSrcX, 99);
}

TEST(MeshEdit, DeleteRemovesInteriorLinesOnly) {
  struct Case {
    const char* name;
    int x, y;
    int nRows, nColumns;
  };
  // 4 x 4 over 100 x 80: columns 0, 33, 67, 99; rows 0, 27, 53, 79.
  const Case cases[] = {
      {"left border", 0, 0, 4, 4},
      {"right and bottom border", 99, 79, 4, 4},
      {"no line", 10, 10, 4, 4},
      {"interior column only", 33, 0, 4, 3},
      {"interior row only", 99, 53, 3, 4},
      {"interior crossing", 33, 27, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(4, 4);
    // Confirms that the coordinates used in the cases really lie on grid lines; otherwise a
    // deletion case could miss its line.
    ASSERT_EQ(g.at(1, 1).nSrcX, 33);
    ASSERT_EQ(g.at(2, 2).nSrcY, 53);
    // Set by hand to show that a deletion leaves the flag as it was.
    g.table().bPointMoved = true;
    EXPECT_EQ(g.warp.DeleteMeshPoint({c.x, c.y, 0, 0}, 10, g.table()), S_OK);
    EXPECT_EQ(g.table().nRows, c.nRows);
    EXPECT_EQ(g.table().nColumns, c.nColumns);
    EXPECT_TRUE(g.table().bPointMoved);
    g.ExpectIndexed();
    for (const tagMeshPoint& p : g.points()) {
      // The check applies just where the column was removed; in the other cases c.x may still
      // belong to a remaining line.
      if (c.nColumns < 4) {
        EXPECT_NE(p.nSrcX, c.x);
      }
      if (c.nRows < 4) {
        EXPECT_NE(p.nSrcY, c.y);
      }
    }
  }
}

namespace {

// The rectangle includes its right and bottom edges, hence the + 1 in the row width. With left 5,
// right 94 and top 5 a row is 90 bytes, so pixel (49, 39) is at 34 * 90 + 44 = 3104. Points
// outside return false before the mask is indexed.
bool MaskValid(const CMeshPointRegion& region, int x, int y) {
  const tagVxRECT& rc = region.rcValid;
  if (x < rc.left || x > rc.right || y < rc.top || y > rc.bottom) return false;
  return region.pValidMask[(y - rc.top) * (rc.right - rc.left + 1) + (x - rc.left)] == 0xFF;
}

// Frees the mask at the end of the scope, so the buffer left in pValidMask has to come from malloc
// or be null.
struct Region {
  ~Region() { std::free(region.pValidMask); }
  CMeshPointRegion region;
};

}  // namespace

TEST(MeshEdit, ValidRegionKeepsRadiusFromTheNeighbours) {
  Grid g(3, 3);
  Region cache;
  tagMeshPoint p = Drag(g.at(1, 1), 60, 45);
  ASSERT_EQ(g.warp.QueryValidMeshPoint(g.table(), p, cache.region, 7, 5), S_OK);
  EXPECT_EQ(p.nDstX, 60);
  EXPECT_EQ(p.nDstY, 45);
  // A reference, so the checks after the later queries see the updated region.
  const CMeshPointRegion& r = cache.region;
  EXPECT_EQ(r.nWarpMeshID, 7);
  EXPECT_EQ(r.nRows, 3);
  EXPECT_EQ(r.nColumns, 3);
  EXPECT_EQ(r.nRowIndex, 1);
  EXPECT_EQ(r.nColumnIndex, 1);
  // The neighbours lie on the borders, and the radius of 5 is taken off each side: 0 + 5 and 99 -
  // 5 across, 0 + 5 and 79 - 5 down.
  EXPECT_EQ(r.rcValid.left, 5);
  EXPECT_EQ(r.rcValid.right, 94);
  EXPECT_EQ(r.rcValid.top, 5);
  EXPECT_EQ(r.rcValid.bottom, 74);
  ASSERT_NE(r.pValidMask, nullptr);
  EXPECT_TRUE(MaskValid(r, 49, 39));

  // The same point again reuses the region; another point replaces it.
  const unsigned char* pMask = r.pValidMask;
  tagMeshPoint again = Drag(g.at(1, 1), 50, 40);
  ASSERT_EQ(g.warp.QueryValidMeshPoint(g.table(), again, cache.region, 7, 5), S_OK);
  EXPECT_EQ(r.pValidMask, pMask);
  Grid g4(4, 4);
  // The mesh ID is still 7, but the grid size and the point's row differ, and that is enough to
  // replace the cached region.
  tagMeshPoint other = Drag(g4.at(2, 1), 33, 53);
  ASSERT_EQ(g4.warp.QueryValidMeshPoint(g4.table(), other, cache.region, 7, 5), S_OK);
  EXPECT_EQ(r.nRowIndex, 2);
  EXPECT_EQ(r.nColumns, 4);
}

TEST(MeshEdit, AnInvalidProposalIsPulledTowardTheCentreOntoTheFirstValidPixel) {
  struct Case {
    const char* name;
    int x, y;
  };
  const Case cases[] = {
      {"right, level with the centre", 150, 39}, {"far below", 60, 200}, {"up left", 2, 1},
      {"left, inside the rows", -30, 60},        {"above, off centre", 70, -40},
  };
  Grid g(3, 3);
  // Moves the upper neighbour off the middle column, so the valid area is not symmetrical.
  ASSERT_EQ(g.warp.MoveMeshPoint(kW, kH, Drag(g.at(0, 1), 60, 0), g.table()), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region cache;
    tagMeshPoint p = Drag(g.at(1, 1), c.x, c.y);
    ASSERT_EQ(g.warp.QueryValidMeshPoint(g.table(), p, cache.region, 1, 5), S_OK);
    const CMeshPointRegion& r = cache.region;
    ASSERT_TRUE(MaskValid(r, p.nDstX, p.nDstY)) << p.nDstX << "," << p.nDstY;
    // On the line from the centre to the proposal, within rounding.
    const long cx = (r.rcValid.left + r.rcValid.right) / 2, cy = (r.rcValid.top + r.rcValid.bottom) / 2;
    // The cross product divided by the length is the distance of the result from the line, which
    // may be at most one pixel. The length is not zero, as none of the proposals coincides with
    // the centre.
    const double cross = static_cast<double>(p.nDstX - cx) * (c.y - cy) - static_cast<double>(p.nDstY - cy) * (c.x - cx);
    const double len = std::hypot(c.x - cx, c.y - cy);
    EXPECT_LE(std::abs(cross) / len, 1.0);
    // One step further out along the walked axis is no longer valid.
    const bool bWalkX = c.y >= r.rcValid.top && c.y <= r.rcValid.bottom;
    if (bWalkX) {
      const int next = p.nDstX + (c.x > cx ? 1 : -1);
      // Repeats the rounding of the walk, adding 0.5 and truncating, to reach the same pixel. For
      // a centre of (49, 39) and the proposal (-30, 60), a step of -45 gives 45 * 21 / 79 = 11.96,
      // then 12, so row 51 is tested.
      const int j = static_cast<int>((next - cx) * (static_cast<float>(c.y - cy) / static_cast<float>(c.x - cx)) + 0.5);
      EXPECT_FALSE(MaskValid(r, next, static_cast<int>(cy) + j));
    } else {
      const int next = p.nDstY + (c.y > cy ? 1 : -1);
      const int j = static_cast<int>((next - cy) * (static_cast<float>(c.x - cx) / static_cast<float>(c.y - cy)) + 0.5);
      EXPECT_FALSE(MaskValid(r, static_cast<int>(cx) + j, next));
    }
  }
}

TEST(MeshEdit, ValidPositionEdgeCases) {
  Grid g(3, 3);
  struct Case {
    const char* name;
    int r, c, x, y;
    int radius;
    int wantX, wantY;
  };
  // Corners return to their own place. Edge points keep their border coordinate and have the other
  // one limited by the radius: on the left edge y 3 becomes 5 and y 78 becomes 79 - 5 = 74. With
  // radius 60 the range would run from 60 to 99 - 60 = 39, which is empty.
  const Case cases[] = {
      {"top-left corner snaps back", 0, 0, 10, 12, 5, 0, 0},
      {"bottom-right corner snaps back", 2, 2, 50, 50, 5, 99, 79},
      {"left edge slides, kept from the top", 1, 0, 15, 3, 5, 0, 5},
      {"left edge slides, kept from the bottom", 1, 0, 15, 78, 5, 0, 74},
      {"top edge slides, kept from the right", 0, 1, 200, 30, 5, 94, 0},
      {"bottom edge inside stays on it", 2, 1, 30, 60, 5, 30, 79},
      // Radius 60: the neighbours leave no room; the proposal stays.
      {"empty region", 1, 1, 20, 20, 60, 20, 20},
      // The centre column on the top row has no valid pixel and no
      // direction to walk in.
      {"centre column, nothing to walk", 1, 1, 49, 5, 5, 49, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new region for each case, so no result depends on a mask cached by the one before.
    Region cache;
    tagMeshPoint p = Drag(g.at(c.r, c.c), c.x, c.y);
    EXPECT_EQ(g.warp.QueryValidMeshPoint(g.table(), p, cache.region, 1, c.radius), S_OK);
    EXPECT_EQ(p.nDstX, c.wantX);
    EXPECT_EQ(p.nDstY, c.wantY);
  }

  {
    // A radius far below zero would ask for a region wider than an int.
    Region wide;
    tagMeshPoint p = Drag(g.at(1, 1), 20, 20);
    // The width would be about 99 + 2 * 1500000000, above the int limit of 2147483647. The call
    // fails with no mask allocated and the proposal untouched.
    EXPECT_EQ(g.warp.QueryValidMeshPoint(g.table(), p, wide.region, 1, -1500000000), E_OUTOFMEMORY);
    EXPECT_EQ(wide.region.pValidMask, nullptr);
    EXPECT_EQ(p.nDstX, 20);
  }

  Region cache;
  // (3, 3) is not the source of a grid point, so the lookup fails before a region can be worked
  // out.
  tagMeshPoint unknown{3, 3, 4, 4};
  EXPECT_EQ(g.warp.QueryValidMeshPoint(g.table(), unknown, cache.region, 1, 5), E_INVALIDARG);
  CMeshTable empty;
  LogCapture log;
  EXPECT_EQ(g.warp.QueryValidMeshPoint(empty, unknown, cache.region, 1, 5), E_POINTER);
  // 80004003 is the value of E_POINTER, the same code the call returns.
  EXPECT_TRUE(log.Contains("[Assert] m_fnUpdateValidMeshPoint(meshTable, meshPointRegion, nWarpMeshID, nRadius, "
                           "meshPoint.nSrcX, meshPoint.nSrcY) , Error! hr=80004003"));
}

TEST(MeshEdit, CurvesThatMeetAtTheClickHoldNoShareOfIt) {
  Grid g(3, 3);
  // The middle column pulled onto the left border: at row 40 columns 0 and
  // 1 meet at x 0, and the click there lies on the existing lines.
  ASSERT_EQ(g.warp.MoveMeshPoint(kW, kH, Drag(g.at(1, 1), 0, 40), g.table()), S_OK);
  // Starts as true, so the false checked below must have been written by the query.
  bool bEnable = true;
  EXPECT_EQ(g.warp.QueryEnableAddMeshPoint(kW, kH, 10, g.table(), Click(0, 40), bEnable), S_OK);
  EXPECT_FALSE(bEnable);
  EXPECT_EQ(g.warp.AddMeshPoint(kW, kH, Click(0, 40), 10, g.table()), E_INVALIDARG);
  EXPECT_EQ(g.table().nColumns, 3);
}
