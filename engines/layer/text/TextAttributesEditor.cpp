/*
 * Edits a text held as a glyph list that closes with an end glyph, an index of iterators for
 * access by position, and paragraphs that divide the list into consecutive runs. Edits change the
 * list and the paragraph runs, then renumber the index; caret moves and hit tests read that index
 * together with the glyph boxes, line marks and line table that a layout step leaves in the model.
 * Changes are reported through change_mask and auto_height_pending. The methods take no lock
 * themselves, whereas WriteAttributes and ParseAttributes hold the model's lock while they work.
 */
#include "layer/text/TextAttributesEditor.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "layer/text/FontSet.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

namespace {
constexpr wchar_t kLineBreak = 0x000A;
constexpr wchar_t kCarriageReturn = 0x000D;
// The end glyph gives the caret a glyph to stand on at the end of the text. text_length leaves it
// out, so valid caret positions run from 0 to text_length inclusive.
constexpr wchar_t kEndCharacter = 0x0020;
}  // namespace

TextAttributesEditor::TextAttributesEditor() { InsertDTS(); }

TextAttributesEditor& TextAttributesEditor::operator=(const TextAttributesEditor& source) {
  CopyFrom(source);
  return *this;
}

// Gives an empty model its end glyph and the one paragraph that holds it; a model that already has
// glyphs is left alone. Without this, glyph_index[caret] would have no entry for the first
// insertion.
void TextAttributesEditor::InsertDTS() {
  if (!glyphs.empty()) return;
  GlyphAttributesEditor end;
  end.character = kEndCharacter;
  end.size = 24.0f;
  end.foreground_color = Color{255, 255, 255, 255};
  end.name = InternFontName(L"Arial");
  end.index = 0;
  ParagraphAttributesEditor paragraph;
  paragraph.number_of_glyph = 1;
  paragraph.first_glyph = 0;
  // Both vectors get their room before the glyph is added, so an allocation that fails here cannot
  // leave a glyph without its index entry or paragraph.
  glyph_index.reserve(1);
  paragraphs.reserve(paragraphs.size() + 1);
  glyphs.push_back(end);
  glyph_index.assign(1, glyphs.begin());
  text_length = 0;
  paragraphs.push_back(paragraph);
}

// Renumbers every glyph and rebuilds the index from the list. The list must hold at least the end
// glyph, or the length computed from size() - 1 would wrap around.
void TextAttributesEditor::FullReorder() {
  glyph_index.resize(glyphs.size());
  int32_t i = 0;
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it, ++i) {
    it->index = i;
    glyph_index[static_cast<size_t>(i)] = it;
  }
  text_length = static_cast<uint32_t>(glyphs.size() - 1);
}

// Renumbers from the glyph before the caret to the end, which spares the untouched front of a long
// text. Callers must have caret at the first changed position: an insertion calls this before
// advancing the caret, a deletion after moving it to the start of the gap.
void TextAttributesEditor::ReorderGlyphsIndex() {
  // Entries before caret - 1 are still valid: every edit that calls this
  // left the glyphs before that point alone.
  const size_t valid = glyph_index.size();
  // At caret 0 there is no glyph before the edit to start from, and a caret beyond the old index
  // or the new list gives no usable entry, so the whole index is rebuilt.
  if (caret == 0 || caret - 1 >= valid || caret - 1 >= glyphs.size()) {
    FullReorder();
    return;
  }
  auto it = glyph_index[caret - 1];
  int32_t i = it->index;
  glyph_index.resize(glyphs.size());
  for (; it != glyphs.end(); ++it, ++i) {
    it->index = i;
    glyph_index[static_cast<size_t>(i)] = it;
  }
  text_length = static_cast<uint32_t>(glyphs.size() - 1);
}

// Finds the last paragraph that starts at or before position. Where empty paragraphs share a
// start, the last of them wins: with starts 0, 3 and 3, position 3 gives paragraph 2. The
// paragraph list must not be empty.
size_t TextAttributesEditor::FindParagraph(uint32_t position) const {
  size_t p = 0;
  while (p + 1 < paragraphs.size() && paragraphs[p + 1].first_glyph <= position) ++p;
  return p;
}

