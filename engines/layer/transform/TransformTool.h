// The transform tool: a layer mapped through a 4 by 4 matrix onto another
// and blended there, and the matrix and rectangle helpers of the layer
// transforms.
#pragma once

#include "layer/base/ThreadPool.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTransformTool {
 public:
  explicit CTransformTool(CThreadPool* pool);
  ~CTransformTool();
  CTransformTool(const CTransformTool&) = delete;
  CTransformTool& operator=(const CTransformTool&) = delete;

  // 1 switches the SSE4.1 path on.
  HRESULT EnableSSE4(signed char c);
  // S_OK; E_POINTER when a buffer or its pixels are missing; E_NOTIMPL for
  // an opaque background; E_FAIL for a matrix that cannot be inverted.
  HRESULT Process(BufferData* src, BufferData* out, BlendParam* param, float* pMatrix);
  // The same in normal mode at 100 %, no opaque background.
  HRESULT Process(BufferData* src, BufferData* out, float* pMatrix);
  HRESULT UpdateTranslate(float* pMatrix, float dx, float dy);
  HRESULT UpdateRotate(float* pMatrix, float angle, float cx, float cy);
  HRESULT UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy);
  // S_OK; E_INVALIDARG for an unusable count; E_FAIL without a solution.
  HRESULT UpdateDeform(float* pMatrix, Point* pFrom, Point* pTo, int nCount);
  HRESULT UpdateBoundingBox(RectF& rect, float* pMatrix);
  HRESULT ComputeTransformBoundingBox(Rect& rect, float* pMatrix);
  HRESULT UpdateTransformPoint(Point& pt, float* pMatrix);

 private:
  CThreadPool* m_pThreadPool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
