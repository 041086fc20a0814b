// The mesh editing operations of CMeshWarp: regular layout, moving, adding
// and deleting grid lines, and where a dragged point may go.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "retouch/effect/geometry/MeshWarp.h"
#include "imaging/common/RetouchAssert.h"

void RebuildMeshPointIndex(CMeshTable& meshTable) {
  meshTable.mapPointIndex.clear();
  if (!meshTable.pMeshCtlPoints || meshTable.nRows <= 0 || meshTable.nColumns <= 0) return;
  const int n = meshTable.nRows * meshTable.nColumns;
  for (int i = 0; i < n; ++i) {
    const tagMeshPoint& p = meshTable.pMeshCtlPoints[i];
    meshTable.mapPointIndex[{p.nSrcX, p.nSrcY}] = i;
  }
}

namespace {

// Index of the point with this source position, -1 when the table has none.
int FindPoint(const CMeshTable& meshTable, int nSrcX, int nSrcY) {
  const auto it = meshTable.mapPointIndex.find({nSrcX, nSrcY});
  return it == meshTable.mapPointIndex.end() ? -1 : it->second;
}


// A value in double truncated toward zero into [lo, hi]; the clamp comes
// before the conversion, so no value is out of the int range.
int TruncClamp(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return static_cast<int>(v);
}

// Where a new line would go between the first pair of neighbouring lines
// that holds `pos` at the clicked place: the pair's first index and the new
// line's source coordinate. Lines whose curves meet there hold no share of
// the click and are passed over.
struct LinePlace {
  bool bFound = false;
  int nIndex = 0;  // the pair is nIndex, nIndex + 1
  int nSource = 0;
  bool bFits = false;  // both gaps to the pair exceed the radius
};

template <class Source>
LinePlace PlaceLine(const std::vector<double>& curves, int nLength, int nLines, int at, double pos, int nRadius,
                    Source source) {
  LinePlace place;
  for (int k = 0; k + 1 < nLines; ++k) {
    const double a = curves[static_cast<size_t>(k) * nLength + at];
    const double b = curves[static_cast<size_t>(k + 1) * nLength + at];
    if (!(a <= pos && pos <= b) || b - a == 0.0) continue;
    const int s0 = source(k), s1 = source(k + 1);
    place.bFound = true;
    place.nIndex = k;
    place.nSource = static_cast<int>(s0 + static_cast<double>(s1 - s0) * (pos - a) / (b - a) + 0.5);
    place.bFits = place.nSource - s0 > nRadius && s1 - place.nSource > nRadius;
    return place;
  }
  return place;
}

// The share of `v` between `from` and `to`; 0 for lines that coincide.
double Share(int v, int from, int to) {
  return to == from ? 0.0 : static_cast<double>(v - from) / static_cast<double>(to - from);
}

bool InsidePicture(int x, int y, int width, int height) {
  return x >= 0 && y >= 0 && x < width && y < height;
}

}  // namespace

HRESULT CMeshWarp::CreateMeshTable(int width, int height, CMeshTable& meshTable) const {
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const int N = meshTable.nRows, C = meshTable.nColumns;
  // A single line would sit at 0 / 0 of a spacing; a grid needs two of each.
  if ((N > 0 && C > 0) && (N < 2 || C < 2)) return E_INVALIDARG;
  meshTable.mapPointIndex.clear();
  if (N > 0 && C > 0) {
    const float stepY = static_cast<float>(height) / (static_cast<float>(N) - 1.0f);
    const float stepX = static_cast<float>(width) / (static_cast<float>(C) - 1.0f);
    for (int r = 0; r < N; ++r) {
      const int y = std::min(static_cast<int>(static_cast<double>(static_cast<float>(r) * stepY) + 0.5), height - 1);
      for (int c = 0; c < C; ++c) {
        const int x = std::min(static_cast<int>(static_cast<double>(static_cast<float>(c) * stepX) + 0.5), width - 1);
        meshTable.pMeshCtlPoints[r * C + c] = {x, y, x, y};
        meshTable.mapPointIndex[{x, y}] = r * C + c;
      }
    }
  }
  meshTable.bPointMoved = false;
  return S_OK;
}