// Shared ending of both insertions. The flag for a caret after a wrapped line's end is dropped
// because the edit may move the line breaks it refers to.
void TextAttributesEditor::MarkEdited() {
  caret_after_line_end = false;
  auto_height_pending = true;
  change_mask |= kAllChanges;
}

// Puts one glyph before the caret's glyph and advances the caret past it, so the end glyph stays
// last. A carriage return is refused with 1 and changes nothing; a line break also splits the
// paragraph.
int TextAttributesEditor::Insert(const GlyphAttributesEditor& glyph) {
  if (glyph.character == kCarriageReturn) return 1;
  // Room first, so a failed allocation leaves the model as it was.
  glyph_index.reserve(glyphs.size() + 1);
  paragraphs.reserve(paragraphs.size() + 1);
  glyphs.insert(glyph_index[caret], glyph);
  ReorderGlyphsIndex();
  preferred_x = kNoPreferredX;

  // The paragraph is looked up with the caret still at the insertion point, because the paragraph
  // starts have not been shifted yet.
  const size_t p = FindParagraph(caret);
  ++caret;
  ParagraphAttributesEditor& para = paragraphs[p];
  ++para.number_of_glyph;
  size_t after = p + 1;
  // The line break closes the first half and the tail inherits the paragraph's settings. With four
  // characters and the end glyph in one paragraph, a break at caret 2 makes 6 glyphs: the head
  // keeps 3, and the tail starts at 3 with 3.
  if (glyph.character == kLineBreak) {
    const uint32_t count = para.number_of_glyph;
    ParagraphAttributesEditor tail = para;
    para.number_of_glyph = caret - para.first_glyph;
    tail.first_glyph = caret;
    tail.number_of_glyph = count - para.number_of_glyph;
    paragraphs.insert(paragraphs.begin() + static_cast<std::ptrdiff_t>(p + 1), tail);
    // The tail's start already counts the new glyph, so the shift below must begin after it.
    after = p + 2;
  }
  for (size_t i = after; i < paragraphs.size(); ++i) ++paragraphs[i].first_glyph;
  MarkEdited();
  return 0;
}

