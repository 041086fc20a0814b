// The layout manager's layout: the storage's text split at its line
// terminators, one paragraph layout per line, and a box per UTF-16 unit.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/TextSystem.h"

namespace vxdraw {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The face a run is laid out in: its font attribute, else the layer's
// default face.
FontSpec SpecOf(const VxAttributes& attributes) {
  // A font attribute holding a null reference, or another type of value, counts as no font and
  // falls through to the default.
  auto it = attributes.find(VxAttributeName::Font);
  if (it != attributes.end()) {
    if (const auto* font = std::get_if<VxFontRef>(&it->second); font && *font) return (*font)->Spec();
  }
  return FontSpec{"Helvetica", VxFont::kDefaultSize};
}

// The run's foreground colour; none is opaque black.
Rgba ColourOf(const VxAttributes& attributes) {
  auto it = attributes.find(VxAttributeName::ForegroundColor);
  if (it != attributes.end()) {
    if (const auto* colour = std::get_if<VxColorRef>(&it->second); colour && *colour)
      return Rgba{(*colour)->red, (*colour)->green, (*colour)->blue, (*colour)->alpha};
  }
  return Rgba{};
}

// One unwrapped paragraph layout of the units [first, end) in their runs'
// fonts and colours, without kerning or ligatures; `charOfUnit` the
// character of each unit. `typing`: the unit whose font the layout takes
// as its own.
std::unique_ptr<TextLayout> LayOut(const VxTextStorage& storage, size_t first, size_t end, size_t typing,
                                   std::vector<int>* charOfUnit) {
  const std::u16string& text = storage.String();
  std::u32string chars;
  charOfUnit->assign(end - first, 0);
  for (size_t i = first; i < end; ++i) {
    (*charOfUnit)[i - first] = static_cast<int>(chars.size());
    char32_t c = text[i];
    // A surrogate pair becomes one character and both its units map to that character's index. For
    // example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its
    // partner inside the range passes through as a character of its own.
    if (IsHighSurrogate(text[i]) && i + 1 < end && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      (*charOfUnit)[i + 1 - first] = static_cast<int>(chars.size());
      ++i;
    }
    chars.push_back(c);
  }
  ParagraphFormat format;
  format.wrap = false;
  format.kerningAndLigatures = false;
  std::unique_ptr<TextLayout> layout = TextLayout::Create(chars, format, SpecOf(storage.AttributesAt(typing)));
  if (!layout) return nullptr;
  for (size_t i = first; i < end;) {
    VxRange run;
    const VxAttributes attributes = storage.AttributesAt(i, &run);
    // The run may reach past the laid-out range, so it is cut at `end`. Taking at least i + 1
    // keeps the loop advancing even if the run comes back empty.
    const size_t runEnd = std::min(std::max(run.End(), i + 1), end);
    const int from = (*charOfUnit)[i - first];
    // Fonts and colours are set by character, not by unit, so the run's bounds go through the map;
    // a run that reaches `end` has no unit there to look up and ends at the character count.
    const int to = runEnd < end ? (*charOfUnit)[runEnd - first] : static_cast<int>(chars.size());
    layout->SetFont(from, to - from, SpecOf(attributes));
    layout->SetColor(from, to - from, ColourOf(attributes));
    i = runEnd;
  }
  return layout;
}

double BaselineOf(const TextLayout& layout) {
  const std::vector<TextLine> lines = layout.Lines();
  return lines.empty() ? 0 : lines.front().baseline;
}

}  // namespace

// Finds the line around `range` and where its text stops before the terminator. For "ab\r\n" at 0
// the start is 0, the end 4 and the contents end 2. Each result pointer may be null when the
// caller has no use for it.
void GetLineStart(const std::u16string& text, VxRange range, size_t* start, size_t* end, size_t* contentsEnd) {
  const VxRange line = LineRangeForRange(text, range);
  size_t contents = line.End();
  if (contents > line.location) {
    const char16_t last = text[contents - 1];
    // CR LF counts as one terminator of two units. The check against the line's start keeps the
    // look back at the preceding unit inside this line.
    if (last == u'\n' && contents - 1 > line.location && text[contents - 2] == u'\r') {
      contents -= 2;
    } else if (last == u'\n' || last == u'\r' || last == 0x85 || last == 0x2028 || last == 0x2029) {
      contents -= 1;
    }
  }
  if (start) *start = line.location;
  if (end) *end = line.End();
  if (contentsEnd) *contentsEnd = contents;
}

// The cached result of one layout pass. A null m_layout means there is none or it is stale, and
// EnsureLayout builds it again on the next demand.
struct VxLayoutManager::Layout {
  std::vector<LaidLine> lines;
  std::vector<TextRect> unitRects;  // one per unit
  double usedWidth = 0, usedHeight = 0;
};

VxLayoutManager::VxLayoutManager() = default;
VxLayoutManager::~VxLayoutManager() = default;

// Any edit drops the entire layout, whatever its range, since the lines and boxes after it are
// indexed by unit and would no longer fit the text.
void VxLayoutManager::TextStorageEdited(VxTextStorage&, unsigned, VxRange, long) { m_layout.reset(); }

