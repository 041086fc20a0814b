#include "platform/TextLayout.h"

#include <hb-ot.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "BitmapContextAccess.h"
#include "TextLibraries.h"
#include "platform/PlatformString.h"

namespace vxdraw {

namespace {

// FreeType takes fewer than 65,536 pixels per em: a font past that fails in
// the font libraries (nothing is drawn, and the failed font is never freed),
// so an em is held at the largest they take.
constexpr double kLargestEm = 65535;

PangoFontDescription* Describe(const FontSpec& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family.c_str());
  const double em = font.size > 0 ? std::min(font.size, kLargestEm) : 0.0;
  pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

guint16 Channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

double Units(int pango) { return static_cast<double>(pango) / PANGO_SCALE; }

}  // namespace

// Every call into Pango below holds the text libraries' lock
// (TextLibraries.h); a layout's context, layout and attributes are its own,
// over the carrier's font map.
struct TextLayout::State {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  PangoAttrList* attrs = nullptr;
  std::string utf8;
  std::vector<int> byteOf;  // character → byte offset, CharCount() + 1 entries
  ParagraphFormat format;

  // How far each line moves right to take its place in an unwrapped
  // paragraph's width.
  std::vector<double> Shifts() const {
    std::vector<double> shifts;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      double shift = 0;
      if (!format.wrap && format.width > 0) {
        const double room = format.width - static_cast<double>(logical.width) / PANGO_SCALE;
        const bool rtl = pango_layout_iter_get_line_readonly(iter)->resolved_dir == PANGO_DIRECTION_RTL;
        switch (format.align) {
          case TextAlign::Right: shift = room; break;
          case TextAlign::Center: shift = room / 2; break;
          case TextAlign::Left: break;
          default: shift = rtl ? room : 0; break;
        }
      }
      shifts.push_back(shift);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return shifts;
  }

  ~State() {
    if (attrs) pango_attr_list_unref(attrs);
    if (layout) g_object_unref(layout);
    if (context) g_object_unref(context);
    GiveBackFontMap(map);
  }

  // Inserting re-sorts and keeps later attributes over earlier ones of the
  // same kind.
  void Add(PangoAttribute* attr, int first, int count) {
    const int n = static_cast<int>(byteOf.size()) - 1;
    const long end = std::min<long>(static_cast<long>(first) + count, n);
    if (first < 0 || count <= 0 || first >= n) {
      pango_attribute_destroy(attr);
      return;
    }
    attr->start_index = static_cast<guint>(byteOf[first]);
    attr->end_index = static_cast<guint>(byteOf[end]);
    pango_attr_list_change(attrs, attr);
    pango_layout_set_attributes(layout, attrs);
    spots.clear();  // the layout's lines are made anew
  }

  // The line's left edge and baseline in layout units.
  bool LineOrigin(int index, PangoLayoutLine** out, double* x, double* baseline) const;

  // Each line's origin, taken in one pass over the lines when a line is
  // first drawn (a look-up a line would walk the lines before it).
  struct LineSpot {
    PangoLayoutLine* line;
    double x, baseline;
  };
  mutable std::vector<LineSpot> spots;

