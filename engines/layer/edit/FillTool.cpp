// The fill tool: the magic wand's selection written as the fill colour.
#include "layer/edit/FillTool.h"

#include "layer/base/DorvikDebug.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

CFillTool::CFillTool(LayerWorkerPool* pool) : m_pThreadPool(pool), m_magic_wand(pool) {}

CFillTool::~CFillTool() = default;

HRESULT CFillTool::EnableSSE4(signed char c) {
  m_magic_wand.SetSSE4(c != 0 ? 1 : 0);
  return S_OK;
}

HRESULT CFillTool::GetBoundingBox(Rect& box, FillToolParam* param) {
  if (!param || !param->pBufIn) return E_POINTER;
  box = Rect();
  box.right = param->pBufIn->nWidth;
  box.bottom = param->pBufIn->nHeight;
  return S_OK;
}

HRESULT CFillTool::Process(BufferData* in, BufferData* out, FillParam* param) {
  if (!in || !out || !param || !in->pBuffer || !out->pBuffer) return E_POINTER;
  HRESULT hr = m_magic_wand.Initialize(*in);
  if (hr < 0) {
    m_magic_wand.Uninitialize();
    return hr;
  }
  // Truncated toward zero; a coordinate no int holds (or NaN) is outside
  // the image, which the wand refuses.
  auto column = [](float v) { return v > -2.0f && v < 1.0e9f ? int(v) : -1; };
  auto byte = [](int v) { return uint32_t(static_cast<unsigned char>(v)); };
  const uint32_t FillColor = byte(param->FillColor.B) | byte(param->FillColor.G) << 8 |
                             byte(param->FillColor.R) << 16 | byte(param->FillColor.A) << 24;
  hr = m_magic_wand.Apply(*out, column(param->DropPt.x), column(param->DropPt.y), param->fTolerance,
                          param->bOption[FILL_TOOL_OPTION_CONSECUTIVE_PIXEL],
                          param->bOption[FILL_TOOL_OPTION_ANTI_ALIASING], FillColor);
  if (hr < 0) {
    DebugMsg(
        "[Assert] m_magic_wand.Apply(BufOut, param.DropPt.x, param.DropPt.y, param.fTolerance, "
        "param.bOption[FILL_TOOL_OPTION_CONSECUTIVE_PIXEL], param.bOption[FILL_TOOL_OPTION_ANTI_ALIASING], "
        "FillColor) , Error! hr=%x",
        unsigned(hr));
    return hr;
  }
  if ((hr = m_magic_wand.Uninitialize()) < 0) {
    DebugMsg("[Assert] m_magic_wand.Uninitialize() , Error! hr=%x", unsigned(hr));
    return hr;
  }
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
