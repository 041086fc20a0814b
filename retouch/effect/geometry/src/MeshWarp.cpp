#include "retouch/effect/geometry/MeshWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/common/MathUtility.h"
#include "imaging/common/RetouchAssert.h"

// ---------------------------------------------------------------------------
// CCatmullrom

HRESULT CCatmullrom::m_fnGenerate4Points(int index, int count, const double* pdCtrlPointX,
                                         const double* pdCtrlPointY, double* pdCtrlX, double* pdCtrlY) const {
  _ChkPtrRtn_(pdCtrlPointX);
  _ChkPtrRtn_(pdCtrlPointY);
  _ChkPtrRtn_(pdCtrlX);
  _ChkPtrRtn_(pdCtrlY);
  if (index < 0 || index >= count - 1) return E_FAIL;
  const int picks[4] = {index == 0 ? 0 : index - 1, index, index + 1, index + 2 < count ? index + 2 : index + 1};
  for (int k = 0; k < 4; ++k) {
    pdCtrlX[k] = pdCtrlPointX[picks[k]];
    pdCtrlY[k] = pdCtrlPointY[picks[k]];
  }
  return S_OK;
}

HRESULT CCatmullrom::UpdateMappingTable(double* pdMappingTable, int count, const double* pdCtrlPointX,
                                        const double* pdCtrlPointY, int length, int min, int max) const {
  _ChkPtrRtn_(pdMappingTable);
  _ChkPtrRtn_(pdCtrlPointX);
  _ChkPtrRtn_(pdCtrlPointY);
  if (length <= 0) return E_FAIL;
  std::fill(pdMappingTable, pdMappingTable + length, 0.0);
  // A segment needs two control points: with fewer the first segment is
  // never picked and the spline would run on unset points.
  if (count < 2) return E_INVALIDARG;

  double segX[4], segY[4];
  m_fnGenerate4Points(0, count, pdCtrlPointX, pdCtrlPointY, segX, segY);
  // A curve that would start left of the table starts at its first entry.
  const double first = std::max(0.0, pdCtrlPointX[0]);
  if (first >= length) return S_OK;
  int j = 0;
  for (int p = static_cast<int>(first); p < length; ++p) {
    double value;
    if (j < count) {
      // At most one segment per position: control positions closer than a
      // pixel are taken up one position late each.
      if (p >= pdCtrlPointX[j]) {
        m_fnGenerate4Points(j, count, pdCtrlPointX, pdCtrlPointY, segX, segY);
        ++j;
      }
      value = CardinalSpline(segX, segY, 0.0, p);
    } else {
      value = pdCtrlPointY[count - 1];
    }
    pdMappingTable[p] = std::min(std::max(value, static_cast<double>(min)), static_cast<double>(max));
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// CMeshWarp

HRESULT CMeshWarp::GetCatmullromCurve(double* pdMappingTable, int count, const double* pdCtrlPointX,
                                      const double* pdCtrlPointY, int length, int min, int max) const {
  m_Catmullrom.UpdateMappingTable(pdMappingTable, count, pdCtrlPointX, pdCtrlPointY, length, min, max);
  return S_OK;
}

HRESULT CMeshWarp::m_fnGetCatmullromCurve(double* pdMappingTable, int count, const double* pdCtrlPointX,
                                          const double* pdCtrlPointY, int length, int min, int max) const {
  return GetCatmullromCurve(pdMappingTable, count, pdCtrlPointX, pdCtrlPointY, length, min, max);
}

namespace {

// A master-image coordinate in field units, rounded half up, inside
// [0, limit]. Clamping happens before the conversion to int, so that no
// ratio can make a value the conversion cannot hold.
int ScaleCoordinate(int v, float fRatio, int limit) {
  const double scaled = static_cast<double>(static_cast<float>(v) / fRatio) + 0.5;
  return static_cast<int>(std::min(std::max(scaled, 0.0), static_cast<double>(std::max(limit, 0))));
}

// Writes, for one pair of neighbouring curves a(t) and b(t), the source
// coordinate of every pixel between them: s0 at curve a, s1 at curve b.
// Positions along the pair are t, across it m; at(t, m) is the component to
// write.
template <class At>
void FillBetween(const double* a, const double* b, int nLength, int nAcross, double s0, double s1, At at) {
  const float hi = static_cast<float>(nAcross - 1);
  for (int t = 0; t < nLength; ++t) {
    const double da = a[t], db = b[t];
    if (db - da == 0.0) {
      at(t, static_cast<int>(da + 0.5)) = std::min(std::max(static_cast<float>(s0), 0.0f), hi);
      continue;
    }
    if (db < da) continue;
    const int mEnd = std::min(static_cast<int>(db + 0.5), nAcross - 1);
    for (int m = std::max(static_cast<int>(da + 0.5), 0); m <= mEnd; ++m) {
      const float s = static_cast<float>((m - da) / (db - da) * (s1 - s0) + s0);
      at(t, m) = std::min(std::max(s, 0.0f), hi);
    }
  }
}

}  // namespace

HRESULT CMeshWarp::GenerateWarpVector(const tagPixelBuffer&, const CBaseWarpData* pWarpData,
                                      const tagWarpVectorData& warpVectorDataIn, const tagWarpVectorData&,
                                      tagWarpVectorData& warpVectorDataOut, float fRatio) {
  _ChkPtrRtn_(pWarpData);
  const auto* pMeshData = dynamic_cast<const CMeshData*>(pWarpData);
  if (!pMeshData) return E_INVALIDARG;
  const CMeshTable& table = pMeshData->meshTable;
  if (!table.bPointMoved) {
    DebugMsg("[GenerateWarpVector] There is no mesh point moved. Do nothing");
    return S_OK;
  }
  // Coordinates are divided by the ratio: a zero, negative or non-finite one
  // gives positions no field has (infinities have no integer form).
  if (!std::isfinite(fRatio) || fRatio <= 0.0f) return E_INVALIDARG;
  if (!table.pMeshCtlPoints || table.nRows < 2 || table.nColumns < 2) {
    // The field computation reports these with its own message.
    return m_fnGenerateWarpVector(table, warpVectorDataIn, warpVectorDataOut);
  }

  const size_t nPoints = static_cast<size_t>(table.nRows) * static_cast<size_t>(table.nColumns);
  CMeshTable scaledTable;
  scaledTable.eMeshType = table.eMeshType;
  scaledTable.nRows = table.nRows;
  scaledTable.nColumns = table.nColumns;
  scaledTable.bPointMoved = table.bPointMoved;
  scaledTable.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(nPoints * sizeof(tagMeshPoint)));
  _ChkPtrRtn_(scaledTable.pMeshCtlPoints);
  const int maxX = warpVectorDataIn.nWidth - 1, maxY = warpVectorDataIn.nHeight - 1;
  for (size_t i = 0; i < nPoints; ++i) {
    const tagMeshPoint& src = table.pMeshCtlPoints[i];
    tagMeshPoint& dst = scaledTable.pMeshCtlPoints[i];
    dst.nSrcX = ScaleCoordinate(src.nSrcX, fRatio, maxX);
    dst.nSrcY = ScaleCoordinate(src.nSrcY, fRatio, maxY);
    dst.nDstX = ScaleCoordinate(src.nDstX, fRatio, maxX);
    dst.nDstY = ScaleCoordinate(src.nDstY, fRatio, maxY);
  }
  const HRESULT hr = m_fnGenerateWarpVector(scaledTable, warpVectorDataIn, warpVectorDataOut);
  std::free(scaledTable.pMeshCtlPoints);
  return hr;
}

void CMeshWarp::m_fnSampleMeshCurves(const CMeshTable& meshTable, int width, int height, std::vector<double>& colX,
                                     std::vector<double>& rowY) const {
  const int C = meshTable.nColumns, N = meshTable.nRows;
  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  auto point = [&](int r, int c) -> const tagMeshPoint& { return P[static_cast<size_t>(r) * C + c]; };
  colX.assign(static_cast<size_t>(C) * height, 0.0);
  rowY.assign(static_cast<size_t>(N) * width, 0.0);
  std::vector<double> ctrlX(std::max(C, N)), ctrlY(std::max(C, N));
  for (int c = 0; c < C; ++c) {
    for (int r = 0; r < N; ++r) {
      ctrlX[r] = point(r, c).nDstY;
      ctrlY[r] = point(r, c).nDstX;
    }
    m_Catmullrom.UpdateMappingTable(&colX[static_cast<size_t>(c) * height], N, ctrlX.data(), ctrlY.data(), height,
                                    0, width - 1);
  }
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < C; ++c) {
      ctrlX[c] = point(r, c).nDstX;
      ctrlY[c] = point(r, c).nDstY;
    }
    m_Catmullrom.UpdateMappingTable(&rowY[static_cast<size_t>(r) * width], C, ctrlX.data(), ctrlY.data(), width, 0,
                                    height - 1);
  }
}

