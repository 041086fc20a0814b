// The text layout of the engine's one text layer: attributed ranges of the
// displayed text, its area, border, shadow and transform, drawn into BGRA
// pixels. Packed colours hold blue in bits 16 to 23, green in 8 to 15, red
// in 0 to 7 and alpha in 24 to 31.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layer/blend/BlendTool.h"
#include "layer/include/DorvikTypes.h"
#include "layer/include/TextAttributes.h"
#include "layer/text/TextAttributesEditor.h"
#include "layer/edit/MaskTool.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

class Text {
 public:
  // A glyph's box in text-box units, y down from the top of the area.
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  // Colour components 0 to 1 in the drawing layer's order.
  struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 0;
  };
  // Paragraph settings in the model's numbers: alignment 0 left, 1 right,
  // 2 centre, 3 justified, 4 natural; breakmode 0 word wrapping, 2
  // clipping; direction 0 left-to-right, 1 right-to-left, others natural;
  // linespace above 0 a fixed line height.
  struct ParagraphStyle {
    uint32_t location = 0, length = 0;
    uint8_t alignment = 0, breakmode = 0, direction = 0;
    double linespace = 0;
  };
  // The attributes one character carries; unset ones take the defaults
  // (12-unit Helvetica, opaque black, no underline, the paragraph's first
  // character's paragraph settings).
  struct CharAttributes {
    bool hasFont = false;
    std::string family;  // UTF-8
    float size = 0;
    bool italic = false, bold = false;
    bool hasColour = false;
    Rgba colour;
    int underline = 0;
    bool hasParagraph = false;
    ParagraphStyle paragraph;
  };

  Text(uint32_t instance, CBlendTool* blend, CMaskTool* mask);
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void set_alignment(int first, int count, int alignment);
  void set_breakmode(int first, int count, int mode);
  void set_direction(int first, int count, int direction);
  void set_linespace(int first, int count, float spacing);
  void set_fgcolor(int first, int count, uint32_t color);
  void set_bgcolor(int first, int count, uint32_t color);
  void set_underline(int first, int count, uint32_t style);
  // Strike widths are unsigned: the drawing holds a width past its limit.
  void set_strikethrough(int first, int count, uint32_t width);
  // first and count both 0: the whole text.
  void set_font_attr(int first, int count, const wchar_t* family, float size, unsigned italic, unsigned bold);
  // Answers the new length. A null text is ignored (the current length).
  int set_disptext(const std::wstring& text);
  int set_disptext(const wchar_t* text);
  void set_text_area_size(float width, float height);
  void set_border_unit(bool on);
  void set_border(float width, uint32_t color);
  void set_shadow(float opacity, float dx, float dy, uint32_t color);
  void set_matrix_4x4(const float* matrix);
  void get_matrix_4x4(float* matrix);
  unsigned hit_test(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight);
  bool hit_test_text_range(int first, int count, float& outX, float& outY, float& outWidth, float& outHeight);
  // S_OK; S_FALSE for an empty text; E_POINTER for no pixels;
  // E_INVALIDARG when 4 × width × height bytes do not fit 32-bit sizes;
  // E_FAIL when the pixels cannot be drawn on. The buffer holds B, G, R, A
  // premultiplied on entry and straight alpha on return.
  HRESULT draw(unsigned char* pixels, int width, int height);
  // draw without the closing conversion: the buffer is left premultiplied,
  // so that further texts can be drawn over it before it is turned into
  // straight alpha once (textmap::ToStraightAlpha).
  HRESULT draw_premultiplied(unsigned char* pixels, int width, int height);

  // The model's side. Each of these makes the object model-driven: the
  // paragraph settings of the display string's own table are no longer
  // applied. The glyph and paragraph updates address characters by the
  // model's glyph positions, so the display string should be the model's
  // plain text with its end glyph.
  // Font, colour, underline and strike width of every glyph, the end glyph
  // included.
  void UpdateGlyphAttributes(const TextAttributesEditor& model);
  // Alignment, breakmode, direction and line height of every paragraph.
  void UpdateParagraphAttributes(const TextAttributesEditor& model);
  // The transform from text-box units to buffer pixels.
  void UpdateMatrix(const TextMatrix& matrix);
  // Lays out and writes the glyph boxes, the line marks, the line table and
  // text_bottom into the model. Glyphs that got no rectangle (below the
  // area) keep their boxes and lose their marks.
  void GetGlyphMetrics(TextAttributesEditor& model);

  // Lays the text out again when a change asked for it.
  void pri_analyze();
  // The glyph boxes of the last analysis, one per laid-out character in
  // character order.
  const std::vector<Rect>& glyph_rectangles() const { return m_rects; }

 private:
  void apply_paragraph_table();
  void set_paragraph_field(int first, int count, int field, double value);
  bool range_ok(int first, int count) const;

  uint32_t m_nInstance;
  CBlendTool* m_pBlendTool;
  CMaskTool* m_pMaskTool;

  std::wstring m_text;
  std::vector<CharAttributes> m_attrs;
  std::vector<ParagraphStyle> m_paragraphs;
  double m_areaWidth = 0, m_areaHeight = 0;
  double m_transform[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
  bool m_borderUnit = false;
  float m_borderSize = 0;
  uint32_t m_borderColour = 0;
  double m_shadowDx = 0, m_shadowDy = 0;
  Rgba m_shadowColour;
  std::vector<uint32_t> m_strikeWidths;
  std::vector<Rgba> m_highlights;
  std::vector<Rect> m_rects;
  bool m_modelDriven = false;
  bool m_needsLayout = true;
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