// Pastes the whole text of another model at the caret, without its end glyph. The first pasted
// paragraph joins the text before the caret and the last one joins the text after it, both under
// the settings of the caret's paragraph; only the paragraphs between them bring their own
// settings.
int TextAttributesEditor::Insert(const TextAttributesEditor& model) {
  // The pasted glyphs and paragraphs are copied before anything here
  // changes (the source may be this model). Paragraphs without glyphs (a
  // read block may hold them) shape nothing and are not pasted.
  const uint32_t n = model.text_length;
  std::vector<ParagraphAttributesEditor> middle;
  for (const ParagraphAttributesEditor& p : model.paragraphs) {
    if (p.number_of_glyph != 0) middle.push_back(p);
  }
  if (middle.empty()) return 0;
  const size_t k = middle.size();
  const uint32_t L = middle.back().number_of_glyph;
  const uint32_t F = middle.front().number_of_glyph;
  if (k >= 2) {
    middle.pop_back();
    middle.erase(middle.begin());
  } else {
    middle.clear();
  }
  GlyphList pasted;
  {
    auto it = model.glyphs.begin();
    for (uint32_t i = 0; i < n; ++i, ++it) pasted.push_back(*it);
  }
  glyph_index.reserve(glyphs.size() + n);
  // One place for each middle paragraph and one for the tail, reserved before the glyphs are
  // spliced in so that the paragraph insertions need no further allocation.
  paragraphs.reserve(paragraphs.size() + middle.size() + 1);

  const size_t p = FindParagraph(caret);
  // Splicing moves the list nodes instead of copying them, so it allocates nothing and iterators
  // to the existing glyphs stay valid.
  glyphs.splice(glyph_index[caret], pasted);
  ReorderGlyphsIndex();

  size_t after = p + 1;
  if (k == 1) {
    paragraphs[p].number_of_glyph += n;
  } else {
    // Also a pasted model of two paragraphs whose last holds only the end
    // glyph: the caret's paragraph is split after the pasted line break,
    // so every line break stays the last glyph of its paragraph.
    ParagraphAttributesEditor& para = paragraphs[p];
    // Example: pasting x, break, y, z at caret 2 of abcd gives n = 4, F = 2 and L = 3, the
    // source's end glyph included. The head gets 2 + 2 = 4 glyphs. The tail starts at 2 + 4 - 2 =
    // 4 and holds 3 + 2 = 5, making 9 in all.
    ParagraphAttributesEditor tail = para;
    tail.first_glyph = caret;
    tail.number_of_glyph = para.first_glyph + para.number_of_glyph - caret;
    para.number_of_glyph = (caret - para.first_glyph) + F;
    uint32_t next = para.first_glyph + para.number_of_glyph;
    for (auto& m : middle) {
      m.first_glyph = next;
      next += m.number_of_glyph;
    }
    // L - 1 leaves out the source's end glyph, which was not pasted. These glyphs belong to the
    // tail, so its start moves only by the remaining n - (L - 1).
    tail.first_glyph += n - (L - 1);
    tail.number_of_glyph += L - 1;
    const auto at = paragraphs.begin() + static_cast<std::ptrdiff_t>(p + 1);
    paragraphs.insert(at, middle.begin(), middle.end());
    paragraphs.insert(paragraphs.begin() + static_cast<std::ptrdiff_t>(p + 1 + middle.size()), tail);
    after = p + 2 + middle.size();
  }
  for (size_t i = after; i < paragraphs.size(); ++i) paragraphs[i].first_glyph += n;
  caret += n;
  preferred_x = kNoPreferredX;
  MarkEdited();
  return 0;
}

// Takes count glyphs out of paragraph p's bookkeeping and moves later paragraphs back; the glyph
// list itself is not touched. Returns true when p became empty and was erased, in which case the
// following paragraphs have moved down one place in the vector.
bool TextAttributesEditor::UpdateParagraphListWhenDeleteGlyphsInsideAParagraph(size_t p, uint32_t count) {
  paragraphs[p].number_of_glyph -= count;
  const bool removed = paragraphs[p].number_of_glyph == 0;
  size_t from = p + 1;
  if (removed) {
    paragraphs.erase(paragraphs.begin() + static_cast<std::ptrdiff_t>(p));
    from = p;
  }
  for (size_t i = from; i < paragraphs.size(); ++i) paragraphs[i].first_glyph -= count;
  return removed;
}

