/*
 * Checks the geometry of rectangles, rounded rectangles, ellipses, regular polygons and stars:
 * which points they hit, where their vertices lie and how two rectangles intersect. The hit tests
 * and the vertex generators are held against each other, since points scaled from generated
 * vertices must also hit. Positions are compared within a tolerance where only the shape matters,
 * and by bit pattern where the output must equal the included pins. Several tests fill the output
 * with known values first, so that a call which must write nothing can be told from one which
 * writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layer/geometry/ShapeGeometry.h"

namespace {

using Dorvik::Point;
using Dorvik::Rect;

#include "geometry_reference_pins.inc"

// Copies the float's bytes into an integer, so a comparison is exact: it tells 0.0 from -0.0, and
// a result one rounding step away fails.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Centre and vertex are 50 apart on a horizontal line. A hexagon built on them has vertices at
// (150, 100) and (50, 100) and flat edges at y = 100 ± 50 cos 30°, about 56.7 and 143.3, which is
// why (100, 143) hits and (100, 144) does not.
const Point kCentre{100, 100};
const Point kVertex{150, 100};

TEST(ShapeHitTest, Table) {
  struct Row {
    const char* what;
    bool hit;
    bool want;
  };
  const Point o{0, 0}, box{100, 100}, far{100, 50};
  // The hit tests run while this table is built; the loop below only compares. For radius 10 the
  // corner circle's centre is (10, 10): (1, 1) is 12.7 away and misses, (5, 5) is 7.1 away and
  // hits. A count below three hits everything, while a radius of 2.5 misses even the shape's own
  // centre.
  const Row rows[] = {
      {"rectangle corner", Dorvik::HitTest_Rectangle(o, box, {0, 0}), true},
      {"rectangle far corner, corners swapped", Dorvik::HitTest_Rectangle(box, o, {100, 100}), true},
      {"rectangle edge", Dorvik::HitTest_Rectangle({100, 0}, {0, 100}, {100, 37}), true},
      {"rectangle just outside", Dorvik::HitTest_Rectangle(o, box, {100.01f, 50}), false},
      {"rounded (1, 1) outside the corner circle", Dorvik::HitTest_RoundedRectangle(o, box, 10, {1, 1}), false},
      {"rounded (5, 5) in the corner circle", Dorvik::HitTest_RoundedRectangle(o, box, 10, {5, 5}), true},
      {"rounded (50, 0) edge of the band", Dorvik::HitTest_RoundedRectangle(o, box, 10, {50, 0}), true},
      {"rounded far corner (99, 99) outside", Dorvik::HitTest_RoundedRectangle(o, box, 10, {99, 99}), false},
      {"rounded far corner (95, 95) inside", Dorvik::HitTest_RoundedRectangle(box, o, 10, {95, 95}), true},
      {"rounded radius 0 corner", Dorvik::HitTest_RoundedRectangle(o, box, 0, {0, 0}), true},
      {"ellipse centre", Dorvik::HitTest_Ellipse(o, far, {50, 25}), true},
      {"ellipse left end", Dorvik::HitTest_Ellipse(far, o, {0, 25}), true},
      {"ellipse box corner", Dorvik::HitTest_Ellipse(o, far, {1, 1}), false},
      {"flat ellipse on its centre line", Dorvik::HitTest_Ellipse({0, 10}, {100, 10}, {50, 10}), true},
      {"hexagon centre", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 6, kCentre), true},
      {"hexagon near the vertex", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 6, {149, 100}), true},
      {"hexagon inside the top edge", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 6, {100, 143}), true},
      {"hexagon past the top edge", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 6, {100, 144}), false},
      {"hexagon far outside", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 6, {100, 150}), false},
      {"star on the way to a point", Dorvik::HitTest_Star(kCentre, kVertex, 5, 0.5f, {140, 100}), true},
      {"star between points", Dorvik::HitTest_Star(kCentre, kVertex, 5, 0.5f, {100, 130}), false},
      {"pentagon at the same place", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 5, {100, 130}), true},
      {"star of ratio 1 is the pentagon", Dorvik::HitTest_Star(kCentre, kVertex, 5, 1.0f, {100, 130}), true},
      {"star far outside", Dorvik::HitTest_Star(kCentre, kVertex, 5, 1.0f, {100, 150}), false},
      {"polygon of 2 sides hits everything", Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 2, {-1e6f, 7}), true},
      {"star of 2 points hits everything", Dorvik::HitTest_Star(kCentre, kVertex, 2, 0.5f, {-1e6f, 7}), true},
      {"polygon of radius 2.5 hits nothing", Dorvik::HitTest_RegularPolygon(kCentre, {102.5f, 100}, 6, kCentre), false},
      {"star of radius 2.5 hits nothing", Dorvik::HitTest_Star(kCentre, {100, 102.5f}, 5, 1.0f, kCentre), false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.hit, r.want) << r.what;
}

// A point on the ray to a vertex lies on the edge between two sectors; the
// rounded vertex may leave it just outside the triangle its angle names
// (every point of the half-line opposite the first vertex of an even
// polygon, before the neighbouring sectors were tried).
TEST(ShapeHitTest, PointsOnTheRaysToTheVerticesHit) {
  // Even counts put a vertex opposite each vertex, so both halves of a line through the centre are
  // tried.
  for (int32_t n : {4, 6, 8}) {
    std::vector<Point> vertices;
    Dorvik::GetRegularPolygonPoints(vertices, kCentre, kVertex, n);
    for (const Point& p : vertices)
      for (float f : {0.1f, 0.5f, 0.96f}) {
        // Scales the vertex towards the centre. The factor stays below 1, so the point is clearly
        // inside and only the choice of sector can make it miss. The star has its tips at the same
        // vertices, so it must hit as well.
        const Point t{kCentre.x + f * (p.x - kCentre.x), kCentre.y + f * (p.y - kCentre.y)};
        EXPECT_TRUE(Dorvik::HitTest_RegularPolygon(kCentre, kVertex, n, t)) << n << " " << t.x << "," << t.y;
        EXPECT_TRUE(Dorvik::HitTest_Star(kCentre, kVertex, n, 0.5f, t)) << n << " " << t.x << "," << t.y;
      }
  }
  // The half-line opposite the first vertex again, with y exactly 100 instead of a value rounded
  // from a generated vertex.
  for (float x : {51.0f, 75.0f, 99.0f}) EXPECT_TRUE(Dorvik::HitTest_RegularPolygon(kCentre, kVertex, 6, {x, 100}));
}

// Counts near the 32-bit limit: the sector index, its neighbours and the
// inner index 2k + 1 stay in range (the undefined-behaviour checker
// watches). Which points such a shape hits is left to its rounding: its
// vertices' float angles no longer tell neighbours apart.
TEST(ShapeHitTest, HugeCountsStayInRange) {
  const int32_t n = INT32_MAX;
  for (const Point t : {Point{120, 110}, Point{60, 99}, Point{100, 50}, Point{100, 151}}) {
    (void)Dorvik::HitTest_RegularPolygon(kCentre, kVertex, n, t);
    (void)Dorvik::HitTest_Star(kCentre, kVertex, n, 0.5f, t);
  }
  Point out{0, 0};
  // Doubling this index would pass the 32-bit limit. Only the distance from the centre is checked,
  // as it is the same for every inner point: 50 x 0.5 x cos 36°, about 20.2.
  Dorvik::GetStarInnerPoint(out, INT32_MAX - 1, kCentre, kVertex, 10, 0.5f);
  EXPECT_NEAR(std::hypot(out.x - kCentre.x, out.y - kCentre.y), 50 * 0.5 * std::cos(M_PI / 5), 1e-2);
}

// The distance of p to the line through a and b.
double LineDistance(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // The cross product of the two directions divided by the length of ab. The points a and b must
  // differ, or this divides by zero.
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::hypot(dx, dy);
}

TEST(ShapeVertices, StarOfRatioOneHasItsInnerPointsOnThePentagon) {
  std::vector<Point> pts;
  // The vertex list takes the count of tips and inner points together, 10 here, where HitTest_Star
  // takes the tips alone, 5 for the same star.
  Dorvik::GetStarPoints(pts, kCentre, kVertex, 10, 1.0f);
  ASSERT_EQ(pts.size(), 10u);
  // Even entries are tips and odd ones inner points. The neighbour after entry 9 is entry 0, hence
  // the remainder.
  for (size_t i = 1; i < 10; i += 2) {
    EXPECT_LT(LineDistance(pts[i], pts[i - 1], pts[(i + 1) % 10]), 1e-4) << i;
    // The inner point generator agrees with the list's odd points.
    Point in;
    // Inner points have their own numbering: list entry 5 is inner point 2.
    Dorvik::GetStarInnerPoint(in, static_cast<int32_t>(i / 2), kCentre, kVertex, 10, 1.0f);
    EXPECT_NEAR(in.x, pts[i].x, 1e-3) << i;
    EXPECT_NEAR(in.y, pts[i].y, 1e-3) << i;
  }
}

TEST(ShapeVertices, PolygonPoints) {
  const Point c{10.5f, -3.25f}, v{40.25f, 17.75f};
  std::vector<Point> hex;
  Dorvik::GetRegularPolygonPoints(hex, c, v, 6);
  ASSERT_EQ(hex.size(), 6u);
  EXPECT_NEAR(hex[0].x, v.x, 1e-4);
  EXPECT_NEAR(hex[0].y, v.y, 1e-4);
  const double a0 = std::atan2(v.y - c.y, v.x - c.x);
  const double a2 = std::atan2(hex[2].y - c.y, hex[2].x - c.x);
  // Two steps of a hexagon are 120 degrees, so this also fixes the direction in which the vertices
  // run. The remainder removes the full turn that atan2 may put between the two angles.
  EXPECT_NEAR(std::remainder(a2 - a0 - 2 * M_PI / 3, 2 * M_PI), 0.0, 1e-4);
  for (int32_t k = 0; k < 6; ++k) {
    Point p;
    Dorvik::GetRegularPolygonPoint(p, k, c, v, 6);
    EXPECT_NEAR(p.x, hex[k].x, 1e-3) << k;
    EXPECT_NEAR(p.y, hex[k].y, 1e-3) << k;
  }
  // A list is resized, not appended to.
  std::vector<Point> longer(9, Point{7, 7});
  Dorvik::GetRegularPolygonPoints(longer, c, v, 4);
  EXPECT_EQ(longer.size(), 4u);
}

TEST(ShapeVertices, BelowTheMinimumRadiusNothingIsWritten) {
  const std::vector<Point> earlier{{1, 2}, {3, 4}, {5, 6}};
  // A radius of 2, below the minimum. The list and the single point hold recognisable values
  // beforehand, so any write shows.
  const Point c{50, 50}, v{52, 50};
  std::vector<Point> pts = earlier;
  Dorvik::GetRegularPolygonPoints(pts, c, v, 6);
  EXPECT_EQ(pts, earlier);
  Dorvik::GetStarPoints(pts, c, v, 10, 0.5f);
  EXPECT_EQ(pts, earlier);
  Point out{-1, -2};
  Dorvik::GetRegularPolygonPoint(out, 1, c, v, 6);
  Dorvik::GetStarInnerPoint(out, 1, c, v, 10, 0.5f);
  EXPECT_EQ(out, (Point{-1, -2}));
  // A negative count leaves the list as it was too.
  Dorvik::GetRegularPolygonPoints(pts, kCentre, kVertex, -4);
  Dorvik::GetStarPoints(pts, kCentre, kVertex, -10, 0.5f);
  EXPECT_EQ(pts, earlier);
}

void ExpectPins(const std::vector<Point>& pts, const uint32_t (*pins)[2], size_t count) {
  // A wrong size ends this helper here, before the loop could index past the list or the pins.
  ASSERT_EQ(pts.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Bits(pts[i].x), pins[i][0]) << i;
    EXPECT_EQ(Bits(pts[i].y), pins[i][1]) << i;
  }
}

// The shapes of geometry_reference.py, bit for bit.
TEST(ShapeVertices, BitsMatchTheReference) {
  std::vector<Point> pts;
  // The pins belong to exactly these arguments; changing one of them needs new pins.
  Dorvik::GetRegularPolygonPoints(pts, {100.25f, 80.5f}, {151.3f, 97.7f}, 7);
  ExpectPins(pts, kPolygonPins, std::size(kPolygonPins));
  Dorvik::GetStarPoints(pts, {-20.5f, 33.125f}, {10.75f, -7.3f}, 10, 0.45f);
  ExpectPins(pts, kStarPins, std::size(kStarPins));
}

TEST(RectTests, IntersectAndIntersection) {
  struct Row {
    Rect a, b;
    bool want;
    Rect out;
  };
  // What out holds before each call. A pair that does not intersect must leave it so, and no row's
  // real intersection equals it.
  const Rect untouched{-7, -7, -7, -7};
  const Row rows[] = {
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, untouched},  // shared edge
      {{0, 0, 10, 10}, {0, 10, 10, 20}, false, untouched},
      {{0, 0, 10, 10}, {9, 9, 20, 20}, true, {9, 9, 10, 10}},
      {{9, 9, 20, 20}, {0, 0, 10, 10}, true, {9, 9, 10, 10}},
      {{0, 0, 10, 10}, {2, -5, 4, 50}, true, {2, 0, 4, 10}},
      {{5, 5, 5, 8}, {5, 5, 5, 8}, false, untouched},  // empty
      {{0, 0, 10, 10}, {12, 3, 12, 3}, false, untouched},
      {{0, 0, 10, 10}, {10, 10, 0, 0}, false, untouched},  // inverted
  };
  // Both functions must give the same answer. The overlap takes the larger left and top and the
  // smaller right and bottom: {0, 0, 10, 10} with {2, -5, 4, 50} gives {2, 0, 4, 10}. Touching
  // edges do not count, and an empty rectangle does not even intersect itself.
  for (const Row& r : rows) {
    Rect out = untouched;
    EXPECT_EQ(Dorvik::IsIntersect(r.a, r.b), r.want);
    EXPECT_EQ(Dorvik::GetIntersectRect(r.a, r.b, out), r.want);
    EXPECT_EQ(out.left, r.out.left);
    EXPECT_EQ(out.top, r.out.top);
    EXPECT_EQ(out.right, r.out.right);
    EXPECT_EQ(out.bottom, r.out.bottom);
  }
}

}  // namespace