void VxLayoutManager::SetTextStorage(VxTextStorage* storage) {
  m_storage = storage;
  m_layout.reset();
}

// Builds the layout unless one is cached: it walks the text line by line, lays each line out
// unwrapped, stacks the lines downwards and records a box for each unit. The methods that read
// m_layout call this first.
void VxLayoutManager::EnsureLayout() {
  if (m_layout) return;
  auto layout = std::make_unique<Layout>();
  // Without a storage an empty layout is still installed, so callers can dereference m_layout
  // afterwards.
  if (!m_storage) {
    m_layout = std::move(layout);
    return;
  }
  const std::u16string& text = m_storage->String();
  layout->unitRects.resize(text.size());
  double top = 0;
  size_t position = 0;
  // The body runs once even for empty text, which gives it one line with the default typing
  // position. A text that ends in a terminator gets no further line after it.
  do {
    LaidLine line;
    GetLineStart(text, VxRange{position, 0}, &line.first, &line.end, &line.contentsEnd);
    // An empty line is as tall as the font typed there.
    const size_t typing = line.first < text.size() ? line.first : (text.empty() ? 0 : text.size() - 1);
    line.layout = LayOut(*m_storage, line.first, line.contentsEnd, typing, &line.charOfUnit);
    // Lines laid out so far are kept when one fails; the units from there on keep their zero
    // boxes.
    if (!line.layout) break;
    const std::vector<TextLine> metrics = line.layout->Lines();
    // The fonts' tallest glyphs may rise above the ascent: above the first
    // line they would leave the text's top, so the text starts with room
    // for them. The characters' boxes keep their place on the glyphs.
    const double band = metrics.empty() ? 0 : metrics.front().height;
    // The test for the first line relies on `line` being added to the list only at the end of the
    // body.
    line.drop = layout->lines.empty() && band > 0 ? line.layout->ShortfallAbove(0) : 0;
    line.height = band + line.drop;
    line.top = top;
    const std::vector<TextRect> rects = line.layout->CharRects();
    double right = rects.empty() ? 0 : rects.back().x;
    for (const TextRect& r : rects) right = std::max(right, r.x + r.width);
    line.width = right;
    for (size_t i = line.first; i < line.end; ++i) {
      TextRect& box = layout->unitRects[i];
      box.y = top + line.drop;
      box.height = band;
      if (i < line.contentsEnd) {
        const TextRect& r = rects[static_cast<size_t>(line.charOfUnit[i - line.first])];
        // The second unit of a surrogate pair shares its character's index with the unit before
        // it. It gets an empty box at the character's right edge: a character at x 10 with width
        // 12 gives the boxes 10 to 22 and 22 to 22, before padding. The pair's union is thus still
        // the character's box.
        const bool second = i > line.first && line.charOfUnit[i - line.first] == line.charOfUnit[i - 1 - line.first];
        box.x = kLineFragmentPadding + (second ? r.x + r.width : r.x);
        box.width = second ? 0 : r.width;
      } else {
        box.x = kLineFragmentPadding + right;  // the terminator: at the line's end
        box.width = 0;
      }
    }
    layout->usedWidth = std::max(layout->usedWidth, right + 2 * kLineFragmentPadding);
    top += line.height;
    position = line.end;
    // `line` is moved from here, so its height and end have to be read before.
    layout->lines.push_back(std::move(line));
  } while (position < text.size());
  layout->usedHeight = top;
  // The single line of an empty text stays in the list with its height, but the used size is
  // reported as zero.
  if (text.empty()) layout->usedWidth = layout->usedHeight = 0;
  m_layout = std::move(layout);
}

const std::vector<VxLayoutManager::LaidLine>& VxLayoutManager::Lines() {
  EnsureLayout();
  return m_layout->lines;
}

// The first container takes the whole text, so the glyph index plays no part.
std::shared_ptr<VxTextContainer> VxLayoutManager::TextContainerForGlyphAtIndex(size_t, VxRange* effective) {
  if (effective) *effective = VxRange{0, m_storage ? m_storage->Length() : 0};
  return m_containers.empty() ? nullptr : m_containers.front();
}

// Glyphs are counted as UTF-16 units here, so the conversion is just clipping to the text. With a
// length of 10, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}; limiting the location first
// keeps the subtraction from wrapping.
VxRange VxLayoutManager::GlyphRangeForCharacterRange(VxRange range, VxRange* actual) {
  const size_t length = m_storage ? m_storage->Length() : 0;
  const size_t first = std::min(range.location, length);
  const VxRange clipped{first, std::min(range.length, length - first)};
  if (actual) *actual = clipped;
  return clipped;
}

