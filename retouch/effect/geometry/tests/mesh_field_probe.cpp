// Reads a mesh table in field coordinates and an input field from stdin and
// writes the mesh's output field to stdout, all little-endian:
//   in:  int32 width, height, columns, rows; rows x columns points of four
//        int32 (nSrcX, nSrcY, nDstX, nDstY); width x height float32 pairs
//   out: int32 result; int64 left, top, right, bottom; width x height
//        float32 pairs
#include <cstdint>
#include <cstdio>
#include <vector>

#include "MeshTestFields.h"

namespace {

template <class T>
bool Read(T* p, size_t n) {
  return std::fread(p, sizeof(T), n, stdin) == n;
}

}  // namespace

int main() {
  int32_t head[4];
  if (!Read(head, 4)) return 2;
  const int w = head[0], h = head[1], columns = head[2], rows = head[3];
  if (w <= 0 || h <= 0 || columns < 2 || rows < 2 || w > 4096 || h > 4096 || columns > 64 || rows > 64) return 2;
  CMeshData mesh;
  mesh.meshTable.nColumns = columns;
  mesh.meshTable.nRows = rows;
  mesh.meshTable.bPointMoved = true;
  mesh.meshTable.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(sizeof(tagMeshPoint) * rows * columns));
  for (int i = 0; i < rows * columns; ++i) {
    int32_t p[4];
    if (!Read(p, 4)) return 2;
    mesh.meshTable.pMeshCtlPoints[i] = {p[0], p[1], p[2], p[3]};
  }
  meshtest::Field in(w, h), out(w, h);
  if (!Read(&in.vectors[0].x, in.vectors.size() * 2)) return 2;
  CMeshWarp warp;
  const int32_t hr = warp.m_fnGenerateWarpVector(mesh.meshTable, in.data, out.data);
  const tagVxRECT& r = out.data.rectWarpArea;
  const int64_t rect[4] = {r.left, r.top, r.right, r.bottom};
  std::fwrite(&hr, sizeof(hr), 1, stdout);
  std::fwrite(rect, sizeof(int64_t), 4, stdout);
  std::fwrite(&out.vectors[0].x, sizeof(float), out.vectors.size() * 2, stdout);
  return 0;
}
