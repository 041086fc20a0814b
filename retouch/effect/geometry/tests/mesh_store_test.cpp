/*
 * Checks how a store of control-point meshes, keyed by an integer ID, creates, changes, copies out
 * and forgets them. Most tests build a record with Add, hand it to a fresh store and read the mesh
 * back to compare sizes, points and the moved flag. Expected coordinates are literals that follow
 * from the 100 x 80 picture given to the store. Refusals are checked through both the result code
 * and the logged text. The store also caches one region for a queried point, so the tests that
 * watch it query first and then change a mesh.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "LogCapture.h"
#include "retouch/effect/geometry/MeshInfoContainer.h"

namespace {

// Grids run from 0 to size - 1, so the last column is 99 and the last row 79; a 3 x 3 grid has its
// centre at (50, 40). The literals below depend on these two values.
constexpr int kW = 100, kH = 80;

// The record borrows the vector's storage, so points must outlive every use of the record and must
// not grow meanwhile.
MeshData Record(MeshMode eMode, int nID, int nRows, int nColumns, std::vector<tagMeshPoint>& points,
                int nRadius = 10) {
  MeshData d;
  d.eMeshMode = eMode;
  d.nWarpMaskID = nID;
  d.nRows = nRows;
  d.nColumns = nColumns;
  d.nCount = static_cast<int>(points.size());
  d.pMeshPoints = points.empty() ? nullptr : points.data();
  d.nRadius = nRadius;
  return d;
}

// Taking points by value keeps the array alive until AddMeshData returns, which lets callers pass
// a braced list.
HRESULT Add(CMeshInfoContainer& store, MeshMode eMode, int nID, int nRows, int nColumns,
            std::vector<tagMeshPoint> points = {}, int nRadius = 10) {
  MeshData d = Record(eMode, nID, nRows, nColumns, points, nRadius);
  return store.AddMeshData(d);
}

// Points lie row by row, so the table's own nColumns is the stride: row 1, column 1 is index 5 in
// a 4 x 4 mesh and 4 in a 3 x 3 one.
const tagMeshPoint& At(const CMeshTable& t, int r, int c) { return t.pMeshCtlPoints[r * t.nColumns + c]; }

// A caller's table with room for rows x columns points.
struct Buffer {
  // On entry to CopyMeshTable these sizes state the room available; on success they are
  // overwritten with the mesh's size.
  Buffer(int nRows, int nColumns) : points(static_cast<size_t>(nRows) * nColumns) {
    table.nRows = nRows;
    table.nColumns = nColumns;
    table.pMeshCtlPoints = points.data();
  }
  std::vector<tagMeshPoint> points;
  CMeshTable table;
};

}  // namespace

TEST(MeshStore, SmartMeshStartsFromTheCornersAndAddsThroughEachPoint) {
  CMeshInfoContainer store(kW, kH);
  // A smart record for a new ID may name size 0 x 0 and no points: the mesh starts as the four
  // corners. A regular record of such a size is refused.
  ASSERT_EQ(Add(store, MESHMODE_SMART_ADD, 3, 0, 0), S_OK);
  CMeshTable t;
  ASSERT_EQ(store.GetMeshTable(3, t), S_OK);
  EXPECT_EQ(t.eMeshType, MESH_SMART);
  ASSERT_EQ(t.nRows, 2);
  ASSERT_EQ(t.nColumns, 2);
  EXPECT_EQ(At(t, 1, 1).nSrcX, kW - 1);
  EXPECT_EQ(At(t, 1, 1).nSrcY, kH - 1);

  // An add takes the new position from the destination fields; the source is left at zero. Each
  // point brings one row and one column, so two points turn 2 x 2 into 4 x 4, with (25, 20) at row
  // 1, column 1.
  ASSERT_EQ(Add(store, MESHMODE_SMART_ADD, 3, 0, 0, {{0, 0, 25, 20}, {0, 0, 70, 60}}), S_OK);
  ASSERT_EQ(store.GetMeshTable(3, t), S_OK);
  EXPECT_EQ(t.nRows, 4);
  EXPECT_EQ(t.nColumns, 4);
  EXPECT_EQ(At(t, 1, 1).nSrcX, 25);
  EXPECT_EQ(At(t, 1, 1).nSrcY, 20);
  EXPECT_FALSE(t.bPointMoved);

  // A smart mesh keeps its added lines whatever size a later record names.
  ASSERT_EQ(Add(store, MESHMODE_SMART_UPDATE, 3, 2, 2, {{25, 20, 30, 22}}), S_OK);
  ASSERT_EQ(store.GetMeshTable(3, t), S_OK);
  EXPECT_EQ(t.nRows, 4);
  // The update finds its point by source (25, 20) and changes only where it goes.
  EXPECT_EQ(At(t, 1, 1).nDstX, 30);
  EXPECT_TRUE(t.bPointMoved);

  // A delete also names its point by source and takes the whole row and column through it, so 4 x
  // 4 becomes 3 x 3.
  ASSERT_EQ(Add(store, MESHMODE_SMART_DELETE, 3, 0, 0, {{25, 20, 0, 0}}), S_OK);
  ASSERT_EQ(store.GetMeshTable(3, t), S_OK);
  EXPECT_EQ(t.nRows, 3);
  EXPECT_EQ(t.nColumns, 3);
}

TEST(MeshStore, RegularModesKeepReplaceOrResetTheGrid) {
  CMeshInfoContainer store(kW, kH);
  // The grid is laid out before the record's moves are applied, so the first record for an ID can
  // already move the centre (50, 40).
  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 1, 3, 3, {{50, 40, 55, 45}}), S_OK);
  CMeshTable t;
  ASSERT_EQ(store.GetMeshTable(1, t), S_OK);
  EXPECT_EQ(t.eMeshType, MESH_REGULAR);
  EXPECT_TRUE(t.bPointMoved);

  // Same size: the moves apply to the existing points.
  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 1, 3, 3, {{50, 0, 52, 0}}), S_OK);
  ASSERT_EQ(store.GetMeshTable(1, t), S_OK);
  // The 55 comes from the first record; a rebuilt grid would show 50 here.
  EXPECT_EQ(At(t, 1, 1).nDstX, 55);
  EXPECT_EQ(At(t, 0, 1).nDstX, 52);

  // Another size: a fresh grid, the old points gone.
  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 1, 4, 4, {{33, 27, 30, 30}}), S_OK);
  ASSERT_EQ(store.GetMeshTable(1, t), S_OK);
  EXPECT_EQ(t.nRows, 4);
  // The index is keyed by source position, and (50, 40) was the centre of the 3 x 3 grid only.
  EXPECT_EQ(t.mapPointIndex.count({50, 40}), 0u);
  EXPECT_EQ(At(t, 1, 1).nDstX, 30);
  EXPECT_EQ(At(t, 2, 2).nDstX, At(t, 2, 2).nSrcX);
  EXPECT_TRUE(t.bPointMoved);

  // Reset: a fresh grid whatever the record carries.
  ASSERT_EQ(Add(store, MESHMODE_REGULAR_RESET, 1, 4, 4, {{33, 27, 10, 10}}), S_OK);
  ASSERT_EQ(store.GetMeshTable(1, t), S_OK);
  EXPECT_FALSE(t.bPointMoved);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t.pMeshCtlPoints[i].nDstX, t.pMeshCtlPoints[i].nSrcX);
    EXPECT_EQ(t.pMeshCtlPoints[i].nDstY, t.pMeshCtlPoints[i].nSrcY);
  }

  // A smart record replaces the regular mesh by the four corners.
  ASSERT_EQ(Add(store, MESHMODE_SMART_UPDATE, 1, 4, 4), S_OK);
  ASSERT_EQ(store.GetMeshTable(1, t), S_OK);
  EXPECT_EQ(t.eMeshType, MESH_SMART);
  EXPECT_EQ(t.nRows, 2);
  EXPECT_EQ(t.nColumns, 2);
}

TEST(MeshStore, RecordsThatCannotBeAppliedAreRefused) {
  struct Case {
    const char* name;
    // A count of 0 means no points, -1 means one real point that is not on the grid, and a
    // positive count is claimed while the pointer stays null.
    int mode, rows, columns, count;
    HRESULT hr;
    const char* message;
  };
  // The two size limits differ: 5000 x 5000 is 25,000,000, which fits an int and is still refused,
  // while INT_MAX x 4 does not fit an int at all.
  const Case cases[] = {
      {"mode 0", 0, 3, 3, 0, E_INVALIDARG, "[CMeshInfoContainer] Unexpected mesh mode!"},
      {"one row", MESHMODE_REGULAR_UPDATE, 1, 3, 0, E_INVALIDARG, "Error! hr=80070057"},
      {"no columns", MESHMODE_REGULAR_RESET, 3, 0, 0, E_INVALIDARG, "Error! hr=80070057"},
      {"too many points", MESHMODE_REGULAR_UPDATE, 5000, 5000, 0, E_INVALIDARG, "Error! hr=80070057"},
      {"product overflows", MESHMODE_REGULAR_UPDATE, INT_MAX, 4, 0, E_INVALIDARG, "Error! hr=80070057"},
      {"points missing", MESHMODE_REGULAR_UPDATE, 3, 3, 2, E_POINTER, "meshData.pMeshPoints is nullptr!"},
      {"unknown source point", MESHMODE_REGULAR_UPDATE, 3, 3, -1, E_INVALIDARG,
       "[Assert] m_MeshWarp.MoveMeshPoint(m_nMasterWidth, m_nMasterHeight, meshData.pMeshPoints[i], meshTable) , "
       "Error! hr=80070057"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshInfoContainer store(kW, kH);
    std::vector<tagMeshPoint> points;
    // A 3 x 3 grid has columns 0, 50, 99 and rows 0, 40, 79, so no point has source (7, 7).
    if (c.count < 0) points.push_back({7, 7, 8, 8});
    MeshData d = Record(static_cast<MeshMode>(c.mode), 1, c.rows, c.columns, points);
    if (c.count > 0) d.nCount = c.count;
    LogCapture log;
    EXPECT_EQ(store.AddMeshData(d), c.hr);
    EXPECT_TRUE(log.Contains(c.message));
  }
}

namespace {

// Regular 5 x 5 over 100 x 80: columns 0, 25, 50, 75, 99; rows 0, 20, 40,
// 60, 79. The cached region is that of (50, 40), row 2, column 2, of mesh 1.
struct RegionCase {
  const char* name;
  MeshMode mode;
  int id;
  tagMeshPoint point;
  // Whether the cached region must be gone once the record has been applied.
  bool bDropped;
};

}  // namespace

// A region is dropped when a point of the same mesh at most one row and one column away moves, but
// not when its own point does. (75, 60) is row 3, column 3, one step from row 2, column 2; (50, 0)
// is row 0, two steps away.
TEST(MeshStore, AMoveDropsTheCachedRegionOfANeighbourOnly) {
  const RegionCase cases[] = {
      {"own point", MESHMODE_REGULAR_UPDATE, 1, {50, 40, 52, 41}, false},
      {"left neighbour", MESHMODE_REGULAR_UPDATE, 1, {25, 40, 27, 40}, true},
      {"diagonal neighbour", MESHMODE_REGULAR_UPDATE, 1, {75, 60, 74, 58}, true},
      {"two rows away", MESHMODE_REGULAR_UPDATE, 1, {50, 0, 55, 0}, false},
      {"two columns away", MESHMODE_REGULAR_UPDATE, 1, {0, 40, 0, 45}, false},
      {"another mesh", MESHMODE_REGULAR_UPDATE, 2, {25, 40, 27, 40}, false},
      // Reset puts every neighbour back though the shape stays the same.
      {"reset of the same size", MESHMODE_REGULAR_RESET, 1, {0, 0, 0, 0}, true},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMeshInfoContainer store(kW, kH);
    ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 1, 5, 5), S_OK);
    // Mesh 2 has the same grid, so in its case only the ID tells the moved point from a neighbour.
    ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 2, 5, 5), S_OK);
    tagMeshPoint p{50, 40, 50, 40};
    ASSERT_EQ(store.QueryValidMeshPoint(1, 5, p), S_OK);
    // The query must have filled the cache, or the cases that expect a drop would pass without
    // one.
    ASSERT_NE(store.ValidRegion().pValidMask, nullptr);
    ASSERT_EQ(Add(store, c.mode, c.id, 5, 5, {c.point}), S_OK);
    EXPECT_EQ(store.ValidRegion().pValidMask == nullptr, c.bDropped);
  }
}

TEST(MeshStore, CopyOutNeedsRoomForTheWholeMesh) {
  CMeshInfoContainer store(kW, kH);
  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 1, 4, 4, {{33, 27, 30, 30}}), S_OK);

  // Room for 9 points, while the mesh has 16.
  Buffer small(3, 3);
  LogCapture log;
  EXPECT_EQ(store.CopyMeshTable(1, small.table), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("[CMeshInfoContainer] There is not enough memory to get the mesh control points. The "
                           "amount of column or row is wrong!"));

  Buffer big(5, 5);
  ASSERT_EQ(store.CopyMeshTable(1, big.table), S_OK);
  EXPECT_EQ(big.table.nRows, 4);
  EXPECT_EQ(big.table.nColumns, 4);
  EXPECT_EQ(big.table.mapPointIndex.size(), 16u);
  CMeshTable stored;
  ASSERT_EQ(store.GetMeshTable(1, stored), S_OK);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(big.points[i].nSrcX, stored.pMeshCtlPoints[i].nSrcX);
    EXPECT_EQ(big.points[i].nDstY, stored.pMeshCtlPoints[i].nDstY);
  }
  // The copy is packed at the mesh's own width of 4, not the buffer's 5: row 1, column 1 is at 1 *
  // 4 + 1 = 5.
  EXPECT_EQ(big.points[5].nDstX, 30);

  // An unknown mesh: the caller's table laid out as its own regular grid.
  Buffer fresh(3, 3);
  // Unlike GetMeshTable, the copy succeeds for an unknown ID. Entry 4 is then the centre of the 3
  // x 3 grid.
  ASSERT_EQ(store.CopyMeshTable(9, fresh.table), S_OK);
  EXPECT_EQ(fresh.points[4].nSrcX, 50);
  EXPECT_EQ(fresh.points[4].nSrcY, 40);
}

TEST(MeshStore, ARestoredMovedMeshStaysMovedWhateverItsShape) {
  // The entry holds an unmoved 2 x 2 grid; the restored tables are moved,
  // one of another shape, one of the same.
  for (int rows : {3, 2}) {
    CMeshInfoContainer store(kW, kH);
    ASSERT_EQ(Add(store, MESHMODE_SMART_ADD, 4, 0, 0), S_OK);
    CMeshTable before;
    ASSERT_EQ(store.GetMeshTable(4, before), S_OK);
    Buffer given(rows, 2);
    // Two columns at x 0 and 99, rows 40 apart, each destination 3 lower than its source: i = 3
    // gives (99, 40) going to (99, 43).
    for (int i = 0; i < rows * 2; ++i) given.points[i] = {i % 2 * 99, i / 2 * 40, i % 2 * 99, i / 2 * 40 + 3};
    // With the type equal to the stored one, only the shape and the moved flag can differ.
    given.table.eMeshType = before.eMeshType;
    given.table.bPointMoved = true;
    ASSERT_EQ(store.SetMeshTable(4, given.table), S_OK) << rows;
    CMeshTable t;
    ASSERT_EQ(store.GetMeshTable(4, t), S_OK);
    EXPECT_TRUE(t.bPointMoved) << rows;
  }
}

TEST(MeshStore, SetReplacesTheStoredPoints) {
  CMeshInfoContainer store(kW, kH);
  ASSERT_EQ(Add(store, MESHMODE_SMART_ADD, 4, 0, 0), S_OK);
  Buffer given(3, 4);
  // Four columns 33 apart and three rows 39 apart, each point moved right by 1: i = 6 gives (66,
  // 39) going to (67, 39).
  for (int i = 0; i < 12; ++i) given.points[i] = {i % 4 * 33, i / 4 * 39, i % 4 * 33 + 1, i / 4 * 39};
  given.table.eMeshType = MESH_SMART;
  ASSERT_EQ(store.SetMeshTable(4, given.table), S_OK);
  CMeshTable t;
  ASSERT_EQ(store.GetMeshTable(4, t), S_OK);
  EXPECT_EQ(t.eMeshType, MESH_SMART);
  ASSERT_EQ(t.nRows, 3);
  ASSERT_EQ(t.nColumns, 4);
  // The store keeps its own array, so the caller's buffer may change or go away afterwards.
  EXPECT_NE(t.pMeshCtlPoints, given.points.data());
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(t.pMeshCtlPoints[i].nSrcX, given.points[i].nSrcX);
    EXPECT_EQ(t.pMeshCtlPoints[i].nDstX, given.points[i].nDstX);
    // The index must be rebuilt with the points: source (66, 39) has to lead to entry 6.
    EXPECT_EQ(t.mapPointIndex.at({given.points[i].nSrcX, given.points[i].nSrcY}), i);
  }

  given.table.eMeshType = 0;
  LogCapture log;
  EXPECT_EQ(store.SetMeshTable(4, given.table), E_INVALIDARG);
  EXPECT_TRUE(log.Contains("[CMeshInfoContainer] Unexpected mesh mode!"));
  // The log spells out the failed expression with its spacing, so rewording that call in the store
  // breaks this match.
  EXPECT_TRUE(log.Contains("[Assert] m_fnInitMeshTable( oldTable, meshTable.nRows, meshTable.nColumns, "
                           "(MeshMode)meshTable.eMeshType ) , Error! hr=80070057"));
  // The refused table leaves the stored type as it was.
  ASSERT_EQ(store.GetMeshTable(4, t), S_OK);
  EXPECT_EQ(t.eMeshType, MESH_SMART);
}

TEST(MeshStore, ForgettingAndUnknownMeshes) {
  CMeshInfoContainer store(kW, kH);
  // Forgetting an ID that was never stored is not an error.
  EXPECT_EQ(store.ClearMeshInfo(42), S_OK);

  // An unknown mesh answers the queries on the default 2 x 2 grid.
  CMeshTable untouched;
  // The 7 is a marker: a refused GetMeshTable must leave the caller's table alone.
  untouched.nRows = 7;
  EXPECT_EQ(store.GetMeshTable(5, untouched), E_INVALIDARG);
  EXPECT_EQ(untouched.nRows, 7);
  tagMeshPoint corner{0, 0, 5, 5};
  EXPECT_EQ(store.QueryValidMeshPoint(5, 5, corner), S_OK);
  // A corner cannot leave its place: the query succeeds but sets the asked destination (5, 5) back
  // to (0, 0).
  EXPECT_EQ(corner.nDstX, 0);
  EXPECT_EQ(corner.nDstY, 0);
  // Starts false so that the true below can only come from the query.
  bool bEnable = false;
  EXPECT_EQ(store.QueryEnableAddMeshPoint(5, 10, {0, 0, 50, 40}, bEnable), S_OK);
  EXPECT_TRUE(bEnable);

  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 1, 3, 3), S_OK);
  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 2, 3, 3), S_OK);
  tagMeshPoint p{50, 40, 50, 40};
  ASSERT_EQ(store.QueryValidMeshPoint(1, 5, p), S_OK);
  ASSERT_NE(store.ValidRegion().pValidMask, nullptr);
  // Forgetting another mesh keeps the region; its own mesh drops it.
  EXPECT_EQ(store.ClearMeshInfo(2), S_OK);
  EXPECT_NE(store.ValidRegion().pValidMask, nullptr);
  EXPECT_EQ(store.ClearMeshInfo(1), S_OK);
  EXPECT_EQ(store.ValidRegion().pValidMask, nullptr);
  CMeshTable t;
  EXPECT_EQ(store.GetMeshTable(1, t), E_INVALIDARG);

  ASSERT_EQ(Add(store, MESHMODE_REGULAR_UPDATE, 3, 3, 3), S_OK);
  EXPECT_EQ(store.ReleaseMeshInfo(), S_OK);
  EXPECT_EQ(store.GetMeshTable(3, t), E_INVALIDARG);
}
