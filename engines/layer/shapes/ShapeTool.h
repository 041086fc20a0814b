// The shape tool: draws the layer shapes through its drawing handler, and
// gives their drawing areas, fitted rectangles, hit tests, outlines and
// alpha masks. Made by the engine on first use; runs on the caller's thread.
#pragma once

#include <cstdint>

#include "layer/base/AutoBuffer.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/shapes/ShapeContour.h"
#include "layer/shapes/ShapeHandler.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CShapeTool : private CBaseEffect {
 public:
  CShapeTool(uint32_t instance, LayerWorkerPool* pool);
  ~CShapeTool() override;
  CShapeTool(const CShapeTool&) = delete;
  CShapeTool& operator=(const CShapeTool&) = delete;

  // Creates the drawing handler once (E_OUTOFMEMORY when it cannot be had)
  // and initialises it (S_FALSE from it counts as success).
  HRESULT Initialize();
  // Uninitialises the handler (E_POINTER when there is none) and drops the
  // contour generator; the handler object is kept for a later Initialize.
  HRESULT Uninitialize();
  // Frees the scratch buffer: S_OK.
  HRESULT ReleaseResource();
  HRESULT Draw(BufferData* pBufInOut, ShapeParam* pShapeParam);
  // The area a drawing can touch, before the shape's transform.
  HRESULT GetTempBufRect(BufferData* buffer, ShapeParam* param, RectF& rect);
  // Writes the transformed shape's bounds into param->RectFitShape.
  HRESULT GetFitRectangle(ShapeParam* param);
  HRESULT HitTest(ShapeParam* param, Point pt, bool* pbRtn);
  HRESULT CalculateShapeContour(ShapeParam* param, int& nCount);
  HRESULT GetShapeContour(Point* pPoints, int nCapacity);
  // Each source pixel's byte 3 into the first byte of the mask's pixel.
  HRESULT RemapBGRABufToAlphaMask(BufferData* mask, BufferData* bgra);

  // The drawing handler's maker; tests put one of their own in its place
  // (null restores the default).
  using HandlerFactory = CBaseShapeHandler* (*)(uint32_t instance);
  static void SetHandlerFactoryForTest(HandlerFactory factory);

 private:
  friend class CShapeToolTestAccess;
  using HitTestFn = HRESULT (CShapeTool::*)(ShapeParam*, Point, bool*);
  using BoundingRectFn = HRESULT (CShapeTool::*)(ShapeParam*, RectF&);

  HRESULT m_fnHitTest_Rectangle(ShapeParam* p, Point pt, bool* pbRtn);
  HRESULT m_fnHitTest_RoundedRectangle(ShapeParam* p, Point pt, bool* pbRtn);
  HRESULT m_fnHitTest_Ellipse(ShapeParam* p, Point pt, bool* pbRtn);
  HRESULT m_fnHitTest_RegularPolygon(ShapeParam* p, Point pt, bool* pbRtn);
  HRESULT m_fnHitTest_Star(ShapeParam* p, Point pt, bool* pbRtn);
  HRESULT m_fnGetBoundingRect_Rectangle(ShapeParam* p, RectF& rect);
  HRESULT m_fnGetBoundingRect_RoundedRectangle(ShapeParam* p, RectF& rect);
  HRESULT m_fnGetBoundingRect_Ellipse(ShapeParam* p, RectF& rect);
  HRESULT m_fnGetBoundingRect_RegularPolygon(ShapeParam* p, RectF& rect);
  HRESULT m_fnGetBoundingRect_Star(ShapeParam* p, RectF& rect);
  HRESULT m_fnGetShapeRectangle(ShapeParam* p);
  HRESULT m_fnCreateContourGenerator(SHAPE_TYPE type);

  uint32_t m_nInstance;
  CBaseShapeHandler* m_pShapeHandler = nullptr;
  LayerWorkerPool* m_pThreadPool;
  AutoBuffer<unsigned char> m_Scratch;
  Dorvik_Shape_Contour::CShapeContour m_ShapeContour;
  Dorvik_Shape_Contour::CContourGenerator* m_pContourGenerator = nullptr;
  HitTestFn m_fnHitTest[SHAPE_TYPE_NUM] = {};
  BoundingRectFn m_fnGetBoundingRect[SHAPE_TYPE_NUM] = {};
};

// The transformed shapes' bounds. Points map through the 4 by 4 matrix
// unless it is the identity; the running extremes of the corner, polygon
// and star bounds start at +-10000000.
namespace Dorvik_Shape_GetBoundingRect {
HRESULT GetBoundingRect_Rectangle(const Point& b, const Point& e, float* m, RectF& rect);
HRESULT GetBoundingRect_RoundedRectangle(const Point& b, const Point& e, float r, float* m, RectF& rect);
HRESULT GetBoundingRect_Ellipse(const Point& b, const Point& e, float* m, RectF& rect);
HRESULT GetBoundingRect_RegularPolygon(const Point& c, const Point& v, int n, float* m, RectF& rect);
HRESULT GetBoundingRect_Star(const Point& c, const Point& v, int n, float q, float* m, RectF& rect);
}  // namespace Dorvik_Shape_GetBoundingRect

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
