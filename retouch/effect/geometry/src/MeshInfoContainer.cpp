/*
 * Owns one mesh table per warp mesh ID, a fallback table for unknown IDs and a single cached drag
 * region, and passes the grid work to m_MeshWarp. An edit first drops the region if it may be
 * stale, then lays out or keeps the table, then applies its points one by one. The point arrays
 * and the region mask are raw malloc memory freed by hand here, and a null mask means that no
 * region is cached. A change to a neighbour of the cached point must therefore also drop the
 * region.
 */
#include "retouch/effect/geometry/MeshInfoContainer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/common/RetouchAssert.h"

namespace {

// Tables larger than this are refused: the layout and the curves allocate
// per point and per line.
constexpr int64_t kMaxMeshPoints = int64_t{1} << 24;

// The regular layout divides by rows - 1 and columns - 1.
bool IsGridSize(int nRows, int nColumns) {
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int, while here it is
  // 4294967296 and is refused. 4096 x 4096 is exactly the limit and passes.
  return nRows >= 2 && nColumns >= 2 && int64_t{nRows} * nColumns <= kMaxMeshPoints;
}

size_t PointBytes(int nRows, int nColumns) {
  return sizeof(tagMeshPoint) * static_cast<size_t>(nRows) * static_cast<size_t>(nColumns);
}

}  // namespace

CMeshInfoContainer::~CMeshInfoContainer() {
  std::free(m_defaultMeshTable.pMeshCtlPoints);
  for (auto& entry : m_mapMeshTable) std::free(entry.second.pMeshCtlPoints);
  std::free(m_meshPointRegion.pValidMask);
}

// Tells whether an edit can work on the table as it stands. The type and mode must share a family
// bit, so switching between regular and smart lays the grid again. A regular 5 x 5 table survives
// an update asking for 5 x 5, but not one asking for 6 x 5 or a reset.
bool CMeshInfoContainer::m_fnKeepsTable(const CMeshTable& meshTable, int nRows, int nColumns, MeshMode eMode) {
  if (!meshTable.pMeshCtlPoints || !(meshTable.eMeshType & eMode)) return false;
  if (eMode & MESH_REGULAR)
    return eMode != MESHMODE_REGULAR_RESET && meshTable.nRows == nRows && meshTable.nColumns == nColumns;
  // A smart mesh keeps whatever lines were added to it.
  return (eMode & MESH_SMART) != 0;
}

HRESULT CMeshInfoContainer::m_fnInitMeshTable(CMeshTable& meshTable, int nRows, int nColumns, MeshMode eMode) {
  if (m_fnKeepsTable(meshTable, nRows, nColumns, eMode)) return S_OK;
  if (eMode & MESH_REGULAR) {
    // Checked before the free, so a refused size leaves the old table intact.
    if (!IsGridSize(nRows, nColumns)) return E_INVALIDARG;
    std::free(meshTable.pMeshCtlPoints);
    // A null result is caught by the pointer check in CreateMeshTable, and m_fnKeepsTable then
    // refuses the table, so the next edit tries the layout again.
    meshTable.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(PointBytes(nRows, nColumns)));
    meshTable.eMeshType = MESH_REGULAR;
    meshTable.nRows = nRows;
    meshTable.nColumns = nColumns;
  } else if (eMode & MESH_SMART) {
    std::free(meshTable.pMeshCtlPoints);
    // A smart mesh starts as its four corners. For a width of 100 the columns lie at 0 and 99,
    // because the layout clamps to the last pixel.
    meshTable.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(PointBytes(2, 2)));
    meshTable.eMeshType = MESH_SMART;
    meshTable.nRows = 2;
    meshTable.nColumns = 2;
  } else {
    DebugMsg("[CMeshInfoContainer] Unexpected mesh mode!");
    return E_INVALIDARG;
  }
  return m_MeshWarp.CreateMeshTable(m_nMasterWidth, m_nMasterHeight, meshTable);
}

HRESULT CMeshInfoContainer::AddMeshData(MeshData& meshData) {
  CMeshTable& meshTable = m_mapMeshTable[meshData.nWarpMaskID];
  // A re-laid grid puts every neighbour back: the cached region is stale
  // even when the shape is the same.
  // Adding and deleting lines reshape the grid, and a later edit can bring
  // the same shape back with other neighbours.
  if (!m_fnKeepsTable(meshTable, meshData.nRows, meshData.nColumns, meshData.eMeshMode) ||
      meshData.eMeshMode == MESHMODE_SMART_ADD || meshData.eMeshMode == MESHMODE_SMART_DELETE)
    m_fnDropRegion(meshData.nWarpMaskID);
  // Must follow the m_fnKeepsTable test above: once the grid is laid out again, that test would
  // report it as kept and the stale region would survive.
  _ChkHrRtn_(m_fnInitMeshTable( meshTable, meshData.nRows, meshData.nColumns, meshData.eMeshMode ));
  return m_fnAddMeshData(meshData);
}

