// The text records that cross the plug-in boundary: the header that heads
// every text model and every stored text block, the glyph and paragraph
// records the text editor's slots take, the caret attributes and the glyph
// record of a stored block. Layouts are fixed (checked at compile time for
// LP64); the stored block's fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "layer/include/DorvikTypes.h"

namespace Dorvik {

// A 2-D affine transform: (x, y) maps to (x m11 + y m21 + dx, x m12 + y m22 + dy).
struct TextMatrix {
  float m11 = 1.0f;
  float m12 = 0.0f;
  float m21 = 0.0f;
  float m22 = 1.0f;
  float dx = 0.0f;
  float dy = 0.0f;

  // Single precision, in the order written (built without contraction
  // where it is instantiated).
  void ResetToIdentity() {
    m11 = 1.0f, m12 = 0.0f, m21 = 0.0f, m22 = 1.0f, dx = 0.0f, dy = 0.0f;
  }
  double GetDet() const { return double(m11 * m22 - m12 * m21); }
  // A zero or NaN determinant gives the identity. The fields are read as
  // each result is written: `out` is another record.
  void GetInverse(TextMatrix& out) {
    const float det = m11 * m22 - m12 * m21;
    if (det == 0.0f || det != det) {
      out.ResetToIdentity();
      return;
    }
    const float r = 1.0f / det;
    out.m11 = m22 * r;
    out.m12 = -m12 * r;
    out.m21 = -m21 * r;
    out.m22 = m11 * r;
    out.dx = (m21 * dy - dx * m22) * r;
    out.dy = (dx * m12 - m11 * dy) * r;
  }
  // this, then b (points as row vectors on the left).
  TextMatrix operator*(const TextMatrix& b) const {
    TextMatrix c;
    c.m11 = m11 * b.m11 + m12 * b.m21;
    c.m12 = m11 * b.m12 + m12 * b.m22;
    c.m21 = m21 * b.m11 + m22 * b.m21;
    c.m22 = m21 * b.m12 + m22 * b.m22;
    c.dx = (dx * b.m11 + dy * b.m21) + b.dx;
    c.dy = (dx * b.m12 + dy * b.m22) + b.dy;
    return c;
  }
  TextMatrix& operator*=(const TextMatrix& b) { return *this = *this * b; }
  double GetTransformedX(float x, float y) const { return double((x * m11 + y * m21) + dx); }
  double GetTransformedY(float x, float y) const { return double((x * m12 + y * m22) + dy); }
  // Byte for byte: 0.0 and -0.0 differ, NaNs of the same bits are equal.
  bool operator==(const TextMatrix& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

struct _StructSize {
  uint32_t m_total_buffer_size = 0;
  uint32_t m_struct_size = 104;
};

// The defaults are the header of a new text model.
struct TextAttributesHeader : _StructSize {
  uint32_t total_size_of_all_headers = 148;
  int32_t is_border_pixel = 0;
  float border_size = 0.0f;
  Color border_color;
  float shadow_degree = 0.0f;
  float shadow_offset = 0.0f;
  Color shadow_color;
  float ori_image_width = 0.0f;
  float ori_image_height = 0.0f;
  float text_area_width = 0.0f;
  float text_area_height = 0.0f;
  TextMatrix transform_matrix;
  uint32_t number_of_paragraph = 0;
};

// A whole stored text block, named by the header it begins with.
struct TextAttributes : TextAttributesHeader {};

// character is one UTF-32 code unit.
struct _GlyphAttributes_Base {
  wchar_t character = 0;
  float size = 0.0f;
  Color foreground_color;
  uint8_t italic = 0;
  uint8_t bold = 0;
  uint8_t underline = 0;
  uint8_t strikethrough = 0;
};

// name points at an interned font family name (equal names, equal pointers).
struct GlyphAttributes : _GlyphAttributes_Base {
  const wchar_t* name = nullptr;
};

struct _ParagraphAttributesHeader {
  uint8_t alignment = 0;
  uint8_t breakmode = 0;
  uint8_t direction = 0;
  uint8_t dummy_for_alignment = 0;
  float linespace = 0.0f;
  uint32_t number_of_glyph = 0;
};

// The attributes in force at the caret; both size fields are 160.
struct CaretAttributes : TextAttributesHeader, _ParagraphAttributesHeader, GlyphAttributes {};

// A glyph record of a stored text block.
struct _GlyphAttributes_Offset : _GlyphAttributes_Base {
  uint32_t font_name_offset = 0;
};

static_assert(sizeof(wchar_t) == 4, "glyph characters are UTF-32 code units");
static_assert(sizeof(TextMatrix) == 24, "TextMatrix layout");
static_assert(sizeof(Color) == 16, "Color layout");
static_assert(sizeof(TextAttributesHeader) == 104, "TextAttributesHeader layout");
static_assert(sizeof(_GlyphAttributes_Base) == 28, "_GlyphAttributes_Base layout");
static_assert(sizeof(_ParagraphAttributesHeader) == 12, "_ParagraphAttributesHeader layout");
static_assert(sizeof(_GlyphAttributes_Offset) == 32, "_GlyphAttributes_Offset layout");
#if defined(__LP64__)
static_assert(sizeof(GlyphAttributes) == 40, "GlyphAttributes layout");
static_assert(sizeof(CaretAttributes) == 160, "CaretAttributes layout");
#endif
static_assert(sizeof(TextAttributes) == 104, "TextAttributes layout");

// The classes derive from one another, so they are not standard-layout;
// their members still sit where these checks say (the stored format).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TextAttributesHeader, m_total_buffer_size) == 0, "header offset");
static_assert(offsetof(TextAttributesHeader, m_struct_size) == 4, "header offset");
static_assert(offsetof(TextAttributesHeader, total_size_of_all_headers) == 8, "header offset");
static_assert(offsetof(TextAttributesHeader, is_border_pixel) == 12, "header offset");
static_assert(offsetof(TextAttributesHeader, border_size) == 16, "header offset");
static_assert(offsetof(TextAttributesHeader, border_color) == 20, "header offset");
static_assert(offsetof(TextAttributesHeader, shadow_degree) == 36, "header offset");
static_assert(offsetof(TextAttributesHeader, shadow_offset) == 40, "header offset");
static_assert(offsetof(TextAttributesHeader, shadow_color) == 44, "header offset");
static_assert(offsetof(TextAttributesHeader, ori_image_width) == 60, "header offset");
static_assert(offsetof(TextAttributesHeader, ori_image_height) == 64, "header offset");
static_assert(offsetof(TextAttributesHeader, text_area_width) == 68, "header offset");
static_assert(offsetof(TextAttributesHeader, text_area_height) == 72, "header offset");
static_assert(offsetof(TextAttributesHeader, transform_matrix) == 76, "header offset");
static_assert(offsetof(TextAttributesHeader, number_of_paragraph) == 100, "header offset");
static_assert(offsetof(_ParagraphAttributesHeader, linespace) == 4, "paragraph offset");
static_assert(offsetof(_ParagraphAttributesHeader, number_of_glyph) == 8, "paragraph offset");
static_assert(offsetof(_GlyphAttributes_Base, size) == 4, "glyph offset");
static_assert(offsetof(_GlyphAttributes_Base, foreground_color) == 8, "glyph offset");
static_assert(offsetof(_GlyphAttributes_Base, italic) == 24, "glyph offset");
static_assert(offsetof(_GlyphAttributes_Base, bold) == 25, "glyph offset");
static_assert(offsetof(_GlyphAttributes_Base, underline) == 26, "glyph offset");
static_assert(offsetof(_GlyphAttributes_Base, strikethrough) == 27, "glyph offset");
static_assert(offsetof(_GlyphAttributes_Offset, font_name_offset) == 28, "glyph offset");
#if defined(__LP64__)
static_assert(offsetof(GlyphAttributes, name) == 32, "glyph offset");
// The caret record's parts: header, paragraph, then the glyph on an
// 8-byte boundary.
static_assert(offsetof(CaretAttributes, alignment) == 104, "caret paragraph part");
static_assert(offsetof(CaretAttributes, character) == 120, "caret glyph part");
#endif
#pragma GCC diagnostic pop

}  // namespace Dorvik
