// The engine's layer-style operations: the drop shadow and border applied
// to a layer, drawn alone, and the room they need, through the layer-styles
// tool, each between an entry and an end line.
#include "layer/base/DorvikDebug.h"
#include "layer/engine/DorvikEngine.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace style_ops {

const char kApplySignature[] = "int CDorvik::ApplyLayerStyles(Dorvik::BufferData *, Dorvik::LayerStylesParam *)";
const char kShadowInfoSignature[] = "int CDorvik::QueryShadowInfo(Dorvik::ShadowInfo &, Dorvik::DropShadowParam *)";
const char kBorderInfoSignature[] = "int CDorvik::QueryBorderInfo(Dorvik::BorderInfo &, Dorvik::BorderParam *)";
const char kShadowSignature[] =
    "int CDorvik::Shadow(Dorvik::BufferData *, Dorvik::BufferData *, Dorvik::DropShadowParam *)";
const char kBorderSignature[] = "int CDorvik::Border(Dorvik::BufferData *, Dorvik::BufferData *, Dorvik::BorderParam *)";

}  // namespace style_ops

using namespace style_ops;

// The frame the five share: the entry line; E_POINTER, no end line, when a
// pointer is missing; the operation, timed under `label` unless it is null;
// a failure's line and code; else the end line and S_OK.
template <class Call>
HRESULT CDorvik::StyleFrame(const char* signature, bool pointers, const char* label, const char* failureLine,
                            Call call) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  Entry(signature);
  if (!pointers) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf && label, m_PerfCenter, EFFECT_ID_LAYERSTYLES, label);
  const HRESULT hr = CheckedStep(call(), failureLine);
  if (hr < 0) return hr;
  frame.Finish();
  End(signature);
  return S_OK;
}

HRESULT CDorvik::ApplyLayerStyles(BufferData* pBufInOut, LayerStylesParam* pStylesParam) {
  return StyleFrame(kApplySignature, pBufInOut && pStylesParam, "ApplyLayerStyles",
                    "[Assert] m_LayerStylesTool.Process(pBufInOut, pStylesParam) , Error! hr=%x",
                    [&] { return m_LayerStylesTool.Process(pBufInOut, pStylesParam); });
}

HRESULT CDorvik::QueryShadowInfo(ShadowInfo& shadowInfo, DropShadowParam* pShadowParam) {
  return StyleFrame(kShadowInfoSignature, pShadowParam != nullptr, nullptr,
                    "[Assert] m_LayerStylesTool.QueryShadowInfo(shadowInfo, pShadowParam) , Error! hr=%x",
                    [&] { return m_LayerStylesTool.QueryShadowInfo(shadowInfo, pShadowParam); });
}

HRESULT CDorvik::QueryBorderInfo(BorderInfo& borderInfo, BorderParam* pBorderParam) {
  return StyleFrame(kBorderInfoSignature, pBorderParam != nullptr, nullptr,
                    "[Assert] m_LayerStylesTool.QueryBorderInfo(borderInfo, pBorderParam) , Error! hr=%x",
                    [&] { return m_LayerStylesTool.QueryBorderInfo(borderInfo, pBorderParam); });
}

HRESULT CDorvik::Shadow(BufferData* pBufIn, BufferData* pBufOut, DropShadowParam* pShadowParam) {
  return StyleFrame(kShadowSignature, pBufIn && pBufOut && pShadowParam, "Shadow",
                    "[Assert] m_LayerStylesTool.Shadow(pBufIn, pBufOut, pShadowParam) , Error! hr=%x",
                    [&] { return m_LayerStylesTool.Shadow(pBufIn, pBufOut, pShadowParam); });
}

HRESULT CDorvik::Border(BufferData* pBufIn, BufferData* pBufOut, BorderParam* pBorderParam) {
  return StyleFrame(kBorderSignature, pBufIn && pBufOut && pBorderParam, "Border",
                    "[Assert] m_LayerStylesTool.Border(pBufIn, pBufOut, pBorderParam) , Error! hr=%x",
                    [&] { return m_LayerStylesTool.Border(pBufIn, pBufOut, pBorderParam); });
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
