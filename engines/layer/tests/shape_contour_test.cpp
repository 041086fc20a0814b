/*
 * Checks the contour generators and the CShapeContour that keeps their points, covering point
 * order and counts, exact values, change detection, transforms and failures. Compute is the usual
 * path: SetParameter records the shape, Calculate runs the generator, GetSize gives the count and
 * GetContour copies the points out. Tests about kept or cleared contours pass one holder through
 * several calls, while the shorter overload starts from a new one. ExpectPoints compares floats
 * exactly, so even a reordered sum inside a generator can fail a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layer/geometry/ShapeGeometry.h"
#include "layer/shapes/ShapeContour.h"
#include "layer/transform/TransformTool.h"

namespace shape_contour_test {

using Dorvik::Point;
using Dorvik::ShapeParam;
using namespace Dorvik::Dorvik_Shape_Contour;

#include "contour_reference_pins.inc"

// Comparing bits is stricter than comparing floats: 0 and -0 are equal as floats but differ here.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The format must hold exactly one conversion for an unsigned value, such as %x. Text beyond 255
// characters is cut off, and a search for the cut line could then match too easily.
std::string HrLine(const char* format, HRESULT hr) {
  char line[256];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(hr));
  return line;
}

// Radius, side count and indent keep whatever ShapeParam starts with, so a test that depends on
// them sets them afterwards. The identity matrix leaves generated points where they are.
ShapeParam Shape(Dorvik::SHAPE_TYPE type, Point begin, Point end) {
  ShapeParam p;
  p.shape_type = type;
  p.ptBegin = begin;
  p.ptEnd = end;
  p.merge_type = Dorvik::MERGE_ADD;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(p.TransformMatrix, identity, sizeof identity);
  for (float& d : p.DashLinePattern) d = 0;
  return p;
}

// The holder's points after SetParameter and Calculate with the generator.
struct Outcome {
  HRESULT hr;
  std::vector<Point> points;
};

// Reads the points back even when Calculate fails, so the outcome shows whether an old contour was
// kept or cleared. The result of SetParameter is dropped; tests that care about it call the holder
// directly.
Outcome Compute(CShapeContour& holder, CContourGenerator& gen, const ShapeParam& p) {
  holder.SetParameter(p);
  Outcome out{holder.Calculate(&gen), {}};
  // Starts at -1 so that a GetSize that writes nothing cannot pass for an empty contour.
  int n = -1;
  EXPECT_EQ(holder.GetSize(n), S_OK);
  out.points.resize(static_cast<size_t>(n));
  if (n > 0) {
    EXPECT_EQ(holder.GetContour(out.points.data(), n), S_OK);
  }
  return out;
}

Outcome Compute(CContourGenerator& gen, const ShapeParam& p) {
  CShapeContour holder;
  return Compute(holder, gen, p);
}

void ExpectPoints(const std::vector<Point>& got, const std::vector<Point>& want, const char* what) {
  // Stops here on a size mismatch, since the loop below would otherwise read past the shorter
  // list. Only this helper returns; the test itself goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].x, want[i].x) << what << " point " << i;
    EXPECT_EQ(got[i].y, want[i].y) << what << " point " << i;
  }
}

TEST(ShapeContourRectangle, ClockwiseFromTopLeftWhateverTheDrag) {
  CRectangleContourGenerator gen;
  EXPECT_EQ(gen.ShapeType(), Dorvik::SHAPE_TYPE_RECTANGLE);
  const std::vector<Point> want = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
  // The drags start at the bottom right, the top left and the bottom left, and each must give the
  // same four corners in the same order.
  const Point drags[][2] = {{{110, 70}, {10, 20}}, {{10, 20}, {110, 70}}, {{10, 70}, {110, 20}}};
  for (const auto& d : drags) {
    const Outcome o = Compute(gen, Shape(Dorvik::SHAPE_TYPE_RECTANGLE, d[0], d[1]));
    EXPECT_EQ(o.hr, S_OK);
    ExpectPoints(o.points, want, "rectangle");
  }
}

TEST(ShapeContourEllipse, CountsExtremesAndSymmetry) {
  struct Row {
    float w, h;
    size_t n;
  };
  // The count depends on orientation as well as size: 100 x 60 gives 64 points, but 60 x 100 gives
  // only 32. Every count is a multiple of 4, which the quarter arithmetic below relies on.
  const Row rows[] = {{10, 10, 4}, {11, 11, 8}, {100, 60, 64}, {60, 100, 32}, {200, 200, 128}};
  CEllipseContourGenerator gen;
  EXPECT_EQ(gen.ShapeType(), Dorvik::SHAPE_TYPE_ELLIPSE);
  for (const Row& r : rows) {
    const Point begin{20, 30};
    const Outcome o = Compute(gen, Shape(Dorvik::SHAPE_TYPE_ELLIPSE, begin, {begin.x + r.w, begin.y + r.h}));
    EXPECT_EQ(o.hr, S_OK);
    ASSERT_EQ(o.points.size(), r.n) << r.w << " x " << r.h;
    // For 100 x 60 there are 64 points and q is 16, so the extremes sit at 0, 16, 32 and 48: (20,
    // 60), (70, 30), (120, 60) and (70, 90).
    const size_t q = r.n / 4;
    const float cx = begin.x + r.w / 2, cy = begin.y + r.h / 2;
    // Leftmost, top, rightmost, bottom.
    EXPECT_EQ(o.points[0], (Point{begin.x, cy}));
    EXPECT_EQ(o.points[q], (Point{cx, begin.y}));
    EXPECT_EQ(o.points[2 * q], (Point{begin.x + r.w, cy}));
    EXPECT_EQ(o.points[3 * q], (Point{cx, begin.y + r.h}));
    // Point 2q + j is point j mirrored through the centre, so half the indexes cover every
    // opposite pair. The tolerance allows for rounding in the computed points.
    for (size_t j = 0; j < 2 * q; ++j) {
      EXPECT_NEAR(o.points[2 * q + j].x, 2 * cx - o.points[j].x, 1e-4) << r.w << " x " << r.h << " j " << j;
      EXPECT_NEAR(o.points[2 * q + j].y, 2 * cy - o.points[j].y, 1e-4) << r.w << " x " << r.h << " j " << j;
    }
    // The upper-left quarter runs up and to the right.
    for (size_t j = 1; j <= q; ++j) {
      // y grows downwards, so moving up the quarter makes y smaller. Strict comparison also rules
      // out repeated points.
      EXPECT_GT(o.points[j].x, o.points[j - 1].x);
      EXPECT_LT(o.points[j].y, o.points[j - 1].y);
    }
  }
}

// The pinned table holds the bit patterns of x and y for each point, so any change in rounding
// shows up here even if the ellipse looks the same.
TEST(ShapeContourEllipse, BitsOfThePinnedEllipse) {
  CEllipseContourGenerator gen;
  const Outcome o = Compute(gen, Shape(Dorvik::SHAPE_TYPE_ELLIPSE, {kEllipseBegin[0], kEllipseBegin[1]},
                                   {kEllipseEnd[0], kEllipseEnd[1]}));
  EXPECT_EQ(o.hr, S_OK);
  ASSERT_EQ(o.points.size(), sizeof kEllipsePins / sizeof kEllipsePins[0]);
  for (size_t i = 0; i < o.points.size(); ++i) {
    EXPECT_EQ(Bits(o.points[i].x), kEllipsePins[i][0]) << "point " << i;
    EXPECT_EQ(Bits(o.points[i].y), kEllipsePins[i][1]) << "point " << i;
  }
}

TEST(ShapeContourRoundedRectangle, CornerBlocks) {
  CRoundedRectangleContourGenerator gen;
  EXPECT_EQ(gen.ShapeType(), Dorvik::SHAPE_TYPE_ROUNDED_RECTANGLE);
  const float w = 100, h = 50;
  struct Row {
    int r;
    size_t n;
  };
  // Each corner gets a quarter of the points, here 2, 2, 3 and 5. Radius 5 fits the ellipse test:
  // a 10 x 10 ellipse has 4 points, and a quarter of it with both ends included has 2, giving 8 in
  // all.
  const Row rows[] = {{3, 8}, {5, 8}, {6, 12}, {20, 20}};
  for (const Row& row : rows) {
    // The drag runs from the bottom right corner to the origin, so the corner blocks are checked
    // on a reversed drag too.
    ShapeParam p = Shape(Dorvik::SHAPE_TYPE_ROUNDED_RECTANGLE, {w, h}, {0, 0});
    p.nRoundedRadius = row.r;
    const Outcome o = Compute(gen, p);
    EXPECT_EQ(o.hr, S_OK);
    ASSERT_EQ(o.points.size(), row.n) << "r " << row.r;
    const size_t b = row.n / 4;
    const float r = static_cast<float>(row.r);
    // Each block starts on one straight edge and ends at the next one's
    // tangent point, clockwise from the left edge.
    const Point starts[4] = {{0, r}, {w - r, 0}, {w, h - r}, {r, h}};
    const Point ends[4] = {{r, 0}, {w, r}, {w - r, h}, {0, h - r}};
    // With radius 20, b is 5 and block 1 covers points 5 to 9, from (80, 0) to (100, 20).
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(o.points[i * b], starts[i]) << "r " << row.r << " block " << i;
      EXPECT_EQ(o.points[i * b + b - 1], ends[i]) << "r " << row.r << " block " << i;
    }
  }
}

// Each corner arc shrinks to its two end points, which coincide. Callers therefore get 8 points
// with neighbouring duplicates, not the 4 of a plain rectangle.
TEST(ShapeContourRoundedRectangle, RadiusZeroGivesEachCornerTwice) {
  CRoundedRectangleContourGenerator gen;
  ShapeParam p = Shape(Dorvik::SHAPE_TYPE_ROUNDED_RECTANGLE, {10, 20}, {110, 70});
  p.nRoundedRadius = 0;
  const Outcome o = Compute(gen, p);
  EXPECT_EQ(o.hr, S_OK);
  ExpectPoints(o.points, {{10, 20}, {10, 20}, {110, 20}, {110, 20}, {110, 70}, {110, 70}, {10, 70}, {10, 70}},
               "radius 0");
}

TEST(ShapeContourVertices, PolygonAndStarThroughTheSharedGenerators) {
  const Point c{100.25f, 80.5f}, v{151.3f, 97.7f};
  CRegularPolygonContourGenerator polygon;
  CStarContourGenerator star;
  EXPECT_EQ(polygon.ShapeType(), Dorvik::SHAPE_TYPE_REGULARPOLYGON);
  EXPECT_EQ(star.ShapeType(), Dorvik::SHAPE_TYPE_STAR);

  ShapeParam p = Shape(Dorvik::SHAPE_TYPE_REGULARPOLYGON, c, v);
  p.nNumSides = 7;
  std::vector<Point> want;
  Dorvik::GetRegularPolygonPoints(want, c, v, 7);
  Outcome o = Compute(polygon, p);
  EXPECT_EQ(o.hr, S_OK);
  ExpectPoints(o.points, want, "polygon");

  p.shape_type = Dorvik::SHAPE_TYPE_STAR;
  p.nNumSides = 5;
  p.fIndent = 0.4f;
  want.clear();
  // GetStarPoints takes the total vertex count, 2 x 5 = 10, and a ratio of one minus the indent,
  // here 0.6, whereas the parameters hold the side count and the indent itself.
  Dorvik::GetStarPoints(want, c, v, 10, 1.0f - 0.4f);
  o = Compute(star, p);
  EXPECT_EQ(o.hr, S_OK);
  ASSERT_EQ(o.points.size(), 10u);
  ExpectPoints(o.points, want, "star");
}

TEST(ShapeContourVertices, TinyShapesAreEmptyAndTwoSidesAreRefused) {
  CRegularPolygonContourGenerator polygon;
  CStarContourGenerator star;
  CContourGenerator* gens[] = {&polygon, &star};
  for (CContourGenerator* gen : gens) {
    CShapeContour holder;
    // A first vertex 2 pixels from the centre: no points, S_OK.
    ShapeParam p = Shape(gen->ShapeType(), {50, 50}, {52, 50});
    p.nNumSides = 6;
    Outcome o = Compute(holder, *gen, p);
    EXPECT_EQ(o.hr, S_OK);
    EXPECT_TRUE(o.points.empty());

    // Now 30 pixels from the centre, which gives a real contour for the refusal below to leave in
    // place.
    p.ptEnd = {80, 50};
    const Outcome before = Compute(holder, *gen, p);
    ASSERT_EQ(before.hr, S_OK);
    ASSERT_FALSE(before.points.empty());
    // A refused side count keeps the earlier points although Calculate fails. That differs from a
    // failed allocation, which empties the contour, so callers must look at the result and not
    // only at the size.
    p.nNumSides = 2;
    o = Compute(holder, *gen, p);
    EXPECT_EQ(o.hr, E_INVALIDARG);
    ExpectPoints(o.points, before.points, "two sides");
  }
}

// The base record uses two dash entries. Entry 1 therefore counts as a change, while entries 2 and
// 15 lie past the size and are ignored, as is RectFitShape.
TEST(ShapeContourHolder, ChangeDetection) {
  const ShapeParam base = [] {
    ShapeParam p = Shape(Dorvik::SHAPE_TYPE_STAR, {1, 2}, {30, 40});
    p.nNumSides = 5;
    p.nDashPatternSize = 2;
    p.DashLinePattern[0] = 4;
    p.DashLinePattern[1] = 2;
    return p;
  }();
  struct Row {
    const char* what;
    void (*change)(ShapeParam&);
    bool changed;
  };
  const Row rows[] = {
      {"same record", [](ShapeParam&) {}, false},
      {"RectFitShape only", [](ShapeParam& p) { p.RectFitShape = {1, 2, 3, 4}; }, false},
      {"dash entries past the size", [](ShapeParam& p) { p.DashLinePattern[2] = 9; p.DashLinePattern[15] = 1; }, false},
      {"crFill", [](ShapeParam& p) { p.crFill.G = 7; }, true},
      {"crStroke", [](ShapeParam& p) { p.crStroke.A = 255; }, true},
      {"a dash entry in use", [](ShapeParam& p) { p.DashLinePattern[1] = 3; }, true},
      {"nDashPatternSize", [](ShapeParam& p) { p.nDashPatternSize = 3; }, true},
      {"a matrix entry", [](ShapeParam& p) { p.TransformMatrix[7] = 0.001f; }, true},
      {"ptEnd", [](ShapeParam& p) { p.ptEnd.y = 40.5f; }, true},
      {"a NaN coordinate", [](ShapeParam& p) { p.ptBegin.x = std::nanf(""); }, true},
      {"fIndent", [](ShapeParam& p) { p.fIndent = 0.25f; }, true},
      {"bAntiAliasing", [](ShapeParam& p) { p.bAntiAliasing = false; }, true},
      {"shape_type", [](ShapeParam& p) { p.shape_type = Dorvik::SHAPE_TYPE_ELLIPSE; }, true},
  };
  for (const Row& row : rows) {
    // A new holder for each row: the first SetParameter is a change because nothing is stored yet,
    // and the second compares only this row's edit.
    CShapeContour holder;
    EXPECT_TRUE(holder.SetParameter(base)) << row.what;
    ShapeParam next = base;
    row.change(next);
    EXPECT_EQ(holder.SetParameter(next), row.changed) << row.what;
  }
  // A NaN coordinate never equals itself, so the same record is a change.
  CShapeContour holder;
  ShapeParam nan = base;
  nan.ptEnd.x = std::nanf("");
  EXPECT_TRUE(holder.SetParameter(nan));
  EXPECT_TRUE(holder.SetParameter(nan));
}

TEST(ShapeContourHolder, UnchangedParametersKeepTheContour) {
  CShapeContour holder;
  CRectangleContourGenerator gen;
  ShapeParam p = Shape(Dorvik::SHAPE_TYPE_RECTANGLE, {0, 0}, {10, 10});
  ASSERT_EQ(Compute(holder, gen, p).hr, S_OK);
  p.RectFitShape = {5, 5, 6, 6};
  // False means the stored contour still holds, so the points are read below without another
  // Calculate.
  EXPECT_FALSE(holder.SetParameter(p));
  int n = 0;
  holder.GetSize(n);
  std::vector<Point> pts(static_cast<size_t>(n));
  ASSERT_EQ(holder.GetContour(pts.data(), n), S_OK);
  ExpectPoints(pts, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, "kept");
}

TEST(ShapeContourTransform, TranslationAndPerspective) {
  CRectangleContourGenerator gen;
  ShapeParam p = Shape(Dorvik::SHAPE_TYPE_RECTANGLE, {10, 20}, {110, 70});
  // Entries 12 and 13 hold the x and y shift, so the corner (10, 20) becomes (15, 17).
  p.TransformMatrix[12] = 5;
  p.TransformMatrix[13] = -3;
  Outcome o = Compute(gen, p);
  EXPECT_EQ(o.hr, S_OK);
  ExpectPoints(o.points, {{15, 17}, {115, 17}, {115, 67}, {15, 67}}, "translation");

  // Entries 3, 7 and 15 differ from 0, 0 and 1, so the mapping is not affine and cannot be
  // reproduced by moving the shape's two corner points.
  const float perspective[16] = {1.25f, 0.1f, 0, 0.0007f, -0.2f, 0.9f, 0, 0.0013f, 0, 0, 1, 0, 7.5f, -4.25f, 0, 1.1f};
  std::memcpy(p.TransformMatrix, perspective, sizeof perspective);
  p.shape_type = Dorvik::SHAPE_TYPE_ELLIPSE;
  CEllipseContourGenerator ellipse;
  // The expected points come from the untransformed ellipse and are then mapped one by one. The
  // generator must likewise choose its points, and their number, before the matrix is applied.
  std::vector<Point> want = Compute(ellipse, Shape(Dorvik::SHAPE_TYPE_ELLIPSE, p.ptBegin, p.ptEnd)).points;
  Dorvik::CTransformTool tool(nullptr);
  float m[16];
  std::memcpy(m, perspective, sizeof m);
  for (Point& pt : want) ASSERT_EQ(tool.UpdateTransformPoint(pt, m), S_OK);
  o = Compute(ellipse, p);
  EXPECT_EQ(o.hr, S_OK);
  ExpectPoints(o.points, want, "perspective");
}

TEST(ShapeContourHolder, CopyingOutAndRefusals) {
  CShapeContour holder;
  CRectangleContourGenerator gen;
  EXPECT_EQ(holder.Calculate(&gen), E_POINTER);  // no parameters yet
  holder.SetParameter(Shape(Dorvik::SHAPE_TYPE_RECTANGLE, {0, 0}, {4, 3}));
  EXPECT_EQ(holder.Calculate(nullptr), E_POINTER);
  ASSERT_EQ(holder.Calculate(&gen), S_OK);
  int n = 0;
  ASSERT_EQ(holder.GetSize(n), S_OK);
  ASSERT_EQ(n, 4);

  Point pts[4];
  // The marker value shows that a refused copy writes nothing, not even the three points that
  // would fit.
  for (Point& pt : pts) pt = {-1, -1};
  testing::internal::CaptureStdout();
  EXPECT_EQ(holder.GetContour(pts, 3), E_FAIL);
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_NE(lines.find("[CShapeContour][GetContour] Error: Input array size is too small!"), std::string::npos)
      << lines;
  for (const Point& pt : pts) EXPECT_EQ(pt, (Point{-1, -1}));
  EXPECT_EQ(holder.GetContour(nullptr, 4), E_POINTER);
  EXPECT_EQ(holder.GetContour(pts, 4), S_OK);
  EXPECT_EQ(pts[2], (Point{4, 3}));
}

// A rectangle generator whose first run fails.
class FailingOnceGenerator : public CRectangleContourGenerator {
 public:
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override {
    ++calls;
    // Fails before touching the output arguments, so the holder sees a failure with no new points.
    if (calls == 1) return E_FAIL;
    return CRectangleContourGenerator::GenerateContour(param, pContour, nSize);
  }
  int calls = 0;
};

TEST(ShapeContourFaults, FailedGenerationIsRecomputedForTheSameRecord) {
  CShapeContour holder;
  FailingOnceGenerator gen;
  const ShapeParam p = Shape(Dorvik::SHAPE_TYPE_RECTANGLE, {0, 0}, {8, 6});
  EXPECT_TRUE(holder.SetParameter(p));
  testing::internal::CaptureStdout();
  EXPECT_EQ(holder.Calculate(&gen), E_FAIL);
  const std::string lines = testing::internal::GetCapturedStdout();
  // The logged text contains the source expression itself, so renaming those arguments in the
  // holder breaks this search.
  EXPECT_NE(lines.find(HrLine("[Assert] pGenerator->GenerateContour(*m_pShapeParam,m_pContour,m_nSize) , Error! hr=%x",
                              E_FAIL)),
            std::string::npos)
      << lines;
  // The record is identical, yet it must count as a change. A caller that recalculates only on a
  // change would otherwise be stuck with the failure.
  EXPECT_TRUE(holder.SetParameter(p));
  EXPECT_EQ(holder.Calculate(&gen), S_OK);
  EXPECT_EQ(gen.calls, 2);
  int n = 0;
  holder.GetSize(n);
  EXPECT_EQ(n, 4);
}

TEST(ShapeContourFaults, OutsizedCountsAreFailedAllocations) {
  CShapeContour holder;
  CRectangleContourGenerator rect;
  // Leaves four points in the holder, so the empty results below prove that a failure clears them.
  ASSERT_EQ(Compute(holder, rect, Shape(Dorvik::SHAPE_TYPE_RECTANGLE, {0, 0}, {8, 6})).hr, S_OK);

  CRoundedRectangleContourGenerator rounded;
  ShapeParam p = Shape(Dorvik::SHAPE_TYPE_ROUNDED_RECTANGLE, {0, 0}, {100, 50});
  p.nRoundedRadius = 1 << 30;
  testing::internal::CaptureStdout();
  Outcome o = Compute(holder, rounded, p);
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(o.hr, E_OUTOFMEMORY);
  EXPECT_TRUE(o.points.empty());
  const char* expected[] = {
      "[Assert] ResetContour(pContour,nSize) , Error! hr=%x",
      "[Assert] ellipseGenerator.GenerateContour(tempEllipseParam, pTempContour, nTempSize) , Error! hr=%x",
      "[Assert] m_fnGetCornerEllipseContour(param,pContour,nSize) , Error! hr=%x",
      "[Assert] pGenerator->GenerateContour(*m_pShapeParam,m_pContour,m_nSize) , Error! hr=%x",
  };
  size_t at = 0;
  for (const char* line : expected) {
    // Each search starts where the last match was found, so the lines must appear in this order,
    // from the innermost failure outwards. Once one is missing, at stays npos and the remaining
    // searches fail as well.
    at = lines.find(HrLine(line, E_OUTOFMEMORY), at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << lines;
  }

  // An ellipse whose perimeter estimate is beyond 2^27, and a star of more
  // than 2^31 points.
  CEllipseContourGenerator ellipse;
  // The perimeter is about 3.14 x 5e7 = 157 million, above 2^27 = 134,217,728.
  o = Compute(holder, ellipse, Shape(Dorvik::SHAPE_TYPE_ELLIPSE, {0, 0}, {5e7f, 5e7f}));
  EXPECT_EQ(o.hr, E_OUTOFMEMORY);
  EXPECT_TRUE(o.points.empty());
  CStarContourGenerator star;
  ShapeParam s = Shape(Dorvik::SHAPE_TYPE_STAR, {0, 0}, {40, 0});
  // A star has two points per side, so 2^30 + 1 sides ask for 2^31 + 2 points, more than a signed
  // 32-bit count can hold.
  s.nNumSides = (1 << 30) + 1;
  o = Compute(holder, star, s);
  EXPECT_EQ(o.hr, E_OUTOFMEMORY);
  EXPECT_TRUE(o.points.empty());
}

}  // namespace shape_contour_test
