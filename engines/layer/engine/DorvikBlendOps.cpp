// The engine's blend operations: a layer onto a target, a layer and its
// style into an output, a layer flattened onto a colour. In dissolve mode
// the layer (and the style) is blended from a dissolved copy in the
// scratch buffers, so the caller's pixels keep their alphas.
#include <cstdint>
#include <cstring>

#include "layer/base/DorvikDebug.h"
#include "layer/engine/DorvikEngine.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// The failure lines of these operations, one a call that can fail.
const char* const kBlendOpsFailureLines[] = {
    "[Assert] m_BlendTool.ApplyDissolve(BufObj, pBlendParam->nOpacity, pBlendParam->dissolve_param) , Error! hr=%x",
    "[Assert] m_BlendTool.Process(&BufObj, pBufOut, &p) , Error! hr=%x",
    "[Assert] m_BlendTool.Process(pBufIn, pBufOut, pBlendParam) , Error! hr=%x",
    "[Assert] m_BlendTool.Process(pBufIn, pBufStyle, pBufOut, r, pBlendParam, true) , Error! hr=%x",
    "[Assert] m_BlendTool.ApplyDissolve(BufIn_Dis, pBlendParam->nOpacity, pBlendParam->dissolve_param) , Error! "
    "hr=%x",
    "[Assert] m_BlendTool.Process(&BufIn_Dis, pBufStyle, pBufOut, r, &p, true) , Error! hr=%x",
    "[Assert] m_BlendTool.ApplyDissolve(BufStyle_Dis, pBlendParam->nOpacity, pBlendParam->dissolve_param) , "
    "Error! hr=%x",
    "[Assert] m_BlendTool.Process(&BufIn_Dis, &BufStyle_Dis, pBufOut, r, &p, true) , Error! hr=%x",
    "[Assert] m_BlendTool.BlendWithSingleColor(*pBufIn, *pBufOut, Color) , Error! hr=%x",
};

namespace {

enum BlendOpsLine {
  kDissolveLayer,
  kProcessDissolved,
  kProcessLayer,
  kProcessWithStyle,
  kDissolveStyledLayer,
  kProcessDissolvedWithStyle,
  kDissolveStyle,
  kProcessBothDissolved,
  kSingleColor,
};

HRESULT Checked(HRESULT hr, BlendOpsLine line) { return CheckedStep(hr, kBlendOpsFailureLines[line]); }

// The record a dissolved copy is blended with: normal, 100 %, over a
// transparent background, the caller's dissolve settings.
BlendParam DissolvedPlacement(const BlendParam& p) {
  BlendParam placed;
  placed.enBlendMode = BLEND_MODE_NORMAL;
  placed.nOpacity = 100;
  placed.bOpaqueBackground = false;
  placed.dissolve_param = p.dissolve_param;
  return placed;
}

}  // namespace

void Entry(const char* signature) { DebugMsg("INTERFACE: %s%s", signature, "() >>> entry"); }
void End(const char* signature) { DebugMsg("INTERFACE: %s%s", signature, "() <<< end"); }

HRESULT CheckedStep(HRESULT hr, const char* failureLine) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (hr < 0) DebugMsg(failureLine, static_cast<unsigned>(hr));
#pragma GCC diagnostic pop
  return hr;
}

HRESULT CDorvik::m_fnDissolveCopy(const BufferData& source, AutoBuffer<unsigned char>& scratch, BufferData& copy) {
  const Rect& roi = source.rectROI;
  // A negative height or stride read as unsigned would be a huge copy, and
  // a negative origin would address pixels before the copy's first byte.
  if (source.nHeight < 0 || source.nStride < 0 || roi.left < 0 || roi.top < 0) return E_INVALIDARG;
  // The dissolve and the blend read the copy within its nHeight rows of
  // nStride bytes (they clip the region to the rows and columns the
  // descriptor has, and refuse a stride below its row): a region below the
  // rows or past the row reads nothing there, so the copy is the rows alone
  // (at least a byte: a copy always has pixels for the tools to check).
  const uint64_t bytes = static_cast<uint64_t>(source.nHeight) * static_cast<uint64_t>(source.nStride);
  const HRESULT hr = m_fnPrepareScratch(scratch, 1, bytes ? bytes : 1);
  if (hr < 0) return hr;
  copy = source;
  copy.pBuffer = scratch.Data();
  // (A layer without pixels gives a zeroed copy, not a copy from null.)
  if (source.pBuffer && bytes > 0) std::memcpy(copy.pBuffer, source.pBuffer, bytes);
  return S_OK;
}