// Deletes the glyphs from the lower selection end up to, but not including, the higher one, and
// leaves the caret at the lower end. Since a selection ends at text_length at the latest, the end
// glyph survives. Returns 1 when nothing is selected.
int TextAttributesEditor::DeleteSelection() {
  auto_height_pending = true;
  if (!has_selection) return 1;
  const uint32_t lo = std::min(selection_anchor, selection_end);
  const uint32_t hi = std::max(selection_anchor, selection_end);
  const size_t a = FindParagraph(lo);
  const size_t b = FindParagraph(hi);
  if (a == b) {
    UpdateParagraphListWhenDeleteGlyphsInsideAParagraph(a, hi - lo);
  } else {
    // The later paragraph is trimmed first: if it is erased, index a and the starts of the
    // paragraphs up to it still hold. d counts its glyphs before hi, e the glyphs of the earlier
    // paragraph from lo on.
    const uint32_t d = hi - paragraphs[b].first_glyph;
    const bool b_removed = UpdateParagraphListWhenDeleteGlyphsInsideAParagraph(b, d);
    const uint32_t e = paragraphs[a].first_glyph + paragraphs[a].number_of_glyph - lo;
    const bool a_removed = UpdateParagraphListWhenDeleteGlyphsInsideAParagraph(a, e);
    // The paragraphs strictly between A and B go, the later ones move back.
    const size_t s = a_removed ? a : a + 1;
    for (size_t m = b - a - 1; m > 0; --m) {
      const uint32_t count = paragraphs[s].number_of_glyph;
      paragraphs.erase(paragraphs.begin() + static_cast<std::ptrdiff_t>(s));
      for (size_t i = s; i < paragraphs.size(); ++i) paragraphs[i].first_glyph -= count;
    }
    // The earlier paragraph lost its closing line break, so what is left of both becomes one
    // paragraph with the earlier one's settings. For ab, break, cd and the end glyph, deleting 1
    // to 4 leaves 1 and 2 glyphs, merged into 3.
    if (!a_removed && !b_removed) {
      paragraphs[a].number_of_glyph += paragraphs[s].number_of_glyph;
      paragraphs.erase(paragraphs.begin() + static_cast<std::ptrdiff_t>(s));
    }
  }
  // The paragraph work above left the index alone, so lo and hi still name the old glyphs. The
  // caret must be set before the renumbering, which starts just before it.
  glyphs.erase(glyph_index[lo], glyph_index[hi]);
  caret = lo;
  ReorderGlyphsIndex();
  has_selection = false;
  // The ends of the dropped selection are kept inside the shorter text.
  selection_anchor = lo;
  selection_end = lo;
  caret_after_line_end = false;
  change_mask |= kAllChanges;
  return 0;
}

// Call after the caret has moved. Extending anchors a new selection at the old caret and drags its
// end along; returning to the anchor drops the selection. change_mask is touched only when the
// visible selection differs from the one before.
void TextAttributesEditor::UpdateSelectionInfo(uint32_t old_caret, bool extend) {
  const bool had = has_selection;
  const uint32_t anchor = selection_anchor;
  const uint32_t end = selection_end;
  if (extend) {
    auto_height_pending = true;
    if (!has_selection) {
      has_selection = true;
      selection_anchor = old_caret;
    }
    selection_end = caret;
    if (caret == selection_anchor) has_selection = false;
  } else {
    has_selection = false;
  }
  if (had != has_selection || (has_selection && (anchor != selection_anchor || end != selection_end))) change_mask |= 1;
}

// Returns true when the caret stayed where it was, as the other moves do. position is stored
// unclamped and must lie within 0 to text_length.
bool TextAttributesEditor::SetCaret(uint32_t position, bool extend, bool keep_preferred_x) {
  const uint32_t old = caret;
  caret = position;
  if (!keep_preferred_x) preferred_x = kNoPreferredX;
  UpdateSelectionInfo(old, extend);
  return caret == old;
}

bool TextAttributesEditor::CaretForward(bool extend) {
  const uint32_t old = caret;
  if (caret < text_length) ++caret;
  preferred_x = kNoPreferredX;
  UpdateSelectionInfo(old, extend);
  caret_after_line_end = false;
  return caret == old;
}

bool TextAttributesEditor::CaretBackward(bool extend) {
  const uint32_t old = caret;
  if (caret > 0) --caret;
  preferred_x = kNoPreferredX;
  UpdateSelectionInfo(old, extend);
  caret_after_line_end = false;
  return caret == old;
}

bool TextAttributesEditor::MoveLineBegin(bool extend) {
  const uint32_t old = caret;
  // After a wrapped line's end, the caret's position is also that of the next line's first glyph.
  // If a line ends with glyph 4 and the caret is 5 with the flag set, the search must start at 4
  // to stay on that line.
  uint32_t i = (caret_after_line_end && caret > 0) ? caret - 1 : caret;
  while (i > 0 && !Glyph(i).line_begin) --i;
  caret = i;
  preferred_x = kNoPreferredX;
  UpdateSelectionInfo(old, extend);
  caret_after_line_end = false;
  return caret == old;
}

