// The transform tool: a layer mapped through a 4 by 4 matrix onto another
// and blended there, and the matrix and rectangle helpers of the layer
// transforms. A point is the row vector (x, y, 0, 1) on the left; a step
// appended to a matrix is multiplied on the right.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "layer/base/TaskSlots.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/geometry/PixelInterpolator.h"
#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CTransformTool;

// One block of target pixels handed to a transform-and-blend member.
struct TransformTaskParam {
  CTransformTool* pTool = nullptr;
  const BufferData* pBufSrc = nullptr;
  BufferData* pBufDst = nullptr;
  Rect rectBlock;               // target pixels, right and bottom exclusive
  double InverseMatrix[16] = {};  // target to source
  int nScaledOpacity = 0;        // 0 to 256
  CInterpolator* pInterpolator = nullptr;
};

#if defined(__LP64__)
static_assert(offsetof(TransformTaskParam, pTool) == 0, "TransformTaskParam layout");
static_assert(offsetof(TransformTaskParam, pBufSrc) == 8, "TransformTaskParam layout");
static_assert(offsetof(TransformTaskParam, pBufDst) == 16, "TransformTaskParam layout");
static_assert(offsetof(TransformTaskParam, rectBlock) == 24, "TransformTaskParam layout");
static_assert(offsetof(TransformTaskParam, InverseMatrix) == 56, "TransformTaskParam layout");
static_assert(offsetof(TransformTaskParam, nScaledOpacity) == 184, "TransformTaskParam layout");
static_assert(offsetof(TransformTaskParam, pInterpolator) == 192, "TransformTaskParam layout");
static_assert(sizeof(TransformTaskParam) == 200, "TransformTaskParam layout");
#endif

// The same record under its task name. One layout serves every member of
// the tool, the blend modes 12 to 27 included, and those members read it by
// the field names above, so the fields keep them: pTransformTool is pTool,
// pSrcData pBufSrc, pDstData pBufDst, rectStrip rectBlock, dInverseMatrix
// InverseMatrix, nOpacityScale nScaledOpacity; pInterpolator keeps its name.
using TRANSFORMBLEND_PARAM = TransformTaskParam;

class CTransformToolTestAccess;

namespace transform_tool {

// The linear part of an inverse matrix within 0.0001 of the identity; the
// translation m12, m13 is not tested and a NaN fails. (Internal to each
// file: the SSE4.1 members use it too.)
static inline bool IsPureTranslation(const double* m) {
  for (int k : {0, 5, 10, 15})
    if (!(m[k] > 0.9999 && m[k] < 1.0001)) return false;
  for (int k : {1, 2, 3, 4, 6, 7, 8, 9, 11, 14})
    if (!(m[k] > -0.0001 && m[k] < 0.0001)) return false;
  return true;
}

// Fills the portable and the SSE4.1 member tables, entry N for mode N.
void FillMemberTables(int (*portable[BLEND_MODE_TOTAL])(void*, int*), int (*sse4[BLEND_MODE_TOTAL])(void*, int*));

}  // namespace transform_tool

class CTransformTool {
 public:
  // A member produces one block: (TransformTaskParam*, result).
  using Member = int (*)(void* task, int* result);
  static constexpr int kMaxTasks = 8;

  explicit CTransformTool(LayerWorkerPool* pool);
  virtual ~CTransformTool();
  CTransformTool(const CTransformTool&) = delete;
  CTransformTool& operator=(const CTransformTool&) = delete;

  // 1 switches the SSE4.1 members on (where the processor has SSE4.1);
  // any other value switches them off.
  HRESULT EnableSSE4(signed char c);
  // S_OK; E_POINTER when a buffer or its pixels are missing; E_NOTIMPL for
  // an opaque background or a mode whose member is not there;
  // E_INVALIDARG for a mode outside 0 to 27 or channel counts the members
  // cannot read; E_FAIL for a matrix that cannot be inverted. nOpacity is
  // taken within 0 to 100.
  HRESULT Process(BufferData* src, BufferData* out, BlendParam* param, float* pMatrix);
  // The same in normal mode at 100 %, no opaque background.
  HRESULT Process(BufferData* src, BufferData* out, float* pMatrix);
  // The matrix updates and the point and box operations answer E_POINTER
  // for a null matrix: they are also called by the other tools and the
  // layer styles directly, and would otherwise read or write through it.
  HRESULT UpdateTranslate(float* pMatrix, float dx, float dy);
  HRESULT UpdateRotate(float* pMatrix, float angle, float cx, float cy);
  HRESULT UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy);
  // S_OK; E_INVALIDARG for an unusable count; E_FAIL without a solution.
  HRESULT UpdateDeform(float* pMatrix, Point* pFrom, Point* pTo, int nCount);
  HRESULT UpdateBoundingBox(RectF& rect, float* pMatrix);
  HRESULT ComputeTransformBoundingBox(Rect& rect, float* pMatrix);
  HRESULT ComputeTransformBoundingBox(Rect& rect, const double* pMatrix);
  HRESULT UpdateTransformPoint(Point& pt, float* pMatrix);
  HRESULT UpdateTransformPoint(Point& pt, const double* pMatrix);

  // Stripe i of n of r, split along x; the last stripe takes the rest.
  static Rect GetBlockRect(const Rect& r, int i, int n);
  // The linear part within 0.0001 of the identity (m12, m13 not tested;
  // NaN fails).
  static bool IsPureTranslation(const double* m) { return transform_tool::IsPureTranslation(m); }

  // The member of one blend mode: the block of the TransformTaskParam at
  // task mapped, sampled and blended; *result = S_OK.
  template <class Mode>
  static int Process_TransformBlend(void* task, int* result);
  // The same eight target pixels at a time (SSE4.1 files only).
  template <class Mode>
  static int Process_TransformBlend_SSE4(void* task, int* result);
  template <class Mode>
  static int TransformBlend_SSE4(const BufferData* src, BufferData* dst, Rect block, const double* inverse,
                                 int opacity, CInterpolator& interp);

 private:
  friend class CTransformToolTestAccess;

  Member m_fnMembers[BLEND_MODE_TOTAL];
  Member m_fnMembersSSE4[BLEND_MODE_TOTAL];
  LayerWorkerPool* m_pThreadPool;
  CTaskSlots<kMaxTasks> m_Slots;  // the eight conditions and mutexes
  TransformTaskParam m_TaskParam[kMaxTasks];
  int m_bSSE4 = 0;
  CInterpolator m_Interpolator;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
