#include "layer/geometry/ShapeGeometry.h"

#include <algorithm>
#include <cmath>

// Built with -ffp-contract=off: a fused multiply-add changes the last bits
// of the coordinates the callers and tests rely on.

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace {

// The two values of a full turn: the float one for the sector arithmetic,
// the double one for the vertex steps.
constexpr float kTurnF = 6.2831855f;
constexpr double kTurnD = 6.283185307179586;
constexpr float kMinRadius = 3.0f;

// Outer radius: the float differences squared and summed in double, the
// root rounded to float.
float RadiusOf(const Point& c, const Point& v) {
  const double dx = static_cast<double>(v.x - c.x);
  const double dy = static_cast<double>(v.y - c.y);
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Angle of v about c in single precision (the float overload, atan2f).
float AngleF(const Point& c, const Point& v) { return std::atan2(v.y - c.y, v.x - c.x); }

// Angle of v about c in double precision, rounded to float.
float AngleD(const Point& c, const Point& v) {
  return static_cast<float>(std::atan2(static_cast<double>(v.y - c.y), static_cast<double>(v.x - c.x)));
}

// A full turn over `parts` in double precision, rounded to float. The count
// is a double so that twice a large side count cannot overflow.
float StepOf(double parts) { return static_cast<float>(kTurnD / parts); }

// Radius times cos(angle) times the ratio, in double, rounded to float (the
// inner radius of the hit test and of the inner point).
float InnerRadiusRCQ(float r, float angle, float q) {
  return static_cast<float>(static_cast<double>(r) * std::cos(static_cast<double>(angle)) * static_cast<double>(q));
}

// The ratio times radius times cos(angle), the generator's order.
float InnerRadiusQRC(float r, float angle, float q) {
  return static_cast<float>(static_cast<double>(q) * static_cast<double>(r) * std::cos(static_cast<double>(angle)));
}

// c + radius (cos, sin) of a float angle, in double, rounded to float.
Point OnCircle(const Point& c, float radius, float angle) {
  const double a = angle;
  return {static_cast<float>(c.x + static_cast<double>(radius) * std::cos(a)),
          static_cast<float>(c.y + static_cast<double>(radius) * std::sin(a))};
}

// A cross-product sign reduced to the flag the triangle tests compare.
bool Flag(float value) { return value <= 0.0f; }

// (t - a) x (a - b) in float, the form every edge test takes.
float Edge(const Point& t, const Point& a, const Point& b) {
  return (t.x - a.x) * (a.y - b.y) - (t.y - a.y) * (a.x - b.x);
}

float WrapF(float angle) { return angle < 0.0f ? angle + kTurnF : angle; }

// The sector holding t of a polygon or star with n >= 3 outer vertices:
// the index of the outer vertex that starts it, the first vertex's angle
// brought into [0, 2 pi) and the outer radius.
struct Sector {
  int64_t k;
  float av;
  float r;
};

Sector SectorOf(const Point& c, const Point& v, int32_t n, const Point& t) {
  Sector s{};
  const float at = WrapF(AngleF(c, t));
  s.av = WrapF(AngleF(c, v));
  const float delta = WrapF(at - s.av);
  // In 64 bits: for a side count near the 32-bit limit the quotient can
  // round up to 2^31, and the neighbours' indices below pass n.
  // A centre or vertex that is not a number gives no sector: 0 stands in.
  const float q = delta / (kTurnF / static_cast<float>(n));
  s.k = std::isfinite(q) ? static_cast<int64_t>(q) : 0;
  s.r = RadiusOf(c, v);
  return s;
}

// Outer vertex j of the sector's shape.
Point OuterVertex(const Point& c, const Sector& s, float step, int64_t j) {
  return OnCircle(c, s.r, s.av + step * static_cast<float>(j));
}

// The sector index comes from the point's angle, while the triangles come
// from rounded vertices: a point on the ray to a vertex (the half-line
// opposite the first vertex of an even polygon, say) can fall just outside
// the triangle its angle names. Such a point lies in the neighbouring
// sector's triangle, so a miss tries both neighbours; a point outside the
// shape is outside every triangle and still misses.
template <typename InSector>
bool InSectorOrNeighbour(int64_t k, int64_t n, InSector inSector) {
  return inSector(k) || inSector((k + n - 1) % n) || inSector((k + 1) % n);
}

struct Box {
  float minX, maxX, minY, maxY;
};

Box BoxOf(const Point& p1, const Point& p2) {
  Box b{};
  b.minX = std::min(p1.x, p2.x);
  b.maxX = b.minX + std::fabs(p1.x - p2.x);
  b.minY = std::min(p1.y, p2.y);
  b.maxY = b.minY + std::fabs(p1.y - p2.y);
  return b;
}

bool InBox(const Box& b, const Point& t) {
  return b.minX <= t.x && t.x <= b.maxX && b.minY <= t.y && t.y <= b.maxY;
}

}  // namespace

bool HitTest_Rectangle(const Point& p1, const Point& p2, const Point& t) { return InBox(BoxOf(p1, p2), t); }

bool HitTest_RoundedRectangle(const Point& p1, const Point& p2, float radius, const Point& t) {
  const Box b = BoxOf(p1, p2);
  if (!InBox(b, t)) return false;
  const float r = radius;
  if (b.minX + r <= t.x && t.x <= b.maxX - r) return true;
  if (b.minY + r <= t.y && t.y <= b.maxY - r) return true;
  const float xa = (t.x - (b.minX + r)) / r;
  const float ya = (t.y - (b.minY + r)) / r;
  const float xb = (t.x - (b.maxX - r)) / r;
  const float yb = (t.y - (b.maxY - r)) / r;
  return xa * xa - 1.0f + ya * ya <= 0.0f || ya * ya + (xb * xb - 1.0f) <= 0.0f ||
         xb * xb - 1.0f + yb * yb <= 0.0f || xa * xa - 1.0f + yb * yb <= 0.0f;
}

bool HitTest_Ellipse(const Point& p1, const Point& p2, const Point& t) {
  const float rx = std::fabs(p1.x - p2.x) * 0.5f;
  const float cx = std::min(p1.x, p2.x) + rx;
  const float ry = std::fabs(p1.y - p2.y) * 0.5f;
  const float cy = std::min(p1.y, p2.y) + ry;
  const float u = (t.x - cx) / rx;
  const float v = (t.y - cy) / ry;
  // Written as "not outside" so an undefined quotient (NaN) hits.
  return !(u * u - 1.0f + v * v > 0.0f);
}

bool HitTest_RegularPolygon(const Point& c, const Point& v, int32_t n, const Point& t) {
  if (n < 3) return true;
  const Sector s = SectorOf(c, v, n, t);
  if (s.r < kMinRadius) return false;
  const float step = StepOf(n);
  return InSectorOrNeighbour(s.k, n, [&](int64_t k) {
    const Point p1 = OuterVertex(c, s, step, k);
    const Point p2 = OuterVertex(c, s, step, (k + 1) % n);
    const bool e1 = Flag(Edge(t, p2, p1));
    const bool e2 = Flag(Edge(t, c, p2));
    const bool e3 = Flag(Edge(t, p1, c));
    return e1 == e2 && e2 == e3;
  });
}

bool HitTest_Star(const Point& c, const Point& v, int32_t n, float q, const Point& t) {
  if (n < 3) return true;
  const Sector s = SectorOf(c, v, n, t);
  if (s.r < kMinRadius) return false;
  const float step = StepOf(n);
  const float h = StepOf(2.0 * n);
  const float ri = InnerRadiusRCQ(s.r, h, q);
  return InSectorOrNeighbour(s.k, n, [&](int64_t k) {
    const Point p1 = OuterVertex(c, s, step, k);
    const Point p2 = OuterVertex(c, s, step, (k + 1) % n);
    const Point in = OnCircle(c, ri, h * static_cast<float>(2 * k + 1) + s.av);
    const bool e2 = Flag(Edge(t, c, in));
    // (I - P1) x (t - I) is the edge form with both factors negated.
    const bool f1 = Flag((in.y - p1.y) * (t.x - in.x) - (in.x - p1.x) * (t.y - in.y));
    const bool f3 = Flag(Edge(t, p1, c));
    if (f1 == e2 && e2 == f3) return true;
    const bool f4 = Flag(Edge(t, in, p2));
    const bool f5 = Flag(Edge(t, p2, c));
    return f4 == e2 && e2 == f5;
  });
}

void GetRegularPolygonPoint(Point& out, int32_t k, const Point& c, const Point& v, int32_t n) {
  const float r = RadiusOf(c, v);
  if (r < kMinRadius) return;
  out = OnCircle(c, r, AngleD(c, v) + StepOf(n) * static_cast<float>(k));
}

void GetRegularPolygonPoints(std::vector<Point>& points, const Point& c, const Point& v, int32_t n) {
  const float r = RadiusOf(c, v);
  // A negative count names no list size: the list is left as it is, as for
  // a radius below the minimum.
  if (r < kMinRadius || n < 0) return;
  const float step = StepOf(n);
  float angle = AngleF(c, v);
  points.resize(static_cast<size_t>(n));
  for (Point& p : points) {
    p = OnCircle(c, r, angle);
    angle += step;
  }
}

void GetStarInnerPoint(Point& out, int32_t k, const Point& c, const Point& v, int32_t m, float q) {
  const float r = RadiusOf(c, v);
  if (r < kMinRadius) return;
  const float a = StepOf(m);
  const float ri = InnerRadiusRCQ(r, a, q);
  out = OnCircle(c, ri, a * static_cast<float>(2 * static_cast<int64_t>(k) + 1) + AngleD(c, v));
}

void GetStarPoints(std::vector<Point>& points, const Point& c, const Point& v, int32_t m, float q) {
  const float r = RadiusOf(c, v);
  // A negative count names no list size (see GetRegularPolygonPoints).
  if (r < kMinRadius || m < 0) return;
  const float step = StepOf(m);
  const float ri = InnerRadiusQRC(r, step, q);
  float angle = AngleF(c, v);
  points.resize(static_cast<size_t>(m));
  for (size_t i = 0; i < points.size(); ++i) {
    points[i] = OnCircle(c, i % 2 == 0 ? r : ri, angle);
    angle += step;
  }
}

bool IsIntersect(const Rect& a, const Rect& b) {
  return b.left < a.right && a.left < b.right && b.top < a.bottom && a.top < b.bottom;
}

bool GetIntersectRect(const Rect& a, const Rect& b, Rect& out) {
  if (!IsIntersect(a, b)) return false;
  out.left = std::max(a.left, b.left);
  out.top = std::max(a.top, b.top);
  out.right = std::min(a.right, b.right);
  out.bottom = std::min(a.bottom, b.bottom);
  return true;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
