/*
 * Turns a shape's parameters into an array of outline points and maps them through the shape's
 * matrix. CShapeContour holds a copy of the parameters and the array: SetParameter reports whether
 * anything changed, Calculate has a generator fill the array and then transform it in place, and
 * GetSize and GetContour hand out the result. The rounded rectangle generator borrows the ellipse
 * generator for its corners. Arrays travel as a pointer and a count, both by reference, and the
 * pointer must be null or come from new[], because the generators free it before they store a new
 * one.
 */
#include "layer/shapes/ShapeContour.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "layer/base/DorvikDebug.h"
#include "layer/geometry/ShapeGeometry.h"
#include "layer/shapes/ShapePoints.h"
#include "layer/transform/TransformTool.h"

// Built with -ffp-contract=off: every step keeps its own mix of single and
// double precision, and a fused multiply-add would change the last bits.

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace Dorvik_Shape_Contour {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kLog10Of2 = 0.3010299956639812;

// Empties the caller's contour.
void ClearContour(Point*& pContour, int& nSize) {
  delete[] pContour;
  pContour = nullptr;
  nSize = 0;
}

// An allocation of nCount points that failed (or whose count is beyond
// what a contour may hold): the line, an empty contour, E_OUTOFMEMORY.
HRESULT FailedReset(Point*& pContour, int& nSize) {
  ClearContour(pContour, nSize);
  DebugMsg("[Assert] ResetContour(pContour,nSize) , Error! hr=%x", static_cast<unsigned>(E_OUTOFMEMORY));
  return E_OUTOFMEMORY;
}

// Copies a vertex list into the caller's contour (polygon and star).
HRESULT TakeVertices(const std::vector<Point>& points, Point*& pContour, int& nSize) {
  const int n = static_cast<int>(points.size());
  // ResetContour has freed the old array even when it fails, so the failure path must also zero
  // the count. An empty list succeeds with a null contour and size 0.
  if (ResetContour(pContour, n) < 0) return FailedReset(pContour, nSize);
  if (n > 0) std::memcpy(pContour, points.data(), points.size() * sizeof(Point));
  nSize = n;
  return S_OK;
}

// The ellipse's point count: 4 up to a perimeter estimate of 32 (or for
// NaN), else 2^(k + 1); -1 when that is more than a contour may hold.
int64_t EllipsePointCount(float perimeter) {
  // The negated test sends NaN to 4 as well. For a perimeter of 100, 12.5 has a base 2 logarithm
  // of about 3.64, k is 3 and the result is 16. Every count is a power of two from 4 up, so it
  // splits evenly into quarters.
  if (!(perimeter > 32.0f)) return 4;
  const double k = std::trunc(std::log10(0.125 * static_cast<double>(perimeter)) / kLog10Of2);
  // This bounds the shift below and also catches an infinite perimeter, whose k is infinite.
  if (!(k + 1.0 <= 24.0)) return -1;
  return int64_t{1} << (static_cast<int>(k) + 1);
}

}  // namespace

void GetRectInfo(const Point& a, const Point& b, float& left, float& top, float& width, float& height) {
  left = a.x < b.x ? a.x : b.x;
  top = a.y < b.y ? a.y : b.y;
  width = std::fabs(a.x - b.x);
  height = std::fabs(a.y - b.y);
}

// The old array is freed before the new one is requested, so its points are lost even on failure.
// A size of 0 or less succeeds with null. The count is taken by value: the caller has to update
// its own.
HRESULT ResetContour(Point*& pContour, int nSize) {
  delete[] pContour;
  pContour = nullptr;
  if (nSize <= 0) return S_OK;
  pContour = new (std::nothrow) Point[static_cast<size_t>(nSize)]();
  return pContour ? S_OK : E_OUTOFMEMORY;
}

HRESULT CContourGenerator::TransformContour(const float* pMatrix, Point* pContour, int nSize) {
  // Points claimed without an array would be mapped through null; a null
  // matrix is the transform tool's to answer.
  if (nSize > 0 && !pContour) return E_POINTER;
  float matrix[MATRIX_SIZE];
  // The tool works on a copy, so the caller's const matrix stays as it was whatever the tool does
  // with its argument.
  if (pMatrix) std::memcpy(matrix, pMatrix, sizeof(matrix));
  CTransformTool tool(nullptr);
  for (int i = 0; i < nSize; ++i) {
    const HRESULT hr = tool.UpdateTransformPoint(pContour[i], pMatrix ? matrix : nullptr);
    if (hr < 0) return hr;
  }
  return S_OK;
}

