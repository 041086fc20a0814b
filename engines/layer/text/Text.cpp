/*
 * Holds a string with per-character and per-paragraph styles, lays it out, answers hit tests and
 * draws it into a pixel buffer. The display string has to be set first, because it sizes the
 * attribute array and the style setters check their ranges against it. Styles come either from the
 * range setters or from an editor model through the Update methods, which switch off the copying
 * of the paragraph table. Changes that can move glyphs raise m_needsLayout, and the next
 * measuring, hit test or drawing call refreshes the cached rectangles in m_rects. Drawing lays the
 * text out again in each pass, with highlights and strikes placed on those cached rectangles.
 */
#include "layer/text/Text.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <limits>

#include "platform/Draw2D.h"
#include "layer/text/TextLayoutMap.h"
#include "support/CocoaHelper.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace {

// Selects the field that set_paragraph_field writes; kLinespace is handled by the default branch
// of its switch.
enum ParagraphField { kAlignment, kBreakmode, kDirection, kLinespace };

// Both characters count singly, so a "\r\n" pair is two breaks: the first closes its paragraph and
// the second is skipped before the next one starts.
bool IsBreak(wchar_t c) { return c == L'\n' || c == L'\r'; }

}  // namespace

Text::Text(uint32_t instance, CBlendTool* blend, CMaskTool* mask)
    : m_nInstance(instance), m_pBlendTool(blend), m_pMaskTool(mask) {}

Text::~Text() = default;

// (A negative start or length would address characters before the
// string: refused like any other range outside it.)
bool Text::range_ok(int first, int count) const {
  // The sum is taken in 64 bits, so a first of 2147483647 with a count of 1 is refused instead of
  // overflowing. A range may end exactly at the end of the string: first 3 with count 2 fits five
  // characters.
  return count != 0 && !m_text.empty() && first >= 0 && count > 0 &&
         static_cast<int64_t>(first) + count <= static_cast<int64_t>(m_text.size());
}

// Returns the length of the display string in characters, as the other overload does.
int Text::set_disptext(const wchar_t* text) {
  // A null text has no characters to read; the display string stays.
  if (!text) return static_cast<int>(m_text.size());
  return set_disptext(std::wstring(text));
}

int Text::set_disptext(const std::wstring& text) {
  // Styles survive only when the new text begins with the whole old text. Going from "abc" to
  // "abcd" keeps them, while "abx" or "ab" clears them, since the old positions would no longer
  // mean the same characters.
  if (text.compare(0, m_text.size(), m_text) != 0 || text.size() < m_text.size()) {
    m_attrs.clear();
    // These two arrays are blanked but keep their length; the methods that write to them bring
    // them to the string's length.
    std::fill(m_strikeWidths.begin(), m_strikeWidths.end(), 0u);
    std::fill(m_highlights.begin(), m_highlights.end(), Rgba{});
  }
  m_text = text;
  // Characters appended at the end get default attributes; the kept ones stay as they were.
  m_attrs.resize(m_text.size());

  // The table is rebuilt from nothing on each call, so alignment, direction, break mode and line
  // spacing set earlier are gone and must be set again, even when the character styles were kept.
  m_paragraphs.clear();
  const size_t n = m_text.size();
  // A paragraph takes in one closing break, and further breaks belong to none. For "ab\n\ncd" the
  // first paragraph is at 0 with length 3, the second newline at 3 is skipped, and the next
  // paragraph is at 4 with length 2.
  for (size_t i = 0; i < n;) {
    while (i < n && IsBreak(m_text[i])) ++i;
    // The rest of the string was breaks, which start no paragraph of their own.
    if (i == n) break;
    size_t j = i;
    while (j < n && !IsBreak(m_text[j])) ++j;
    if (j < n) ++j;  // through the line break
    ParagraphStyle p;
    p.location = static_cast<uint32_t>(i);
    p.length = static_cast<uint32_t>(j - i);
    m_paragraphs.push_back(p);
    i = j;
  }
  m_needsLayout = true;
  return static_cast<int>(m_text.size());
}

void Text::set_text_area_size(float width, float height) {
  m_areaWidth = width;
  m_areaHeight = height;
  m_needsLayout = true;
}

