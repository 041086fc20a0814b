// Shape outlines: the closed polygon of a shape in layer coordinates,
// mapped through the shape's matrix. CShapeContour keeps a copy of the last
// parameters and its points; a generator per shape type produces the
// untransformed points.
#pragma once

#include <cstdint>

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace Dorvik_Shape_Contour {

// The most points an ellipse (or a corner circle) may have; a larger count
// is treated as an allocation that failed.
constexpr int64_t kMaxEllipsePoints = int64_t{1} << 24;

// The top-left corner (min x, min y) and size (|ax - bx|, |ay - by|) of
// the box a and b span.
void GetRectInfo(const Point& a, const Point& b, float& left, float& top, float& width, float& height);
// Frees the array pContour holds, then allocates nSize zeroed points when
// nSize is positive: S_OK, or E_OUTOFMEMORY with pContour null.
HRESULT ResetContour(Point*& pContour, int nSize);

struct EllipseInfo {
  float cx = 0;
  float cy = 0;
  float rx = 0;
  float ry = 0;
};

class CContourGenerator {
 public:
  CContourGenerator() = default;
  virtual ~CContourGenerator() = default;
  CContourGenerator(const CContourGenerator&) = delete;
  CContourGenerator& operator=(const CContourGenerator&) = delete;

  // Replaces pContour and nSize by the shape's untransformed outline.
  virtual HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) = 0;
  virtual SHAPE_TYPE ShapeType() = 0;

  // Maps each point in place through the 4 by 4 matrix; stops at the first
  // point whose mapping fails and answers its code.
  HRESULT TransformContour(const float* pMatrix, Point* pContour, int nSize);
};

// 4 points, clockwise on screen from the top-left corner.
class CRectangleContourGenerator : public CContourGenerator {
 public:
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override;
  SHAPE_TYPE ShapeType() override { return SHAPE_TYPE_RECTANGLE; }
};

// n points (a power of two, at least 4) from the leftmost point clockwise.
class CEllipseContourGenerator : public CContourGenerator {
 public:
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override;
  SHAPE_TYPE ShapeType() override { return SHAPE_TYPE_ELLIPSE; }

 private:
  static void m_fnPartialInterpolation(const EllipseInfo& info, Point* p, int q);
  static void m_fnReflection(const EllipseInfo& info, Point* p, int q);
};

// n + 4 points: four closed quarter arcs of the corner circle (side twice
// the radius, the radius not limited), one at each corner.
class CRoundedRectangleContourGenerator : public CContourGenerator {
 public:
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override;
  SHAPE_TYPE ShapeType() override { return SHAPE_TYPE_ROUNDED_RECTANGLE; }

 private:
  HRESULT m_fnGetCornerEllipseContour(const ShapeParam& param, Point*& pContour, int& nSize);
  HRESULT m_fnInsertConnectionPoint(const ShapeParam& param, Point*& pContour, int& nSize);
  HRESULT m_fnDispatchCorner(const ShapeParam& param, Point* pContour, int nSize);
  static void m_fnOffsetCorner(Point* pBlock, int nCount, float dx, float dy);
};

// nNumSides vertices, or none when the first lies within 3 pixels of the
// centre; E_INVALIDARG below 3 sides, the contour left as it was.
class CRegularPolygonContourGenerator : public CContourGenerator {
 public:
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override;
  SHAPE_TYPE ShapeType() override { return SHAPE_TYPE_REGULARPOLYGON; }
};

// 2 x nNumSides points alternating outer and inner; otherwise as the
// polygon.
class CStarContourGenerator : public CContourGenerator {
 public:
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override;
  SHAPE_TYPE ShapeType() override { return SHAPE_TYPE_STAR; }
};

class CShapeContour {
 public:
  CShapeContour() = default;
  virtual ~CShapeContour();
  CShapeContour(const CShapeContour&) = delete;
  CShapeContour& operator=(const CShapeContour&) = delete;

  // True when the contour must be recomputed; the copy then holds param.
  // RectFitShape is not compared.
  bool SetParameter(const ShapeParam& param);
  // Generates the held copy's contour and maps it through its matrix:
  // S_OK, E_POINTER without a copy or generator, or the failing step's
  // code (the copy is then dropped, so the next request recomputes).
  HRESULT Calculate(CContourGenerator* pGenerator);
  // S_OK; E_POINTER for a null array; E_FAIL when nCapacity is below the
  // size (nothing copied).
  HRESULT GetContour(Point* pPoints, int nCapacity);
  HRESULT GetSize(int& nSize);

 private:
  ShapeParam* m_pShapeParam = nullptr;
  Point* m_pContour = nullptr;
  int m_nSize = 0;
};

}  // namespace Dorvik_Shape_Contour
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
