// Mesh tables and vector fields for the mesh tests: a table owns its points
// through a CMeshData, a field its vectors through a std::vector.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "retouch/effect/geometry/MeshWarp.h"

namespace meshtest {

// A regular grid of columns x rows over a width x height picture, every
// destination on its source; the first and last lines on the border.
inline std::unique_ptr<CMeshData> RegularMesh(int nColumns, int nRows, int nWidth, int nHeight) {
  auto data = std::make_unique<CMeshData>();
  CMeshTable& t = data->meshTable;
  t.nRows = nRows;
  t.nColumns = nColumns;
  t.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(sizeof(tagMeshPoint) * nRows * nColumns));
  for (int r = 0; r < nRows; ++r)
    for (int c = 0; c < nColumns; ++c) {
      tagMeshPoint& p = t.pMeshCtlPoints[r * nColumns + c];
      p.nSrcX = p.nDstX = c * (nWidth - 1) / (nColumns - 1);
      p.nSrcY = p.nDstY = r * (nHeight - 1) / (nRows - 1);
      t.mapPointIndex[{p.nSrcX, p.nSrcY}] = r * nColumns + c;
    }
  return data;
}

inline tagMeshPoint& Point(CMeshData& data, int r, int c) {
  return data.meshTable.pMeshCtlPoints[r * data.meshTable.nColumns + c];
}

struct Field {
  Field(int w, int h, WarpVector fill = {}) : vectors(static_cast<size_t>(w) * h, fill) {
    data.nWidth = data.nStride = w;
    data.nHeight = h;
    data.pWarpVector = vectors.data();
  }
  WarpVector& at(int x, int y) { return vectors[static_cast<size_t>(y) * data.nStride + x]; }
  std::vector<WarpVector> vectors;
  tagWarpVectorData data;
};

}  // namespace meshtest