void Text::set_font_attr(int first, int count, const wchar_t* family, float size, unsigned italic, unsigned bold) {
  // Written as a negated comparison so that a size that is not a number is refused along with
  // sizes below 1.
  if (!family || !(size >= 1) || m_text.empty()) return;
  // A range of 0, 0 stands for the whole string here; the other range setters refuse a count of 0.
  if (first == 0 && count == 0) count = static_cast<int>(m_text.size());
  if (!range_ok(first, count)) return;
  MacUtil::Utf8 name(family);
  // A name that could not be converted leaves the characters with the font they had.
  if (!name.m_pszPath) return;
  for (int i = first; i < first + count; ++i) {
    CharAttributes& a = m_attrs[static_cast<size_t>(i)];
    a.hasFont = true;
    a.family = name.m_pszPath;
    a.size = size;
    a.italic = italic != 0;
    a.bold = bold != 0;
  }
  m_needsLayout = true;
}

// The common path of the four paragraph setters; the value travels as a double, which holds their
// int and float arguments exactly. A paragraph is styled as a whole even if the range covers part
// of it.
void Text::set_paragraph_field(int first, int count, int field, double value) {
  if (!range_ok(first, count) || m_paragraphs.empty()) return;
  const uint32_t start = static_cast<uint32_t>(first);
  const uint64_t end = static_cast<uint64_t>(start) + static_cast<uint32_t>(count);
  size_t k = 0;
  // Finds the last paragraph that starts at or before the range. If none does, as when the string
  // opens with line breaks, k stays 0 and the loop below begins with the first paragraph.
  for (size_t i = 0; i < m_paragraphs.size(); ++i)
    if (m_paragraphs[i].location <= start) k = i;
  // With paragraphs at 0 and 4, a range of first 1 and count 2 ends at 3 and styles just the
  // first; a count of 4 ends at 5 and styles both.
  for (; k < m_paragraphs.size() && m_paragraphs[k].location < end; ++k) {
    ParagraphStyle& p = m_paragraphs[k];
    switch (field) {
      case kAlignment: p.alignment = static_cast<uint8_t>(static_cast<int>(value)); break;
      // Whatever non-zero mode is given, 2 is stored, the same mapping UpdateParagraphAttributes
      // uses.
      case kBreakmode: p.breakmode = value != 0 ? 2 : 0; break;
      case kDirection: p.direction = static_cast<uint8_t>(static_cast<int>(value)); break;
      default: p.linespace = value; break;
    }
  }
  m_needsLayout = true;
}

void Text::set_alignment(int first, int count, int alignment) { set_paragraph_field(first, count, kAlignment, alignment); }
void Text::set_breakmode(int first, int count, int mode) { set_paragraph_field(first, count, kBreakmode, mode); }
void Text::set_direction(int first, int count, int direction) { set_paragraph_field(first, count, kDirection, direction); }
void Text::set_linespace(int first, int count, float spacing) { set_paragraph_field(first, count, kLinespace, spacing); }

void Text::set_fgcolor(int first, int count, uint32_t color) {
  if (!range_ok(first, count)) return;
  // The top byte is the alpha, scaled to 0 to 1: 0x80 gives 128 / 255, about 0.5. Colour moves no
  // glyph, so no new layout is asked for; drawing reads the attributes afresh.
  const Rgba c = textmap::FromPacked(color, (color >> 24) / 255.0);
  for (int i = first; i < first + count; ++i) {
    m_attrs[static_cast<size_t>(i)].hasColour = true;
    m_attrs[static_cast<size_t>(i)].colour = c;
  }
}

void Text::set_bgcolor(int first, int count, uint32_t color) {
  if (!range_ok(first, count)) return;
  // Blanks the whole array first, so one highlighted range exists at a time and a new call
  // replaces the previous one.
  m_highlights.assign(m_text.size(), Rgba{});
  const Rgba c = textmap::FromPacked(color, (color >> 24) / 255.0);
  for (int i = first; i < first + count; ++i) m_highlights[static_cast<size_t>(i)] = c;
}

void Text::set_underline(int first, int count, uint32_t style) {
  if (!range_ok(first, count)) return;
  for (int i = first; i < first + count; ++i) m_attrs[static_cast<size_t>(i)].underline = static_cast<int>(style);
  m_needsLayout = true;
}

