// The text editor's caret geometry, hit tests, caret move by point and
// rendering. The slots of this file:
//   27  MoveTo(x, y, extend)      caret to the position under an image point
//   30  GetCaret(top, bottom)     the caret's ends in image pixels
//   63  HitTest(x, y)             the point on a laid-out line
//   64  FindHitContext            the first context of an array under a point
//   65  HitTestBoundary           boundary codes of a point against the box
//   66  RenderText(buffer, dx, dy)            the current context
//   67  RenderText(buffer, contexts, n, dx, dy) several, the first on top
// and the helper RenderContext.
#include <cstdint>
#include <new>

#include "layer/text/TextEditor.h"
#include "layer/text/TextLayoutMap.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace text_editor_geometry {

// The buffers the layout object draws into: pixels, a positive size, four
// bytes a pixel and rows without padding.
bool DrawableBuffer(const BufferData& b) {
  return b.pBuffer != nullptr && b.nWidth > 0 && b.nHeight > 0 && b.nChannelNumber == 4 &&
         static_cast<int64_t>(b.nStride) == 4 * static_cast<int64_t>(b.nWidth);
}

// One axis of the boundary codes: outside before the low edge, on it,
// inside the low half, on the centre line, inside the high half, on the
// high edge, outside after it.
unsigned int AxisCode(float v, float low, float high, float h, unsigned int unit) {
  const float mid = (low + high) / 2;
  if (v < low - h) return 0x8 * unit;
  if (v <= low + h) return 0x4 * unit;
  if (v < mid - h) return 0x2 * unit;
  if (v <= mid + h) return 0x1 * unit;
  if (v < high - h) return 0x12 * unit;
  if (v <= high + h) return 0x14 * unit;
  return 0x18 * unit;
}

}  // namespace text_editor_geometry

HRESULT CTextEditor::MoveTo(float x, float y, signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!m_pCurrent) return E_FAIL;
  Model& m = *m_pCurrent;
  CSAutoLock hold(m.lock);
  // The glyph boxes of the last layout; none is run here.
  const Point t = Map(m_ImageToText, x, y);
  const int hit = m.FindHittedGlyph(t.x, t.y);
  uint32_t position = m.text_length;
  if (hit >= 0) {
    const uint32_t g = static_cast<uint32_t>(hit);
    position = g;
    const GlyphAttributesEditor& glyph = m.Glyph(g);
    if (!glyph.line_end && g < m.text_length && t.x > (glyph.left + m.Glyph(g + 1).left) / 2) ++position;
  }
  // The caret goes before the glyph found, on its own line.
  m.caret_after_line_end = false;
  return m.SetCaret(position, extend != 0, false) ? S_FALSE : S_OK;
}

HRESULT CTextEditor::GetCaret(Point& top, Point& bottom) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!m_pCurrent) return E_FAIL;
  Model& m = *m_pCurrent;
  return Guarded([&]() -> HRESULT {
    CSAutoLock hold(m.lock);
    LayoutContext(m, false, 0, 0);
    const uint32_t caret = m.caret <= m.text_length ? m.caret : m.text_length;
    float x, upper, lower;
    if (m.caret_after_line_end && caret > 0) {
      const GlyphAttributesEditor& before = m.Glyph(caret - 1);
      x = before.right;
      upper = before.top;
      lower = before.bottom;
    } else {
      const GlyphAttributesEditor& at = m.Glyph(caret);
      const GlyphAttributesEditor& line = at.line_begin || caret == 0 ? at : m.Glyph(caret - 1);
      x = at.left;
      upper = line.top;
      lower = line.bottom;
    }
    if (lower > m.text_area_height) {
      // Below the box: no caret to show.
      top = Point{};
      bottom = Point{};
      return S_OK;
    }
    top = Map(m_TextToImage, x, upper);
    bottom = Map(m_TextToImage, x, lower);
    return S_OK;
  });
}

bool CTextEditor::HitTest(float x, float y) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return false;
  if (!m_pCurrent) return false;
  Model& m = *m_pCurrent;
  CSAutoLock hold(m.lock);
  const Point t = Map(m_ImageToText, x, y);
  return m.HitTest(t.x, t.y);
}

void* CTextEditor::FindHitContext(float x, float y, void** contexts, unsigned int count) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return nullptr;
  if (!contexts || count == 0) return nullptr;
  void* found = nullptr;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Model* m = FindContext(contexts[i]);
    if (!m) continue;
    CSAutoLock hold(m->lock);
    RecomputeMatrices(*m);
    const Point t = Map(m_ImageToText, x, y);
    if (m->HitTest(t.x, t.y)) found = contexts[i];
  }
  RestoreCurrentMatrices();
  return found;
}

unsigned int CTextEditor::HitTestBoundary(float x, float y, float tolerance) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return 0u;
  if (!m_pCurrent) return 0;
  Model& m = *m_pCurrent;
  try {
    CSAutoLock hold(m.lock);
    const Point t = Map(m_ImageToText, x, y);
    LayoutContext(m, false, 0, 0);
    float l = 0, top = 0, r = 0, b = 0;
    m.GetContour(l, top, r, b);
    return text_editor_geometry::AxisCode(t.x, l, r, tolerance, 1) +
           text_editor_geometry::AxisCode(t.y, top, b, tolerance, 0x100);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

HRESULT CTextEditor::RenderText(BufferData* buffer, int dx, int dy) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!buffer) return E_POINTER;
  if (!text_editor_geometry::DrawableBuffer(*buffer)) return E_INVALIDARG;
  if (!m_pCurrent) return E_FAIL;
  Model& m = *m_pCurrent;
  return Guarded([&] { return RenderContext(m, *buffer, dx, dy, true); });
}

HRESULT CTextEditor::RenderText(BufferData* buffer, void** contexts, unsigned int count, int dx, int dy) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!buffer) return E_POINTER;
  if (!text_editor_geometry::DrawableBuffer(*buffer) || !contexts || count == 0) return E_INVALIDARG;
  // Last entry first, so that the first ends on top. Each context is drawn
  // over the premultiplied pixels of those below it; the buffer is turned
  // into straight alpha once, after the last draw. Turned after each draw,
  // as one context's render does, the next draw would take straight-alpha
  // pixels as premultiplied and brighten the contexts below it.
  HRESULT result = S_OK;
  bool drawn = false;
  for (unsigned int i = count; i-- > 0;) {
    Model* m = FindContext(contexts[i]);
    if (!m) continue;
    result = Guarded([&] { return RenderContext(*m, *buffer, dx, dy, false); });
    if (result == S_OK) drawn = true;
    if (result < 0) break;  // the first failing draw stops the loop
  }
  if (drawn) {
    const size_t pixels = static_cast<size_t>(buffer->nWidth) * static_cast<size_t>(buffer->nHeight);
    textmap::ToStraightAlpha(buffer->pBuffer, pixels);
  }
  RestoreCurrentMatrices();
  return result;
}

HRESULT CTextEditor::RenderContext(Model& m, const BufferData& buffer, int dx, int dy, bool straighten) {
  {
    CSAutoLock hold(m.lock);
    RecomputeMatrices(m);
    LayoutContext(m, true, dx, dy);
    // The layout always holds the end glyph, so the drawing's own test for
    // empty text never fires: a context without characters draws nothing.
    if (m.text_length == 0) return S_FALSE;
  }
  return straighten ? m_pText->draw(buffer.pBuffer, buffer.nWidth, buffer.nHeight)
                    : m_pText->draw_premultiplied(buffer.pBuffer, buffer.nWidth, buffer.nHeight);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