bool TextAttributesEditor::MoveLineEnd(bool extend) {
  const uint32_t old = caret;
  uint32_t i = (caret_after_line_end && caret > 0) ? caret - 1 : caret;
  while (i < text_length && !Glyph(i).line_end) ++i;
  // A wrapped line has no break glyph to stop before, so the caret goes past its last glyph and
  // the flag records that it belongs to this line rather than to the next one.
  if (i < text_length && Glyph(i).character != kLineBreak) {
    caret = i + 1;
    caret_after_line_end = true;
  } else {
    caret = i;
    // The caret now sits before a line break or the end glyph, not after a
    // wrapped line's last glyph: a flag left from before a re-layout would
    // have later moves and the caret attributes read the glyph before it.
    caret_after_line_end = false;
  }
  preferred_x = kNoPreferredX;
  UpdateSelectionInfo(old, extend);
  return caret == old;
}

// The vertical moves leave preferred_x to the position search, while horizontal moves clear it.
bool TextAttributesEditor::MoveUp(bool extend) {
  const uint32_t old = caret;
  caret = FindVerticalMovePosition(true);
  UpdateSelectionInfo(old, extend);
  return caret == old;
}

bool TextAttributesEditor::MoveDown(bool extend) {
  const uint32_t old = caret;
  caret = FindVerticalMovePosition(false);
  UpdateSelectionInfo(old, extend);
  return caret == old;
}

// Gives the line at height y, holding heights above the first or below the last line to that line.
// On a shared edge the earlier line wins. The line table must not be empty, or the last index
// would wrap.
size_t TextAttributesEditor::ChooseLine(float y) const {
  const size_t last = lines.size() - 1;
  for (size_t j = 0; j < lines.size(); ++j) {
    const LineMetrics& line = lines[j];
    if ((line.top <= y && y <= line.bottom) || (j == 0 && y < line.top) || (j == last && y > line.bottom)) return j;
  }
  return last;
}

uint32_t TextAttributesEditor::PickGlyphOnLine(const LineMetrics& line, float x) const {
  // Line tables come from layout; positions past the text are held at its end.
  const uint32_t first = std::min(line.first_glyph, text_length);
  // A line without glyphs is treated as holding one, since first + 0 - 1 would fall before its
  // start. The 64-bit sum keeps a large start and count from wrapping before the limit is applied.
  const uint32_t count = line.glyph_count == 0 ? 1 : line.glyph_count;
  const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + count - 1, text_length));
  if (x <= line.left) return first;
  if (x >= line.right) return last;
  for (uint32_t i = first; i <= last; ++i) {
    if (Glyph(i).right >= x) return i;
  }
  return last;
}

// Finds the caret position one line up or down, at the column remembered in preferred_x. It
// updates preferred_x and caret_after_line_end itself, but leaves the caret and the selection to
// the caller.
uint32_t TextAttributesEditor::FindVerticalMovePosition(bool up, float* x_out) {
  if (text_length == 0) {
    if (x_out) *x_out = preferred_x;
    return 0;
  }
  float x0, top, bottom;
  if (caret_after_line_end && caret > 0) {
    const GlyphAttributesEditor& g = Glyph(caret - 1);
    x0 = g.right;
    top = g.top;
    bottom = g.bottom;
  } else {
    const GlyphAttributesEditor& g = Glyph(caret);
    x0 = g.left;
    top = g.top;
    bottom = g.bottom;
  }
  // The middle of the caret glyph's height identifies the current line, and the middle of the
  // neighbouring line then replaces it as the target height.
  float ym = (top + bottom) / 2.0f;
  bool has_target = false;
  const size_t n = lines.size();
  for (size_t s = 0; s < n; ++s) {
    const size_t j = up ? n - 1 - s : s;
    if (lines[j].top < ym && ym < lines[j].bottom) {
      if (up ? j > 0 : j + 1 < n) {
        const LineMetrics& target = lines[up ? j - 1 : j + 1];
        ym = (target.top + target.bottom) / 2.0f;
        has_target = true;
      }
      break;
    }
  }
  // Only the first of a run of vertical moves takes the column from the caret's glyph. Later ones
  // reuse it, so passing through a short line does not lose the original column.
  if (preferred_x == kNoPreferredX) preferred_x = x0;
  const float x = preferred_x;
  if (x_out) *x_out = x;
  // With no line in that direction, the caret goes to the start or the end of the text and the
  // remembered column is forgotten.
  if (!has_target) {
    caret_after_line_end = false;
    preferred_x = kNoPreferredX;
    return up ? 0 : text_length;
  }
  uint32_t result = PickGlyphOnLine(lines[ChooseLine(ym)], x);
  const GlyphAttributesEditor& g = Glyph(result);
  if (!g.line_end) {
    caret_after_line_end = false;
    // Past the midpoint between this glyph's left edge and the next one's, the caret goes after
    // the glyph: with edges 10 and 20, x = 16 moves on and x = 14 stays.
    if (result < text_length && x > (g.left + Glyph(result + 1).left) / 2.0f) ++result;
  } else if (caret_after_line_end) {
    // On a line's last glyph, the caret goes behind it only if it stood after a line end before
    // the move. A line break is excluded because the position after it belongs to the next
    // paragraph.
    caret_after_line_end = false;
    if (result < text_length && g.character != kLineBreak && x > (g.left + g.right) / 2.0f) {
      caret_after_line_end = true;
      ++result;
    }
  }
  return result;
}

