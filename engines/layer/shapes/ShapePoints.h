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

// The most vertices a polygon or star is given, the ellipse's limit: past
// 2^24 the single-precision angle step no longer parts neighbouring
// vertices, and the list alone would pass 128 MB. More is a list that
// cannot be had.
constexpr int64_t kMaxVertices = int64_t{1} << 24;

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
