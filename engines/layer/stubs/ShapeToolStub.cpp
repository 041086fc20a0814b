// Stand-in shape tool: records each call and answers its scripted result.
#include "layer/shapes/ShapeTool.h"
#include "layer/stubs/StubLog.h"

namespace Dorvik {
// Each operation makes one StubRecord call and returns its answer. No state is kept between calls
// beyond the instance number and the pool pointer, so Initialize, Draw and Uninitialize are
// accepted in whatever order they come; a test checks the order from the log. Nothing is drawn and
// no output argument is written.
inline namespace VX_LAYER_NS {

CShapeTool::CShapeTool(uint32_t instance, CThreadPool* pool) : m_nInstance(instance), m_pThreadPool(pool) {
  StubRecord("ShapeTool", "ctor", instance, pool);
}
CShapeTool::~CShapeTool() { StubRecord("ShapeTool", "dtor"); }

HRESULT CShapeTool::Initialize() { return StubRecord("ShapeTool", "Initialize"); }
HRESULT CShapeTool::Uninitialize() { return StubRecord("ShapeTool", "Uninitialize"); }
HRESULT CShapeTool::ReleaseResource() { return StubRecord("ShapeTool", "ReleaseResource"); }
HRESULT CShapeTool::Draw(BufferData* buffer, ShapeParam* param) {
  return StubRecord("ShapeTool", "Draw", buffer, param);
}
HRESULT CShapeTool::GetTempBufRect(BufferData* buffer, ShapeParam* param, RectF& rect) {
  return StubRecord("ShapeTool", "GetTempBufRect", buffer, param, &rect);
}
HRESULT CShapeTool::GetFitRectangle(ShapeParam* param) { return StubRecord("ShapeTool", "GetFitRectangle", param); }
HRESULT CShapeTool::HitTest(ShapeParam* param, Point pt, bool& hit) {
  // hit keeps its earlier value, so a caller must set it before the call if it reads it
  // afterwards.
  return StubRecord("ShapeTool", "HitTest", param, pt, &hit);
}
HRESULT CShapeTool::CalculateShapeContour(ShapeParam* param, int& nCount) {
  // nCount is not written either: a caller that sizes its point array from it gets the value it
  // had before the call, even when S_OK is scripted.
  return StubRecord("ShapeTool", "CalculateShapeContour", param, &nCount);
}
HRESULT CShapeTool::GetShapeContour(Point* pPoints, int nCapacity) {
  return StubRecord("ShapeTool", "GetShapeContour", pPoints, nCapacity);
}
HRESULT CShapeTool::RemapBGRABufToAlphaMask(BufferData* mask, BufferData* bgra) {
  return StubRecord("ShapeTool", "RemapBGRABufToAlphaMask", mask, bgra);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
