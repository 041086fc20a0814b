// Stand-in text layout: records each call and answers its scripted result.
#include "layer/stubs/StubLog.h"
#include "layer/text/Text.h"

namespace Dorvik {
// Setters record their range and value and drop the scripted result, since they return void; no
// attribute is stored, so nothing set here can be read back or influence a later draw. The hit
// tests and draw do pass the scripted answer on, each converted to its own return type. Output
// references and the pixel buffer are left unchanged.
inline namespace VX_LAYER_NS {

Text::Text(uint32_t instance, CBlendTool* blend, CMaskTool* mask)
    : m_nInstance(instance), m_pBlendTool(blend), m_pMaskTool(mask) {
  StubRecord("Text", "ctor", instance, blend, mask);
}
Text::~Text() { StubRecord("Text", "dtor"); }

void Text::set_alignment(int first, int count, int alignment) {
  StubRecord("Text", "set_alignment", first, count, alignment);
}
void Text::set_breakmode(int first, int count, int mode) { StubRecord("Text", "set_breakmode", first, count, mode); }
void Text::set_direction(int first, int count, int direction) {
  StubRecord("Text", "set_direction", first, count, direction);
}
void Text::set_linespace(int first, int count, float spacing) {
  StubRecord("Text", "set_linespace", first, count, spacing);
}
void Text::set_fgcolor(int first, int count, uint32_t color) { StubRecord("Text", "set_fgcolor", first, count, color); }
void Text::set_bgcolor(int first, int count, uint32_t color) { StubRecord("Text", "set_bgcolor", first, count, color); }
void Text::set_underline(int first, int count, int on) { StubRecord("Text", "set_underline", first, count, on); }
void Text::set_strikethrough(int first, int count, int on) {
  StubRecord("Text", "set_strikethrough", first, count, on);
}
void Text::set_font_attr(int first, int count, const wchar_t* family, float size, unsigned italic, unsigned bold) {
  // family is a pointer, so the log holds its address rather than the font's name; set_disptext,
  // which takes a std::wstring, logs the characters.
  StubRecord("Text", "set_font_attr", first, count, family, size, italic, bold);
}
void Text::set_disptext(const std::wstring& text) { StubRecord("Text", "set_disptext", text); }
void Text::set_text_area_size(float width, float height) { StubRecord("Text", "set_text_area_size", width, height); }
void Text::set_border_unit(bool on) { StubRecord("Text", "set_border_unit", on); }
void Text::set_border(float width, uint32_t color) { StubRecord("Text", "set_border", width, color); }
void Text::set_shadow(float opacity, float dx, float dy, uint32_t color) {
  StubRecord("Text", "set_shadow", opacity, dx, dy, color);
}
void Text::set_matrix_4x4(const float* matrix) { StubRecord("Text", "set_matrix_4x4", matrix); }
// matrix is only logged as an address; the caller's sixteen floats are not filled in, not even
// with those given earlier to set_matrix_4x4.
void Text::get_matrix_4x4(float* matrix) { StubRecord("Text", "get_matrix_4x4", matrix); }
unsigned Text::hit_test(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight) {
  // The HRESULT's bits become the unsigned result, so an unscripted call returns E_NOTIMPL as a
  // nonzero number, not 0. Scripting S_OK gives 0.
  return static_cast<unsigned>(StubRecord("Text", "hit_test", x, y, &outX, &outY, &outWidth, &outHeight));
}
bool Text::hit_test_text_range(int first, int count, float& outX, float& outY, float& outWidth, float& outHeight) {
  // Only S_OK counts as a hit. Other success codes such as S_FALSE give false, and so does the
  // unscripted E_NOTIMPL.
  return StubRecord("Text", "hit_test_text_range", first, count, &outX, &outY, &outWidth, &outHeight) == S_OK;
}
HRESULT Text::draw(unsigned char* pixels, int width, int height) {
  return StubRecord("Text", "draw", pixels, width, height);
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
