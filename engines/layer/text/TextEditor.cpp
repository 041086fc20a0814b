// The text editor: contexts, sizes and matrices, editing, caret moves by
// index, styles, copies, stored blocks and the layout of a context.
#include "layer/text/TextEditor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "layer/text/FontSet.h"
#include "layer/text/TextAttributesBlock.h"
#include "layer/text/TextValues.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

CTextEditor::CTextEditor(uint32_t instance, Text* text, std::recursive_mutex* busy)
    : m_nInstance(instance), m_pText(text), m_pBusy(busy) {}

CTextEditor::~CTextEditor() {
  for (Model* m : m_Contexts) delete m;
}

TextMatrix CTextEditor::Multiply(const TextMatrix& a, const TextMatrix& b) {
  TextMatrix r;
  r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
  r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
  return r;
}

TextMatrix CTextEditor::Inverse(const TextMatrix& m) {
  const float det = m.m11 * m.m22 - m.m12 * m.m21;
  TextMatrix r;
  if (det == 0.0f) return r;
  const float k = 1.0f / det;
  r.m11 = m.m22 * k;
  r.m12 = -m.m12 * k;
  r.m21 = -m.m21 * k;
  r.m22 = m.m11 * k;
  r.dx = (m.m21 * m.dy - m.dx * m.m22) * k;
  r.dy = (m.dx * m.m12 - m.m11 * m.dy) * k;
  return r;
}

Point CTextEditor::Map(const TextMatrix& m, float x, float y) {
  Point p;
  p.x = x * m.m11 + y * m.m21 + m.dx;
  p.y = x * m.m12 + y * m.m22 + m.dy;
  return p;
}

// Only contexts this editor made and has not released are used: a pointer
// the caller released already, or never had from the editor, would be read
// or deleted as a model (answered E_POINTER instead).
CTextEditor::Model* CTextEditor::FindContext(void* context) const {
  if (!context) return nullptr;
  auto it = m_Contexts.find(static_cast<Model*>(context));
  return it == m_Contexts.end() ? nullptr : *it;
}

namespace text_editor {

// The model's change bits the editor sets.
constexpr uint32_t kChangeSelection = 1;
constexpr uint32_t kChangeArea = 2;
constexpr uint32_t kChangeGlyphs = 4;
constexpr uint32_t kChangeBox = 16;

constexpr wchar_t kEditorCarriageReturn = 0x000D;

bool SameMatrix(const TextMatrix& a, const TextMatrix& b) { return std::memcmp(&a, &b, sizeof(TextMatrix)) == 0; }

// The 2-D part of a 4 by 4 matrix and back.
TextMatrix FromMatrix4x4(const TransformMatrix4x4& m) {
  TextMatrix t;
  t.m11 = m.m[0];
  t.m12 = m.m[1];
  t.m21 = m.m[4];
  t.m22 = m.m[5];
  t.dx = m.m[12];
  t.dy = m.m[13];
  return t;
}

TransformMatrix4x4 ToMatrix4x4(const TextMatrix& t) {
  TransformMatrix4x4 m;
  m.m[0] = t.m11;
  m.m[1] = t.m12;
  m.m[4] = t.m21;
  m.m[5] = t.m22;
  m.m[12] = t.dx;
  m.m[13] = t.dy;
  return m;
}

}  // namespace text_editor

