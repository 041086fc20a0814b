// The transform tool's matrix updates, point and box mapping and the
// dispatch of a layer transform to its members in column stripes. Built
// without contraction: the mapped coordinates are pinned to the bit.
#include "layer/transform/TransformTool.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engutil/core/RecordChecks.h"
#include "platform/HostInfo.h"
#include "layer/geometry/MatrixOps.h"
#include "layer/geometry/ShapeGeometry.h"
#include "layer/geometry/VxMatrix.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace transform_tool {

void Identity(float* m) {
  // The multiples of 5, entries 0, 5, 10 and 15, are the diagonal of the 4 by 4 matrix.
  for (int k = 0; k < 16; ++k) m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

// M <- M step, through a copy of M.
void Append(float* m, const float* step) {
  // m is both the left factor and the destination, so the factor is read from a copy while the
  // product is written.
  float copy[16];
  std::memcpy(copy, m, sizeof copy);
  MatMul4x4(copy, step, m);
}

void AppendTranslate(float* m, float tx, float ty) {
  float t[16];
  Identity(t);
  // Points are row vectors, so the offset sits in the fourth row, where MapPoint adds m[12] to x
  // and m[13] to y.
  t[12] = tx;
  t[13] = ty;
  Append(m, t);
}

// M <- M T(-cx, -cy) L T(cx, cy), L zero but m0, m1, m4, m5 and
// m10 = m15 = 1: a linear step about (cx, cy).
void AppendAbout(float* m, float m0, float m1, float m4, float m5, float cx, float cy) {
  float step[16] = {};
  step[0] = m0;
  step[1] = m1;
  step[4] = m4;
  step[5] = m5;
  step[10] = 1.0f;
  step[15] = 1.0f;
  // With row vectors the step appended first acts first: move the centre to the origin, apply the
  // linear part, move back. Scaling by 2 about cx = 10 takes x = 12 to 2, then 4, then 14, while x
  // = 10 stays put.
  AppendTranslate(m, -cx, -cy);
  Append(m, step);
  AppendTranslate(m, cx, cy);
}

// Halves away from zero, in double; a value outside the 32-bit range is
// held at its end (NaN gives 0) rather than converted undefined.
long RoundToLong(double v) {
  // 2.5 gives 3 and -2.5 gives -3. A NaN fails the comparison, takes the second branch and is
  // still NaN in r.
  const double r = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  // Only NaN differs from itself. It has to leave here, because both range tests below are false
  // for it and it would reach the cast.
  if (!(r == r)) return 0;
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

void MapPoint(const float* m, float x, float y, float& outX, float& outY) {
  // The divisor is 1 for an affine matrix and varies with the point under perspective. Keep the
  // order of the three terms here and below: another grouping rounds differently and changes the
  // pinned coordinates.
  const float w = m[3] * x + m[15] + m[7] * y;
  outX = (m[0] * x + m[12] + m[4] * y) / w;
  outY = (m[1] * x + m[13] + m[5] * y) / w;
}

void MapPoint(const double* m, double x, double y, float& outX, float& outY) {
  // This overload multiplies by a reciprocal where the float one divides, which can round
  // differently, so the two forms are not interchangeable. Values narrow to float only at the end.
  const double r = 1.0 / (m[3] * x + m[15] + m[7] * y);
  outX = static_cast<float>((m[0] * x + m[12] + m[4] * y) * r);
  outY = static_cast<float>((m[1] * x + m[13] + m[5] * y) * r);
}

struct Extent {
  float minX, minY, maxX, maxY;
};

Extent Span(const float xs[4], const float ys[4]) {
  Extent e{xs[0], ys[0], xs[0], ys[0]};
  for (int k = 1; k < 4; ++k) {
    // fmin and fmax return the other operand when one is NaN, so a NaN corner drops out. Only if
    // all four are NaN does the extent stay NaN, which RoundToLong turns into 0.
    e.minX = std::fmin(e.minX, xs[k]);
    e.maxX = std::fmax(e.maxX, xs[k]);
    e.minY = std::fmin(e.minY, ys[k]);
    e.maxY = std::fmax(e.maxY, ys[k]);
  }
  return e;
}

Rect Rounded(const Extent& e) {
  Rect r;
  // Edges go to the nearest integer, not outward: an extent of 0.4 to 10.6 becomes 0 to 11.
  r.left = RoundToLong(e.minX);
  r.top = RoundToLong(e.minY);
  r.right = RoundToLong(e.maxX);
  r.bottom = RoundToLong(e.maxY);
  return r;
}

// The corners as floats (widened for a double matrix), mapped, each
// mapped coordinate a float, the extent rounded.
template <class Real>
Rect IntegerBox(const Rect& rect, const Real* m) {
  const Real l = static_cast<float>(rect.left), t = static_cast<float>(rect.top);
  const Real r = static_cast<float>(rect.right), b = static_cast<float>(rect.bottom);
  const Real cornersX[4] = {l, r, l, r};
  const Real cornersY[4] = {t, t, b, b};
  float xs[4], ys[4];
  // All four corners are mapped because a rotation or perspective can make any of them the extreme
  // one.
  for (int k = 0; k < 4; ++k) MapPoint(m, cornersX[k], cornersY[k], xs[k], ys[k]);
  return Rounded(Span(xs, ys));
}

float EdgeLength(float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  // The sum of squares is rounded to float before the root is taken in double; widening earlier
  // would change low bits.
  const float squared = dx * dx + dy * dy;
  return static_cast<float>(std::sqrt(static_cast<double>(squared)));
}

}  // namespace transform_tool

using namespace transform_tool;

CTransformTool::CTransformTool(LayerWorkerPool* pool) : m_pThreadPool(pool) {
  FillMemberTables(m_fnMembers, m_fnMembersSSE4);
}

CTransformTool::~CTransformTool() = default;

HRESULT CTransformTool::EnableSSE4(signed char c) {
  // Asked for on a processor without SSE4.1, the second table's members
  // would end the process at their first instruction: the portable ones
  // stay selected there.
  m_bSSE4 = (c == 1 && vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) ? 1 : 0;
  // The answer is S_OK even where SSE4.1 is absent, so a caller cannot tell from it which table is
  // in use.
  return S_OK;
}

HRESULT CTransformTool::UpdateTranslate(float* pMatrix, float dx, float dy) {
  if (!pMatrix) return E_POINTER;
  AppendTranslate(pMatrix, dx, dy);
  return S_OK;
}

HRESULT CTransformTool::UpdateRotate(float* pMatrix, float angle, float cx, float cy) {
  if (!pMatrix) return E_POINTER;
  const double a = angle;
  const double s = std::sin(a), c = std::cos(a);
  // The angle is in radians. At a quarter turn (1, 0) goes to about (0, 1), which is clockwise
  // where y points down.
  AppendAbout(pMatrix, static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c),
              cx, cy);
  return S_OK;
}

