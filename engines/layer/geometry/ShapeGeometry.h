// Shape geometry of the layer engine: point-in-shape tests of the five
// vector shapes, the vertex generators of regular polygons and stars, and
// the integer rectangle tests used to clip buffer work.
//
// Rectangles, rounded rectangles and ellipses are given by two opposite
// corners in any order; polygons and stars by their centre and first outer
// vertex (the distance between them is the outer radius, the direction the
// rotation). A polygon or star whose outer radius is below 3 pixels has no
// vertices. The results are pinned to the last bit: every step keeps its
// own mix of single and double precision (see ShapeGeometry.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "layer/include/DorvikTypes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// All four edges belong to the rectangle.
bool HitTest_Rectangle(const Point& p1, const Point& p2, const Point& t);
// Corner circles of the given radius; a radius of 0 is the rectangle.
bool HitTest_RoundedRectangle(const Point& p1, const Point& p2, float radius, const Point& t);
// The boundary hits; so does a point whose quotient is undefined (zero
// width or height with the point on the centre line).
bool HitTest_Ellipse(const Point& p1, const Point& p2, const Point& t);
// Fewer than 3 sides: every point hits. Points on a triangle edge hit.
bool HitTest_RegularPolygon(const Point& c, const Point& v, int32_t n, const Point& t);
// n outer points; q is the inner radius over the polygon's edge distance
// (1 gives the regular polygon).
bool HitTest_Star(const Point& c, const Point& v, int32_t n, float q, const Point& t);

// Vertex k of the polygon; out untouched below the minimum radius.
void GetRegularPolygonPoint(Point& out, int32_t k, const Point& c, const Point& v, int32_t n);
// Resizes the list to n points (new points (0, 0)), point 0 the given
// vertex; below the minimum radius, or for a negative n, the list is left
// as it was.
void GetRegularPolygonPoints(std::vector<Point>& points, const Point& c, const Point& v, int32_t n);
// Inner vertex k of a star of m vertices in all (outer and inner), between
// outer vertices k and k + 1; out untouched below the minimum radius.
void GetStarInnerPoint(Point& out, int32_t k, const Point& c, const Point& v, int32_t m, float q);
// m vertices alternating outer (even indices) and inner; same list rules
// as GetRegularPolygonPoints.
void GetStarPoints(std::vector<Point>& points, const Point& c, const Point& v, int32_t m, float q);

// Right and bottom exclusive: rectangles sharing only an edge do not
// intersect, and an empty rectangle intersects nothing.
bool IsIntersect(const Rect& a, const Rect& b);
// The intersection into out when there is one; out untouched otherwise.
bool GetIntersectRect(const Rect& a, const Rect& b, Rect& out);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