CTextEditor::Model* CTextEditor::NewContext() {
  try {
    auto model = std::make_unique<Model>();
    m_Contexts.insert(model.get());
    return model.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CTextEditor::RecomputeMatrices(Model& m) {
  if (!(m_fImageWidth > 0.0f) || !(m_fImageHeight > 0.0f) || !(m.ori_image_width > 0.0f) ||
      !(m.ori_image_height > 0.0f))
    return;
  const float sx = m_fImageWidth / m.ori_image_width;
  const float sy = m_fImageHeight / m.ori_image_height;
  m_ToImage.m11 = sx;
  m_ToImage.m22 = sy;
  const TextMatrix c = Multiply(m.transform_matrix, m_ToImage);
  if (sx == m_fScaleX && sy == m_fScaleY && text_editor::SameMatrix(c, m_TextToImage)) return;
  m_fScaleX = sx;
  m_fScaleY = sy;
  m_ToModel = Inverse(m_ToImage);
  m_TextToImage = c;
  m_ImageToText = Inverse(c);
  m.change_mask |= text_editor::kChangeBox;
}

void CTextEditor::RestoreCurrentMatrices() {
  if (!m_pCurrent) return;
  CSAutoLock hold(m_pCurrent->lock);
  RecomputeMatrices(*m_pCurrent);
}

void CTextEditor::LayoutContext(Model& m, bool force, int dx, int dy) {
  if (!force && m.change_mask == 0) return;
  if (m.text_length > 0) {
    const GlyphAttributesEditor& last = m.Glyph(m.text_length - 1);
    GlyphAttributesEditor& end = m.Glyph(m.text_length);
    end.size = last.size;
    end.foreground_color = last.foreground_color;
    end.italic = last.italic;
    end.bold = last.bold;
    end.underline = last.underline;
    end.strikethrough = last.strikethrough;
    end.name = last.name;
  }
  Text& text = *m_pText;
  text.set_disptext(m.GetPlainText(1));
  text.UpdateGlyphAttributes(m);
  text.UpdateParagraphAttributes(m);
  Color shadow = m.shadow_color;
  shadow.A = 255;
  Color border = m.border_color;
  border.A = 255;
  text.set_shadow(m.shadow_degree, m.shadow_offset * m_fScaleX, m.shadow_offset * m_fScaleY,
                  text_ops::WithAlpha(shadow));
  text.set_border(m.border_size, text_ops::WithAlpha(border));
  text.set_border_unit(m.is_border_pixel != 0);
  TextMatrix c = m_TextToImage;
  if (force && (dx != 0 || dy != 0)) {
    c.dx -= static_cast<float>(dx);
    c.dy -= static_cast<float>(dy);
  }
  text.UpdateMatrix(c);
  if (m.has_selection && m_bHighlight) {
    const uint32_t lo = std::min(m.selection_anchor, m.selection_end);
    const uint32_t hi = std::max(m.selection_anchor, m.selection_end);
    text.set_bgcolor(static_cast<int>(lo), static_cast<int>(hi - lo), m.highlight_color);
  } else {
    text.set_bgcolor(0, 0, m.highlight_color);
  }
  text.set_text_area_size(m.text_area_width, m.text_area_height + 2000.0f);
  text.GetGlyphMetrics(m);
  if (m.auto_height_pending) {
    m.auto_height_pending = false;
    m.text_area_height = m.text_bottom + 1.0f;
    text.set_text_area_size(m.text_area_width, m.text_area_height);
  }
  m.change_mask = 0;
}

template <class Op>
HRESULT CTextEditor::OnCurrent(Op op) {
  if (!m_pCurrent) return E_FAIL;
  Model& m = *m_pCurrent;
  return Guarded([&]() -> HRESULT {
    CSAutoLock hold(m.lock);
    return op(m);
  });
}

template <class Move>
HRESULT CTextEditor::MoveCaret(Move move) {
  return OnCurrent([&](Model& m) -> HRESULT { return move(m) ? S_FALSE : S_OK; });
}

template <class Set>
HRESULT CTextEditor::SetGlyphStyle(Set set) {
  return OnCurrent([&](Model& m) -> HRESULT {
    if (m.has_selection) {
      const uint32_t lo = std::min(m.selection_anchor, m.selection_end);
      const uint32_t hi = std::max(m.selection_anchor, m.selection_end);
      for (uint32_t i = lo; i < hi; ++i) set(m.Glyph(i));
    } else if (m.text_length == 0) {
      set(m.Glyph(0));
    } else {
      return S_FALSE;
    }
    m.auto_height_pending = true;
    m.change_mask |= text_editor::kChangeArea | text_editor::kChangeGlyphs;
    return S_OK;
  });
}

// Contexts.

HRESULT CTextEditor::CreateContext(void*& context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = NewContext();
  context = m;
  if (!m) return E_OUTOFMEMORY;
  m_pCurrent = m;
  return S_OK;
}

HRESULT CTextEditor::SetContext(void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!context) {
    m_pCurrent = nullptr;
    return S_OK;
  }
  Model* m = FindContext(context);
  if (!m) return E_POINTER;
  if (m == m_pCurrent) return S_FALSE;
  m_pCurrent = m;
  RestoreCurrentMatrices();
  return S_OK;
}

HRESULT CTextEditor::ReleaseContext(void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = FindContext(context);
  if (!m) return E_POINTER;
  if (m == m_pCurrent) m_pCurrent = nullptr;
  m_Contexts.erase(m);
  delete m;
  return S_OK;
}

void* CTextEditor::GetCurrentContext() {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return nullptr;
  return m_pCurrent;
}

// Sizes.

HRESULT CTextEditor::SetOriginalImageSize(float width, float height) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (!(width > 0.0f) || !(height > 0.0f)) return E_INVALIDARG;
    m.ori_image_width = width;
    m.ori_image_height = height;
    RecomputeMatrices(m);
    return S_OK;
  });
}