HRESULT CTransformTool::UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy) {
  if (!pMatrix) return E_POINTER;
  AppendAbout(pMatrix, sx, 0.0f, 0.0f, sy, cx, cy);
  return S_OK;
}

HRESULT CTransformTool::UpdateDeform(float* pMatrix, Point* pFrom, Point* pTo, int nCount) {
  if (!pFrom || !pTo || nCount != 4) return E_INVALIDARG;
  if (!pMatrix) return E_POINTER;
  // Four point pairs give eight equations for the eight free entries of a projective matrix, the
  // ninth being fixed at 1. From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) follows h0 x + h1 y +
  // h2 - h6 x u - h7 y u = u, and likewise for v with h3 to h5.
  VxMatrix a(8, 8), b(8, 1), h(8, 1);
  if (!a.m_ppData || !b.m_ppData || !h.m_ppData) return E_OUTOFMEMORY;
  for (int i = 0; i < 4; ++i) {
    const float x = pFrom[i].x, y = pFrom[i].y, u = pTo[i].x, v = pTo[i].y;
    // Each pair fills two rows, even for u and odd for v. Entries 3 to 5 of even and 0 to 2 of odd
    // are not written, so they must already be zero.
    double* even = a.m_ppData[2 * i];
    double* odd = a.m_ppData[2 * i + 1];
    even[0] = x;
    even[1] = y;
    even[2] = 1.0;
    even[6] = static_cast<float>(-x * u);
    even[7] = static_cast<float>(-y * u);
    b.m_ppData[2 * i][0] = u;
    odd[3] = x;
    odd[4] = y;
    odd[5] = 1.0;
    odd[6] = static_cast<float>(-x * v);
    odd[7] = static_cast<float>(-y * v);
    b.m_ppData[2 * i + 1][0] = v;
  }
  if (SolveLinearSystem(h, a, b) != 0 || h.m_nRows != 8) return E_FAIL;
  float step[16] = {};
  // Places the unknowns where MapPoint reads them: h0, h1, h2 as m0, m4, m12 for x, h3, h4, h5 as
  // m1, m5, m13 for y, and h6, h7 as m3, m7 for the divisor.
  static const int kPlace[8] = {0, 4, 12, 1, 5, 13, 3, 7};
  for (int k = 0; k < 8; ++k) step[kPlace[k]] = static_cast<float>(h.m_ppData[k][0]);
  step[10] = 1.0f;
  step[15] = 1.0f;
  // pMatrix is first written here, so every failure above leaves it as it was.
  Append(pMatrix, step);
  return S_OK;
}