void Text::set_strikethrough(int first, int count, uint32_t width) {
  if (!range_ok(first, count)) return;
  // Existing widths are kept, so strikes from several calls add up, unlike highlights. They are
  // drawn over the cached rectangles and need no new layout.
  m_strikeWidths.resize(m_text.size(), 0);
  for (int i = first; i < first + count; ++i) m_strikeWidths[static_cast<size_t>(i)] = width;
}

void Text::set_border_unit(bool on) { m_borderUnit = on; }

void Text::set_border(float width, uint32_t color) {
  m_borderSize = width;
  m_borderColour = color;
}

void Text::set_shadow(float opacity, float dx, float dy, uint32_t color) {
  // An offset that is not a finite number (a stored block's, say) is no
  // shadow: the drawing would shift by it.
  const bool finite = std::isfinite(dx) && std::isfinite(dy);
  m_shadowDx = finite ? dx : 0;
  m_shadowDy = finite ? dy : 0;
  // The opacity argument takes the place that the other colours fill from their top byte.
  m_shadowColour = textmap::FromPacked(color, opacity);
}

void Text::set_matrix_4x4(const float* m) {
  // A null matrix has no values to read; the transform stays.
  if (!m) return;
  // Keeps the two-dimensional affine part: entries 0, 1, 4 and 5 are the linear terms, 12 and 13
  // the translation. The remaining ten are dropped.
  const double t[6] = {m[0], m[1], m[4], m[5], m[12], m[13]};
  std::copy(t, t + 6, m_transform);
}

void Text::get_matrix_4x4(float* m) {
  // (Nowhere to write a null matrix's values.)
  if (!m) return;
  // Entries that set_matrix_4x4 dropped come back as in an identity matrix, so a perspective term
  // written to entry 3 is read back as 0.
  std::fill(m, m + 16, 0.0f);
  m[0] = static_cast<float>(m_transform[0]);
  m[1] = static_cast<float>(m_transform[1]);
  m[4] = static_cast<float>(m_transform[2]);
  m[5] = static_cast<float>(m_transform[3]);
  m[10] = 1;
  m[12] = static_cast<float>(m_transform[4]);
  m[13] = static_cast<float>(m_transform[5]);
  m[15] = 1;
}

void Text::apply_paragraph_table() {
  // Once a model has supplied styles, they sit directly on the characters, and copying the table
  // over them would undo them.
  if (m_modelDriven) return;
  // Clears the flags first, because breaks between paragraphs belong to none and would otherwise
  // keep a style from an earlier run.
  for (CharAttributes& a : m_attrs) a.hasParagraph = false;
  for (const ParagraphStyle& p : m_paragraphs) {
    const size_t end = std::min<size_t>(m_attrs.size(), static_cast<size_t>(p.location) + p.length);
    for (size_t i = p.location; i < end; ++i) {
      m_attrs[i].hasParagraph = true;
      m_attrs[i].paragraph = p;
    }
  }
}

// Copies fonts, colours, underlines and strikes from the model onto the characters its glyph
// indices name. Characters without a glyph in the model keep what they had.
void Text::UpdateGlyphAttributes(const TextAttributesEditor& model) {
  m_modelDriven = true;
  m_strikeWidths.resize(m_text.size(), 0);
  // Names are interned by the model, so one conversion serves every glyph
  // that shares a name.
  const wchar_t* lastName = nullptr;
  std::string lastFamily;
  bool lastConverted = false;
  for (const GlyphAttributesEditor& g : model.glyphs) {
    // A glyph index outside the display string would write past the
    // per-character attributes.
    if (g.index < 0 || static_cast<size_t>(g.index) >= m_text.size()) continue;
    const size_t i = static_cast<size_t>(g.index);
    CharAttributes& a = m_attrs[i];
    // A glyph without a name, or with a size below 1, keeps its font but still takes the colour,
    // underline and strike further down.
    if (g.name && g.size >= 1) {
      // Compares pointers, not text, which is enough for interned names. lastName starts as null
      // and g.name is not null here, so the first named glyph always converts.
      if (g.name != lastName) {
        MacUtil::Utf8 name(g.name);
        lastName = g.name;
        // A failed conversion is remembered as well, so a run of glyphs with that name is not
        // tried again and keeps its old fonts.
        lastConverted = name.m_pszPath != nullptr;
        lastFamily = lastConverted ? name.m_pszPath : "";
      }
      if (lastConverted) {
        a.hasFont = true;
        a.family = lastFamily;
        a.size = g.size;
        a.italic = g.italic != 0;
        a.bold = g.bold != 0;
      }
    }
    const Color& c = g.foreground_color;
    a.hasColour = true;
    a.colour.red = c.R / 255.0;
    a.colour.green = c.G / 255.0;
    a.colour.blue = c.B / 255.0;
    a.colour.alpha = c.A / 255.0;
    a.underline = g.underline;
    m_strikeWidths[i] = g.strikethrough;
  }
  // Fonts and underlines change the lines: a model pushed without a new
  // display string would otherwise be measured and hit-tested on the
  // layout of the attributes before it.
  m_needsLayout = true;
}