HRESULT CTextEditor::SetImageSize(float width, float height) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (width > m.ori_image_width || height > m.ori_image_height) return E_INVALIDARG;
    if (width > 0.0f && height > 0.0f) {
      if (width == m_fImageWidth && height == m_fImageHeight) return S_FALSE;
      m_fImageWidth = width;
      m_fImageHeight = height;
    } else {
      m_fImageWidth = m.ori_image_width;
      m_fImageHeight = m.ori_image_height;
    }
    RecomputeMatrices(m);
    return S_OK;
  });
}

HRESULT CTextEditor::SetAreaSize(float width, float height) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (!(width > 0.0f) || !(height > 0.0f)) return E_INVALIDARG;
    m.text_area_width = width / m_fScaleX;
    m.text_area_height = height / m_fScaleY;
    m.change_mask |= text_editor::kChangeArea;
    m.auto_height_pending = false;
    return S_OK;
  });
}

HRESULT CTextEditor::GetAreaSize(float& width, float& height) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    width = m.text_area_width * m_fScaleX;
    height = m.text_area_height * m_fScaleY;
    return S_OK;
  });
}

HRESULT CTextEditor::SetContourExtension(float extension) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    m.contour_extension_x = extension / m_fScaleX;
    m.contour_extension_y = extension / m_fScaleY;
    return S_OK;
  });
}

HRESULT CTextEditor::GetContourExtension(float& extension) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    extension = (m.contour_extension_x * m_fScaleX + m.contour_extension_y * m_fScaleY) / 2.0f;
    return S_OK;
  });
}

HRESULT CTextEditor::ContourOf(Model& m, TextContour& contour) {
  float l = 0, t = 0, r = 0, b = 0;
  m.GetContour(l, t, r, b);
  const Point corners[4] = {Map(m_TextToImage, l, t), Map(m_TextToImage, r, t), Map(m_TextToImage, r, b),
                            Map(m_TextToImage, l, b)};
  for (int i = 0; i < 4; ++i) {
    contour.Corner[i].x = corners[i].x;
    contour.Corner[i].y = corners[i].y;
  }
  return S_OK;
}

HRESULT CTextEditor::GetContour(void* context, TextContour& contour) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = FindContext(context);
  if (!m) return E_POINTER;
  const HRESULT hr = Guarded([&]() -> HRESULT {
    CSAutoLock hold(m->lock);
    LayoutContext(*m, false, 0, 0);
    RecomputeMatrices(*m);
    return ContourOf(*m, contour);
  });
  if (m != m_pCurrent) Guarded([&]() -> HRESULT {
      RestoreCurrentMatrices();
      return S_OK;
    });
  return hr;
}

HRESULT CTextEditor::GetContour(TextContour& contour) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    LayoutContext(m, false, 0, 0);
    return ContourOf(m, contour);
  });
}

// Editing.

HRESULT CTextEditor::InsertGlyph(Model& m, const GlyphAttributes& attributes, wchar_t character) {
  GlyphAttributesEditor glyph;
  static_cast<_GlyphAttributes_Base&>(glyph) = attributes;
  glyph.character = character;
  glyph.name = InternFontName(attributes.name);
  return static_cast<HRESULT>(m.Insert(glyph));
}

HRESULT CTextEditor::Insert(const GlyphAttributes& attributes, const wchar_t* text) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!text) return E_POINTER;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (*text != 0 && !attributes.name) return E_POINTER;
    m.DeleteSelection();
    HRESULT hr = S_OK;
    for (const wchar_t* c = text; *c != 0; ++c) {
      hr = InsertGlyph(m, attributes, *c);
      if (hr < 0) break;
    }
    return hr;
  });
}

HRESULT CTextEditor::Insert(const GlyphAttributes& attributes) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (!attributes.name && attributes.character != text_editor::kEditorCarriageReturn) return E_POINTER;
    m.DeleteSelection();
    if (attributes.character == text_editor::kEditorCarriageReturn) return S_FALSE;
    return InsertGlyph(m, attributes, attributes.character);
  });
}

