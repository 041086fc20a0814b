// Stand-in layer-styles tool: records each call and answers its scripted
// result.
#include "layer/stubs/StubLog.h"
#include "layer/tools/LayerStylesTool.h"

namespace Dorvik {
// The constructor keeps the pool and the three helper tools as plain pointers, and no method here
// calls through them. Every operation goes straight to StubRecord, so a shadow or border request
// leaves no trace under the blend, mask or transform tool's name. Layers and output buffers keep
// their contents.
inline namespace VX_LAYER_NS {

CLayerStylesTool::CLayerStylesTool(CThreadPool* pool, CBlendTool* blend, CMaskTool* mask, CTransformTool* transform)
    : m_pThreadPool(pool), m_pBlendTool(blend), m_pMaskTool(mask), m_pTransformTool(transform) {
  StubRecord("LayerStylesTool", "ctor", pool, blend, mask, transform);
}
CLayerStylesTool::~CLayerStylesTool() { StubRecord("LayerStylesTool", "dtor"); }

HRESULT CLayerStylesTool::EnableSSE4(signed char c) {
  // Stored before the call is answered, so the flag changes even when the scripted result is a
  // failure.
  m_bSSE4 = c;
  return StubRecord("LayerStylesTool", "EnableSSE4", c);
}
HRESULT CLayerStylesTool::Process(BufferData* layer, LayerStylesParam* param) {
  return StubRecord("LayerStylesTool", "Process", layer, param);
}
HRESULT CLayerStylesTool::QueryShadowInfo(ShadowInfo& info, DropShadowParam* param) {
  // info is passed on as an address only, so its fields stay as the caller set them whatever
  // HRESULT comes back.
  return StubRecord("LayerStylesTool", "QueryShadowInfo", &info, param);
}
HRESULT CLayerStylesTool::QueryBorderInfo(BorderInfo& info, BorderParam* param) {
  return StubRecord("LayerStylesTool", "QueryBorderInfo", &info, param);
}
HRESULT CLayerStylesTool::Shadow(BufferData* layer, BufferData* out, DropShadowParam* param) {
  return StubRecord("LayerStylesTool", "Shadow", layer, out, param);
}
HRESULT CLayerStylesTool::Border(BufferData* layer, BufferData* out, BorderParam* param) {
  return StubRecord("LayerStylesTool", "Border", layer, out, param);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