// The union of the units' boxes, which may span several lines. An empty range inside the text
// gives a box of zero width at that unit, with the line's height; a location at or past the end
// gives an empty rectangle, as does any container but the first.
TextRect VxLayoutManager::BoundingRectForGlyphRange(VxRange glyphs, const VxTextContainer* container) {
  if (!container || m_containers.empty() || container != m_containers.front().get()) return TextRect{};
  EnsureLayout();
  const std::vector<TextRect>& boxes = m_layout->unitRects;
  if (glyphs.location >= boxes.size()) return TextRect{};
  // Comparing with the remaining count, instead of adding first, keeps a huge length from
  // overflowing.
  const size_t end = glyphs.location + std::min(glyphs.length, boxes.size() - glyphs.location);
  if (end == glyphs.location) {
    TextRect r = boxes[glyphs.location];
    r.width = 0;
    return r;
  }
  double left = boxes[glyphs.location].x, topEdge = boxes[glyphs.location].y;
  double right = left + boxes[glyphs.location].width, bottom = topEdge + boxes[glyphs.location].height;
  for (size_t i = glyphs.location + 1; i < end; ++i) {
    left = std::min(left, boxes[i].x);
    topEdge = std::min(topEdge, boxes[i].y);
    right = std::max(right, boxes[i].x + boxes[i].width);
    bottom = std::max(bottom, boxes[i].y + boxes[i].height);
  }
  return TextRect{left, topEdge, right - left, bottom - topEdge};
}

TextRect VxLayoutManager::UsedRectForTextContainer(const VxTextContainer* container) {
  if (!container || m_containers.empty() || container != m_containers.front().get()) return TextRect{};
  EnsureLayout();
  return TextRect{0, 0, m_layout->usedWidth, m_layout->usedHeight};
}

// Fills, and where asked strokes, the given units with the layout's origin at (x, y). Shadow and
// stroke come from the attributes of the range's first unit and apply to all of it, while fonts
// and fill colours follow each run through the line layouts.
void VxLayoutManager::DrawGlyphsForGlyphRange(BitmapContext& context, VxRange glyphs, double x, double y) {
  EnsureLayout();
  if (!m_storage) return;
  const std::u16string& text = m_storage->String();
  const VxRange range = GlyphRangeForCharacterRange(glyphs);
  if (range.length == 0) return;
  const VxAttributes first = m_storage->AttributesAt(range.location);
  VxShadowRef shadow;
  if (auto it = first.find(VxAttributeName::Shadow); it != first.end()) {
    if (const auto* value = std::get_if<VxShadowRef>(&it->second)) shadow = *value;
  }
  double strokeWidth = 0;
  if (auto it = first.find(VxAttributeName::StrokeWidth); it != first.end()) {
    if (const auto* value = std::get_if<double>(&it->second)) strokeWidth = *value;
  }
  Rgba strokeColour;
  if (auto it = first.find(VxAttributeName::StrokeColor); it != first.end()) {
    if (const auto* value = std::get_if<VxColorRef>(&it->second); value && *value)
      strokeColour = Rgba{(*value)->red, (*value)->green, (*value)->blue, (*value)->alpha};
  }
  // The sign chooses the mode: a negative width fills and strokes, with its magnitude as the line
  // width, so -3 strokes at 3. Zero or a positive width only fills.
  const bool stroked = strokeWidth < 0;
  if (shadow) {
    const Rgba colour = shadow->color ? Rgba{shadow->color->red, shadow->color->green, shadow->color->blue,
                                             shadow->color->alpha}
                                      : Rgba{0, 0, 0, 1.0 / 3};
    // The shadow encloses the Save and Restore below and is closed by EndShadow after them, so
    // this nesting must be kept. The vertical offset changes sign, and the blur radius is halved:
    // 6 is passed as 3.
    context.BeginShadow(shadow->offsetX, -shadow->offsetY, colour, shadow->blurRadius / 2);
  }
  context.Save();
  if (stroked) context.SetStrokeColor(strokeColour);
  for (const LaidLine& line : m_layout->lines) {
    if (!line.layout) continue;
    size_t a = std::max(range.location, line.first), b = std::min(range.End(), line.contentsEnd);
    if (a >= b) continue;
    // Whole characters: a surrogate pair is never split.
    if (a > line.first && IsLowSurrogate(text[a]) && IsHighSurrogate(text[a - 1])) --a;
    if (b < line.contentsEnd && IsLowSurrogate(text[b]) && IsHighSurrogate(text[b - 1])) ++b;
    const TextLayout* layout = line.layout.get();
    std::unique_ptr<TextLayout> part;
    double px = x + kLineFragmentPadding, py = y + line.top + line.drop;
    // A line drawn whole reuses its cached layout; a part of one is laid out anew from just its
    // own units.
    if (a != line.first || b != line.contentsEnd) {
      std::vector<int> charOfUnit;
      part = LayOut(*m_storage, a, b, a, &charOfUnit);
      if (!part) continue;
      // The unit's box already includes the line fragment padding, so it replaces the earlier px
      // instead of adding to it.
      px = x + m_layout->unitRects[a].x;
      // A part without the line's tallest font can have a higher baseline. With the line's at 20
      // and the part's at 14, it moves down by 6 to sit on the line's baseline.
      py += BaselineOf(*line.layout) - BaselineOf(*part);
      layout = part.get();
    }
    layout->FillLine(context, 0, px, py);
    if (stroked) layout->StrokeLine(context, 0, px, py, -strokeWidth);
  }
  context.Restore();
  if (shadow) context.EndShadow();
}

}  // namespace vxdraw