// Applies the points in order and stops at the first failure; the points before it stay applied.
HRESULT CMeshInfoContainer::m_fnAddMeshData(const MeshData& meshData) {
  // The new layout is the whole effect of a reset, so any points sent with it are ignored.
  if (meshData.eMeshMode == MESHMODE_REGULAR_RESET) return S_OK;
  CMeshTable& meshTable = m_mapMeshTable[meshData.nWarpMaskID];
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  if (meshData.nCount > 0) _ChkPtrRtn_(meshData.pMeshPoints);
  for (int i = 0; i < meshData.nCount; ++i) {
    if (!(meshData.eMeshMode & MESH_SMART) || meshData.eMeshMode == MESHMODE_SMART_UPDATE) {
      _ChkHrRtn_(m_MeshWarp.MoveMeshPoint(m_nMasterWidth, m_nMasterHeight, meshData.pMeshPoints[i], meshTable));
      // The result can be ignored: MoveMeshPoint has already failed for a source position that is
      // not in the index.
      m_fnCheckValidRegion(meshData.nWarpMaskID, meshData.pMeshPoints[i], meshTable);
    } else if (meshData.eMeshMode == MESHMODE_SMART_DELETE) {
      _ChkHrRtn_(m_MeshWarp.DeleteMeshPoint( meshData.pMeshPoints[i], meshData.nRadius, meshTable ));
    } else if (meshData.eMeshMode == MESHMODE_SMART_ADD) {
      _ChkHrRtn_(m_MeshWarp.AddMeshPoint(m_nMasterWidth, m_nMasterHeight, meshData.pMeshPoints[i], meshData.nRadius, meshTable));
    }
  }
  return S_OK;
}

// Drops the cached region when the moved point is one of its eight neighbours, since their
// destinations shape its bounds. With 5 columns, index 12 is row 2, column 2, so moving it drops a
// region centred on row 1, column 1. Moving the centre itself keeps the region. A region computed
// for another grid shape goes in either case.
HRESULT CMeshInfoContainer::m_fnCheckValidRegion(int nWarpMeshID, const tagMeshPoint& meshPoint,
                                                 const CMeshTable& meshTable) {
  const auto it = meshTable.mapPointIndex.find({meshPoint.nSrcX, meshPoint.nSrcY});
  if (it == meshTable.mapPointIndex.end()) return E_INVALIDARG;
  CMeshPointRegion& region = m_meshPointRegion;
  if (!region.pValidMask || region.nWarpMeshID != nWarpMeshID) return S_OK;
  if (region.nRows == meshTable.nRows && region.nColumns == meshTable.nColumns) {
    const int k = it->second, C = meshTable.nColumns;
    const int dr = std::abs(region.nRowIndex - k / C), dc = std::abs(region.nColumnIndex - k % C);
    if (dr > 1 || dc > 1 || (dr == 0 && dc == 0)) return S_OK;
  }
  std::free(region.pValidMask);
  region.pValidMask = nullptr;
  return S_OK;
}

void CMeshInfoContainer::m_fnDropRegion(int nWarpMeshID) {
  if (m_meshPointRegion.nWarpMeshID != nWarpMeshID) return;
  std::free(m_meshPointRegion.pValidMask);
  m_meshPointRegion.pValidMask = nullptr;
}

HRESULT CMeshInfoContainer::GetMeshTable(int nWarpMeshID, CMeshTable& meshTable) {
  const auto it = m_mapMeshTable.find(nWarpMeshID);
  if (it == m_mapMeshTable.end()) {
    // The call still fails, but it leaves a 2 x 2 default table for m_fnQueryTable to fall back
    // on; later misses keep that table.
    m_fnInitMeshTable(m_defaultMeshTable, 2, 2, MESHMODE_REGULAR_UPDATE);
    return E_INVALIDARG;
  }
  meshTable = it->second;
  return S_OK;
}