HRESULT CMeshWarp::m_fnGenerateWarpVector(const CMeshTable& meshTable, const tagWarpVectorData& warpReferenceVector,
                                          tagWarpVectorData& warpOutputVector) const {
  _ChkPtrRtn_(meshTable.pMeshCtlPoints);
  // A curve needs two control points: a single row or column has no band.
  if (meshTable.nColumns < 2 || meshTable.nRows < 2) return E_INVALIDARG;
  _ChkPtrRtn_(warpReferenceVector.pWarpVector);
  _ChkPtrRtn_(warpOutputVector.pWarpVector);
  const int W = warpReferenceVector.nWidth, H = warpReferenceVector.nHeight;
  if (W <= 0 || H <= 0) return S_OK;
  // Both fields are walked W x H by their strides: an output of another
  // size, or rows shorter than the width, would be written or read past
  // their ends.
  if (warpOutputVector.nWidth != W || warpOutputVector.nHeight != H || warpOutputVector.nStride < W ||
      warpReferenceVector.nStride < W)
    return E_INVALIDARG;
  const int C = meshTable.nColumns, N = meshTable.nRows;
  const tagMeshPoint* P = meshTable.pMeshCtlPoints;
  auto point = [&](int r, int c) -> const tagMeshPoint& { return P[static_cast<size_t>(r) * C + c]; };
  const size_t nPixels = static_cast<size_t>(W) * static_cast<size_t>(H);

  try {
    // Column curves: x of column line c at row y, and row curves: y of row
    // line r at column x.
    std::vector<double> colX, rowY;
    m_fnSampleMeshCurves(meshTable, W, H, colX, rowY);

    // The source position the reference field already gives a pixel, made
    // where it is read rather than kept for the whole field (a field-sized
    // copy under the warp's peak); the same sum, so the same value.
    const auto absolute = [&](int x, int y) {
      const WarpVector& r =
          warpReferenceVector.pWarpVector[static_cast<size_t>(y) * warpReferenceVector.nStride + static_cast<size_t>(x)];
      return WarpVector{static_cast<float>(x) + r.x, static_cast<float>(y) + r.y};
    };

    // Where each pixel lies on the undeformed grid. Pairs run left to right
    // and top to bottom, so a shared pixel keeps the later pair's value.
    std::vector<WarpVector> source(nPixels);
    for (int c = 0; c + 1 < C; ++c)
      FillBetween(&colX[static_cast<size_t>(c) * H], &colX[static_cast<size_t>(c + 1) * H], H, W,
                  point(0, c).nSrcX, point(0, c + 1).nSrcX,
                  [&](int y, int m) -> float& { return source[static_cast<size_t>(y) * W + m].x; });
    for (int r = 0; r + 1 < N; ++r)
      FillBetween(&rowY[static_cast<size_t>(r) * W], &rowY[static_cast<size_t>(r + 1) * W], W, H,
                  point(r, 0).nSrcY, point(r + 1, 0).nSrcY,
                  [&](int x, int m) -> float& { return source[static_cast<size_t>(m) * W + x].y; });

    // Compose: the reference's source position, read bilinearly at the
    // pixel's place on the undeformed grid.
    tagVxRECT& rect = warpOutputVector.rectWarpArea;
    rect = {};
    bool bChanged = false;
    const float hiX = static_cast<float>(W - 1), hiY = static_cast<float>(H - 1);
    for (int y = 0; y < H; ++y) {
      const WarpVector* ref = warpReferenceVector.pWarpVector + static_cast<size_t>(y) * warpReferenceVector.nStride;
      WarpVector* out = warpOutputVector.pWarpVector + static_cast<size_t>(y) * warpOutputVector.nStride;
      for (int x = 0; x < W; ++x) {
        const WarpVector s = source[static_cast<size_t>(y) * W + x];
        const int i = static_cast<int>(s.x), j = static_cast<int>(s.y);
        const float fu = s.x - static_cast<float>(i), fv = s.y - static_cast<float>(j);
        const int i1 = i < W - 1 ? i + 1 : i, j1 = j < H - 1 ? j + 1 : j;
        const WarpVector a00 = absolute(i, j), a01 = absolute(i1, j);
        const WarpVector a10 = absolute(i, j1), a11 = absolute(i1, j1);
        const float wu = i < W - 1 ? fu : 0.0f, wv = j < H - 1 ? fv : 0.0f;
        const float topX = a00.x * (1.0f - wu) + a01.x * wu, botX = a10.x * (1.0f - wu) + a11.x * wu;
        const float topY = a00.y * (1.0f - wu) + a01.y * wu, botY = a10.y * (1.0f - wu) + a11.y * wu;
        const float X = std::min(std::max(topX * (1.0f - wv) + botX * wv, 0.0f), hiX);
        const float Y = std::min(std::max(topY * (1.0f - wv) + botY * wv, 0.0f), hiY);
        out[x].x = X - static_cast<float>(x);
        out[x].y = Y - static_cast<float>(y);
        // A NaN counts as changed.
        if (!(out[x].x == ref[x].x) || !(out[x].y == ref[x].y)) {
          if (!bChanged) {
            rect = {x, y, x + 1, y + 1};
            bChanged = true;
          } else {
            rect.left = std::min<int64_t>(rect.left, x);
            rect.right = std::max<int64_t>(rect.right, x + 1);
            rect.bottom = y + 1;
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// CMeshData

CMeshData::~CMeshData() { std::free(meshTable.pMeshCtlPoints); }

namespace {

size_t PointCount(const CMeshTable& table) {
  if (table.nRows <= 0 || table.nColumns <= 0) return 0;
  return static_cast<size_t>(table.nRows) * static_cast<size_t>(table.nColumns);
}

}  // namespace

bool CMeshData::IsEqual(const CBaseWarpData* pWarpData) const {
  _ChkPtrRtnEx_(pWarpData, false);
  if (pWarpData->effectID != effectID || pWarpData->nWarpMaskID != nWarpMaskID) return false;
  const auto* other = dynamic_cast<const CMeshData*>(pWarpData);
  if (!other) return false;
  const CMeshTable& a = meshTable;
  const CMeshTable& b = other->meshTable;
  if (a.nRows != b.nRows || a.nColumns != b.nColumns) return false;
  if (!a.pMeshCtlPoints || !b.pMeshCtlPoints) return !a.pMeshCtlPoints && !b.pMeshCtlPoints;
  for (size_t i = 0, n = PointCount(a); i < n; ++i) {
    const tagMeshPoint &p = a.pMeshCtlPoints[i], &q = b.pMeshCtlPoints[i];
    if (p.nSrcX != q.nSrcX || p.nSrcY != q.nSrcY || p.nDstX != q.nDstX || p.nDstY != q.nDstY) return false;
  }
  return true;
}

CBaseWarpData* CMeshData::DeepCopy() const {
  std::unique_ptr<CMeshData> copy(new (std::nothrow) CMeshData);
  if (!copy) return nullptr;
  copy->nWarpMaskID = nWarpMaskID;
  try {
    copy->meshTable = meshTable;
  } catch (const std::bad_alloc&) {
    copy->meshTable.pMeshCtlPoints = nullptr;
    return nullptr;
  }
  copy->meshTable.pMeshCtlPoints = nullptr;
  const size_t n = PointCount(meshTable);
  if (meshTable.pMeshCtlPoints && n > 0) {
    copy->meshTable.pMeshCtlPoints = static_cast<tagMeshPoint*>(std::malloc(n * sizeof(tagMeshPoint)));
    if (!copy->meshTable.pMeshCtlPoints) return nullptr;
    std::memcpy(copy->meshTable.pMeshCtlPoints, meshTable.pMeshCtlPoints, n * sizeof(tagMeshPoint));
  }
  return copy.release();
}

// ---------------------------------------------------------------------------
// CMeshWarpSetting

CMeshWarpSetting::CMeshWarpSetting() {
  eFunctionID = FUNCTION_SET_MESHWARP;
  nSettingID = kSettingID;
}

CMeshWarpSetting::CMeshWarpSetting(int nMeshID) : CMeshWarpSetting() { nWarpMaskID = nMeshID; }

CMeshWarpSetting::CMeshWarpSetting(const CMeshWarpSetting* pMeshWarpSetting) {
  _ChkPtrRtnVoid_(pMeshWarpSetting);
  eFunctionID = pMeshWarpSetting->eFunctionID;
  nSettingID = pMeshWarpSetting->nSettingID;
  nWarpMaskID = pMeshWarpSetting->nWarpMaskID;
}

CBaseTaskInfo* CMeshWarpSetting::DeepCopy() const { return CopySetting(*this); }

bool CMeshWarpSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  // Only a warp setting has a mesh id to compare; another class's task is
  // not read as one.
  const auto* other = dynamic_cast<const CBaseWarpSetting*>(pOther);
  return other && other->eFunctionID == eFunctionID && other->nWarpMaskID == nWarpMaskID;
}