  int CharAt(int byte) const {
    auto it = std::upper_bound(byteOf.begin(), byteOf.end(), byte);
    return static_cast<int>(it - byteOf.begin()) - 1;
  }
};

std::unique_ptr<TextLayout> TextLayout::Create(const std::u32string& text, const ParagraphFormat& format,
                                               const FontSpec& font) {
  TextLibraryLock lock;
  auto s = std::make_unique<State>();
  s->map = TakeFontMap();
  if (!s->map) return nullptr;
  s->context = pango_font_map_create_context(s->map);
  if (!s->context) return nullptr;
  // Grey anti-aliasing and unhinted metrics, glyphs placed at fractions of
  // a unit, so sizes and positions scale with the transform.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(s->context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(s->context, FALSE);

  s->byteOf.reserve(text.size() + 1);
  for (char32_t c : text) {
    s->byteOf.push_back(static_cast<int>(s->utf8.size()));
    // NUL would end the text for Pango; it is drawn as U+FFFD like any
    // code point that is not a character.
    vxsys::AppendUtf8(c != 0 && vxsys::IsScalarValue(c) ? c : U'\uFFFD', s->utf8);
  }
  s->byteOf.push_back(static_cast<int>(s->utf8.size()));

  s->layout = pango_layout_new(s->context);
  s->attrs = pango_attr_list_new();
  pango_layout_set_text(s->layout, s->utf8.data(), static_cast<int>(s->utf8.size()));
  PangoFontDescription* desc = Describe(font);
  pango_layout_set_font_description(s->layout, desc);
  pango_font_description_free(desc);

  // Without wrapping the lines run on (clipped by whoever draws them) and
  // are aligned within the width here, Pango aligning only wrapped lines.
  if (format.wrap && format.width > 0) {
    pango_layout_set_width(s->layout, static_cast<int>(std::lround(format.width * PANGO_SCALE)));
    pango_layout_set_wrap(s->layout, PANGO_WRAP_WORD);
  }
  s->format = format;
  bool rtl = format.direction == TextDirection::RightToLeft;
  if (format.direction != TextDirection::Natural) {
    pango_layout_set_auto_dir(s->layout, FALSE);
    pango_context_set_base_dir(s->context, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_layout_context_changed(s->layout);
  } else {
    // A natural direction is the one the text's first strong character
    // gives, as Pango resolves it.
    PangoLayoutLine* first = pango_layout_get_line_readonly(s->layout, 0);
    rtl = first && first->resolved_dir == PANGO_DIRECTION_RTL;
  }
  // Left and right are the visual sides; natural (and justified) is the
  // start of the line, the right side in a right-to-left paragraph. Pango
  // itself mirrors left and right, but only in a paragraph whose direction
  // it found in the text.
  PangoAlignment align = PANGO_ALIGN_LEFT;
  switch (format.align) {
    case TextAlign::Left: align = PANGO_ALIGN_LEFT; break;
    case TextAlign::Right: align = PANGO_ALIGN_RIGHT; break;
    case TextAlign::Center: align = PANGO_ALIGN_CENTER; break;
    case TextAlign::Natural:
    case TextAlign::Justified: align = rtl ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT; break;
  }
  if (rtl && format.direction == TextDirection::Natural && align != PANGO_ALIGN_CENTER)
    align = align == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(s->layout, format.wrap ? align : PANGO_ALIGN_LEFT);
  pango_layout_set_justify(s->layout, format.align == TextAlign::Justified);
  if (format.lineHeight > 0) {
    PangoAttribute* attr =
        pango_attr_line_height_new_absolute(static_cast<int>(std::lround(format.lineHeight * PANGO_SCALE)));
    attr->start_index = 0;
    attr->end_index = PANGO_ATTR_INDEX_TO_TEXT_END;
    pango_attr_list_insert(s->attrs, attr);
  }
  if (!format.kerningAndLigatures) {
    PangoAttribute* attr = pango_attr_font_features_new("kern 0, liga 0, clig 0, dlig 0, calt 0");
    attr->start_index = 0;
    attr->end_index = PANGO_ATTR_INDEX_TO_TEXT_END;
    pango_attr_list_insert(s->attrs, attr);
  }
  pango_layout_set_attributes(s->layout, s->attrs);
  return std::unique_ptr<TextLayout>(new TextLayout(std::move(s)));
}

TextLayout::TextLayout(std::unique_ptr<State> state) : m_state(std::move(state)) {}
TextLayout::~TextLayout() {
  TextLibraryLock lock;
  m_state.reset();
}

int TextLayout::CharCount() const { return static_cast<int>(m_state->byteOf.size()) - 1; }

void TextLayout::SetFont(int first, int count, const FontSpec& font) {
  TextLibraryLock lock;
  PangoFontDescription* desc = Describe(font);
  m_state->Add(pango_attr_font_desc_new(desc), first, count);
  pango_font_description_free(desc);
}

void TextLayout::SetColor(int first, int count, const Rgba& colour) {
  TextLibraryLock lock;
  m_state->Add(pango_attr_foreground_new(Channel(colour.red), Channel(colour.green), Channel(colour.blue)), first,
               count);
  m_state->Add(pango_attr_foreground_alpha_new(std::max<guint16>(1, Channel(colour.alpha))), first, count);
}

void TextLayout::SetUnderline(int first, int count, int style) {
  TextLibraryLock lock;
  const PangoUnderline u = style == 0 ? PANGO_UNDERLINE_NONE : style == 2 ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE;
  m_state->Add(pango_attr_underline_new(u), first, count);
}

std::vector<TextLine> TextLayout::Lines() const {
  TextLibraryLock lock;
  std::vector<TextLine> lines;
  PangoLayoutIter* iter = pango_layout_get_iter(m_state->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    TextLine out;
    out.first = m_state->CharAt(line->start_index);
    out.count = m_state->CharAt(line->start_index + line->length) - out.first;
    out.top = Units(logical.y);
    out.height = Units(logical.height);
    out.baseline = Units(pango_layout_iter_get_baseline(iter));
    lines.push_back(out);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return lines;
}

double TextLayout::ShortfallAbove(int index) const {
  TextLibraryLock lock;
  if (index < 0 || index >= pango_layout_get_line_count(m_state->layout)) return 0;
  PangoLayoutIter* iter = pango_layout_get_iter(m_state->layout);
  for (int i = 0; i < index; ++i) pango_layout_iter_next_line(iter);
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(iter, nullptr, &logical);
  const double above = Units(pango_layout_iter_get_baseline(iter) - logical.y);
  double shortfall = 0;
  for (GSList* item = pango_layout_iter_get_line_readonly(iter)->runs; item; item = item->next) {
    PangoFont* font = static_cast<PangoLayoutRun*>(item->data)->item->analysis.font;
    hb_font_t* shaper = font ? pango_font_get_hb_font(font) : nullptr;
    hb_font_extents_t extents;
    hb_position_t clipping = 0;
    if (!shaper || !hb_font_get_h_extents(shaper, &extents) || extents.ascender <= 0 ||
        !hb_ot_metrics_get_position(shaper, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &clipping))
      continue;
    // The clipping ascent in the font's own units, taken to the layout's
    // through the ascent both know.
    PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
    const double ascent = Units(pango_font_metrics_get_ascent(metrics));
    pango_font_metrics_unref(metrics);
    shortfall = std::max(shortfall, ascent * clipping / extents.ascender - above);
  }
  pango_layout_iter_free(iter);
  return shortfall;
}

std::vector<TextRect> TextLayout::CharRects() const {
  TextLibraryLock lock;
  const State& s = *m_state;
  const int n = CharCount();
  std::vector<TextRect> rects(static_cast<size_t>(n) + 1);
  const std::vector<double> shifts = s.Shifts();
  // Pango's own look-up of a character's position walks the text from its
  // start, so one pass over the clusters in visual order takes their
  // extents, lines and runs instead: a character alone in its cluster,
  // between two cursor positions, takes the cluster's extent across and its
  // run's extent down (what the look-up gives it); the others, and the end,
  // are looked up one by one.
  struct Cluster {
    int index;  // the cluster's first byte
    int line;
    PangoRectangle extent, runExtent;
  };
  std::vector<Cluster> clusters;
  {
    PangoLayoutIter* it = pango_layout_get_iter(s.layout);
    PangoLayoutLine* currentLine = pango_layout_iter_get_line_readonly(it);
    PangoLayoutRun* currentRun = nullptr;
    PangoRectangle runExtent{};
    int line = 0;
    do {
      PangoLayoutLine* l = pango_layout_iter_get_line_readonly(it);
      if (l != currentLine) {
        ++line;
        currentLine = l;
      }
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
      if (!run) continue;  // a line's end
      if (run != currentRun) {
        currentRun = run;
        pango_layout_iter_get_run_extents(it, nullptr, &runExtent);
      }
      Cluster c{pango_layout_iter_get_index(it), line, {}, runExtent};
      pango_layout_iter_get_cluster_extents(it, nullptr, &c.extent);
      clusters.push_back(c);
    } while (pango_layout_iter_next_cluster(it));
    pango_layout_iter_free(it);
  }
  std::sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.index < b.index; });
  int attrCount = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(s.layout, &attrCount);
  auto cursorAt = [&](int i) { return i >= attrCount || attrs[i].is_cursor_position; };
  auto place = [&](int i, double x, double w, int line) {
    if (w < 0) {
      x += w;
      w = -w;
    }
    if (line >= 0 && line < static_cast<int>(shifts.size())) x += shifts[line];
    return std::pair<double, double>{x, i == n ? 0 : w};
  };
  std::vector<char> placed(rects.size(), 0);
  for (size_t k = 0; k < clusters.size(); ++k) {
    const Cluster& c = clusters[k];
    const int first = s.CharAt(c.index);
    const int end = k + 1 < clusters.size() ? s.CharAt(clusters[k + 1].index) : n;
    if (end != first + 1 || s.byteOf[first] != c.index || !cursorAt(first) || !cursorAt(first + 1)) continue;
    const auto [x, w] = place(first, Units(c.extent.x), Units(c.extent.width), c.line);
    rects[first] = {x, Units(c.runExtent.y), w, Units(c.runExtent.height)};
    placed[first] = 1;
  }
  for (int i = 0; i <= n; ++i) {
    if (placed[i]) continue;
    PangoRectangle pos;
    pango_layout_index_to_pos(s.layout, s.byteOf[i], &pos);
    int line = 0, lineX = 0;
    pango_layout_index_to_line_x(s.layout, s.byteOf[i], 0, &line, &lineX);
    const auto [x, w] = place(i, Units(pos.x), Units(pos.width), line);
    rects[i] = {x, Units(pos.y), w, Units(pos.height)};
  }
  // Characters shaped into one cluster answer the cluster's extent each:
  // its width is shared evenly among them.
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && rects[j].x == rects[i].x && rects[j].width == rects[i].width && rects[j].y == rects[i].y) ++j;
    if (j - i > 1) {
      const double part = rects[i].width / (j - i);
      for (int k = i; k < j; ++k) {
        rects[k].x = rects[i].x + part * (k - i);
        rects[k].width = part;
      }
    }
    i = j;
  }
  // Vertical extent from the font of each run: ascent above the baseline,
  // descent below.
  PangoLayoutIter* iter = pango_layout_get_iter(s.layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoFontMetrics* metrics = pango_font_get_metrics(run->item->analysis.font, nullptr);
    const double ascent = Units(pango_font_metrics_get_ascent(metrics));
    const double descent = Units(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    const double baseline = Units(pango_layout_iter_get_baseline(iter));
    const int first = s.CharAt(run->item->offset);
    const int end = s.CharAt(run->item->offset + run->item->length);
    for (int i = first; i < end && i < n; ++i) {
      rects[i].y = std::max(0.0, baseline - ascent);
      rects[i].height = ascent + descent;
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return rects;
}

double TextLayout::Height() const {
  TextLibraryLock lock;
  PangoRectangle logical;
  pango_layout_get_extents(m_state->layout, nullptr, &logical);
  return Units(logical.y + logical.height);
}

// The line's left edge and baseline in layout units.
bool TextLayout::State::LineOrigin(int index, PangoLayoutLine** out, double* x, double* baseline) const {
  if (index < 0 || index >= pango_layout_get_line_count(layout)) return false;
  if (spots.empty()) {
    const std::vector<double> shifts = Shifts();
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    size_t i = 0;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      spots.push_back({pango_layout_iter_get_line_readonly(iter), Units(logical.x) + shifts[i++],
                       Units(pango_layout_iter_get_baseline(iter))});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }
  if (static_cast<size_t>(index) >= spots.size()) return false;
  const LineSpot& spot = spots[static_cast<size_t>(index)];
  *out = spot.line;
  *x = spot.x;
  *baseline = spot.baseline;
  return true;
}


void TextLayout::FillLine(BitmapContext& context, int line, double x, double y) const {
  TextLibraryLock lock;
  PangoLayoutLine* l;
  double lx, baseline;
  if (!m_state->LineOrigin(line, &l, &lx, &baseline)) return;
  cairo_t* cr = BitmapContextAccess::Cairo(context);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, x + lx, y + baseline);
  pango_cairo_show_layout_line(cr, l);
  cairo_new_path(cr);
  cairo_restore(cr);
}

void TextLayout::AddLinePath(BitmapContext& context, int line, double x, double y) const {
  TextLibraryLock lock;
  PangoLayoutLine* l;
  double lx, baseline;
  if (!m_state->LineOrigin(line, &l, &lx, &baseline)) return;
  cairo_t* cr = BitmapContextAccess::Cairo(context);
  cairo_move_to(cr, x + lx, y + baseline);
  pango_cairo_layout_line_path(cr, l);
}

void TextLayout::StrokeLine(BitmapContext& context, int line, double x, double y, double percent) const {
  TextLibraryLock lock;
  PangoLayoutLine* l;
  double lx, baseline;
  if (!m_state->LineOrigin(line, &l, &lx, &baseline)) return;
  cairo_t* cr = BitmapContextAccess::Cairo(context);
  double runX = x + lx;
  for (GSList* it = l->runs; it; it = it->next) {
    auto* run = static_cast<PangoGlyphItem*>(it->data);
    PangoRectangle logical;
    pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &logical);
    PangoFontDescription* desc = pango_font_describe_with_absolute_size(run->item->analysis.font);
    const double size = Units(pango_font_description_get_size(desc));
    pango_font_description_free(desc);
    cairo_new_path(cr);
    cairo_move_to(cr, runX, y + baseline + Units(run->y_offset));
    pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
    context.SetLineWidth(std::fabs(percent) * size / 100);
    context.StrokePath();
    runX += Units(logical.width);
  }
  cairo_new_path(cr);
}

}  // namespace vxdraw