// Changes one setting in every paragraph the selection reaches, or in the caret's paragraph when
// nothing is selected. A lone paragraph is changed without looking at either.
void TextAttributesEditor::SetParagraphAttribute(const ParagraphSetting& setting) {
  change_mask |= 2 | 8;
  auto_height_pending = true;
  auto apply = [&setting](ParagraphAttributesEditor& p) {
    switch (setting.kind) {
      case 0: p.alignment = static_cast<uint8_t>(setting.value); break;
      case 1: p.breakmode = static_cast<uint8_t>(setting.value); break;
      case 2: p.direction = static_cast<uint8_t>(setting.value); break;
      // For the line spacing, value carries the bit pattern of a float, so it is copied bytewise;
      // a numeric cast would give a different number.
      case 3: std::memcpy(&p.linespace, &setting.value, sizeof(float)); break;
      default: break;
    }
  };
  if (paragraphs.size() == 1) {
    apply(paragraphs.front());
    return;
  }
  uint64_t from, to;
  if (!has_selection) {
    from = caret;
    to = uint64_t{caret} + 1;
  } else if (selection_anchor < selection_end) {
    from = selection_anchor;
    to = uint64_t{selection_end} + 1;
  } else {
    from = selection_end;
    to = selection_anchor;
  }
  for (size_t i = FindParagraph(static_cast<uint32_t>(from)); i < paragraphs.size() && paragraphs[i].first_glyph < to; ++i) {
    apply(paragraphs[i]);
  }
}

int TextAttributesEditor::GetCaretAttributes(CaretAttributes& out) const {
  uint32_t position = caret;
  // The glyph before the caret supplies the attributes, except at the start of a line, where the
  // glyph at the caret does. After a wrapped line's end it is again the one before, which lies on
  // the caret's line.
  if (caret > 0 && (!Glyph(caret).line_begin || caret_after_line_end)) position = caret - 1;
  const GlyphAttributesEditor& g = Glyph(position);
  const ParagraphAttributesEditor& p = paragraphs[FindParagraph(position)];
  static_cast<TextAttributesHeader&>(out) = *this;
  static_cast<_ParagraphAttributesHeader&>(out) = p;
  out.number_of_glyph = 1;
  static_cast<GlyphAttributes&>(out) = g;
  // The sizes and counts are set after the base copies, which would otherwise overwrite them with
  // the whole model's values.
  out.m_total_buffer_size = 160;
  out.m_struct_size = 160;
  out.number_of_paragraph = 1;
  return 0;
}

