// The text attribute model: a new model, edits with their paragraph
// records, caret and vertical moves on a hand-filled line table, paragraph
// attributes, copies, font names and hit tests. Every mutating step is
// followed by the model's invariant check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "layer/text/FontSet.h"
#include "layer/text/TextAttributesEditor.h"

namespace text_model_test {

using Dorvik::CaretAttributes;
using Dorvik::GlyphAttributesEditor;
using Dorvik::InternFontName;
using Dorvik::LineMetrics;
using Dorvik::ParagraphSetting;
using Dorvik::TextAttributesEditor;
using Spans = std::vector<std::pair<uint32_t, uint32_t>>;

// The font name goes through InternFontName because the tests compare names with EXPECT_EQ on
// wide-character pointers, which compares addresses. Equal names match only when they were
// interned to the same pointer.
GlyphAttributesEditor MakeGlyph(wchar_t c, const wchar_t* font = L"Arial") {
  GlyphAttributesEditor g;
  g.character = c;
  g.size = 24.0f;
  g.foreground_color = Dorvik::Color{0, 0, 0, 255};
  g.name = InternFontName(font);
  return g;
}

// Inserts one glyph at a time at the caret, so text lands wherever the caret stands and on a new
// model simply appends. A failed ASSERT returns from this helper but not from the test that called
// it.
void Type(TextAttributesEditor& m, const std::wstring& text) {
  for (wchar_t c : text) {
    ASSERT_EQ(m.Insert(MakeGlyph(c)), 0);
    ASSERT_TRUE(m.CheckInvariants());
  }
}

// Each pair is (first glyph, glyph count). A count includes the paragraph's line break and, in the
// last paragraph, the end glyph, so "ab" plus a break gives {0,3} and {3,1}.
Spans SpansOf(const TextAttributesEditor& m) {
  Spans out;
  for (const auto& p : m.paragraphs) out.emplace_back(p.first_glyph, p.number_of_glyph);
  return out;
}

std::vector<int> Alignments(const TextAttributesEditor& m) {
  std::vector<int> out;
  for (const auto& p : m.paragraphs) out.push_back(p.alignment);
  return out;
}

// The first call drops any selection and sets the anchor, the second extends from there and leaves
// the caret at end. An anchor greater than end makes a backward selection, which some members
// treat differently from a forward one.
void Select(TextAttributesEditor& m, uint32_t anchor, uint32_t end) {
  m.SetCaret(anchor, false, false);
  m.SetCaret(end, true, false);
}

// An empty model still owns an end glyph: text_length is 0, yet Glyph(0) is valid and the one
// paragraph counts one glyph. GetPlainText(0) leaves that glyph out and GetPlainText(1) shows it
// as a space.
TEST(TextModel, NewModel) {
  TextAttributesEditor m;
  EXPECT_TRUE(m.CheckInvariants());
  EXPECT_EQ(SpansOf(m), (Spans{{0, 1}}));
  EXPECT_EQ(m.text_length, 0u);
  EXPECT_EQ(m.caret, 0u);
  EXPECT_EQ(m.GetPlainText(0), L"");
  EXPECT_EQ(m.GetPlainText(1), L" ");
  EXPECT_EQ(m.m_struct_size, 104u);
  EXPECT_EQ(m.total_size_of_all_headers, 148u);
  EXPECT_EQ(m.m_total_buffer_size, 0u);
  EXPECT_EQ(m.transform_matrix.m11, 1.0f);
  EXPECT_EQ(m.transform_matrix.m22, 1.0f);
  EXPECT_EQ(m.transform_matrix.m12, 0.0f);
  EXPECT_EQ(m.change_mask, 63u);
  // Stands for "no column remembered"; it remains until a vertical move stores the x it wants to
  // keep.
  EXPECT_EQ(m.preferred_x, -100.0f);
  EXPECT_FALSE(m.has_selection);
  const GlyphAttributesEditor& end = m.Glyph(0);
  EXPECT_EQ(end.character, L' ');
  EXPECT_EQ(end.size, 24.0f);
  EXPECT_EQ(end.foreground_color, (Dorvik::Color{255, 255, 255, 255}));
  EXPECT_EQ(end.name, InternFontName(L"Arial"));
}

// One row of the edit table. The distinct start alignments act as labels: after the edit they tell
// which paragraph record survived, was split or was merged away. The edit starts with the caret at
// the end of the typed text.
struct EditCase {
  const char* name;
  std::wstring text;
  std::vector<int> alignments;  // of the start paragraphs
  std::function<void(TextAttributesEditor&)> edit;
  Spans spans;
  uint32_t caret;
  std::vector<int> result_alignments;
  std::wstring result_text;
};

TEST(TextModel, EditsTable) {
  const std::vector<EditCase> cases = {
      {"line break at the end", L"ab", {5},
       [](TextAttributesEditor& m) { EXPECT_EQ(m.Insert(MakeGlyph(0x0A)), 0); },
       {{0, 3}, {3, 1}}, 3, {5, 5}, L"ab\n"},
      {"line break inside", L"abc", {5},
       [](TextAttributesEditor& m) {
         // The break stays with the paragraph it ends: "a" and the break make 2 glyphs, while "b",
         // "c" and the end glyph make 3. Both halves carry the alignment of the split paragraph.
         m.SetCaret(1, false, false);
         m.Insert(MakeGlyph(0x0A));
       },
       {{0, 2}, {2, 3}}, 2, {5, 5}, L"a\nbc"},
      {"glyph before a later paragraph", L"ab\ncd", {5, 6},
       [](TextAttributesEditor& m) {
         // Growing the first paragraph from 3 to 4 glyphs must also push the next paragraph's
         // first_glyph from 3 to 4.
         m.SetCaret(1, false, false);
         m.Insert(MakeGlyph(L'x'));
       },
       {{0, 4}, {4, 3}}, 2, {5, 6}, L"axb\ncd"},
      {"delete from a paragraph's first glyph into the next", L"ab\ncd", {5, 6},
       [](TextAttributesEditor& m) {
         // The selection starts on the first paragraph's first glyph and takes its break, so
         // nothing of that paragraph remains and the second record survives with alignment 6.
         Select(m, 0, 4);
         EXPECT_EQ(m.DeleteSelection(), 0);
       },
       {{0, 2}}, 0, {6}, L"d"},
      {"delete backwards from inside across a break", L"ab\ncd", {5, 6},
       [](TextAttributesEditor& m) {
         // Here "a" remains in front of the deleted range, so the first record survives with
         // alignment 5 and absorbs "d" and the end glyph: 3 glyphs in all.
         Select(m, 4, 1);
         m.DeleteSelection();
       },
       {{0, 3}}, 1, {5}, L"ad"},
      {"delete across three paragraphs", L"ab\ncd\nef", {5, 6, 7},
       [](TextAttributesEditor& m) {
         // Removes glyphs 1 to 6, with both breaks among them. The middle record disappears, and
         // what is left of the third joins the first.
         Select(m, 1, 7);
         m.DeleteSelection();
       },
       {{0, 3}}, 1, {5}, L"af"},
      {"delete inside one paragraph", L"abc\nd", {5, 6},
       [](TextAttributesEditor& m) {
         Select(m, 1, 3);
         m.DeleteSelection();
       },
       {{0, 2}, {2, 2}}, 1, {5, 6}, L"a\nd"},
      {"delete a whole paragraph", L"ab\ncd", {5, 6},
       [](TextAttributesEditor& m) {
         Select(m, 0, 3);
         m.DeleteSelection();
       },
       {{0, 3}}, 0, {6}, L"cd"},
      {"paste three paragraphs", L"ab\ncd", {5, 6},
       [](TextAttributesEditor& m) {
         // Of the three source alignments only the middle one shows up in the result. "x" joins
         // the target's text before the caret and "z" the text after it, so both take the target's
         // 5. The source's end glyph is not inserted, and the caret advances by 5 to 6.
         TextAttributesEditor src;
         Type(src, L"x\ny\nz");
         src.paragraphs[0].alignment = 1;
         src.paragraphs[1].alignment = 2;
         src.paragraphs[2].alignment = 3;
         m.SetCaret(1, false, false);
         EXPECT_EQ(m.Insert(src), 0);
       },
       {{0, 3}, {3, 2}, {5, 3}, {8, 3}}, 6, {5, 2, 5, 6}, L"ax\ny\nzb\ncd"},
      {"paste one paragraph", L"ab\ncd", {5, 6},
       [](TextAttributesEditor& m) {
         // Without a break no record is added: the second paragraph grows from 3 to 5 glyphs and
         // the caret moves from 4 to 6.
         TextAttributesEditor src;
         Type(src, L"xy");
         m.SetCaret(4, false, false);
         m.Insert(src);
       },
       {{0, 3}, {3, 5}}, 6, {5, 6}, L"ab\ncxyd"},
      {"paste a copy ending in a line break", L"ab", {5},
       [](TextAttributesEditor& m) {
         TextAttributesEditor src;
         Type(src, L"ab");
         // A value used nowhere in the target, so it would be noticed if a pasted paragraph kept
         // its source's alignment.
         src.paragraphs[0].alignment = 9;
         TextAttributesEditor copy;
         src.Insert(MakeGlyph(0x0A));  // "ab\n", caret 3
         Select(src, 1, 3);
         copy.CopySelection(src);  // "b\n": two paragraphs, the last only the end glyph
         ASSERT_EQ(SpansOf(copy), (Spans{{0, 2}, {2, 1}}));
         m.SetCaret(0, false, false);
         m.Insert(copy);
       },
       {{0, 2}, {2, 3}}, 2, {5, 5}, L"b\nab"},
      {"paste a model into itself", L"ab\nc", {5, 6},
       [](TextAttributesEditor& m) {
         // Source and target are the same object, so the text being read is also the text being
         // changed. The result must be as if the four glyphs had been copied beforehand: length 8,
         // with the old last paragraph split at the caret.
         m.SetCaret(4, false, false);
         m.Insert(m);
       },
       {{0, 3}, {3, 4}, {7, 2}}, 8, {5, 6, 6}, L"ab\ncab\nc"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextAttributesEditor m;
    Type(m, c.text);
    // Set after typing, because the paragraph records exist only once the breaks are in, and
    // because a break hands its paragraph's alignment on to the new one. A row may not list more
    // alignments than its text has paragraphs.
    for (size_t i = 0; i < c.alignments.size(); ++i) m.paragraphs[i].alignment = static_cast<uint8_t>(c.alignments[i]);
    c.edit(m);
    EXPECT_TRUE(m.CheckInvariants());
    EXPECT_EQ(SpansOf(m), c.spans);
    EXPECT_EQ(m.caret, c.caret);
    EXPECT_EQ(Alignments(m), c.result_alignments);
    EXPECT_EQ(m.GetPlainText(0), c.result_text);
    EXPECT_FALSE(m.has_selection);
    EXPECT_EQ(m.change_mask, 63u);
    EXPECT_TRUE(m.auto_height_pending);
  }
}

// Clears both change flags first, since typing has raised them, so that whatever a refused call
// sets becomes visible.
TEST(TextModel, RefusalsChangeNothing) {
  TextAttributesEditor m;
  Type(m, L"ab");
  m.change_mask = 0;
  m.auto_height_pending = false;
  // A carriage return is refused with 1 and leaves text, paragraphs, caret and both flags as they
  // were.
  EXPECT_EQ(m.Insert(MakeGlyph(0x0D)), 1);
  EXPECT_EQ(m.change_mask, 0u);
  EXPECT_FALSE(m.auto_height_pending);
  EXPECT_EQ(m.GetPlainText(1), L"ab ");
  EXPECT_EQ(SpansOf(m), (Spans{{0, 3}}));
  EXPECT_EQ(m.caret, 2u);

  // With no selection the delete returns 1 and leaves the text and change_mask alone, but it does
  // raise auto_height_pending.
  EXPECT_EQ(m.DeleteSelection(), 1);
  EXPECT_TRUE(m.auto_height_pending);
  EXPECT_EQ(m.change_mask, 0u);
  EXPECT_EQ(m.GetPlainText(0), L"ab");
}

TEST(TextModel, CaretMovesAndSelection) {
  TextAttributesEditor m;
  Type(m, L"ab");
  m.auto_height_pending = false;
  // The move functions return true when the caret is already at the limit and false when it moved.
  // An extending call raises auto_height_pending even at the limit; a plain one does not.
  EXPECT_TRUE(m.CaretForward(false));
  EXPECT_FALSE(m.auto_height_pending);
  EXPECT_TRUE(m.CaretForward(true));
  EXPECT_TRUE(m.auto_height_pending);
  EXPECT_FALSE(m.has_selection);

  m.SetCaret(0, false, false);
  m.auto_height_pending = false;
  EXPECT_TRUE(m.CaretBackward(true));
  EXPECT_TRUE(m.auto_height_pending);
  EXPECT_EQ(m.caret, 0u);

  m.change_mask = 0;
  EXPECT_FALSE(m.CaretForward(true));
  EXPECT_TRUE(m.has_selection);
  EXPECT_EQ(m.selection_anchor, 0u);
  EXPECT_EQ(m.selection_end, 1u);
  // A move that changes just the selection sets bit 0 alone, unlike a text edit, which sets all
  // six bits.
  EXPECT_EQ(m.change_mask, 1u);
  EXPECT_FALSE(m.CaretForward(true));
  EXPECT_EQ(m.selection_end, 2u);
  EXPECT_TRUE(m.CheckInvariants());
  // Back onto the anchor ends the selection.
  m.CaretBackward(true);
  m.CaretBackward(true);
  EXPECT_FALSE(m.has_selection);
  EXPECT_TRUE(m.CheckInvariants());
  m.CaretForward(true);
  EXPECT_TRUE(m.has_selection);
  m.CaretForward(false);
  EXPECT_FALSE(m.has_selection);
}

// "abcdef\nghijklm" laid out by hand as layout would: "abcd" wrapped
// (0..40), "ef\n" (a short line, 0..25), "ghijklm" and the end glyph
// (0..80); glyphs 10 wide (the break 5), lines 10 high.
void LayOut(TextAttributesEditor& m) {
  // Needs a new model, because the text goes in at the caret and the lines are appended to the
  // table. The 14 typed glyphs and the end glyph make 15, matching the 4 + 3 + 8 placed below.
  Type(m, L"abcdef\nghijklm");
  auto place = [&m](uint32_t first, uint32_t count, float top) {
    float x = 0.0f;
    for (uint32_t i = first; i < first + count; ++i) {
      GlyphAttributesEditor& g = m.Glyph(i);
      const float w = g.character == 0x0A ? 5.0f : 10.0f;
      g.left = x;
      g.right = x + w;
      g.top = top;
      g.bottom = top + 10.0f;
      g.line_begin = i == first;
      g.line_end = i == first + count - 1;
      x += w;
    }
    m.lines.push_back(LineMetrics{0.0f, top, x, top + 10.0f, first, count});
  };
  place(0, 4, 0.0f);
  place(4, 3, 10.0f);
  place(7, 8, 20.0f);
}

TEST(TextModel, VerticalAndLineMoves) {
  TextAttributesEditor m;
  LayOut(m);
  ASSERT_EQ(m.text_length, 14u);

  // Up from the first line goes to the start of the text and down from the last line to its end.
  // Neither stores a preferred x.
  m.SetCaret(1, false, false);
  m.MoveUp(false);
  EXPECT_EQ(m.caret, 0u);
  EXPECT_EQ(m.preferred_x, -100.0f);

  m.SetCaret(8, false, false);
  m.MoveDown(false);
  EXPECT_EQ(m.caret, 14u);

  // Down through the short line and on to the long one: back at x 30.
  m.SetCaret(3, false, false);
  // Glyph 3 starts at x 30, beyond the short line's right edge of 25, so the caret stops at that
  // line's break. The 30 is remembered, otherwise the next move down would start from x 20 and
  // miss glyph 10.
  m.MoveDown(false);
  EXPECT_EQ(m.caret, 6u);  // before the line break
  EXPECT_EQ(m.preferred_x, 30.0f);
  m.MoveDown(false);
  EXPECT_EQ(m.caret, 10u);
  EXPECT_EQ(m.Glyph(m.caret).left, 30.0f);
  m.MoveUp(true);
  EXPECT_EQ(m.caret, 6u);
  EXPECT_TRUE(m.has_selection);
  EXPECT_TRUE(m.CheckInvariants());

  m.SetCaret(1, false, false);
  // Position 4 is both the end of the wrapped line and the start of the next. caret_after_line_end
  // tells them apart, which is why the line-begin move that follows goes to 0 and does not stay at
  // 4.
  m.MoveLineEnd(false);
  EXPECT_EQ(m.caret, 4u);
  EXPECT_TRUE(m.caret_after_line_end);
  m.MoveLineBegin(false);
  EXPECT_EQ(m.caret, 0u);
  EXPECT_FALSE(m.caret_after_line_end);

  m.SetCaret(5, false, false);
  // A line ending in a break has its end position before the break, at 6, which belongs to one
  // line only, so the flag stays false.
  m.MoveLineEnd(false);
  EXPECT_EQ(m.caret, 6u);
  EXPECT_FALSE(m.caret_after_line_end);

  // After the wrapped line's end, down lands on the next line at x 40 (past its end).
  m.SetCaret(1, false, false);
  m.MoveLineEnd(false);
  EXPECT_EQ(m.FindVerticalMovePosition(false), 6u);

  // A model without any line table must accept vertical moves too; they report the limit and leave
  // the caret at 0.
  TextAttributesEditor empty;
  EXPECT_TRUE(empty.MoveUp(false));
  EXPECT_TRUE(empty.MoveDown(false));
  EXPECT_EQ(empty.caret, 0u);
}

TEST(TextModel, HitTests) {
  TextAttributesEditor m;
  EXPECT_EQ(m.FindHittedGlyph(1.0f, 1.0f), -1);
  EXPECT_FALSE(m.HitTest(1.0f, 1.0f));
  LayOut(m);
  EXPECT_TRUE(m.HitTest(5.0f, 5.0f));
  // x 45 lies inside the widest line (80) but past the first line's 40, so the test goes by the
  // line at that height and not by the bounds of the whole text.
  EXPECT_FALSE(m.HitTest(45.0f, 5.0f));
  EXPECT_FALSE(m.HitTest(5.0f, 50.0f));
  // Unlike HitTest, the search clamps: left of a line gives its first glyph, right of it the last
  // one, here the break at 6.
  EXPECT_EQ(m.FindHittedGlyph(-5.0f, 15.0f), 4);
  EXPECT_EQ(m.FindHittedGlyph(100.0f, 15.0f), 6);
  EXPECT_EQ(m.FindHittedGlyph(15.0f, 25.0f), 8);
  EXPECT_EQ(m.FindHittedGlyph(15.0f, -30.0f), 1);   // above the first line
  EXPECT_EQ(m.FindHittedGlyph(500.0f, 90.0f), 14);  // below the last
}

TEST(TextModel, ParagraphAttributeRanges) {
  // The first member picks the attribute, 0 being alignment, and the second holds its value.
  ParagraphSetting align{0, 3};
  {
    TextAttributesEditor m;
    Type(m, L"ab\ncd");
    Select(m, 1, 3);  // forward, ending at the second paragraph's first glyph
    m.change_mask = 0;
    m.SetParagraphAttribute(align);
    EXPECT_EQ(Alignments(m), (std::vector<int>{3, 3}));
    // 10 is bits 1 and 3.
    EXPECT_EQ(m.change_mask, 10u);
  }
  {
    TextAttributesEditor m;
    Type(m, L"ab\ncd");
    // The same glyphs selected backwards: the caret is now at 1, and the second paragraph, merely
    // touched at its first glyph by the anchor, is left alone.
    Select(m, 3, 1);
    m.SetParagraphAttribute(align);
    EXPECT_EQ(Alignments(m), (std::vector<int>{3, 0}));
  }
  {
    TextAttributesEditor m;
    Type(m, L"ab\ncd");
    m.SetCaret(4, false, false);
    float spacing = 1.5f;
    // The value member carries the raw bits of a float for line spacing, hence the memcpy in place
    // of a conversion. With no selection, the setting reaches just the caret's paragraph.
    ParagraphSetting line{3, 0};
    std::memcpy(&line.value, &spacing, sizeof spacing);
    m.SetParagraphAttribute(line);
    // Kind 7 must leave both alignment and line spacing untouched.
    m.SetParagraphAttribute(ParagraphSetting{7, 1});
    EXPECT_EQ(m.paragraphs[0].linespace, 0.0f);
    EXPECT_EQ(m.paragraphs[1].linespace, 1.5f);
    EXPECT_EQ(Alignments(m), (std::vector<int>{0, 0}));
  }
}

TEST(TextModel, CaretAttributes) {
  TextAttributesEditor m;
  Type(m, L"a");
  GlyphAttributesEditor b = MakeGlyph(L'b', L"Caret Font");
  b.bold = 1;
  b.size = 30.0f;
  m.Insert(b);
  m.paragraphs[0].alignment = 2;
  m.border_size = 4.0f;
  CaretAttributes out;
  EXPECT_EQ(m.GetCaretAttributes(out), 0);
  EXPECT_EQ(out.character, L'b');  // the glyph before an end glyph that begins no line
  EXPECT_EQ(out.name, InternFontName(L"Caret Font"));
  EXPECT_EQ(out.bold, 1);
  EXPECT_EQ(out.size, 30.0f);
  EXPECT_EQ(out.alignment, 2);
  EXPECT_EQ(out.number_of_glyph, 1u);
  EXPECT_EQ(out.m_total_buffer_size, 160u);
  EXPECT_EQ(out.m_struct_size, 160u);
  EXPECT_EQ(out.number_of_paragraph, 1u);
  EXPECT_EQ(out.border_size, 4.0f);
  m.SetCaret(0, false, false);
  m.GetCaretAttributes(out);
  EXPECT_EQ(out.character, L'a');

  m.contour_extension_x = 2.0f;
  m.contour_extension_y = 3.0f;
  m.text_area_width = 100.0f;
  m.text_area_height = 50.0f;
  float l, t, r, bt;
  // The contour is the text area widened by the extension on every side: 0 - 2 and 100 + 2 across,
  // 0 - 3 and 50 + 3 down.
  EXPECT_EQ(m.GetContour(l, t, r, bt), 0);
  EXPECT_EQ(l, -2.0f);
  EXPECT_EQ(t, -3.0f);
  EXPECT_EQ(r, 102.0f);
  EXPECT_EQ(bt, 53.0f);
}

TEST(TextModel, CopySelectionAndFontNames) {
  TextAttributesEditor src;
  Type(src, L"ab\ncd");
  src.paragraphs[0].alignment = 4;
  src.is_border_pixel = 1;
  src.border_size = 2.5f;
  src.highlight_color = 0x11223344u;
  Select(src, 0, 3);

  TextAttributesEditor copy;
  EXPECT_EQ(copy.CopySelection(src), 0);
  EXPECT_TRUE(copy.CheckInvariants());
  EXPECT_EQ(SpansOf(copy), (Spans{{0, 3}, {3, 1}}));
  EXPECT_EQ(copy.number_of_paragraph, 2u);
  EXPECT_EQ(copy.GetPlainText(1), L"ab\n ");
  // The selection ends with a break, so the copy gains a second paragraph holding just its own end
  // glyph. That paragraph has alignment 0, not the 4 of the paragraph before it.
  EXPECT_EQ(Alignments(copy), (std::vector<int>{4, 0}));
  EXPECT_EQ(copy.is_border_pixel, 1);
  EXPECT_EQ(copy.border_size, 2.5f);
  EXPECT_EQ(copy.highlight_color, 0x11223344u);

  // A reused target's caret and selection are brought into the copied text.
  TextAttributesEditor reused;
  Type(reused, L"abcdefgh");
  Select(reused, 5, 7);
  reused.CopySelection(src);
  EXPECT_TRUE(reused.CheckInvariants());
  EXPECT_EQ(reused.caret, 3u);
  EXPECT_FALSE(reused.has_selection);
  EXPECT_FALSE(reused.CaretForward(false) && reused.caret > reused.text_length);

  const wchar_t* names[5] = {};
  // Count goes in as the capacity of the array and comes back as the number of names written; with
  // capacity 1 and two fonts in use, it comes back as 1.
  uint32_t count = 5;
  EXPECT_EQ(copy.GetUsedFontNames(names, count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(names[0], InternFontName(L"Arial"));
  copy.SetCaret(1, false, false);
  copy.Insert(MakeGlyph(L'z', L"Other Font"));
  count = 5;
  copy.GetUsedFontNames(names, count);
  ASSERT_EQ(count, 2u);
  // Compares pointers, so the names are ordered by address and not alphabetically.
  EXPECT_LT(names[0], names[1]);
  count = 1;
  copy.GetUsedFontNames(names, count);
  EXPECT_EQ(count, 1u);
}

TEST(TextModel, CopyFromKeepsChangeMaskAndContour) {
  TextAttributesEditor src;
  LayOut(src);
  src.paragraphs[1].direction = 1;
  src.border_size = 3.0f;
  src.number_of_paragraph = 2;
  Select(src, 2, 9);
  src.highlight_color = 7;
  src.preferred_x = 12.0f;
  src.text_bottom = 30.0f;
  src.caret_after_line_end = true;
  src.contour_extension_x = 9.0f;

  TextAttributesEditor dst;
  Type(dst, L"old text");
  dst.change_mask = 4;
  dst.contour_extension_x = 1.5f;
  dst.contour_extension_y = 2.5f;
  // Assignment takes over text, paragraphs, lines, caret and selection, while the target keeps its
  // own change_mask and contour extensions, which were given different values above to show it.
  dst = src;
  EXPECT_TRUE(dst.CheckInvariants());
  EXPECT_EQ(0, std::memcmp(static_cast<const Dorvik::TextAttributesHeader*>(&dst),
                           static_cast<const Dorvik::TextAttributesHeader*>(&src), 104));
  EXPECT_EQ(SpansOf(dst), SpansOf(src));
  EXPECT_EQ(Alignments(dst), Alignments(src));
  EXPECT_EQ(dst.paragraphs[1].direction, 1);
  EXPECT_EQ(dst.GetPlainText(1), src.GetPlainText(1));
  for (uint32_t i = 0; i <= src.text_length; ++i) {
    // The loop runs to text_length inclusive so that the end glyph is compared as well. The byte
    // comparison covers the interned name pointer, so both models share the same name.
    EXPECT_EQ(0, std::memcmp(&dst.Glyph(i), &src.Glyph(i), sizeof(GlyphAttributesEditor))) << i;
  }
  EXPECT_EQ(dst.lines.size(), 3u);
  EXPECT_EQ(dst.lines[2].glyph_count, 8u);
  EXPECT_EQ(dst.caret, src.caret);
  EXPECT_EQ(dst.preferred_x, 12.0f);
  EXPECT_EQ(dst.text_bottom, 30.0f);
  EXPECT_TRUE(dst.has_selection);
  EXPECT_EQ(dst.selection_anchor, 2u);
  EXPECT_EQ(dst.selection_end, 9u);
  EXPECT_EQ(dst.highlight_color, 7u);
  EXPECT_TRUE(dst.caret_after_line_end);
  EXPECT_EQ(dst.auto_height_pending, src.auto_height_pending);
  EXPECT_EQ(dst.change_mask, 4u);
  EXPECT_EQ(dst.contour_extension_x, 1.5f);
  EXPECT_EQ(dst.contour_extension_y, 2.5f);
  // The copy is independent of its source.
  src.DeleteSelection();
  EXPECT_EQ(dst.text_length, 14u);
}

// A read block may hold a paragraph of no glyphs; edits pass over it.
TEST(TextModel, EmptyParagraphStaysConsistent) {
  TextAttributesEditor m;
  Type(m, L"ab\ncd");
  Dorvik::ParagraphAttributesEditor empty;
  empty.first_glyph = 3;
  empty.alignment = 8;
  // Two records now start at glyph 3, the empty one first. An insertion at 3 must go to the one
  // that has glyphs, which grows from 3 to 4.
  m.paragraphs.insert(m.paragraphs.begin() + 1, empty);
  ASSERT_TRUE(m.CheckInvariants());
  m.SetCaret(3, false, false);
  m.Insert(MakeGlyph(L'x'));
  EXPECT_TRUE(m.CheckInvariants());
  EXPECT_EQ(SpansOf(m), (Spans{{0, 3}, {3, 0}, {3, 4}}));
  m.CaretBackward(false);
  m.CaretBackward(false);
  m.CaretForward(true);
  m.MoveLineEnd(true);
  m.MoveLineBegin(false);
  EXPECT_TRUE(m.CheckInvariants());
  // Removes "b", the break, "x" and "c". The empty record lies inside the deleted range and goes
  // too, leaving one paragraph of "a", "d" and the end glyph.
  Select(m, 1, 5);
  EXPECT_EQ(m.DeleteSelection(), 0);
  EXPECT_TRUE(m.CheckInvariants());
  EXPECT_EQ(SpansOf(m), (Spans{{0, 3}}));
  EXPECT_EQ(m.GetPlainText(0), L"ad");
}

}  // namespace text_model_test