HRESULT CRectangleContourGenerator::GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) {
  float left, top, width, height;
  GetRectInfo(param.ptBegin, param.ptEnd, left, top, width, height);
  if (ResetContour(pContour, 4) < 0) return FailedReset(pContour, nSize);
  nSize = 4;
  // The order is top left, top right, bottom right, bottom left, and the first point is not
  // repeated at the end.
  pContour[0] = {left, top};
  pContour[1] = {left + width, top};
  pContour[2] = {left + width, top + height};
  pContour[3] = {left, top + height};
  return S_OK;
}

void CEllipseContourGenerator::m_fnPartialInterpolation(const EllipseInfo& info, Point* p, int q) {
  const float step = static_cast<float>(kHalfPi / q);
  float angle = 0.0f;
  for (int j = 1; j < q; ++j) {
    // The angle is a running float sum; j * step would round differently and change the last bits
    // of the points. The sweep goes from the leftmost point towards the top and fills only p[1] to
    // p[q - 1], so with q = 1 it does nothing.
    angle += step;
    const double a = angle;
    p[j].x = static_cast<float>(info.cx - static_cast<double>(info.rx) * std::cos(a));
    p[j].y = static_cast<float>(info.cy - static_cast<double>(info.ry) * std::sin(a));
  }
}

void CEllipseContourGenerator::m_fnReflection(const EllipseInfo& info, Point* p, int q) {
  const float cx2 = 2.0f * info.cx;
  const float cy2 = 2.0f * info.cy;
  for (int j = 1; j < q; ++j) {
    // Only the first quarter is read, so it must be complete. With q = 4 and j = 1, p[5] mirrors
    // p[3] left to right, p[9] is p[1] turned through the centre, and p[13] mirrors p[3] top to
    // bottom.
    p[q + j] = {cx2 - p[q - j].x, p[q - j].y};
    p[2 * q + j] = {cx2 - p[j].x, cy2 - p[j].y};
    p[3 * q + j] = {p[q - j].x, cy2 - p[q - j].y};
  }
}

HRESULT CEllipseContourGenerator::GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) {
  float left, top, width, height;
  GetRectInfo(param.ptBegin, param.ptEnd, left, top, width, height);
  EllipseInfo info;
  info.rx = width * 0.5f;
  info.ry = height * 0.5f;
  info.cx = static_cast<float>(static_cast<double>(left) + static_cast<double>(width) * 0.5);
  info.cy = static_cast<float>(static_cast<double>(top) + static_cast<double>(height) * 0.5);

  // The estimate is exact for a circle, where the second term vanishes. Half axes of 30 and 10
  // give about 62.8 + 80 = 142.8, which leads to 32 points.
  const float perimeter =
      static_cast<float>(kTwoPi * static_cast<double>(info.ry) + static_cast<double>((info.rx - info.ry) * 4.0f));
  const int64_t n = EllipsePointCount(perimeter);
  if (n < 0 || n > kMaxEllipsePoints) return FailedReset(pContour, nSize);
  if (ResetContour(pContour, static_cast<int>(n)) < 0) return FailedReset(pContour, nSize);
  nSize = static_cast<int>(n);

  const int q = nSize / 4;
  Point* p = pContour;
  // The four extreme points are set directly, free of sine and cosine rounding; the two calls
  // below fill the gaps between them, interpolation first because the reflection reads its points.
  p[0] = {info.cx - info.rx, info.cy};
  p[q] = {info.cx, info.cy - info.ry};
  p[2 * q] = {info.cx + info.rx, info.cy};
  p[3 * q] = {info.cx, info.cy + info.ry};
  m_fnPartialInterpolation(info, p, q);
  m_fnReflection(info, p, q);
  return S_OK;
}

HRESULT CRoundedRectangleContourGenerator::m_fnGetCornerEllipseContour(const ShapeParam& param, Point*& pContour,
                                                                       int& nSize) {
  float left, top, width, height;
  GetRectInfo(param.ptBegin, param.ptEnd, left, top, width, height);
  // The radius is doubled in 64 bits, as twice a large int would overflow.
  const float d = static_cast<float>(2 * static_cast<int64_t>(param.nRoundedRadius));
  ShapeParam tempEllipseParam = param;
  tempEllipseParam.shape_type = SHAPE_TYPE_ELLIPSE;
  tempEllipseParam.ptBegin = {left, top};
  tempEllipseParam.ptEnd = {left + d, top + d};

  ClearContour(pContour, nSize);
  CEllipseContourGenerator ellipseGenerator;
  Point* pTempContour = nullptr;
  int nTempSize = 0;
  const HRESULT hr = ellipseGenerator.GenerateContour(tempEllipseParam, pTempContour, nTempSize);
  if (hr < 0) {
    delete[] pTempContour;
    DebugMsg("[Assert] ellipseGenerator.GenerateContour(tempEllipseParam, pTempContour, nTempSize) , Error! hr=%x",
             static_cast<unsigned>(hr));
    return hr;
  }
  pContour = pTempContour;
  nSize = nTempSize;
  return S_OK;
}