HRESULT CMeshInfoContainer::CopyMeshTable(int nWarpMeshID, CMeshTable& meshCopyTable) {
  const auto it = m_mapMeshTable.find(nWarpMeshID);
  // An unknown ID yields a regular layout with the row and column counts the caller set.
  if (it == m_mapMeshTable.end()) return m_MeshWarp.CreateMeshTable(m_nMasterWidth, m_nMasterHeight, meshCopyTable);
  const CMeshTable& fullTable = it->second;
  // On entry the caller's counts state the room in its array, and on success they become the real
  // counts. Each side is tested alone, so room for 2 x 8 is refused for a 3 x 3 mesh although 16
  // points would hold 9.
  if (meshCopyTable.nRows < fullTable.nRows || meshCopyTable.nColumns < fullTable.nColumns) {
    DebugMsg(
        "[CMeshInfoContainer] There is not enough memory to get the mesh control points. The amount of column or row "
        "is wrong!");
    return E_INVALIDARG;
  }
  _ChkPtrRtn_(fullTable.pMeshCtlPoints);
  _ChkPtrRtn_(meshCopyTable.pMeshCtlPoints);
  std::memcpy(meshCopyTable.pMeshCtlPoints, fullTable.pMeshCtlPoints, PointBytes(fullTable.nRows, fullTable.nColumns));
  meshCopyTable.nRows = fullTable.nRows;
  meshCopyTable.nColumns = fullTable.nColumns;
  try {
    // Needs the new counts and points in place, as it walks rows times columns of the array.
    RebuildMeshPointIndex(meshCopyTable);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMeshInfoContainer::SetMeshTable(int nWarpMeshID, const CMeshTable& meshTable) {
  CMeshTable& oldTable = m_mapMeshTable[nWarpMeshID];
  if (!(meshTable.eMeshType & (MESH_REGULAR | MESH_SMART))) {
    // Logs the mode and fails without touching the entry.
    _ChkHrRtn_(m_fnInitMeshTable( oldTable, meshTable.nRows, meshTable.nColumns, (MeshMode)meshTable.eMeshType ));
  }
  if (!IsGridSize(meshTable.nRows, meshTable.nColumns)) return E_INVALIDARG;
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const size_t nBytes = PointBytes(meshTable.nRows, meshTable.nColumns);
  // The array is reused only when it is the right size for the copy.
  const bool bReuse = oldTable.pMeshCtlPoints && oldTable.eMeshType == meshTable.eMeshType &&
                      oldTable.nRows == meshTable.nRows && oldTable.nColumns == meshTable.nColumns;
  if (!bReuse) {
    // Allocated before the old array is freed, so running out of memory leaves the entry as it
    // was.
    auto* pPoints = static_cast<tagMeshPoint*>(std::malloc(nBytes));
    if (!pPoints) return E_OUTOFMEMORY;
    std::free(oldTable.pMeshCtlPoints);
    oldTable.pMeshCtlPoints = pPoints;
    oldTable.eMeshType = meshTable.eMeshType;
    oldTable.nRows = meshTable.nRows;
    oldTable.nColumns = meshTable.nColumns;
    oldTable.bPointMoved = false;
  }
  // A table handed back moved (a restored mesh) stays moved, whatever shape
  // the entry had: its warp is rendered.
  if (meshTable.bPointMoved) oldTable.bPointMoved = true;
  // The caller may hand back the entry's own array, which needs no copy.
  if (oldTable.pMeshCtlPoints != meshTable.pMeshCtlPoints)
    std::memmove(oldTable.pMeshCtlPoints, meshTable.pMeshCtlPoints, nBytes);
  // Destinations may differ even when the shape is the same, so the region cannot be kept.
  m_fnDropRegion(nWarpMeshID);
  try {
    RebuildMeshPointIndex(oldTable);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMeshInfoContainer::ClearMeshInfo(int nWarpMeshID) {
  const auto it = m_mapMeshTable.find(nWarpMeshID);
  if (it != m_mapMeshTable.end()) {
    std::free(it->second.pMeshCtlPoints);
    m_mapMeshTable.erase(it);
  }
  m_fnDropRegion(nWarpMeshID);
  return S_OK;
}

// The default table is not released here; it lives until the destructor.
HRESULT CMeshInfoContainer::ReleaseMeshInfo() {
  for (auto& entry : m_mapMeshTable) std::free(entry.second.pMeshCtlPoints);
  m_mapMeshTable.clear();
  std::free(m_meshPointRegion.pValidMask);
  m_meshPointRegion.pValidMask = nullptr;
  return S_OK;
}

CMeshTable CMeshInfoContainer::m_fnQueryTable(int nWarpMeshID) {
  CMeshTable meshTable;
  if (GetMeshTable(nWarpMeshID, meshTable) < 0) meshTable = m_defaultMeshTable;
  return meshTable;
}

HRESULT CMeshInfoContainer::QueryValidMeshPoint(int nWarpMeshID, int nRadius, tagMeshPoint& meshPoint) {
  const CMeshTable meshTable = m_fnQueryTable(nWarpMeshID);
  // The region is passed in to be filled and kept, so repeated queries while one inner point is
  // dragged reuse its mask. With the 2 x 2 fallback table every point is a corner, so no mask is
  // built and the point returns to its source position.
  _ChkHrRtn_(m_MeshWarp.QueryValidMeshPoint(meshTable, meshPoint, m_meshPointRegion, nWarpMeshID, nRadius));
  return S_OK;
}

HRESULT CMeshInfoContainer::QueryEnableAddMeshPoint(int nWarpMeshID, int nRadius, const tagMeshPoint& meshPoint,
                                                    bool& bIsEnable) {
  const CMeshTable meshTable = m_fnQueryTable(nWarpMeshID);
  _ChkHrRtn_(m_MeshWarp.QueryEnableAddMeshPoint(m_nMasterWidth, m_nMasterHeight, nRadius, meshTable, meshPoint, bIsEnable));
  return S_OK;
}
