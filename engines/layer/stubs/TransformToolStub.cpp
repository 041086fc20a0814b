// Stand-in transform tool: records each call and answers its scripted
// result.
#include "layer/stubs/StubLog.h"
#include "layer/transform/TransformTool.h"

namespace Dorvik {
// Operations are logged by name and answered from the script; no matrix is built, multiplied or
// applied. The Update methods therefore leave pMatrix, points and rectangles as they were, and a
// chain of them shows up only as a sequence of log entries.
inline namespace VX_LAYER_NS {

CTransformTool::CTransformTool(CThreadPool* pool) : m_pThreadPool(pool) { StubRecord("TransformTool", "ctor", pool); }
CTransformTool::~CTransformTool() { StubRecord("TransformTool", "dtor"); }

HRESULT CTransformTool::EnableSSE4(signed char c) { return StubRecord("TransformTool", "EnableSSE4", c); }
HRESULT CTransformTool::Process(BufferData* src, BufferData* out, BlendParam* param, float* pMatrix) {
  // The overload with a BlendParam logs under its own name, so a test can tell the two apart and
  // script them separately: "TransformTool.ProcessBlend" here, "TransformTool.Process" for the
  // other.
  return StubRecord("TransformTool", "ProcessBlend", src, out, param, pMatrix);
}
HRESULT CTransformTool::Process(BufferData* src, BufferData* out, float* pMatrix) {
  return StubRecord("TransformTool", "Process", src, out, pMatrix);
}
HRESULT CTransformTool::UpdateTranslate(float* pMatrix, float dx, float dy) {
  return StubRecord("TransformTool", "UpdateTranslate", pMatrix, dx, dy);
}
HRESULT CTransformTool::UpdateRotate(float* pMatrix, float angle, float cx, float cy) {
  return StubRecord("TransformTool", "UpdateRotate", pMatrix, angle, cx, cy);
}
HRESULT CTransformTool::UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy) {
  return StubRecord("TransformTool", "UpdateScale", pMatrix, sx, sy, cx, cy);
}
HRESULT CTransformTool::UpdateDeform(float* pMatrix, Point* pFrom, Point* pTo, int nCount) {
  // pFrom and pTo are logged as addresses, so nCount is the only part of the point lists that the
  // log shows by value.
  return StubRecord("TransformTool", "UpdateDeform", pMatrix, pFrom, pTo, nCount);
}
HRESULT CTransformTool::UpdateBoundingBox(RectF& rect, float* pMatrix) {
  return StubRecord("TransformTool", "UpdateBoundingBox", &rect, pMatrix);
}
HRESULT CTransformTool::ComputeTransformBoundingBox(Rect& rect, float* pMatrix) {
  // Like UpdateBoundingBox, it logs the address of rect, not its edges.
  return StubRecord("TransformTool", "ComputeTransformBoundingBox", &rect, pMatrix);
}
HRESULT CTransformTool::UpdateTransformPoint(Point& pt, float* pMatrix) {
  return StubRecord("TransformTool", "UpdateTransformPoint", &pt, pMatrix);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