HRESULT CRoundedRectangleContourGenerator::m_fnInsertConnectionPoint(const ShapeParam&, Point*& pContour,
                                                                     int& nSize) {
  if (!pContour || nSize < 4) return E_POINTER;
  const int q = nSize / 4;
  Point* pBlocks = nullptr;
  if (ResetContour(pBlocks, nSize + 4) < 0) {
    ClearContour(pContour, nSize);
    return E_OUTOFMEMORY;
  }
  // Each quarter is copied with the first point of the next one added, so that every corner arc
  // has both its ends once the corners move apart. Sixteen points become four blocks of five: the
  // first holds points 0 to 4, the last 12 to 15 and then 0 again.
  for (int i = 0; i < 4; ++i) {
    Point* block = pBlocks + i * (q + 1);
    std::memcpy(block, pContour + i * q, static_cast<size_t>(q) * sizeof(Point));
    block[q] = pContour[((i + 1) % 4) * q];
  }
  delete[] pContour;
  pContour = pBlocks;
  nSize += 4;
  return S_OK;
}

void CRoundedRectangleContourGenerator::m_fnOffsetCorner(Point* pBlock, int nCount, float dx, float dy) {
  if (dx == 0.0f && dy == 0.0f) return;
  for (int k = 0; k < nCount; ++k) {
    pBlock[k].x += dx;
    pBlock[k].y += dy;
  }
}

HRESULT CRoundedRectangleContourGenerator::m_fnDispatchCorner(const ShapeParam& param, Point* pContour, int nSize) {
  float left, top, width, height;
  GetRectInfo(param.ptBegin, param.ptEnd, left, top, width, height);
  const float d = static_cast<float>(2 * static_cast<int64_t>(param.nRoundedRadius));
  const int block = nSize / 4;
  // The circle already sits in the top left corner, so the other blocks move by the box size less
  // the diameter: 100 by 60 with radius 10 gives 80 and 40. The straight edges need no points of
  // their own; they run from the end of one block to the start of the next.
  const float ox = width - d;
  const float oy = height - d;
  m_fnOffsetCorner(pContour, block, 0.0f, 0.0f);
  m_fnOffsetCorner(pContour + block, block, ox, 0.0f);
  m_fnOffsetCorner(pContour + 2 * block, block, ox, oy);
  m_fnOffsetCorner(pContour + 3 * block, block, 0.0f, oy);
  return S_OK;
}

HRESULT CRoundedRectangleContourGenerator::GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) {
  HRESULT hr = m_fnGetCornerEllipseContour(param, pContour, nSize);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnGetCornerEllipseContour(param,pContour,nSize) , Error! hr=%x", static_cast<unsigned>(hr));
    ClearContour(pContour, nSize);
    return hr;
  }
  hr = m_fnInsertConnectionPoint(param, pContour, nSize);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnInsertConnectionPoint(param,pContour,nSize) , Error! hr=%x", static_cast<unsigned>(hr));
    ClearContour(pContour, nSize);
    return hr;
  }
  return m_fnDispatchCorner(param, pContour, nSize);
}

HRESULT CRegularPolygonContourGenerator::GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) {
  // Too few sides are refused before the caller's contour is touched; a count over the limit or a
  // failed allocation empties it instead.
  if (param.nNumSides < 3) return E_INVALIDARG;
  if (param.nNumSides > shape_points::kMaxVertices) return FailedReset(pContour, nSize);
  std::vector<Point> points;
  try {
    GetRegularPolygonPoints(points, param.ptBegin, param.ptEnd, param.nNumSides);
  } catch (const std::bad_alloc&) {
    return FailedReset(pContour, nSize);
  }
  return TakeVertices(points, pContour, nSize);
}

