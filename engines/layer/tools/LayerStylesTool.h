// The layer-styles tool: a layer's drop shadow and border.
#pragma once

#include <cstdint>

#include "layer/base/TaskSlots.h"
#include "layer/base/ThreadPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/tools/MaskTool.h"
#include "layer/transform/TransformTool.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CLayerStylesTool;

// One band of a disc dilation: the target rows [rectBlock.top,
// rectBlock.bottom) of pBufDst grown from pBufSrc by the disc of radius
// nRadius, whose row k covers the window columns [pSpanStart[k],
// pSpanEnd[k]); pRowSums[y] is the window sum of target row y's first pixel.
struct DilateTaskParam {
  CLayerStylesTool* pTool = nullptr;
  const BufferData* pBufSrc = nullptr;
  BufferData* pBufDst = nullptr;
  int nRadius = 0;
  const int* pSpanStart = nullptr;
  const int* pSpanEnd = nullptr;
  const int64_t* pRowSums = nullptr;
  Rect rectBlock;
};

class CLayerStylesTool {
 public:
  static constexpr int kDilateTasks = 8;

  CLayerStylesTool(CThreadPool* pool, CBlendTool* blend, CMaskTool* mask, CTransformTool* transform);
  ~CLayerStylesTool();
  CLayerStylesTool(const CLayerStylesTool&) = delete;
  CLayerStylesTool& operator=(const CLayerStylesTool&) = delete;

  // 1 switches the SSE4.1 path on.
  HRESULT EnableSSE4(signed char c);
  // The drop shadow and the border under the layer: S_OK or a failure.
  HRESULT Process(BufferData* layer, LayerStylesParam* param);
  HRESULT QueryShadowInfo(ShadowInfo& info, DropShadowParam* param);
  HRESULT QueryBorderInfo(BorderInfo& info, BorderParam* param);
  HRESULT Shadow(BufferData* layer, BufferData* out, DropShadowParam* param);
  HRESULT Border(BufferData* layer, BufferData* out, BorderParam* param);

  // Grows the silhouette of the 8-bit plane src into the zero-filled 8-bit
  // plane dst: dst(x, y) becomes 255 when a non-zero source pixel lies in
  // the disc of radius r centred on src(rectROI.left + x, rectROI.top + y).
  // Source pixels outside src's buffer count as 0. E_INVALIDARG (dst
  // unchanged) when the disc is wider or higher than src or r is negative,
  // E_POINTER for a missing plane, E_OUTOFMEMORY (dst unchanged) when the
  // work arrays cannot be had, else S_OK or the last failing band's result.
  HRESULT m_fnDilate(const BufferData* src, BufferData* dst, int r);
  // The band workers for the pool: task is a DilateTaskParam.
  static void Process_Dilate(void* task, int* result);
  static void Process_Dilate_SSE(void* task, int* result);
  // Dilate the target rows [band.top, band.bottom); the source holds r
  // pixels around the area read. E_OUTOFMEMORY when the row's difference
  // array cannot be had (nothing written), else S_OK.
  HRESULT m_fnFastDilate(const BufferData* src, BufferData* dst, const Rect& band, int r, const int* spanStart,
                         const int* spanEnd, const int64_t* rowSums);
  HRESULT m_fnFastDilate_SSE(const BufferData* src, BufferData* dst, const Rect& band, int r,
                             const int* spanStart, const int* spanEnd, const int64_t* rowSums);
  // Band i of n of r split along y (left and right 0), the last band taking
  // the rest.
  static Rect GetBlockRect(const Rect& r, int i, int n);

  const DilateTaskParam& DilateTaskForTest(int i) const { return m_DilateTasks[i]; }

 private:
  CThreadPool* m_pThreadPool;
  CBlendTool* m_pBlendTool;
  CMaskTool* m_pMaskTool;
  CTransformTool* m_pTransformTool;
  signed char m_bSSE4 = 0;
  CTaskSlots<kDilateTasks> m_DilateSlots;
  DilateTaskParam m_DilateTasks[kDilateTasks];
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