void Text::UpdateParagraphAttributes(const TextAttributesEditor& model) {
  m_modelDriven = true;
  for (const ParagraphAttributesEditor& p : model.paragraphs) {
    // The style goes straight onto the characters and m_paragraphs is left alone. With
    // m_modelDriven set, the table no longer overwrites it.
    ParagraphStyle style;
    style.location = p.first_glyph;
    style.length = p.number_of_glyph;
    style.alignment = p.alignment;
    style.breakmode = p.breakmode != 0 ? 2 : 0;
    style.direction = p.direction;
    style.linespace = p.linespace;
    // The end is clamped to the attribute array; a paragraph that starts beyond it leaves the loop
    // below with nothing to do.
    const size_t end = std::min<size_t>(m_attrs.size(), static_cast<size_t>(p.first_glyph) + p.number_of_glyph);
    for (size_t i = p.first_glyph; i < end; ++i) {
      m_attrs[i].hasParagraph = true;
      m_attrs[i].paragraph = style;
    }
  }
  // Paragraph styles change the lines (see UpdateGlyphAttributes).
  m_needsLayout = true;
}

void Text::UpdateMatrix(const TextMatrix& matrix) {
  // The transform is applied when drawing and undone when hit-testing, so changing it does not
  // invalidate the layout.
  m_modelDriven = true;
  m_transform[0] = matrix.m11;
  m_transform[1] = matrix.m12;
  m_transform[2] = matrix.m21;
  m_transform[3] = matrix.m22;
  m_transform[4] = matrix.dx;
  m_transform[5] = matrix.dy;
}

// Writes the measured boxes, the line marks and the list of lines back into the model. The values
// are in text box coordinates, before the transform.
void Text::GetGlyphMetrics(TextAttributesEditor& model) {
  m_modelDriven = true;
  pri_analyze();
  model.lines.clear();
  // Clears the marks of each glyph, because the loop below stops at the shorter of the rectangle
  // and glyph lists and would leave old marks on the rest.
  for (GlyphAttributesEditor& g : model.glyphs) g.line_begin = g.line_end = 0;
  // Rectangle i belongs to the model's glyph at position i.
  const size_t count = std::min(m_rects.size(), model.glyph_index.size());
  const std::vector<Rect> rects(m_rects.begin(), m_rects.begin() + static_cast<std::ptrdiff_t>(count));
  const textmap::LineMarks marks = textmap::MarkLines(rects);
  for (size_t i = 0; i < count; ++i) {
    // Goes through the model's position lookup, since the order of the glyphs vector need not be
    // the order of the text.
    GlyphAttributesEditor& g = model.Glyph(static_cast<uint32_t>(i));
    const Rect& r = rects[i];
    g.left = static_cast<float>(r.x);
    g.top = static_cast<float>(r.y);
    g.right = static_cast<float>(r.x + r.width);
    g.bottom = static_cast<float>(r.y + r.height);
    g.line_begin = marks.begin[i];
    g.line_end = marks.end[i];
  }
  model.lines.reserve(marks.lines.size());
  for (const textmap::LineBox& box : marks.lines) {
    LineMetrics line;
    line.left = static_cast<float>(box.left);
    line.top = static_cast<float>(box.top);
    line.right = static_cast<float>(box.right);
    line.bottom = static_cast<float>(box.bottom);
    line.first_glyph = box.first;
    line.glyph_count = box.count;
    model.lines.push_back(line);
  }
  model.text_bottom = static_cast<float>(marks.bottom);
}

