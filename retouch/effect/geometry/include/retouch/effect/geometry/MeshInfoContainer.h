// The meshes of one picture, one control-point table per mesh id, and the
// edits and queries the interface makes on them. All positions are master
// image pixels. No lock: the warping container's lock covers the store.
#pragma once

#include <map>

#include "retouch/effect/geometry/MeshWarp.h"

class CMeshInfoContainer {
 public:
  CMeshInfoContainer(int nMasterWidth, int nMasterHeight)
      : m_nMasterWidth(nMasterWidth), m_nMasterHeight(nMasterHeight) {}
  ~CMeshInfoContainer();
  CMeshInfoContainer(const CMeshInfoContainer&) = delete;
  CMeshInfoContainer& operator=(const CMeshInfoContainer&) = delete;

  // Prepares the mesh's table for the record's mode, then applies its
  // points; points applied before a failure stay applied.
  HRESULT AddMeshData(MeshData& meshData);
  // Keeps the table when it suits the mode, otherwise lays out a fresh
  // regular grid (regular modes) or the four corners (smart modes).
  HRESULT m_fnInitMeshTable(CMeshTable& meshTable, int nRows, int nColumns, MeshMode eMode);
  HRESULT m_fnAddMeshData(const MeshData& meshData);

  // A copy sharing the stored points, valid until the store next changes
  // the mesh. An unknown id answers E_INVALIDARG and leaves out untouched.
  HRESULT GetMeshTable(int nWarpMeshID, CMeshTable& meshTable);
  // Copies the points into the caller's array, whose rows and columns give
  // its capacity; a smaller one is refused. Reports the mesh's shape.
  HRESULT CopyMeshTable(int nWarpMeshID, CMeshTable& meshCopyTable);
  // The stored mesh becomes a copy of the given table in its own array.
  HRESULT SetMeshTable(int nWarpMeshID, const CMeshTable& meshTable);
  HRESULT ClearMeshInfo(int nWarpMeshID);
  HRESULT ReleaseMeshInfo();

  HRESULT QueryValidMeshPoint(int nWarpMeshID, int nRadius, tagMeshPoint& meshPoint);
  HRESULT QueryEnableAddMeshPoint(int nWarpMeshID, int nRadius, const tagMeshPoint& meshPoint, bool& bIsEnable);

  // Drops the cached region when the move of this point made it stale.
  HRESULT m_fnCheckValidRegion(int nWarpMeshID, const tagMeshPoint& meshPoint, const CMeshTable& meshTable);

  // The cached region, for inspection.
  const CMeshPointRegion& ValidRegion() const { return m_meshPointRegion; }

 private:
  // True when m_fnInitMeshTable would keep the table as it is.
  static bool m_fnKeepsTable(const CMeshTable& meshTable, int nRows, int nColumns, MeshMode eMode);
  // The stored table, or the default one re-laid as a regular 2 x 2 grid.
  CMeshTable m_fnQueryTable(int nWarpMeshID);
  void m_fnDropRegion(int nWarpMeshID);

  CMeshWarp m_MeshWarp;
  CMeshTable m_defaultMeshTable;
  std::map<int, CMeshTable> m_mapMeshTable;
  CMeshPointRegion m_meshPointRegion;
  int m_nMasterWidth;
  int m_nMasterHeight;
};