HRESULT CTextEditor::Insert(const unsigned char* block, unsigned int size) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    Model pasted;
    const HRESULT hr = ParseAttributes(block, size, pasted, nullptr);
    if (hr != S_OK) return hr;
    m.DeleteSelection();
    return static_cast<HRESULT>(m.Insert(pasted));
  });
}

HRESULT CTextEditor::Insert(void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* source = FindContext(context);
  if (!source) return E_POINTER;
  return OnCurrent([&](Model& m) -> HRESULT {
    // The current context into itself: its text is copied before the
    // selection goes.
    std::unique_ptr<Model> copy;
    if (source == &m) {
      copy = std::make_unique<Model>();
      copy->CopyFrom(m);
      source = copy.get();
    }
    m.DeleteSelection();
    m.Insert(*source);
    return S_OK;
  });
}

HRESULT CTextEditor::DeleteBackward() {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (!m.has_selection) {
      if (m.caret == 0) return S_OK;
      m.has_selection = true;
      m.selection_anchor = m.caret - 1;
      m.selection_end = m.caret;
    }
    m.DeleteSelection();
    return S_OK;
  });
}

HRESULT CTextEditor::DeleteForward() {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (m.has_selection) {
      m.DeleteSelection();
      return S_OK;
    }
    if (m.caret >= m.text_length) return S_OK;
    const bool after_line_end = m.caret_after_line_end;
    m.has_selection = true;
    m.selection_anchor = m.caret;
    m.selection_end = m.caret + 1;
    m.DeleteSelection();
    m.caret_after_line_end = after_line_end;
    return S_OK;
  });
}

// Caret moves.

HRESULT CTextEditor::MoveUp(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) {
    LayoutContext(m, false, 0, 0);
    return m.MoveUp(extend != 0);
  });
}

HRESULT CTextEditor::MoveDown(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) {
    LayoutContext(m, false, 0, 0);
    return m.MoveDown(extend != 0);
  });
}

HRESULT CTextEditor::MoveLeft(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) { return m.CaretBackward(extend != 0); });
}

HRESULT CTextEditor::MoveRight(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) { return m.CaretForward(extend != 0); });
}

HRESULT CTextEditor::MoveLineBegin(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) {
    LayoutContext(m, false, 0, 0);
    return m.MoveLineBegin(extend != 0);
  });
}

HRESULT CTextEditor::MoveLineEnd(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) {
    LayoutContext(m, false, 0, 0);
    return m.MoveLineEnd(extend != 0);
  });
}

HRESULT CTextEditor::MoveTextBegin(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) { return m.SetCaret(0, extend != 0, false); });
}

HRESULT CTextEditor::MoveTextEnd(signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return MoveCaret([&](Model& m) { return m.SetCaret(m.text_length, extend != 0, false); });
}

HRESULT CTextEditor::MoveTo(unsigned int position, signed char extend) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (position > m.text_length) return E_INVALIDARG;
    return m.SetCaret(position, extend != 0, false) ? S_FALSE : S_OK;
  });
}

HRESULT CTextEditor::SelectAll() {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (m.text_length == 0) return S_FALSE;
    m.SetCaret(0, false, false);
    m.SetCaret(m.text_length, true, false);
    return S_OK;
  });
}

HRESULT CTextEditor::GetCaret(unsigned int& position) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    position = m.caret;
    return S_OK;
  });
}

HRESULT CTextEditor::GetCaretAttributes(CaretAttributes& attributes) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    LayoutContext(m, false, 0, 0);
    m.GetCaretAttributes(attributes);
    attributes.text_area_width = m.text_area_width * m_fScaleX;
    attributes.text_area_height = m.text_area_height * m_fScaleY;
    attributes.transform_matrix = m_TextToImage;
    return S_OK;
  });
}

// Box styles and the transform.

HRESULT CTextEditor::SetHighlight(const Color& color) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    m.highlight_color = text_ops::WithAlpha(color);
    m.change_mask |= text_editor::kChangeSelection;
    return S_OK;
  });
}

HRESULT CTextEditor::DisableHighlight(signed char disable) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  m_bHighlight = disable == 0;
  return S_OK;
}

HRESULT CTextEditor::SetBorder(float size, const Color& color) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    m.border_size = size;
    m.border_color.B = color.B;
    m.border_color.G = color.G;
    m.border_color.R = color.R;
    m.border_color.A = 255;
    m.change_mask |= text_editor::kChangeBox;
    return S_OK;
  });
}

