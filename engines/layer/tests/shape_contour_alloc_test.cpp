#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FailingNew.h"
#include "layer/shapes/ShapeContour.h"

namespace shape_contour_alloc_test {

using Dorvik::Point;
using Dorvik::ShapeParam;
using namespace Dorvik::Dorvik_Shape_Contour;

ShapeParam Shape(Dorvik::SHAPE_TYPE type) {
  ShapeParam p;
  p.shape_type = type;
  p.merge_type = Dorvik::MERGE_ADD;
  const bool centred = type == Dorvik::SHAPE_TYPE_REGULARPOLYGON || type == Dorvik::SHAPE_TYPE_STAR;
  p.ptBegin = centred ? Point{50, 50} : Point{10, 20};
  p.ptEnd = {110, 80};
  p.nRoundedRadius = 6;
  p.nNumSides = 5;
  p.fIndent = 0.5f;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(p.TransformMatrix, identity, sizeof identity);
  for (float& d : p.DashLinePattern) d = 0;
  return p;
}

// Every allocation of a request failing in turn: the parameters' copy gives
// E_POINTER, the points E_OUTOFMEMORY, and the contour is empty either way;
// the same request afterwards succeeds.
TEST(ShapeContourAllocation, EachAllocationFailingInTurn) {
  CRectangleContourGenerator rectangle;
  CRoundedRectangleContourGenerator rounded;
  CEllipseContourGenerator ellipse;
  CRegularPolygonContourGenerator polygon;
  CStarContourGenerator star;
  CContourGenerator* gens[] = {&rectangle, &rounded, &ellipse, &polygon, &star};
  for (CContourGenerator* gen : gens) {
    const ShapeParam p = Shape(gen->ShapeType());
    int failures = 0;
    for (int k = 0;; ++k) {
      CShapeContour holder;
      // A contour from before, which a failure must not leave behind.
      ShapeParam earlier = p;
      earlier.ptEnd = {200, 200};
      ASSERT_TRUE(holder.SetParameter(earlier));
      ASSERT_EQ(holder.Calculate(gen), S_OK);

      testing::internal::CaptureStdout();
      failnew::FailAfter(k);
      const bool changed = holder.SetParameter(p);
      const HRESULT hr = holder.Calculate(gen);
      const bool failed = failnew::Failed();
      failnew::FailNone();
      testing::internal::GetCapturedStdout();
      int n = -1;
      holder.GetSize(n);
      EXPECT_TRUE(changed);
      if (!failed) {
        EXPECT_EQ(hr, S_OK) << gen->ShapeType();
        EXPECT_GT(n, 0);
        break;
      }
      ++failures;
      EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_POINTER) << gen->ShapeType() << " call " << k << " hr " << hr;
      if (hr == E_OUTOFMEMORY) {
        EXPECT_EQ(n, 0) << gen->ShapeType() << " call " << k;
      }
      // Asked again, the same parameters are computed.
      EXPECT_TRUE(holder.SetParameter(p));
      EXPECT_EQ(holder.Calculate(gen), S_OK);
    }
    EXPECT_GT(failures, 0) << gen->ShapeType();
  }
}

// The parameters' copy that cannot be had: a change, then E_POINTER.
TEST(ShapeContourAllocation, CopyOfTheParameters) {
  CShapeContour holder;
  CRectangleContourGenerator gen;
  failnew::FailAfter(0);
  EXPECT_TRUE(holder.SetParameter(Shape(Dorvik::SHAPE_TYPE_RECTANGLE)));
  EXPECT_TRUE(failnew::Failed());
  failnew::FailNone();
  EXPECT_EQ(holder.Calculate(&gen), E_POINTER);
}

}  // namespace shape_contour_alloc_test