HRESULT CStarContourGenerator::GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) {
  if (param.nNumSides < 3) return E_INVALIDARG;
  // Twice the side count is taken in 64 bits: a count beyond the vertex
  // limit is an allocation that cannot be made.
  const int64_t count = 2 * static_cast<int64_t>(param.nNumSides);
  if (count > shape_points::kMaxVertices) return FailedReset(pContour, nSize);
  std::vector<Point> points;
  try {
    // A star has two vertices per side counted, so 5 gives 10. The bad_alloc handler below turns a
    // failed vector allocation into an error code.
    GetStarPoints(points, param.ptBegin, param.ptEnd, static_cast<int32_t>(count), 1.0f - param.fIndent);
  } catch (const std::bad_alloc&) {
    return FailedReset(pContour, nSize);
  }
  return TakeVertices(points, pContour, nSize);
}

CShapeContour::~CShapeContour() {
  delete m_pShapeParam;
  m_pShapeParam = nullptr;
  delete[] m_pContour;
  m_pContour = nullptr;
  m_nSize = 0;
}

namespace {

// Values are compared exactly, and a NaN in the matrix counts as a change. A field added to
// ShapeParam has to be compared here too, or a change to it alone would be answered with the old
// contour.
bool SameParameters(const ShapeParam& a, const ShapeParam& b) {
  if (a.shape_type != b.shape_type || !(a.ptBegin == b.ptBegin) || !(a.ptEnd == b.ptEnd) ||
      a.draw_type != b.draw_type || !(a.crFill == b.crFill) || !(a.crStroke == b.crStroke) ||
      a.merge_type != b.merge_type || a.nStrokeWidth != b.nStrokeWidth || a.nDashPatternSize != b.nDashPatternSize ||
      a.nRoundedRadius != b.nRoundedRadius || a.nNumSides != b.nNumSides || a.fIndent != b.fIndent ||
      a.bAntiAliasing != b.bAntiAliasing) {
    return false;
  }
  for (int k = 0; k < MATRIX_SIZE; ++k) {
    if (a.TransformMatrix[k] != b.TransformMatrix[k]) return false;
  }
  // The cap keeps the loop within the pattern array when the count is too large; a negative count
  // compares no dashes.
  const int dashes = a.nDashPatternSize < MAX_DASHPATTERN_SIZE ? a.nDashPatternSize : MAX_DASHPATTERN_SIZE;
  for (int k = 0; k < dashes; ++k) {
    if (a.DashLinePattern[k] != b.DashLinePattern[k]) return false;
  }
  return true;
}

}  // namespace

bool CShapeContour::SetParameter(const ShapeParam& param) {
  if (m_pShapeParam && SameParameters(*m_pShapeParam, param)) return false;
  // If this allocation fails the method still returns true, and Calculate then answers E_POINTER
  // because no parameters are held.
  if (!m_pShapeParam) m_pShapeParam = new (std::nothrow) ShapeParam;
  if (m_pShapeParam) *m_pShapeParam = param;
  return true;
}

HRESULT CShapeContour::Calculate(CContourGenerator* pGenerator) {
  if (!m_pShapeParam || !pGenerator) return E_POINTER;
  HRESULT hr = pGenerator->GenerateContour(*m_pShapeParam, m_pContour, m_nSize);
  if (hr < 0) {
    DebugMsg("[Assert] pGenerator->GenerateContour(*m_pShapeParam,m_pContour,m_nSize) , Error! hr=%x",
             static_cast<unsigned>(hr));
  } else {
    // The mapping overwrites the points, so it may run only once on each freshly generated array;
    // a second pass would apply the matrix twice.
    hr = pGenerator->TransformContour(m_pShapeParam->TransformMatrix, m_pContour, m_nSize);
    if (hr < 0) {
      DebugMsg(
          "[Assert] pGenerator->TransformContour(m_pShapeParam->TransformMatrix,m_pContour,m_nSize) , Error! hr=%x",
          static_cast<unsigned>(hr));
    }
  }
  if (hr < 0) {
    // The held copy goes with the failure, so that the same parameters
    // asked for again are recomputed rather than answered with the points
    // of an earlier shape.
    delete m_pShapeParam;
    m_pShapeParam = nullptr;
  }
  return hr;
}

HRESULT CShapeContour::GetContour(Point* pPoints, int nCapacity) {
  if (!pPoints) return E_POINTER;
  // The capacity is counted in points, not bytes. An array that is too small receives nothing, so
  // callers should ask GetSize first.
  if (nCapacity < m_nSize) {
    DebugMsg("[CShapeContour][GetContour] Error: Input array size is too small!");
    return E_FAIL;
  }
  if (m_nSize > 0) std::memcpy(pPoints, m_pContour, static_cast<size_t>(m_nSize) * sizeof(Point));
  return S_OK;
}

HRESULT CShapeContour::GetSize(int& nSize) {
  nSize = m_nSize;
  return S_OK;
}

}  // namespace Dorvik_Shape_Contour
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
