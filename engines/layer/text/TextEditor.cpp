// The text editor: contexts, sizes and matrices, editing, caret moves by
// index, styles, copies, stored blocks and the layout of a context.
#include "layer/text/TextEditor.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

CTextEditor::CTextEditor(uint32_t instance, Text* text) : m_nInstance(instance), m_pText(text) {}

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

CTextEditor::Model* CTextEditor::FindContext(void* context) const {
  if (!context) return nullptr;
  auto it = m_Contexts.find(static_cast<Model*>(context));
  return it == m_Contexts.end() ? nullptr : *it;
}

CTextEditor::Model* CTextEditor::NewContext() { return nullptr; }
void CTextEditor::RecomputeMatrices(Model&) {}
void CTextEditor::RestoreCurrentMatrices() {}
void CTextEditor::LayoutContext(Model&, bool, int, int) {}

HRESULT CTextEditor::CreateContext(void*&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetContext(void*) { return E_NOTIMPL; }
HRESULT CTextEditor::ReleaseContext(void*) { return E_NOTIMPL; }
void* CTextEditor::GetCurrentContext() { return nullptr; }
HRESULT CTextEditor::SetOriginalImageSize(float, float) { return E_NOTIMPL; }
HRESULT CTextEditor::SetImageSize(float, float) { return E_NOTIMPL; }
HRESULT CTextEditor::SetAreaSize(float, float) { return E_NOTIMPL; }
HRESULT CTextEditor::GetAreaSize(float&, float&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetContourExtension(float) { return E_NOTIMPL; }
HRESULT CTextEditor::GetContourExtension(float&) { return E_NOTIMPL; }
HRESULT CTextEditor::GetContour(void*, TextContour&) { return E_NOTIMPL; }
HRESULT CTextEditor::GetContour(TextContour&) { return E_NOTIMPL; }
HRESULT CTextEditor::Insert(const GlyphAttributes&, const wchar_t*) { return E_NOTIMPL; }
HRESULT CTextEditor::Insert(const GlyphAttributes&) { return E_NOTIMPL; }
HRESULT CTextEditor::Insert(const unsigned char*, unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::Insert(void*) { return E_NOTIMPL; }
HRESULT CTextEditor::DeleteBackward() { return E_NOTIMPL; }
HRESULT CTextEditor::DeleteForward() { return E_NOTIMPL; }
HRESULT CTextEditor::MoveUp(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveDown(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveLeft(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveRight(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveLineBegin(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveLineEnd(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveTextBegin(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveTextEnd(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::MoveTo(unsigned int, signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::SelectAll() { return E_NOTIMPL; }
HRESULT CTextEditor::GetCaret(unsigned int&) { return E_NOTIMPL; }
HRESULT CTextEditor::GetCaretAttributes(CaretAttributes&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetHighlight(const Color&) { return E_NOTIMPL; }
HRESULT CTextEditor::DisableHighlight(signed char) { return E_NOTIMPL; }
HRESULT CTextEditor::SetBorder(float, const Color&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetBorderUnit(signed char) { return E_NOTIMPL; }
unsigned int CTextEditor::GetBorderUnit() { return 0; }
HRESULT CTextEditor::SetShadow(float, float, const Color&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetTransform(const TransformMatrix4x4&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetTransform(const TextMatrix&) { return E_NOTIMPL; }
HRESULT CTextEditor::GetTransform(TransformMatrix4x4&) { return E_NOTIMPL; }
HRESULT CTextEditor::GetTransform(TextMatrix&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetFontName(const wchar_t*) { return E_NOTIMPL; }
HRESULT CTextEditor::SetFontSize(float) { return E_NOTIMPL; }
HRESULT CTextEditor::SetFontColor(const Color&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetItalic(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetBold(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetUnderline(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetStrikethrough(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetAlignment(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetBreakmode(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetDirection(unsigned int) { return E_NOTIMPL; }
HRESULT CTextEditor::SetLinespace(float) { return E_NOTIMPL; }
HRESULT CTextEditor::Copy(void*&) { return E_NOTIMPL; }
HRESULT CTextEditor::Clone(void*&) { return E_NOTIMPL; }
HRESULT CTextEditor::Clone(void*&, void*&) { return E_NOTIMPL; }
HRESULT CTextEditor::SetAttributes(const unsigned char*, unsigned int, void*) { return E_NOTIMPL; }
HRESULT CTextEditor::GetAttributes(unsigned char*, unsigned int&, void*) { return E_NOTIMPL; }
HRESULT CTextEditor::GetUsedFontNames(const wchar_t**, unsigned int&, void*) { return E_NOTIMPL; }
HRESULT CTextEditor::GetPlainText(std::wstring&) { return E_NOTIMPL; }
HRESULT CTextEditor::GetPlainText(void*, std::wstring&) { return E_NOTIMPL; }
unsigned int CTextEditor::GetTextLength(void*) { return 0; }
unsigned int CTextEditor::GetTextLength() { return 0; }
HRESULT CTextEditor::SetAutoHeight(signed char) { return E_NOTIMPL; }

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
