// The shape tool: draws the layer shapes through its drawing handler, and
// their outlines, boxes and hit tests. Made by the engine on first use.
#pragma once

#include <cstdint>

#include "layer/base/ThreadPool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CShapeTool {
 public:
  CShapeTool(uint32_t instance, CThreadPool* pool);
  virtual ~CShapeTool();
  CShapeTool(const CShapeTool&) = delete;
  CShapeTool& operator=(const CShapeTool&) = delete;

  // Creates the drawing handler: S_OK, E_OUTOFMEMORY or its failure.
  HRESULT Initialize();
  // Releases it: S_OK, E_POINTER when there is none, or its failure.
  HRESULT Uninitialize();
  // Frees the work buffers: S_OK.
  HRESULT ReleaseResource();
  HRESULT Draw(BufferData* buffer, ShapeParam* param);
  HRESULT GetTempBufRect(BufferData* buffer, ShapeParam* param, RectF& rect);
  HRESULT GetFitRectangle(ShapeParam* param);
  HRESULT HitTest(ShapeParam* param, Point pt, bool& hit);
  HRESULT CalculateShapeContour(ShapeParam* param, int& nCount);
  HRESULT GetShapeContour(Point* pPoints, int nCapacity);
  HRESULT RemapBGRABufToAlphaMask(BufferData* mask, BufferData* bgra);

 private:
  uint32_t m_nInstance;
  CThreadPool* m_pThreadPool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