int TextAttributesEditor::GetContour(float& left, float& top, float& right, float& bottom) const {
  left = -contour_extension_x;
  top = -contour_extension_y;
  right = text_area_width + contour_extension_x;
  bottom = text_area_height + contour_extension_y;
  return 0;
}

// The first line whose height range contains y decides alone; an x outside that line is a miss.
bool TextAttributesEditor::HitTest(float x, float y) const {
  for (const LineMetrics& line : lines) {
    if (line.top <= y && y <= line.bottom) return line.left <= x && x <= line.right;
  }
  return false;
}

// Unlike HitTest, a point outside the text still gets a glyph from the chosen line; -1 is returned
// only when there are no lines.
int TextAttributesEditor::FindHittedGlyph(float x, float y) const {
  if (lines.empty()) return -1;
  return static_cast<int>(PickGlyphOnLine(lines[ChooseLine(y)], x));
}

// count is the array's capacity on entry and the number of names delivered on return: with three
// fonts, a count of 10 becomes 3 and a count of 2 stays 2. Names are told apart and ordered by
// pointer, not by spelling.
int TextAttributesEditor::GetUsedFontNames(const wchar_t** names, uint32_t& count) const {
  std::set<const wchar_t*> used;
  for (const GlyphAttributesEditor& g : glyphs) used.insert(g.name);
  if (used.size() < count) count = static_cast<uint32_t>(used.size());
  // The editor passes its caller's array on unchecked: a null one gets the
  // count alone rather than being written through.
  if (names != nullptr) {
    uint32_t i = 0;
    for (auto it = used.begin(); i < count; ++it, ++i) names[i] = *it;
  }
  return 0;
}

std::wstring TextAttributesEditor::GetPlainText(uint32_t extra) const {
  // Only the end glyph follows the text: positions past it are not in the
  // index, so an extra above 1 is read as 1.
  const uint32_t end = text_length + std::min<uint32_t>(extra, 1);
  std::wstring text;
  text.reserve(end);
  for (uint32_t i = 0; i < end; ++i) text.push_back(Glyph(i).character);
  return text;
}

// Replaces this model's content with the source's selected glyphs plus a new end glyph. An empty
// range gives just the end glyph in one paragraph.
int TextAttributesEditor::CopySelection(const TextAttributesEditor& source) {
  const uint32_t lo = std::min({source.selection_anchor, source.selection_end, source.text_length});
  const uint32_t hi = std::min(std::max(source.selection_anchor, source.selection_end), source.text_length);
  // Built aside and swapped in, so a failed allocation changes nothing.
  GlyphList copied;
  std::vector<ParagraphAttributesEditor> built;
  size_t s = source.FindParagraph(lo);
  uint32_t run = 0;
  auto it = source.glyph_index[lo];
  for (uint32_t i = 0; i < hi - lo; ++i, ++it) {
    copied.push_back(*it);
    copied.back().index = static_cast<int32_t>(i);
    // Each copied line break closes a paragraph with the settings of its source paragraph.
    // Selecting 1 to 4 of ab, break, cd gives b and the break (start 0, count 2), then c and the
    // end glyph (start 2, count 2).
    if (it->character == kLineBreak) {
      ParagraphAttributesEditor p = source.paragraphs[s];
      p.first_glyph = run;
      p.number_of_glyph = i + 1 - run;
      built.push_back(p);
      run = i + 1;
      if (s + 1 < source.paragraphs.size()) ++s;
    }
  }
  const uint32_t length = hi - lo;
  // The end glyph takes the look of the last copied glyph, or of the glyph at lo when nothing was
  // copied.
  GlyphAttributesEditor end = copied.empty() ? source.Glyph(lo) : copied.back();
  end.character = kEndCharacter;
  end.index = static_cast<int32_t>(length);
  copied.push_back(end);
  ParagraphAttributesEditor last = source.paragraphs[s];
  last.first_glyph = run;
  last.number_of_glyph = length - run + 1;
  built.push_back(last);
  std::vector<GlyphList::iterator> index;
  index.reserve(copied.size());
  for (auto g = copied.begin(); g != copied.end(); ++g) index.push_back(g);

  m_total_buffer_size = source.m_total_buffer_size;
  m_struct_size = source.m_struct_size;
  total_size_of_all_headers = source.total_size_of_all_headers;
  // The border unit goes with the border size it qualifies.
  is_border_pixel = source.is_border_pixel;
  border_size = source.border_size;
  border_color = source.border_color;
  shadow_degree = source.shadow_degree;
  shadow_offset = source.shadow_offset;
  shadow_color = source.shadow_color;
  ori_image_width = source.ori_image_width;
  ori_image_height = source.ori_image_height;
  text_area_width = source.text_area_width;
  text_area_height = source.text_area_height;
  transform_matrix = source.transform_matrix;
  highlight_color = source.highlight_color;
  // Swapping lists keeps iterators attached to their elements, so the index built over the copy
  // remains valid for this model.
  glyphs.swap(copied);
  paragraphs.swap(built);
  glyph_index.swap(index);
  text_length = length;
  number_of_paragraph = static_cast<uint32_t>(paragraphs.size());
  // A reused target keeps its caret and selection, brought into the new text.
  caret = std::min(caret, text_length);
  selection_anchor = std::min(selection_anchor, text_length);
  selection_end = std::min(selection_end, text_length);
  if (selection_anchor == selection_end) has_selection = false;
  return 0;
}

