// The layer-styles tool: a layer's drop shadow and border.
#pragma once

#include <cstdint>

#include "layer/base/AutoBuffer.h"
#include "layer/base/TaskSlots.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/edit/MaskTool.h"
#include "layer/transform/TransformTool.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CLayerStylesTool;

namespace layer_styles {
// A shadow of size s reserves S = 5s / 2 pixels around the layer, the
// division truncating toward zero (a negative size gives a negative room).
int64_t ShadowExtent(int size);
// Its two box-blur radii: max(1, 2s / 5) and max(0, s - r1).
void BlurRadii(int size, int& r1, int& r2);
// The room both styles need: max(S, border size), never below 0 (the
// working planes are the layer grown by it).
int64_t Margin(const LayerStylesParam& param);
}  // namespace layer_styles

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

  CLayerStylesTool(LayerWorkerPool* pool, CBlendTool* blend, CMaskTool* mask, CTransformTool* transform);
  ~CLayerStylesTool();
  CLayerStylesTool(const CLayerStylesTool&) = delete;
  CLayerStylesTool& operator=(const CLayerStylesTool&) = delete;

  // Nonzero selects the SSE4.1 dilation worker (where the processor has
  // SSE4.1).
  HRESULT EnableSSE4(signed char c);
  // The drop shadow and the border composed under the layer, in place (the
  // pixels outside its rectROI become zero). Layers are packed 8-bit BGRA
  // (stride 4 x width): E_INVALIDARG otherwise, E_POINTER for null records
  // or pixels, E_OUTOFMEMORY when the working planes cannot be had, or the
  // failure of the shift or of a blend; the layer is unchanged on failure.
  // Negative sizes count as 0, opacities are taken within 0 to 100.
  HRESULT Process(BufferData* layer, LayerStylesParam* param);
  // The room S = 5 size / 2 and the shift into elements 12 and 13 of the
  // matrix (the others left as they are).
  HRESULT QueryShadowInfo(ShadowInfo& info, DropShadowParam* param);
  HRESULT QueryBorderInfo(BorderInfo& info, BorderParam* param);
  // The blurred, coloured, unshifted shadow of src into dst, read from
  // src's rectROI origin on; dst's other pixels kept.
  HRESULT Shadow(BufferData* layer, BufferData* out, DropShadowParam* param);
  // src's silhouette around its rectROI grown by the border size, coloured
  // into dst from pixel 0 on; dst unchanged for size 0.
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
  // Tests: the composition's blend (null restores the blend tool's
  // Process).
  using BlendStep = HRESULT (*)(CBlendTool* tool, const BufferData& layer, BufferData& canvas,
                                const BlendParam& param);
  void SetBlendForTest(BlendStep step);

 private:
  // The alpha bytes (or 255 for a non-zero alpha) of the layer, as one run
  // of the plane's width x height pixels.
  static void m_fnExtractAlphaChannel(BufferData& plane, const BufferData& layer);
  static void m_fnExtractAlphaChannel255(BufferData& plane, const BufferData& layer);
  // Both planes from their rectROI origin, each row by its own stride.
  static void m_fnExtractAlphaChannel(BufferData& alpha, BufferData& silhouette, const BufferData& layer);
  // The shifted, blurred, coloured shadow; the shift's failure or
  // E_OUTOFMEMORY, else S_OK.
  HRESULT m_fnProduceShadowBuf(BufferData& shadowBuf, BufferData& bufAlpha, const DropShadowParam& param,
                               int64_t margin, AutoBuffer<unsigned char>& blurPixels);
  // The grown, coloured silhouette; E_OUTOFMEMORY or S_OK.
  HRESULT m_fnProduceBorderBuf(BufferData& borderBuf, BufferData& bufMask, const BorderParam& param,
                               AutoBuffer<unsigned char>& dilatePixels);

  LayerWorkerPool* m_pThreadPool;
  CBlendTool* m_pBlendTool;
  CMaskTool* m_pMaskTool;
  CTransformTool* m_pTransformTool;
  signed char m_bSSE4 = 0;
  BlendStep m_fnBlend;
  CTaskSlots<kDilateTasks> m_DilateSlots;
  DilateTaskParam m_DilateTasks[kDilateTasks];
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