HRESULT CDorvik::Blend(BufferData* pBufIn, BufferData* pBufOut, BlendParam* pBlendParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufIn || !pBufOut || !pBlendParam) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_BLEND, "Blend");
  HRESULT hr;
  if (pBlendParam->enBlendMode == BLEND_MODE_DISSOLVE) {
    BufferData BufObj;
    hr = m_fnDissolveCopy(*pBufIn, m_Scratch1, BufObj);
    if (hr < 0) return hr;
    hr = Checked(m_BlendTool.ApplyDissolve(BufObj, pBlendParam->nOpacity, pBlendParam->dissolve_param, true),
                 kDissolveLayer);
    if (hr < 0) return hr;
    const BlendParam p = DissolvedPlacement(*pBlendParam);
    hr = Checked(m_BlendTool.Process(BufObj, *pBufOut, p), kProcessDissolved);
  } else {
    hr = Checked(m_BlendTool.Process(*pBufIn, *pBufOut, *pBlendParam), kProcessLayer);
  }
  if (hr < 0) return hr;
  frame.Finish();
  return hr;
}

HRESULT CDorvik::BlendWithStyle(BufferData* pBufIn, BufferData* pBufOut, BufferData* pBufStyle,
                                BlendParam* pBlendParam) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufIn || !pBufOut || !pBufStyle || !pBlendParam) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_BLEND, "BlendWithStyle");
  const Rect r{0, 0, pBufOut->nWidth, pBufOut->nHeight};
  HRESULT hr;
  if (pBlendParam->enBlendMode != BLEND_MODE_DISSOLVE) {
    hr = Checked(m_BlendTool.Process(*pBufIn, *pBufStyle, *pBufOut, r, *pBlendParam, true), kProcessWithStyle);
  } else {
    BufferData BufIn_Dis;
    hr = m_fnDissolveCopy(*pBufIn, m_Scratch1, BufIn_Dis);
    if (hr < 0) return hr;
    hr = Checked(m_BlendTool.ApplyDissolve(BufIn_Dis, pBlendParam->nOpacity, pBlendParam->dissolve_param, true),
                 kDissolveStyledLayer);
    if (hr < 0) return hr;
    const BlendParam p = DissolvedPlacement(*pBlendParam);
    if (pBlendParam->nOpacity == 100) {
      hr = Checked(m_BlendTool.Process(BufIn_Dis, *pBufStyle, *pBufOut, r, p, true), kProcessDissolvedWithStyle);
    } else {
      BufferData BufStyle_Dis;
      hr = m_fnDissolveCopy(*pBufStyle, m_Scratch2, BufStyle_Dis);
      if (hr < 0) return hr;
      // Reseeded with the same key: the style drops the layer's pixels.
      hr = Checked(
          m_BlendTool.ApplyDissolve(BufStyle_Dis, pBlendParam->nOpacity, pBlendParam->dissolve_param, true),
          kDissolveStyle);
      if (hr < 0) return hr;
      hr = Checked(m_BlendTool.Process(BufIn_Dis, BufStyle_Dis, *pBufOut, r, p, true), kProcessBothDissolved);
    }
  }
  if (hr < 0) return hr;
  frame.Finish();
  return hr;
}

HRESULT CDorvik::BlendWithSingleColor(BufferData* pBufIn, BufferData* pBufOut, Color color) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufIn || !pBufOut || !pBufIn->pBuffer || !pBufOut->pBuffer) return E_POINTER;
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_BLEND, "BlendWithSingleColor");
  if ((pBufIn->ePixelFormat != PIXEL_BGRA32 && pBufIn->ePixelFormat != PIXEL_BGRA64) ||
      pBufOut->ePixelFormat != PIXEL_RGB24)
    return E_NOTIMPL;
  if (pBufIn->nWidth != pBufOut->nWidth || pBufIn->nHeight != pBufOut->nHeight) return E_INVALIDARG;
  const HRESULT hr = Checked(m_BlendTool.BlendWithSingleColor(*pBufIn, *pBufOut, color), kSingleColor);
  if (hr < 0) return hr;
  frame.Finish();
  return hr;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