void TextAttributesEditor::CopyFrom(const TextAttributesEditor& source) {
  if (&source == this) return;
  GlyphList copied(source.glyphs);
  std::vector<ParagraphAttributesEditor> paras(source.paragraphs);
  std::vector<LineMetrics> line_table(source.lines);
  std::vector<GlyphList::iterator> index;
  index.reserve(copied.size());
  for (auto g = copied.begin(); g != copied.end(); ++g) index.push_back(g);

  static_cast<TextAttributesHeader&>(*this) = source;
  glyphs.swap(copied);
  paragraphs.swap(paras);
  lines.swap(line_table);
  glyph_index.swap(index);
  // Sets text_length from the copied glyphs and renumbers them, so this must follow the swaps.
  FullReorder();
  caret = source.caret;
  preferred_x = source.preferred_x;
  text_bottom = source.text_bottom;
  has_selection = source.has_selection;
  selection_anchor = source.selection_anchor;
  selection_end = source.selection_end;
  highlight_color = source.highlight_color;
  caret_after_line_end = source.caret_after_line_end;
  auto_height_pending = source.auto_height_pending;
}

// Tests the rules the edits rely on: paragraph runs without gaps that cover every glyph, an index
// that matches the list, line breaks only as a paragraph's last glyph, no carriage returns, and
// caret and selection within the text. The size checks come first because the later loops index by
// position.
bool TextAttributesEditor::CheckInvariants() const {
  if (paragraphs.empty() || glyphs.empty()) return false;
  if (text_length != glyphs.size() - 1 || glyph_index.size() != glyphs.size()) return false;
  uint32_t next = 0;
  for (const ParagraphAttributesEditor& p : paragraphs) {
    if (p.first_glyph != next) return false;
    next += p.number_of_glyph;
  }
  if (next != glyphs.size()) return false;
  int32_t i = 0;
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it, ++i) {
    if (it->index != i || glyph_index[static_cast<size_t>(i)] != it) return false;
    if (it->character == kCarriageReturn) return false;
  }
  for (const ParagraphAttributesEditor& p : paragraphs) {
    // Adding 1 on the left instead of subtracting it on the right keeps a paragraph without glyphs
    // starting at 0 from wrapping the bound.
    for (uint32_t g = p.first_glyph; g + 1 < p.first_glyph + p.number_of_glyph; ++g) {
      if (Glyph(g).character == kLineBreak) return false;
    }
  }
  if (caret > text_length || selection_anchor > text_length || selection_end > text_length) return false;
  if (has_selection && selection_anchor == selection_end) return false;
  return true;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
