// The layer-styles tool: a layer's drop shadow and border.
#pragma once

#include "layer/base/ThreadPool.h"
#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/tools/MaskTool.h"
#include "layer/transform/TransformTool.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class CLayerStylesTool {
 public:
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

 private:
  CThreadPool* m_pThreadPool;
  CBlendTool* m_pBlendTool;
  CMaskTool* m_pMaskTool;
  CTransformTool* m_pTransformTool;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
