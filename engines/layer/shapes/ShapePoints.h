// The vertex lists of polygons and stars for drawing and bounding, with the
// counts and allocations the shape records can ask for checked.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "layer/geometry/ShapeGeometry.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace shape_points {

// The most vertices a polygon or star is given: each vertex is computed
// for the bounds, the contour and the path, while past 2^16 more of them
// move the outline by less than a pixel for any radius below 8 x 10^8
// (an n-gon stays within r x pi^2 / (2 n^2) of its circle). More is a
// list that cannot be had.
constexpr int64_t kMaxVertices = int64_t{1} << 16;

// S_OK with the list (empty below the minimum radius); E_INVALIDARG for
// fewer than 3 sides; E_OUTOFMEMORY when the list cannot be had.
inline HRESULT Polygon(std::vector<Point>& points, const Point& c, const Point& v, int sides) {
  if (sides < 3) return E_INVALIDARG;
  if (sides > kMaxVertices) return E_OUTOFMEMORY;
  try {
    GetRegularPolygonPoints(points, c, v, sides);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The same for a star of `tips` outer points (2 x tips vertices in all).
inline HRESULT Star(std::vector<Point>& points, const Point& c, const Point& v, int tips, float q) {
  if (tips < 3) return E_INVALIDARG;
  const int64_t count = int64_t{2} * tips;
  if (count > kMaxVertices) return E_OUTOFMEMORY;
  try {
    GetStarPoints(points, c, v, static_cast<int32_t>(count), q);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace shape_points
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