HRESULT CMeshWarp::MoveMeshPoint(int width, int height, const tagMeshPoint& meshPoint, CMeshTable& meshTable) const {
  const int k = FindPoint(meshTable, meshPoint.nSrcX, meshPoint.nSrcY);
  if (k < 0) {
    DebugMsg("[CMeshWarp] Could not find out the source point (%d, %d).", meshPoint.nSrcX, meshPoint.nSrcY);
    return E_INVALIDARG;
  }
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  tagMeshPoint& p = meshTable.pMeshCtlPoints[k];
  if (p.nDstX == meshPoint.nDstX && p.nDstY == meshPoint.nDstY) return S_OK;
  p.nDstX = std::min(meshPoint.nDstX, width - 1);
  p.nDstY = std::min(meshPoint.nDstY, height - 1);
  meshTable.bPointMoved = true;
  return S_OK;
}

HRESULT CMeshWarp::QueryEnableAddMeshPoint(int width, int height, int nRadius, const CMeshTable& meshTable,
                                           const tagMeshPoint& meshPoint, bool& bIsEnable) const {
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const int N = meshTable.nRows, C = meshTable.nColumns;
  if (C <= 0 || N <= 0) return E_INVALIDARG;
  const int px = meshPoint.nDstX, py = meshPoint.nDstY;
  // The curves are looked up at the click: outside the picture there is no
  // place for a line.
  if (!InsidePicture(px, py, width, height)) {
    bIsEnable = false;
    return S_OK;
  }
  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  try {
    std::vector<double> colX, rowY;
    m_fnSampleMeshCurves(meshTable, width, height, colX, rowY);
    const LinePlace col = PlaceLine(colX, height, C, py, px, nRadius, [&](int c) { return P[c].nSrcX; });
    const LinePlace row =
        PlaceLine(rowY, width, N, px, py, nRadius, [&](int r) { return P[static_cast<size_t>(r) * C].nSrcY; });
    bIsEnable = !col.bFound || col.bFits || !row.bFound || row.bFits;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMeshWarp::AddMeshPoint(int width, int height, const tagMeshPoint& meshPoint, int nRadius,
                                CMeshTable& meshTable) const {
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const int N = meshTable.nRows, C = meshTable.nColumns;
  if (C <= 0 || N <= 0) return E_INVALIDARG;
  const int px = meshPoint.nDstX, py = meshPoint.nDstY;
  if (!InsidePicture(px, py, width, height)) return E_INVALIDARG;
  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  auto at = [&](int r, int c) -> const tagMeshPoint& { return P[static_cast<size_t>(r) * C + c]; };

  try {
    std::vector<double> colX, rowY;
    m_fnSampleMeshCurves(meshTable, width, height, colX, rowY);
    const LinePlace col = PlaceLine(colX, height, C, py, px, nRadius, [&](int c) { return at(0, c).nSrcX; });
    const LinePlace row = PlaceLine(rowY, width, N, px, py, nRadius, [&](int r) { return at(r, 0).nSrcY; });
    const bool bAddColumn = col.bFound && col.bFits, bAddRow = row.bFound && row.bFits;
    if (!bAddColumn && !bAddRow) return E_INVALIDARG;

    // The new lines' indices in the old grid: inserted before these.
    const int newCol = bAddColumn ? col.nIndex + 1 : -1, newRow = bAddRow ? row.nIndex + 1 : -1;
    const int C2 = C + (bAddColumn ? 1 : 0), N2 = N + (bAddRow ? 1 : 0);
    auto* pNew = static_cast<tagMeshPoint*>(std::malloc(sizeof(tagMeshPoint) * static_cast<size_t>(N2) * C2));
    if (!pNew) return E_OUTOFMEMORY;
    tagMeshPoint* out = pNew;

    // A new column's point in old row r, on that row's curve.
    auto columnPoint = [&](int r) {
      const tagMeshPoint &prev = at(r, newCol - 1), &cur = at(r, newCol);
      const double x = prev.nDstX + (cur.nDstX - prev.nDstX) * Share(col.nSource, prev.nSrcX, cur.nSrcX) + 0.5;
      const int X = TruncClamp(x, 0, width - 1);
      const int Y = TruncClamp(rowY[static_cast<size_t>(r) * width + X] + 0.5, 0, height - 1);
      return tagMeshPoint{col.nSource, cur.nSrcY, X, Y};
    };
    // A new row's point in old column c, on that column's curve.
    auto rowPoint = [&](int c) {
      const tagMeshPoint &above = at(newRow - 1, c), &cur = at(newRow, c);
      const double y = above.nDstY + (cur.nDstY - above.nDstY) * Share(row.nSource, above.nSrcY, cur.nSrcY) + 0.5;
      const int Y = TruncClamp(y, 0, height - 1);
      const int X = TruncClamp(colX[static_cast<size_t>(c) * height + Y] + 0.5, 0, width - 1);
      return tagMeshPoint{cur.nSrcX, row.nSource, X, Y};
    };

    for (int r = 0; r < N; ++r) {
      if (r == newRow) {
        for (int c = 0; c < C; ++c) {
          if (c == newCol) *out++ = {col.nSource, row.nSource, px, py};
          *out++ = rowPoint(c);
        }
      }
      for (int c = 0; c < C; ++c) {
        if (c == newCol) *out++ = columnPoint(r);
        *out++ = at(r, c);
      }
    }

    std::free(meshTable.pMeshCtlPoints);
    meshTable.pMeshCtlPoints = pNew;
    meshTable.nRows = N2;
    meshTable.nColumns = C2;
    RebuildMeshPointIndex(meshTable);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMeshWarp::DeleteMeshPoint(const tagMeshPoint& meshPoint, int, CMeshTable& meshTable) const {
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const int N = meshTable.nRows, C = meshTable.nColumns;
  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  int delCol = -1, delRow = -1;
  for (int c = 1; c + 1 < C; ++c)
    if (P[c].nSrcX == meshPoint.nSrcX) delCol = c;
  for (int r = 1; r + 1 < N; ++r)
    if (P[static_cast<size_t>(r) * C].nSrcY == meshPoint.nSrcY) delRow = r;
  if (delCol < 0 && delRow < 0) return S_OK;

  const int C2 = C - (delCol >= 0 ? 1 : 0), N2 = N - (delRow >= 0 ? 1 : 0);
  auto* pDstMeshPoints = static_cast<tagMeshPoint*>(std::malloc(sizeof(tagMeshPoint) * static_cast<size_t>(N2) * C2));
  _ChkPtrRtn_(pDstMeshPoints);
  tagMeshPoint* out = pDstMeshPoints;
  for (int r = 0; r < N; ++r) {
    if (r == delRow) continue;
    for (int c = 0; c < C; ++c)
      if (c != delCol) *out++ = P[static_cast<size_t>(r) * C + c];
  }
  std::free(meshTable.pMeshCtlPoints);
  meshTable.pMeshCtlPoints = pDstMeshPoints;
  meshTable.nRows = N2;
  meshTable.nColumns = C2;
  try {
    RebuildMeshPointIndex(meshTable);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMeshWarp::m_fnUpdateValidMeshPoint(const CMeshTable& meshTable, CMeshPointRegion& meshPointRegion,
                                            int nWarpMeshID, int nRadius, int nSrcX, int nSrcY) const {
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const int N = meshTable.nRows, C = meshTable.nColumns;
  const int k = FindPoint(meshTable, nSrcX, nSrcY);
  if (k < 0) return S_OK;
  const int r = k / C, c = k % C;
  if (r == 0 || c == 0 || r == N - 1 || c == C - 1) return S_OK;
  if (meshPointRegion.pValidMask && meshPointRegion.nWarpMeshID == nWarpMeshID && meshPointRegion.nRows == N &&
      meshPointRegion.nColumns == C && meshPointRegion.nRowIndex == r && meshPointRegion.nColumnIndex == c)
    return S_OK;

  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  auto at = [&](int rr, int cc) -> const tagMeshPoint& { return P[static_cast<size_t>(rr) * C + cc]; };
  const tagMeshPoint &L = at(r, c - 1), &Rt = at(r, c + 1), &T = at(r - 1, c), &B = at(r + 1, c);
  const tagMeshPoint &TL = at(r - 1, c - 1), &TR = at(r - 1, c + 1), &BL = at(r + 1, c - 1),
                     &BR = at(r + 1, c + 1);
  const int64_t R = nRadius;
  const int64_t left = L.nDstX + R, right = Rt.nDstX - R, top = T.nDstY + R, bottom = B.nDstY - R;
  const int64_t w = right - left, h = bottom - top + 1;
  // Either side empty makes the region empty; its mask then marks nothing
  // but still tells the region is computed.
  const bool bEmpty = w + 1 <= 0 || h <= 0;
  // A radius below zero widens the region past its neighbours; one wider or
  // taller than an int can index is not made.
  if (!bEmpty && (w + 1 > INT_MAX || h > INT_MAX)) return E_OUTOFMEMORY;
  auto* pMask = static_cast<unsigned char*>(bEmpty ? std::calloc(1, 1)
                                                   : std::calloc(static_cast<size_t>(w + 1), static_cast<size_t>(h)));
  if (!pMask) return E_OUTOFMEMORY;

  if (!bEmpty) {
    try {
      const int len = static_cast<int>(h), hi = static_cast<int>(w);
      const double ys[5] = {0.0, static_cast<double>(std::max<int64_t>(TL.nDstY, top) - top),
                            static_cast<double>(L.nDstY - top), static_cast<double>(std::min<int64_t>(BL.nDstY, bottom) - top),
                            static_cast<double>(bottom - top)};
      const double lxs[5] = {static_cast<double>(T.nDstX - left), static_cast<double>(std::max<int64_t>(TL.nDstX, left) - left),
                             0.0, static_cast<double>(std::max<int64_t>(BL.nDstX, left) - left),
                             static_cast<double>(B.nDstX - left)};
      const double rys[5] = {0.0, static_cast<double>(std::max<int64_t>(TR.nDstY, top) - top),
                             static_cast<double>(Rt.nDstY - top), static_cast<double>(std::min<int64_t>(BR.nDstY, bottom) - top),
                             static_cast<double>(bottom - top)};
      const double rxs[5] = {static_cast<double>(T.nDstX - left), static_cast<double>(std::min<int64_t>(TR.nDstX, right) - left),
                             static_cast<double>(w), static_cast<double>(std::min<int64_t>(BR.nDstX, right) - left),
                             static_cast<double>(B.nDstX - left)};
      std::vector<double> lb(len), rb(len);
      GetCatmullromCurve(lb.data(), 5, ys, lxs, len, 0, hi);
      GetCatmullromCurve(rb.data(), 5, rys, rxs, len, 0, hi);
      for (int y = 0; y < len; ++y) {
        const int start = static_cast<int>(lb[y] + 1.0);
        int count = static_cast<int>(rb[y]) - start + 1;
        count = std::min(std::max(count, 0), static_cast<int>(rb[y] - lb[y]));
        // Crossing boundaries give a negative limit: nothing valid there.
        if (count > 0) std::memset(pMask + static_cast<size_t>(y) * (w + 1) + start, 0xFF, count);
      }
    } catch (const std::bad_alloc&) {
      std::free(pMask);
      return E_OUTOFMEMORY;
    }
  }

  std::free(meshPointRegion.pValidMask);
  meshPointRegion.nWarpMeshID = nWarpMeshID;
  meshPointRegion.nRows = N;
  meshPointRegion.nColumns = C;
  meshPointRegion.nRowIndex = r;
  meshPointRegion.nColumnIndex = c;
  meshPointRegion.rcValid = {left, top, right, bottom};
  meshPointRegion.pValidMask = pMask;
  return S_OK;
}

namespace {

// The mask byte of a position inside the region's rectangle.
bool IsValidAt(const CMeshPointRegion& region, int64_t x, int64_t y) {
  const tagVxRECT& rc = region.rcValid;
  if (x < rc.left || x > rc.right || y < rc.top || y > rc.bottom) return false;
  return region.pValidMask[(y - rc.top) * (rc.right - rc.left + 1) + (x - rc.left)] == 0xFF;
}

// Walks from the proposal toward the centre along one axis: i is the step
// along the walked axis, the other coordinate follows the line to the
// proposal. The centre step itself is never taken (its ratio is over 0).
// Returns the first valid (walked, other) offsets from the centre.
template <class Valid>
bool WalkToCentre(int64_t d, int64_t lo, int64_t hi, int64_t dOther, Valid valid, int64_t& outI, int64_t& outJ) {
  if (d == 0) return false;
  const float ratio = static_cast<float>(dOther) / static_cast<float>(d);
  for (int64_t i = std::min(std::max(d, lo), hi); i != 0; i += i > 0 ? -1 : 1) {
    const double j = std::trunc(static_cast<double>(static_cast<float>(i) * ratio) + 0.5);
    if (!std::isfinite(j) || std::fabs(j) > 2147483647.0) continue;
    if (valid(i, static_cast<int64_t>(j))) {
      outI = i;
      outJ = static_cast<int64_t>(j);
      return true;
    }
  }
  return false;
}

}  // namespace

HRESULT CMeshWarp::QueryValidMeshPoint(const CMeshTable& meshTable, tagMeshPoint& meshPoint,
                                       CMeshPointRegion& meshPointRegion, int nWarpMeshID, int nRadius) const {
  _ChkHrRtn_(m_fnUpdateValidMeshPoint(meshTable, meshPointRegion, nWarpMeshID, nRadius, meshPoint.nSrcX, meshPoint.nSrcY));
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  const int k = FindPoint(meshTable, meshPoint.nSrcX, meshPoint.nSrcY);
  if (k < 0) return E_INVALIDARG;
  const int N = meshTable.nRows, C = meshTable.nColumns;
  const int r = k / C, c = k % C;
  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  auto at = [&](int rr, int cc) -> const tagMeshPoint& { return P[static_cast<size_t>(rr) * C + cc]; };

  if (r > 0 && c > 0 && r < N - 1 && c < C - 1) {
    const CMeshPointRegion& region = meshPointRegion;
    if (region.nWarpMeshID != nWarpMeshID || region.nRows != N || region.nColumns != C || region.nRowIndex != r ||
        region.nColumnIndex != c || !region.pValidMask)
      return E_INVALIDARG;
    const tagVxRECT& rc = region.rcValid;
    const int64_t x = meshPoint.nDstX, y = meshPoint.nDstY;
    if (rc.right < rc.left || rc.bottom < rc.top) return S_OK;
    if (IsValidAt(region, x, y)) return S_OK;
    const int64_t cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
    int64_t i = 0, j = 0;
    if (rc.top <= y && y <= rc.bottom) {
      if (WalkToCentre(x - cx, rc.left - cx, rc.right - cx, y - cy,
                       [&](int64_t ii, int64_t jj) { return IsValidAt(region, cx + ii, cy + jj); }, i, j)) {
        meshPoint.nDstX = static_cast<int>(cx + i);
        meshPoint.nDstY = static_cast<int>(cy + j);
      }
    } else if (WalkToCentre(y - cy, rc.top - cy, rc.bottom - cy, x - cx,
                            [&](int64_t ii, int64_t jj) { return IsValidAt(region, cx + jj, cy + ii); }, i, j)) {
      meshPoint.nDstX = static_cast<int>(cx + j);
      meshPoint.nDstY = static_cast<int>(cy + i);
    }
    return S_OK;
  }

  // Border points: corners stay, edge points slide along their edge between
  // their neighbours.
  if (r == 0 || r == N - 1) {
    meshPoint.nDstY = meshPoint.nSrcY;
  } else if (meshPoint.nDstY < at(r - 1, c).nDstY + nRadius) {
    meshPoint.nDstY = at(r - 1, c).nDstY + nRadius;
  } else if (meshPoint.nDstY > at(r + 1, c).nDstY - nRadius) {
    meshPoint.nDstY = at(r + 1, c).nDstY - nRadius;
  }
  if (c == 0 || c == C - 1) {
    meshPoint.nDstX = meshPoint.nSrcX;
  } else if (meshPoint.nDstX < at(r, c - 1).nDstX + nRadius) {
    meshPoint.nDstX = at(r, c - 1).nDstX + nRadius;
  } else if (meshPoint.nDstX > at(r, c + 1).nDstX - nRadius) {
    meshPoint.nDstX = at(r, c + 1).nDstX - nRadius;
  }
  return S_OK;
}