// Lays out only when a change is pending, so repeated hit tests reuse the rectangles. The
// paragraph table is copied first because LayOut reads styles from the characters.
void Text::pri_analyze() {
  if (!m_needsLayout) return;
  apply_paragraph_table();
  m_rects = textmap::LayOut(m_text, m_attrs, m_areaWidth, m_areaHeight).rects;
  m_needsLayout = false;
}

// Returns the index of the glyph at a point and its box before the transform, or 0xFFFFFFFF with
// the outputs untouched. A point beside a line is given to the glyph at that end of the line.
unsigned Text::hit_test(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight) {
  pri_analyze();
  const double a = m_transform[0], b = m_transform[1], c = m_transform[2], d = m_transform[3];
  const double det = a * d - b * c;
  // A transform without an inverse maps no point into the text box; the
  // division below would give no position.
  if (!std::isfinite(det) || det == 0) return 0xFFFFFFFFu;
  const double dx = x - m_transform[4], dy = y - m_transform[5];
  // Applies the inverse of the transform to bring the point into the text box. With a scale of 2
  // and a shift of 10 in x, x = 30 gives dx = 20, det = 4 and px = 2 * 20 / 4 = 10.
  const double px = (d * dx - c * dy) / det, py = (a * dy - b * dx) / det;

  auto answer = [&](size_t i) {
    const Rect& r = m_rects[i];
    outX = static_cast<float>(r.x);
    outY = static_cast<float>(r.y);
    outWidth = static_cast<float>(r.width);
    outHeight = static_cast<float>(r.height);
    return static_cast<unsigned>(i);
  };
  const size_t n = m_rects.size();
  // The right and bottom edges are excluded, so a point on the edge shared by two glyphs belongs
  // to the right one.
  for (size_t i = 0; i < n; ++i) {
    const Rect& r = m_rects[i];
    if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height) return answer(i);
  }
  // No glyph holds the point, so the first one whose vertical span contains it picks the line.
  // Here the bottom edge counts as inside.
  for (size_t i = 0; i < n; ++i) {
    const Rect& r = m_rects[i];
    if (py < r.y || py > r.y + r.height) continue;
    // The point lies to the left of the line's first glyph, which answers for it.
    if (r.x > px) return answer(i);
    // The last glyph of this line: the one before the first, from here on,
    // whose top lies at or below the point.
    size_t last = i;
    // With tops at 0, 0 and 20 and a point at y = 10, the walk passes the second glyph and stops
    // at the third, so the second one answers.
    for (size_t j = i + 1; j < n && m_rects[j].y < py; ++j) last = j;
    return answer(last);
  }
  return 0xFFFFFFFFu;
}

bool Text::hit_test_text_range(int first, int count, float& outX, float& outY, float& outWidth, float& outHeight) {
  const double height = m_areaHeight;
  m_areaHeight = height + 2000;
  pri_analyze();
  m_areaHeight = height;
  if (first < 0 || static_cast<size_t>(first) >= m_rects.size()) return false;
  // A count of 0 or less means the single glyph at first; a larger one is cut at the last
  // rectangle.
  const size_t end = count > 0 ? std::min(m_rects.size(), static_cast<size_t>(first) + static_cast<size_t>(count))
                               : static_cast<size_t>(first) + 1;
  double left = m_rects[first].x, top = m_rects[first].y;
  double right = left + m_rects[first].width, bottom = top + m_rects[first].height;
  // Grows one box around the glyphs in the range, so a range over two lines yields a box that
  // covers both.
  for (size_t i = static_cast<size_t>(first) + 1; i < end; ++i) {
    const Rect& r = m_rects[i];
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  }
  outX = static_cast<float>(left);
  outY = static_cast<float>(top);
  outWidth = static_cast<float>(right - left);
  outHeight = static_cast<float>(bottom - top);
  return true;
}

