// The interface's warp edits as the container tests make them.
#pragma once

#include <vector>

#include "retouch/effect/geometry/WarpingContainer.h"

namespace warptest {

inline HRESULT AddLiquifyPoints(CWarpingContainer& c, std::vector<tagLiquifyPointSetting> points) {
  LiquifyData d;
  d.pLiquifyPointArray = points.data();
  d.nPointCount = static_cast<int>(points.size());
  return c.AddLiquifyData(d);
}

// A 3 x 3 regular mesh edit; the point list moves control points.
inline HRESULT AddMeshEdit(CWarpingContainer& c, MeshMode eMode, int nID, std::vector<tagMeshPoint> points = {},
                           int nRadius = 10) {
  MeshData d;
  d.eMeshMode = eMode;
  d.nWarpMaskID = nID;
  d.nRows = 3;
  d.nColumns = 3;
  d.nCount = static_cast<int>(points.size());
  d.pMeshPoints = points.empty() ? nullptr : points.data();
  d.nRadius = nRadius;
  return c.AddMeshData(d);
}

}  // namespace warptest
