// The engine's simple text layer: the setters of its one text layout with
// the colour packing, clamps and flags they add, the hit tests and the
// drawing, timed.
#include <cstdint>
#include <string>

#include "layer/engine/DorvikEngine.h"
#include "layer/text/TextValues.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {


using namespace text_ops;

// A guard on m_csBusy opens this and the other methods below. When it tests false the call returns
// E_FAIL before m_Text is touched, so the layout keeps what it had. S_OK from a setter says only
// that the values were handed on, not that the layout accepted them.
HRESULT CDorvik::SetTextString(const wchar_t* text) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // The layout's own text form: a null text is its to handle (it keeps
  // the text it has).
  m_Text.set_disptext(text);
  return S_OK;
}

HRESULT CDorvik::SetTextAreaSize(float width, float height) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_text_area_size(width, height);
  return S_OK;
}

// Neither the range nor the size is checked here: first, count, family and size reach the layout
// as given, and the range setters below do the same. Any limit on them has to come from the layout
// or the caller.
HRESULT CDorvik::SetTextFontAttr(int first, int count, const wchar_t* family, float size, unsigned italic,
                                 unsigned bold) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_font_attr(first, count, family, size, italic, bold);
  return S_OK;
}

HRESULT CDorvik::SetTextAlignment(int first, int count, int alignment) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_alignment(first, count, alignment);
  return S_OK;
}

HRESULT CDorvik::SetTextBreakmode(int first, int count, int mode) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_breakmode(first, count, mode);
  return S_OK;
}

HRESULT CDorvik::SetTextDirection(int first, int count, int direction) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_direction(first, count, direction);
  return S_OK;
}

HRESULT CDorvik::SetTextLinespace(int first, int count, float spacing) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_linespace(first, count, spacing);
  return S_OK;
}

HRESULT CDorvik::SetTextFGColor(int first, int count, Color color) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_fgcolor(first, count, Opaque(color));
  return S_OK;
}

HRESULT CDorvik::SetTextBGColor(int first, int count, Color color) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // The background goes through WithAlpha, while the text and border colours go through Opaque and
  // the shadow through Rgb. The packing belongs to the setter, so these helpers are not
  // interchangeable.
  m_Text.set_bgcolor(first, count, WithAlpha(color));
  return S_OK;
}

HRESULT CDorvik::SetTextUnderline(int first, int count, unsigned style) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // Any non-zero style becomes 1, so a style of 3 reaches the layout as plain 1. Strikethrough is
  // reduced the same way.
  m_Text.set_underline(first, count, style != 0 ? 1 : 0);
  return S_OK;
}

HRESULT CDorvik::SetTextStrikethrough(int first, int count, unsigned style) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_strikethrough(first, count, style != 0 ? 1 : 0);
  return S_OK;
}

HRESULT CDorvik::SetTextBorder(float width, Color color) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // Set on each call and ahead of the width, so the width is handed over with the unit flag true
  // whatever it was before.
  m_Text.set_border_unit(true);
  m_Text.set_border(width, Opaque(color));
  return S_OK;
}

HRESULT CDorvik::SetTextShadow(float opacity, float offset, Color color) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // One offset serves both directions: an opacity of 1.5 and an offset of 35 become 1 and 20, and
  // the layout is given 20 twice, which puts the shadow on a diagonal.
  const float o = Clamp(opacity, 0.0f, 1.0f), d = Clamp(offset, -20.0f, 20.0f);
  m_Text.set_shadow(o, d, d, Rgb(color));
  return S_OK;
}

HRESULT CDorvik::SetTextTransform(float* matrix) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.set_matrix_4x4(matrix);  // a null matrix is the layout's to handle
  return S_OK;
}

HRESULT CDorvik::GetTextTransform(float* matrix) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  m_Text.get_matrix_4x4(matrix);  // a null matrix is the layout's to handle
  return S_OK;
}

HRESULT CDorvik::TextHitTest(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // The layout's own result is passed on as the return value, unlike the range test below, which
  // builds its own.
  return static_cast<HRESULT>(m_Text.hit_test(x, y, outX, outY, outWidth, outHeight));
}

HRESULT CDorvik::TextHitTestTextRange(int first, int count, float& outX, float& outY, float& outWidth,
                                      float& outHeight) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  // A hit gives 1 and a miss 0, which equals S_OK. Neither is negative, so a caller testing only
  // for failure cannot tell them apart and must compare with 1. When the guard fails, the four
  // outputs are left unwritten.
  return m_Text.hit_test_text_range(first, count, outX, outY, outWidth, outHeight) ? 1 : 0;
}

HRESULT CDorvik::RenderText(BufferData* pBufOut) {
  const vxsupport::OneCall busy(m_csBusy);
  if (!busy) return E_FAIL;
  if (!pBufOut) return E_POINTER;
  if (!pBufOut->pBuffer || pBufOut->nWidth == 0 || pBufOut->nHeight == 0) return E_INVALIDARG;
  // The layout draws rows of four bytes a pixel; shorter rows would run
  // past the buffer.
  if (int64_t{pBufOut->nStride} < 4 * int64_t{pBufOut->nWidth}) return E_INVALIDARG;
  // Built after the checks, so a refused buffer never reaches the timing.
  CTimedFrame frame(m_bEnablePerf, m_PerfCenter, EFFECT_ID_TEXT, "RenderText");
  const HRESULT hr = m_Text.draw(pBufOut->pBuffer, pBufOut->nWidth, pBufOut->nHeight);
  // Reached even when the drawing failed, unlike in Shape and StyleFrame, which return first; hr
  // is held so the failure still gets back to the caller.
  frame.Finish();
  return hr;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