HRESULT CTextEditor::SetBorderUnit(signed char unit) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    m.is_border_pixel = unit;
    m.change_mask |= text_editor::kChangeBox;
    return S_OK;
  });
}

unsigned int CTextEditor::GetBorderUnit() {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return 0u;
  if (!m_pCurrent) return 0;
  CSAutoLock hold(m_pCurrent->lock);
  return static_cast<unsigned int>(m_pCurrent->is_border_pixel);
}

HRESULT CTextEditor::SetShadow(float degree, float offset, const Color& color) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    m.shadow_degree = text_ops::Clamp(degree, 0.0f, 1.0f);
    // Not a number passes every clamp: it is no offset, rather than a
    // shadow shifted by a value that is not a position.
    m.shadow_offset = offset < -100.0f ? -100.0f : (offset > 100.0f ? 100.0f : (offset == offset ? offset : 0.0f));
    m.shadow_color = color;
    m.border_color.A = 255;
    m.change_mask |= text_editor::kChangeBox;
    return S_OK;
  });
}

HRESULT CTextEditor::SetTransform(const TransformMatrix4x4& matrix) { return SetTransform(text_editor::FromMatrix4x4(matrix)); }

HRESULT CTextEditor::SetTransform(const TextMatrix& matrix) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    if (matrix.m11 * matrix.m22 - matrix.m12 * matrix.m21 == 0.0f) return E_INVALIDARG;
    m_TextToImage = Multiply(m_ToImage, matrix);
    m.transform_matrix = Multiply(m_TextToImage, m_ToModel);
    m_ImageToText = Inverse(m_TextToImage);
    m.change_mask |= text_editor::kChangeBox;
    return S_OK;
  });
}

HRESULT CTextEditor::GetTransform(TransformMatrix4x4& matrix) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  TextMatrix t;
  const HRESULT hr = GetTransform(t);
  if (hr == S_OK) matrix = text_editor::ToMatrix4x4(t);
  return hr;
}

HRESULT CTextEditor::GetTransform(TextMatrix& matrix) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model&) -> HRESULT {
    matrix = Multiply(m_ToModel, m_TextToImage);
    return S_OK;
  });
}

// Glyph and paragraph styles.

HRESULT CTextEditor::SetFontName(const wchar_t* name) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!name) return E_POINTER;
  // The name enters the font set only when a glyph takes it; a failing
  // insertion there comes before any glyph changes.
  const wchar_t* interned = nullptr;
  return SetGlyphStyle([&interned, name](GlyphAttributesEditor& g) {
    if (!interned) interned = InternFontName(name);
    g.name = interned;
  });
}

HRESULT CTextEditor::SetFontSize(float size) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetGlyphStyle([size](GlyphAttributesEditor& g) { g.size = size; });
}

HRESULT CTextEditor::SetFontColor(const Color& color) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetGlyphStyle([&color](GlyphAttributesEditor& g) { g.foreground_color = color; });
}

HRESULT CTextEditor::SetItalic(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetGlyphStyle([value](GlyphAttributesEditor& g) { g.italic = static_cast<uint8_t>(value); });
}

HRESULT CTextEditor::SetBold(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetGlyphStyle([value](GlyphAttributesEditor& g) { g.bold = static_cast<uint8_t>(value); });
}

HRESULT CTextEditor::SetUnderline(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetGlyphStyle([value](GlyphAttributesEditor& g) { g.underline = static_cast<uint8_t>(value); });
}

HRESULT CTextEditor::SetStrikethrough(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetGlyphStyle([value](GlyphAttributesEditor& g) { g.strikethrough = static_cast<uint8_t>(value); });
}

HRESULT CTextEditor::SetParagraph(uint32_t kind, uint32_t value) {
  return OnCurrent([&](Model& m) -> HRESULT {
    ParagraphSetting setting;
    setting.kind = kind;
    setting.value = value;
    m.SetParagraphAttribute(setting);
    return S_OK;
  });
}

HRESULT CTextEditor::SetAlignment(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetParagraph(0, value);
}
HRESULT CTextEditor::SetBreakmode(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetParagraph(1, value);
}
HRESULT CTextEditor::SetDirection(unsigned int value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return SetParagraph(2, value);
}

HRESULT CTextEditor::SetLinespace(float value) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return SetParagraph(3, bits);
}

// Copies.

