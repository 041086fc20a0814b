/* The text attribute records (the family's TextAttributes.h, and
 * TextContour of TextEditorInterfaces.h: one declaration, the engine's):
 * their script-side defaults, the field kinds' conversions and the glyph
 * records' font names. Directives only: the headers are wrapped where
 * CanvasMatrix.i and CanvasRecords.i %include them. Included by
 * PyCanvasStack.i before both. */

%{
#include <mutex>
#include <string>
#include <unordered_set>

#include "layer/include/TextAttributes.h"
%}

/* The headers' fixed-width fields under the C types scripts see. */
#define uint32_t unsigned int
#define int32_t int
#define uint8_t unsigned char

/* The colour record is wrapped with the header that declares it
 * (CanvasRecords.i), after this header's records. */
namespace Dorvik {
struct Color;
}

/* Embedded records: a setter given None keeps the field. */
%vx_record_member(Dorvik::Color, border_color)
%vx_record_member(Dorvik::Color, shadow_color)
%vx_record_member(Dorvik::Color, foreground_color)
%vx_record_member(Dorvik::TextMatrix, transform_matrix)

/* A glyph's character: one character, read back as a str of one character
 * (a code unit beyond Unicode's range, which a str cannot hold, as its
 * number). */
%typemap(out) wchar_t {
  const unsigned int vxUnit = static_cast<unsigned int>($1);
  $result = vxUnit <= 0x10FFFF ? PyUnicode_FromOrdinal(static_cast<int>(vxUnit)) : PyLong_FromUnsignedLong(vxUnit);
}

/* GlyphAttributes::name: the record never owns its name. A name set from a
 * script is the module's copy of the text up to its first zero unit, kept
 * once per distinct text for the life of the module (setting one name over
 * and over keeps one copy); None stores null. Read back as a str, None for
 * null. */
%{
namespace {
const wchar_t* VxCanvasInternName(const wchar_t* text) {
  if (!text) return nullptr;
  static std::mutex guard;
  static std::unordered_set<std::wstring> names;
  std::lock_guard<std::mutex> hold(guard);
  return names.emplace(text).first->c_str();
}
}  // namespace
%}
%typemap(memberin) wchar_t const * name "$1 = VxCanvasInternName($input);";
%typemap(out, noblock=1) wchar_t const * name {
  if ($1) {
    $result = PyUnicode_FromWideChar($1, static_cast<Py_ssize_t>(wcslen($1)));
    if (!$result) SWIG_fail;
  } else {
    $result = SWIG_Py_Void();
  }
}

/* Script-side defaults: a new size prefix is all zero; a new glyph record
 * is 24-point opaque white without styles or name; a new caret record is
 * the header's defaults, a zero paragraph part and a new glyph. Forms with
 * an argument set only the size or the character. */
%{
namespace {
template <class T>
T* VxCanvasNewGlyph(wchar_t character) {
  auto* p = new T();
  p->character = character;
  p->size = static_cast<float>(Dorvik::DEFAULT_FONT_SIZE);
  p->foreground_color = Dorvik::Color{255, 255, 255, 255};
  return p;
}
}  // namespace
%}
%extend Dorvik::_StructSize {
  _StructSize() {
    auto* p = new Dorvik::_StructSize();
    p->m_struct_size = 0;
    return p;
  }
  _StructSize(unsigned int vxByCount) {
    auto* p = new Dorvik::_StructSize();
    p->m_struct_size = vxByCount;
    return p;
  }
}
%extend Dorvik::_GlyphAttributes_Base {
  _GlyphAttributes_Base() { return VxCanvasNewGlyph<Dorvik::_GlyphAttributes_Base>(0); }
  _GlyphAttributes_Base(wchar_t vxByCount) { return VxCanvasNewGlyph<Dorvik::_GlyphAttributes_Base>(vxByCount); }
}
%extend Dorvik::_GlyphAttributes_Offset {
  _GlyphAttributes_Offset() { return VxCanvasNewGlyph<Dorvik::_GlyphAttributes_Offset>(0); }
  _GlyphAttributes_Offset(wchar_t vxByCount) { return VxCanvasNewGlyph<Dorvik::_GlyphAttributes_Offset>(vxByCount); }
}
%extend Dorvik::GlyphAttributes {
  GlyphAttributes() { return VxCanvasNewGlyph<Dorvik::GlyphAttributes>(0); }
  GlyphAttributes(wchar_t vxByCount) { return VxCanvasNewGlyph<Dorvik::GlyphAttributes>(vxByCount); }
}
%extend Dorvik::CaretAttributes {
  CaretAttributes() { return VxCanvasNewGlyph<Dorvik::CaretAttributes>(0); }
}
/* The header's defaults: sizes 0 and 104, 148 for the three header kinds,
 * the identity matrix. */
%extend Dorvik::TextAttributesHeader {
  TextAttributesHeader() { return new Dorvik::TextAttributesHeader(); }
}
%extend Dorvik::TextAttributes {
  TextAttributes() { return new Dorvik::TextAttributes(); }
}