// Draws and then turns the premultiplied pixels into straight alpha. The conversion is tied to
// S_OK, so an empty string, which gives S_FALSE, leaves the buffer as it was.
HRESULT Text::draw(unsigned char* pixels, int width, int height) {
  const HRESULT hr = draw_premultiplied(pixels, width, height);
  if (hr == S_OK) textmap::ToStraightAlpha(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
  return hr;
}

// Draws into the caller's buffer and leaves the colours multiplied by alpha. The byte limit is the
// largest signed 32-bit number: 16384 by 32768 pixels make 2147483648 bytes, one too many, and are
// refused.
HRESULT Text::draw_premultiplied(unsigned char* pixels, int width, int height) {
  if (m_text.empty()) return S_FALSE;
  // A surface over null pixels would be drawn into memory of its own, and
  // the straight-alpha pass would then write through null.
  if (!pixels) return E_POINTER;
  // The drawing surface counts its bytes in 32 bits: a larger buffer gives
  // no surface, the bitmap context's failure.
  if (width > 0 && height > 0 &&
      static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height) >
          static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return E_FAIL;
  {
    // A width that is not positive, or whose rows do not fit 32 bits (with
    // no rows), gives no surface.
    const int rowBytes = width > 0 && width <= std::numeric_limits<int>::max() / 4 ? width * 4 : 0;
    // The context draws into the caller's own pixels. It lives inside this block, so it is gone
    // before draw converts the same buffer.
    auto context = vxdraw::BitmapContext::Wrap(pixels, width, height, rowBytes);
    if (!context) return E_FAIL;
    context->SetShouldAntialias(true);
    vxdraw::Affine m;
    m.a = m_transform[0];
    m.b = m_transform[1];
    m.c = m_transform[2];
    m.d = m_transform[3];
    m.tx = m_transform[4];
    m.ty = m_transform[5];
    // A transform that cannot be inverted maps the text to nothing.
    const bool drawable = context->Concat(m);
    const bool border = m_borderSize > 0;
    const bool shadow = m_shadowDx != 0;
    const Rgba bc = textmap::FromPacked(m_borderColour, (m_borderColour >> 24) / 255.0);
    // One drawing of the text, filled when the stroke is 0 and stroked in the border colour
    // otherwise.
    auto pass = [&](double strokePercent) {
      apply_paragraph_table();
      // Lays out on each pass even if the rectangles are current, because colour changes do not
      // raise m_needsLayout and would otherwise be missed.
      const textmap::Frame frame = textmap::LayOut(m_text, m_attrs, m_areaWidth, m_areaHeight);
      if (m_needsLayout) {
        m_rects = frame.rects;
        m_needsLayout = false;
      }
      context->SetStrokeColor({bc.red, bc.green, bc.blue, bc.alpha});
      textmap::DrawFrame(*context, frame, m_areaWidth, strokePercent);
      textmap::DrawStrikes(*context, m_strikeWidths, m_rects);
    };
    // The shadow pass comes first, so a border pass lands on top of it. Highlight and filled text
    // are both drawn between BeginShadow and EndShadow and so both cast the shadow.
    if (drawable && shadow) {
      // FillHighlight reads m_rects, which must be current before it runs.
      pri_analyze();
      const Rgba& s = m_shadowColour;
      context->BeginShadow(m_shadowDx, m_shadowDy, {s.red, s.green, s.blue, s.alpha});
      textmap::FillHighlight(*context, m_highlights, m_rects);
      pass(0);
      context->EndShadow();
    }
    // With a shadow and no border, the first pass has already drawn the text and this one is
    // skipped. The border size is the stroke percentage, scaled by 0.3 when m_borderUnit is set: a
    // size of 10 gives 3.
    if (drawable && (border || !shadow)) {
      // The shadow pass has painted the highlight already; painting a translucent one twice would
      // darken it and cover the text drawn there.
      if (!shadow) {
        pri_analyze();
        textmap::FillHighlight(*context, m_highlights, m_rects);
      }
      // Without a border (a size of 0 or less) the text is filled only.
      pass(border ? m_borderSize * (m_borderUnit ? 0.3 : 1.0) : 0);
    }
  }
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
