// The transformed shapes' bounding rectangles. Ellipses and the corners of
// rounded rectangles are bounded in closed form from three mapped points.
#include <cmath>
#include <vector>

#include "layer/geometry/MatrixOps.h"
#include "layer/shapes/ShapePoints.h"
#include "layer/shapes/ShapeTool.h"
#include "layer/transform/TransformTool.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace Dorvik_Shape_GetBoundingRect {

namespace {

constexpr float kFar = 10000000.0f;

struct Extremes {
  float minX = kFar, minY = kFar, maxX = -kFar, maxY = -kFar;
  void Add(float left, float top, float right, float bottom) {
    minX = std::fmin(minX, left);
    minY = std::fmin(minY, top);
    maxX = std::fmax(maxX, right);
    maxY = std::fmax(maxY, bottom);
  }
  void Write(RectF& rect) const { rect = {minX, minY, maxX, maxY}; }
};

// The bounds of the ellipse with centre c and half axes (a, 0) and (0, -b)
// after the matrix: from the images c', u, v of c, c + (a, 0), c + (0, -b).
void MappedEllipse(float* m, float cx, float cy, float a, float b, float& left, float& top, float& right, float& bottom) {
  CTransformTool tool(nullptr);
  Point c{cx, cy}, u{cx + a, cy}, v{cx, cy - b};
  tool.UpdateTransformPoint(c, m);
  tool.UpdateTransformPoint(u, m);
  tool.UpdateTransformPoint(v, m);
  const float dx = std::sqrt((u.x - c.x) * (u.x - c.x) + (v.x - c.x) * (v.x - c.x));
  const float dy = std::sqrt((u.y - c.y) * (u.y - c.y) + (v.y - c.y) * (v.y - c.y));
  left = c.x - dx;
  top = c.y - dy;
  right = c.x + dx;
  bottom = c.y + dy;
}

HRESULT PointBounds(std::vector<Point>& points, float* m, RectF& rect) {
  const bool identity = IsIdentityMatrix4x4(m);
  CTransformTool tool(nullptr);
  Extremes e;
  for (Point& p : points) {
    if (!identity) tool.UpdateTransformPoint(p, m);
    e.Add(p.x, p.y, p.x, p.y);
  }
  e.Write(rect);
  return S_OK;
}

}  // namespace

HRESULT GetBoundingRect_Rectangle(const Point& b, const Point& e, float* m, RectF& rect) {
  const float left = std::fmin(b.x, e.x), top = std::fmin(b.y, e.y);
  rect = {left, top, left + std::fabs(b.x - e.x), top + std::fabs(b.y - e.y)};
  if (IsIdentityMatrix4x4(m)) return S_OK;
  CTransformTool tool(nullptr);
  return tool.UpdateBoundingBox(rect, m);
}

HRESULT GetBoundingRect_RoundedRectangle(const Point& b, const Point& e, float r, float* m, RectF& rect) {
  if (IsIdentityMatrix4x4(m)) return GetBoundingRect_Rectangle(b, e, m, rect);
  const float cx = (b.x + e.x) * 0.5f, cy = (b.y + e.y) * 0.5f;
  const float hw = std::fabs(b.x - e.x) * 0.5f, hh = std::fabs(b.y - e.y) * 0.5f;
  // Each corner square runs from the box corner (half size from the
  // centre) to half size - r - r; its own centre and half size follow.
  const float innerX = hw - r - r, innerY = hh - r - r;
  const float sx = (hw + innerX) * 0.5f, sy = (hh + innerY) * 0.5f;
  const float halfX = (hw - innerX) * 0.5f, halfY = (hh - innerY) * 0.5f;
  Extremes all;
  for (const float signX : {-1.0f, 1.0f})
    for (const float signY : {-1.0f, 1.0f}) {
      float left, top, right, bottom;
      MappedEllipse(m, cx + signX * sx, cy + signY * sy, halfX, halfY, left, top, right, bottom);
      all.Add(left, top, right, bottom);
    }
  all.Write(rect);
  return S_OK;
}

HRESULT GetBoundingRect_Ellipse(const Point& b, const Point& e, float* m, RectF& rect) {
  const float cx = (b.x + e.x) * 0.5f, cy = (b.y + e.y) * 0.5f;
  const float a = std::fabs(b.x - e.x) * 0.5f, bb = std::fabs(b.y - e.y) * 0.5f;
  if (IsIdentityMatrix4x4(m)) {
    rect = {cx - a, cy - bb, cx + a, cy + bb};
    return S_OK;
  }
  MappedEllipse(m, cx, cy, a, bb, rect.left, rect.top, rect.right, rect.bottom);
  return S_OK;
}

HRESULT GetBoundingRect_RegularPolygon(const Point& c, const Point& v, int n, float* m, RectF& rect) {
  std::vector<Point> points;
  const HRESULT hr = shape_points::Polygon(points, c, v, n);
  return hr < 0 ? hr : PointBounds(points, m, rect);
}

HRESULT GetBoundingRect_Star(const Point& c, const Point& v, int n, float q, float* m, RectF& rect) {
  std::vector<Point> points;
  const HRESULT hr = shape_points::Star(points, c, v, n, q);
  return hr < 0 ? hr : PointBounds(points, m, rect);
}

}  // namespace Dorvik_Shape_GetBoundingRect
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