HRESULT CTransformTool::UpdateTransformPoint(Point& pt, float* pMatrix) {
  if (!pMatrix) return E_POINTER;
  // The point is both input and output. MapPoint takes x and y by value, so storing the new x does
  // not disturb the computation of y.
  MapPoint(pMatrix, pt.x, pt.y, pt.x, pt.y);
  return S_OK;
}

HRESULT CTransformTool::UpdateTransformPoint(Point& pt, const double* pMatrix) {
  if (!pMatrix) return E_POINTER;
  MapPoint(pMatrix, pt.x, pt.y, pt.x, pt.y);
  return S_OK;
}

HRESULT CTransformTool::UpdateBoundingBox(RectF& rect, float* pMatrix) {
  if (!pMatrix) return E_POINTER;
  const float cornersX[4] = {rect.left, rect.right, rect.left, rect.right};
  const float cornersY[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
  float xs[4], ys[4];
  for (int k = 0; k < 4; ++k) MapPoint(pMatrix, cornersX[k], cornersY[k], xs[k], ys[k]);
  const Extent e = Span(xs, ys);
  rect.left = e.minX;
  rect.top = e.minY;
  // The right edge is rebuilt from the left edge and the width, and float rounding can make that
  // differ from maxX.
  rect.right = e.minX + (e.maxX - e.minX);
  rect.bottom = e.minY + (e.maxY - e.minY);
  return S_OK;
}

HRESULT CTransformTool::ComputeTransformBoundingBox(Rect& rect, float* pMatrix) {
  if (!pMatrix) return E_POINTER;
  rect = IntegerBox(rect, static_cast<const float*>(pMatrix));
  return S_OK;
}

HRESULT CTransformTool::ComputeTransformBoundingBox(Rect& rect, const double* pMatrix) {
  if (!pMatrix) return E_POINTER;
  rect = IntegerBox(rect, pMatrix);
  return S_OK;
}

Rect CTransformTool::GetBlockRect(const Rect& r, int i, int n) {
  // For left 10, right 31 and n = 4, w is 5 and the stripes are 10-15, 15-20, 20-25 and 25-31. A
  // rectangle narrower than n gives w = 0, and the last stripe takes it all.
  const long w = (r.right - r.left) / n;
  Rect block = r;
  block.left = r.left + i * w;
  block.right = (i == n - 1) ? r.right : block.left + w;
  return block;
}

HRESULT CTransformTool::Process(BufferData* src, BufferData* out, float* pMatrix) {
  BlendParam normal;
  normal.enBlendMode = BLEND_MODE_NORMAL;
  normal.nOpacity = 100;
  normal.bOpaqueBackground = false;
  return Process(src, out, &normal, pMatrix);
}

HRESULT CTransformTool::Process(BufferData* src, BufferData* out, BlendParam* param, float* pMatrix) {
  if (!src || !out || !src->pBuffer || !out->pBuffer || !param || !pMatrix) return E_POINTER;
  if (param->bOpaqueBackground) return E_NOTIMPL;
  const int mode = param->enBlendMode;
  // The mode indexes the member tables below, so it must be in range before the lookup.
  if (mode < 0 || mode >= BLEND_MODE_TOTAL) return E_INVALIDARG;
  // The members read four-channel targets from four-channel sources and
  // masks from either.
  if (out->nChannelNumber != 1 && out->nChannelNumber != 4) return E_INVALIDARG;
  if (out->nChannelNumber == 4 && src->nChannelNumber != 4) return E_INVALIDARG;
  // Rows that cannot hold the target's pixels would be written past.
  if (out->nWidth > 0 && out->nHeight > 0 &&
      !engutil::StrideHoldsRow(out->nWidth, out->nChannelNumber, out->nStride))
    return E_INVALIDARG;

  double forward[16], inverse[16] = {};
  for (int k = 0; k < 16; ++k) forward[k] = pMatrix[k];
  if (MatInv4x4D(forward, inverse) < 0) return E_FAIL;

  // The source region is mapped forward only to find which target pixels to visit; the members go
  // back to the source through the inverse.
  Rect box = src->rectROI;
  ComputeTransformBoundingBox(box, forward);
  Rect target;
  target.right = out->nWidth;
  target.bottom = out->nHeight;
  Rect clip;
  // With no overlap the target stays untouched and the answer is S_OK, even for a mode without a
  // member, since the table is consulted later.
  if (!GetIntersectRect(box, target, clip)) return S_OK;

  if (!IsPureTranslation(inverse) && out->nChannelNumber != 1) {
    const float w = static_cast<float>(src->nWidth), h = static_cast<float>(src->nHeight);
    float x00, y00, x10, y10, x01, y01, x11, y11;
    MapPoint(pMatrix, 0.0f, 0.0f, x00, y00);
    MapPoint(pMatrix, w, 0.0f, x10, y10);
    MapPoint(pMatrix, 0.0f, h, x01, y01);
    MapPoint(pMatrix, w, h, x11, y11);
    const float top = EdgeLength(x00, y00, x10, y10), bottom = EdgeLength(x01, y01, x11, y11);
    const float left = EdgeLength(x00, y00, x01, y01), right = EdgeLength(x10, y10, x11, y11);
    // The smallest ratio of a mapped edge to its source edge. A 200 by 100 source with mapped
    // edges 100, 120, 80 and 90 gives min(100 / 200, 80 / 100) = 0.5. This is set before any
    // stripe starts, as they all share the interpolator.
    const float scale = std::fmin(std::fmin(top, bottom) / w, std::fmin(left, right) / h);
    m_Interpolator.Init(scale);
  }

  const Member member = (m_bSSE4 == 1 ? m_fnMembersSSE4 : m_fnMembers)[mode];
  if (!member) return E_NOTIMPL;

  // Above 100 % the members' 16-bit lanes would overflow.
  int opacity = param->nOpacity;
  if (opacity < 0) opacity = 0;
  if (opacity > 100) opacity = 100;
  // Percent becomes a scale of 0 to 256, truncated: 50 gives 128, 33 gives 84 and 100 gives 256.
  const int scaled = opacity * 256 / 100;

  int n = m_pThreadPool ? m_pThreadPool->QueryThreadCount() : 0;
  // The task records and the arrays below have kMaxTasks entries.
  if (n > kMaxTasks) n = kMaxTasks;

  // The records and the interpolator belong to the tool, so overlapping Process calls on one tool
  // would overwrite each other's tasks.
  auto fill = [&](int k, const Rect& block) {
    TransformTaskParam& task = m_TaskParam[k];
    task.pTool = this;
    task.pBufSrc = src;
    task.pBufDst = out;
    task.rectBlock = block;
    std::memcpy(task.InverseMatrix, inverse, sizeof inverse);
    task.nScaledOpacity = scaled;
    task.pInterpolator = &m_Interpolator;
  };

  // Without a pool n is 0, and the whole clip runs as one block on the calling thread.
  if (n <= 1 || clip.right < n || clip.bottom < n) {
    fill(0, clip);
    int result = S_OK;
    member(&m_TaskParam[0], &result);
    return result;
  }
  void* records[kMaxTasks];
  int results[kMaxTasks];
  for (int k = 0; k < n; ++k) {
    fill(k, GetBlockRect(clip, k, n));
    records[k] = &m_TaskParam[k];
  }
  // Stripes do not overlap in x, so each worker writes its own pixels. The records point at caller
  // buffers and results lives on this stack, so the stripes must be finished when Run returns.
  return m_Slots.Run(n, m_pThreadPool, member, records, results);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