HRESULT CTextEditor::Copy(void*& context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* target = nullptr;
  if (context) {
    target = FindContext(context);
    if (!target) return E_POINTER;
  }
  return OnCurrent([&](Model& m) -> HRESULT {
    if (!m.has_selection) return S_FALSE;
    const bool made = target == nullptr;
    if (made) {
      target = NewContext();
      if (!target) {
        context = nullptr;
        return E_OUTOFMEMORY;
      }
    }
    try {
      CSAutoLock hold(target->lock);
      target->CopySelection(m);
    } catch (const std::bad_alloc&) {
      if (made) {
        ReleaseContext(target);
        context = nullptr;
      }
      return E_OUTOFMEMORY;
    }
    context = target;
    return S_OK;
  });
}

HRESULT CTextEditor::CloneOf(Model& source, void*& out) {
  Model* clone = NewContext();
  if (!clone) return E_OUTOFMEMORY;
  try {
    clone->CopyFrom(source);
  } catch (const std::bad_alloc&) {
    ReleaseContext(clone);
    return E_OUTOFMEMORY;
  }
  out = clone;
  return S_OK;
}

HRESULT CTextEditor::Clone(void*& out) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!m_pCurrent) return E_FAIL;
  if (out) return E_INVALIDARG;
  return OnCurrent([&](Model& m) -> HRESULT { return CloneOf(m, out); });
}

HRESULT CTextEditor::Clone(void*& source, void*& out) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = FindContext(source);
  if (!m) return E_POINTER;
  if (out) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    CSAutoLock hold(m->lock);
    return CloneOf(*m, out);
  });
}

// Stored blocks and text.

HRESULT CTextEditor::SetAttributes(const unsigned char* block, unsigned int size, void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = context ? FindContext(context) : m_pCurrent;
  if (!m) return context ? E_POINTER : E_FAIL;
  // A refused block is reported, not answered with S_OK: the context was
  // left as it was, and a caller told otherwise would take it as read.
  const HRESULT hr = Guarded([&]() -> HRESULT {
    CSAutoLock hold(m->lock);
    return ParseAttributes(block, size, *m, [this](Model& read) { RecomputeMatrices(read); });
  });
  if (m != m_pCurrent) Guarded([&]() -> HRESULT {
      RestoreCurrentMatrices();
      return S_OK;
    });
  return hr;
}

HRESULT CTextEditor::GetAttributes(unsigned char* block, unsigned int& size, void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = context ? FindContext(context) : m_pCurrent;
  if (!m) return context ? E_POINTER : E_FAIL;
  return Guarded([&]() -> HRESULT {
    CSAutoLock hold(m->lock);
    uint32_t length = size;
    const HRESULT hr =
        WriteAttributes(*m, block, length, [this](Model& changed) { LayoutContext(changed, false, 0, 0); });
    size = length;
    return hr;
  });
}

HRESULT CTextEditor::GetUsedFontNames(const wchar_t** names, unsigned int& count, void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  if (!names) {
    count = static_cast<unsigned int>(FontNameCount());
    return S_OK;
  }
  Model* m = context ? FindContext(context) : m_pCurrent;
  if (!m) return context ? E_POINTER : E_FAIL;
  return Guarded([&]() -> HRESULT {
    CSAutoLock hold(m->lock);
    uint32_t n = count;
    const HRESULT hr = static_cast<HRESULT>(m->GetUsedFontNames(names, n));
    count = n;
    return hr;
  });
}

HRESULT CTextEditor::GetPlainText(std::wstring& text) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    text = m.GetPlainText(0);
    return S_OK;
  });
}

HRESULT CTextEditor::GetPlainText(void* context, std::wstring& text) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  Model* m = FindContext(context);
  if (!m) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    CSAutoLock hold(m->lock);
    text = m->GetPlainText(0);
    return S_OK;
  });
}

unsigned int CTextEditor::GetTextLength(void* context) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return 0u;
  Model* m = FindContext(context);
  if (!m) return 0;
  CSAutoLock hold(m->lock);
  return m->text_length;
}

unsigned int CTextEditor::GetTextLength() {
  // The current context is read under the busy lock, as the calls that set
  // it write it.
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return 0u;
  return m_pCurrent ? GetTextLength(m_pCurrent) : 0;
}

HRESULT CTextEditor::SetAutoHeight(signed char on) {
  const vxsupport::OneCall busy(m_pBusy);
  if (!busy) return E_FAIL;
  return OnCurrent([&](Model& m) -> HRESULT {
    m.auto_height_pending = on != 0;
    m.change_mask |= text_editor::kChangeBox;
    return S_OK;
  });
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
