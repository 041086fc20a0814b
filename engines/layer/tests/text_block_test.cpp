// The stored text block: the bytes of a new context against the checked-in
// fixture, names and paragraphs, the size query, round trips, the header
// checks, hostile blocks (each refused with the model unchanged, read from
// buffers of their exact size), empty paragraphs and a mutation corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TextBlockFixture.h"
#include "layer/text/FontSet.h"
#include "layer/text/TextAttributesBlock.h"
#include "layer/text/TextAttributesEditor.h"

namespace text_block_test {

using Bytes = std::vector<unsigned char>;
using Dorvik::GlyphAttributesEditor;
using Dorvik::InternFontName;
using Dorvik::ParseAttributes;
using Dorvik::TextAttributesEditor;
using Dorvik::WriteAttributes;

GlyphAttributesEditor MakeGlyph(wchar_t c, const wchar_t* font = L"Arial") {
  GlyphAttributesEditor g;
  g.character = c;
  g.size = 24.0f;
  g.foreground_color = Dorvik::Color{10, 20, 30, 255};
  g.name = InternFontName(font);
  return g;
}

// What the editor's layout step does to the end glyph before a write.
void EndGlyphTakesLastStyle(TextAttributesEditor& m) {
  // text_length leaves out the end glyph, which sits at that index. In an empty text there is no
  // glyph before it, and it keeps its own style.
  if (m.text_length > 0) {
    GlyphAttributesEditor& end = m.Glyph(m.text_length);
    const GlyphAttributesEditor& last = m.Glyph(m.text_length - 1);
    end.size = last.size;
    end.foreground_color = last.foreground_color;
    end.italic = last.italic;
    end.bold = last.bold;
    end.underline = last.underline;
    end.strikethrough = last.strikethrough;
    end.name = last.name;
  }
  // A zero mask marks the model as laid out, and WriteAttributes then skips the layout call until
  // something changes.
  m.change_mask = 0;
}

// Asks for the size with a null buffer, then writes into a block of exactly that size. The size
// argument goes in as the capacity and comes back as the bytes needed, so both calls must agree.
Bytes Write(TextAttributesEditor& m) {
  uint32_t size = 0;
  EXPECT_EQ(WriteAttributes(m, nullptr, size, EndGlyphTakesLastStyle), S_OK);
  Bytes block(size);
  uint32_t capacity = size;
  EXPECT_EQ(WriteAttributes(m, block.data(), capacity, EndGlyphTakesLastStyle), S_OK);
  EXPECT_EQ(capacity, size);
  return block;
}

// Copies the bytes because a vector of bytes promises no alignment for a cast pointer. The offset
// is not checked: at + 4 must lie within the block.
uint32_t Get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

HRESULT Parse(const Bytes& block, TextAttributesEditor& m) {
  // An exact-size heap copy, so a read past the end is caught by ASan.
  Bytes exact(block);
  // An empty block goes in as a null pointer and so is answered with E_POINTER, not with a size
  // error.
  return ParseAttributes(exact.empty() ? nullptr : exact.data(), exact.size(), m, nullptr);
}

// A styled context of three paragraphs in two fonts.
void FillStyled(TextAttributesEditor& m) {
  const std::wstring text = L"Hello\nsecond line\nend";
  for (size_t i = 0; i < text.size(); ++i) {
    // Fonts, weights, underlines and sizes change with different periods, so a field written in
    // the wrong place or taken from a neighbour changes the result.
    GlyphAttributesEditor g = MakeGlyph(text[i], i % 3 == 0 ? L"Serif Two" : L"Arial");
    g.bold = static_cast<uint8_t>(i % 2);
    g.underline = static_cast<uint8_t>(i % 4);
    g.size = 10.0f + static_cast<float>(i);
    m.Insert(g);
  }
  // The line breaks inserted above create paragraphs 1 and 2, so these settings can only follow
  // the loop.
  m.paragraphs[0].alignment = 2;
  m.paragraphs[1].breakmode = 1;
  m.paragraphs[1].dummy_for_alignment = 7;
  m.paragraphs[2].linespace = 1.25f;
  m.border_size = 3.0f;
  m.border_color = Dorvik::Color{1, 2, 3, 255};
  m.shadow_offset = -4.0f;
  m.transform_matrix.dx = 12.5f;
  m.text_area_width = 300.0f;
  // An arbitrary number: the field is carried through the block as it stands and is not recomputed
  // on writing or reading.
  m.total_size_of_all_headers = 999;
}

TEST(TextBlock, EmptyContextMatchesFixture) {
  TextAttributesEditor m;
  int layouts = 0;
  uint32_t size = 0;
  auto layout = [&layouts](TextAttributesEditor& model) {
    ++layouts;
    model.change_mask = 0;
  };
  EXPECT_EQ(WriteAttributes(m, nullptr, size, layout), S_OK);
  // Header 104, one paragraph header of 12, the end glyph's record of 32 and the name "Arial" as
  // six 4-byte units with its terminator: 104 + 12 + 32 + 24 = 172.
  EXPECT_EQ(size, 172u);
  EXPECT_EQ(layouts, 1);

  Bytes block(172, 0xCD);
  // One byte short: the call must report the size it needs and leave all of the 0xCD filling
  // alone.
  size = 171;
  EXPECT_EQ(WriteAttributes(m, block.data(), size, layout), E_INVALIDARG);
  EXPECT_EQ(size, 172u);
  EXPECT_EQ(block, Bytes(172, 0xCD));
  EXPECT_EQ(layouts, 1);  // laid out only while changed

  size = 172;
  EXPECT_EQ(WriteAttributes(m, block.data(), size, layout), S_OK);
  const Bytes fixture = text_block_fixture::ReadEmptyBlock();
  ASSERT_EQ(fixture.size(), 172u);
  EXPECT_EQ(block, fixture);
}

TEST(TextBlock, ParagraphsAndNamesInFirstUseOrder) {
  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'a', L"F1"));
  m.Insert(MakeGlyph(L'b', L"F2"));
  m.Insert(MakeGlyph(0x0A, L"F1"));
  const Bytes block = Write(m);
  // 104 + 2 * 12 + 4 * 32 + 2 * 12: two paragraph headers, three typed glyphs and the end glyph,
  // and two names of three units each.
  ASSERT_EQ(block.size(), 280u);
  EXPECT_EQ(Get32(block, 0), 280u);
  EXPECT_EQ(Get32(block, 100), 2u);
  EXPECT_EQ(Get32(block, 104 + 8), 3u);            // first paragraph: a, b, line break
  EXPECT_EQ(Get32(block, 104 + 12 + 96 + 8), 1u);  // second: the end glyph
  // Where the glyph records begin. Three follow the first paragraph header at 104 + 12; the second
  // header takes 212 to 223, so the end glyph is at 224.
  const size_t g[] = {116, 148, 180, 224};
  // A record keeps its name's offset from the start of the block at byte 28. F1 is stored once at
  // 256 and shared by three records, the end glyph having taken it from the line break before it.
  const uint32_t expected_offsets[] = {256, 268, 256, 256};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Get32(block, g[i] + 28), expected_offsets[i]) << i;
  // The end glyph is stored with a space as its character.
  EXPECT_EQ(Get32(block, 224), 0x20u);
  const uint32_t names[] = {'F', '1', 0, 'F', '2', 0};
  // Names are stored as 32-bit units, whatever the width of wchar_t, each closed by a zero unit.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Get32(block, 256 + 4 * i), names[i]) << i;
}

TEST(TextBlock, GlyphWithoutANameIsStoredWithTheEmptyName) {
  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'a', L"F1"));
  m.Glyph(0).name = nullptr;
  m.Glyph(1).name = nullptr;  // the end glyph too
  const Bytes block = Write(m);
  // Both records point at one shared empty name, a single zero unit at 104 + 12 + 64 = 180.
  ASSERT_EQ(block.size(), 104u + 12 + 2 * 32 + 4);
  EXPECT_EQ(Get32(block, 116 + 28), 180u);
  EXPECT_EQ(Get32(block, 148 + 28), 180u);
  EXPECT_EQ(Get32(block, 180), 0u);
}

TEST(TextBlock, RoundTrip) {
  TextAttributesEditor m;
  FillStyled(m);
  const Bytes first = Write(m);

  TextAttributesEditor read;
  // These three fields have no place in the block, so reading must leave them alone; values other
  // than the defaults make an overwrite visible.
  read.contour_extension_x = 5.0f;
  read.highlight_color = 0xABCDEFu;
  read.auto_height_pending = true;
  read.SetCaret(0, false, false);
  read.Insert(MakeGlyph(L'q'));
  // Leaves a selection over the q, so that the checks below can see the read clear it.
  read.SetCaret(0, true, false);
  int recomputed = 0;
  ASSERT_EQ(ParseAttributes(first.data(), first.size(), read,
                            [&](TextAttributesEditor& target) {
                              EXPECT_EQ(&target, &read);
                              EXPECT_EQ(target.transform_matrix.dx, 12.5f);  // the header is in place
                              ++recomputed;
                            }),
            S_OK);
  EXPECT_EQ(recomputed, 1);
  EXPECT_TRUE(read.CheckInvariants());
  EXPECT_EQ(read.caret, 0u);
  EXPECT_FALSE(read.has_selection);
  // All six low bits are set: a freshly read model counts as changed in every respect, so the next
  // write lays it out first.
  EXPECT_EQ(read.change_mask, 63u);
  EXPECT_EQ(read.m_total_buffer_size, first.size());
  EXPECT_EQ(read.total_size_of_all_headers, 999u);
  EXPECT_EQ(read.contour_extension_x, 5.0f);
  EXPECT_EQ(read.highlight_color, 0xABCDEFu);
  EXPECT_TRUE(read.auto_height_pending);
  EXPECT_EQ(read.GetPlainText(0), m.GetPlainText(0));
  EXPECT_EQ(read.paragraphs.size(), 3u);
  EXPECT_EQ(read.paragraphs[1].dummy_for_alignment, 7);
  // Compares pointers, not text: equal names are interned to one pointer, also when they come from
  // a block.
  EXPECT_EQ(read.Glyph(0).name, m.Glyph(0).name);
  EXPECT_EQ(Write(read), first);
}

TEST(TextBlock, HeaderChecksLeaveTheModel) {
  TextAttributesEditor source;
  FillStyled(source);
  const Bytes good = Write(source);

  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'k'));
  m.Insert(MakeGlyph(L'p'));
  m.SetCaret(1, true, false);
  const Bytes before = Write(m);

  Bytes wrong_size = good;
  // The first field must equal the size passed in; four more is refused with E_INVALIDARG.
  Put32(wrong_size, 0, static_cast<uint32_t>(good.size() + 4));
  Bytes wrong_struct = good;
  // The second field is checked on its own and has its own code, E_FAIL, so callers can tell the
  // two refusals apart.
  Put32(wrong_struct, 4, 100);
  EXPECT_EQ(ParseAttributes(nullptr, good.size(), m, nullptr), E_POINTER);
  EXPECT_EQ(Parse(wrong_size, m), E_INVALIDARG);
  EXPECT_EQ(Parse(wrong_struct, m), E_FAIL);
  EXPECT_EQ(Write(m), before);
  EXPECT_EQ(m.caret, 1u);
  EXPECT_TRUE(m.has_selection);
  EXPECT_EQ(m.GetPlainText(0), L"kp");
}

// A name offset inside the block is read where it points, whether in the
// name table or not: at 100 the paragraph count (1) and then the zero first
// unit of the paragraph header make the one-unit name U+0001; at 150 (not a
// multiple of 4) the units run on to the zero that ends inside "Arial"'s
// terminator.
TEST(TextBlock, NameOffsetsInsideTheBlockAreReadThere) {
  TextAttributesEditor empty_ctx;
  const Bytes base = Write(empty_ctx);  // 172 bytes, name "Arial" at 148
  for (const uint32_t at : {100u, 150u}) {
    SCOPED_TRACE(at);
    Bytes b = base;
    // The base block's only glyph record starts at 116, so its name offset is at 116 + 28 = 144.
    Put32(b, 144, at);
    TextAttributesEditor m;
    ASSERT_EQ(Parse(b, m), S_OK);
    const Bytes again = Write(m);
    ASSERT_GE(again.size(), 156u);
    // Writing does not keep the odd offset: the name is stored again in the usual place behind the
    // last glyph record.
    EXPECT_EQ(Get32(again, 144), 148u);
    if (at == 100) {
      // 148 + 4 * 2: the one-unit name and its terminator.
      EXPECT_EQ(again.size(), 156u);
      EXPECT_EQ(Get32(again, 148), 1u);
      EXPECT_EQ(Get32(again, 152), 0u);
    } else {
      EXPECT_NE(Get32(again, 148), 0u);
    }
  }
}

TEST(TextBlock, HostileBlocksAreRefused) {
  TextAttributesEditor empty_ctx;
  const Bytes base = Write(empty_ctx);  // 172 bytes, name "Arial" at 148

  struct Hostile {
    const char* name;
    Bytes block;
  };
  std::vector<Hostile> cases;
  // Corrects the size field after the cut, so that the block passes the size check and reaches the
  // check the case is meant for.
  auto resized = [](Bytes b, size_t n) {
    b.resize(n);
    Put32(b, 0, static_cast<uint32_t>(n));
    return b;
  };
  // Built by hand, because three bytes cannot hold the 4-byte size field that the helper writes.
  cases.push_back({"three bytes", Bytes{3, 0, 0}});
  cases.push_back({"short of a header", resized(base, 100)});
  // The record begins at 116 and needs 32 bytes, so it ends at 148.
  cases.push_back({"glyph record one byte past the end", resized(base, 147)});
  cases.push_back({"paragraph header past the end", resized(base, 110)});
  {
    Bytes b = base;
    // Adding the 4 bytes of one unit to this offset gives 0 in 32 bits, so a range check done in
    // that width would let it through.
    Put32(b, 144, 0xFFFFFFFCu);
    cases.push_back({"name offset near 4 GiB", b});
  }
  // Cuts at 148 + 5 * 4 = 168, right after the last letter and before the zero unit.
  cases.push_back({"name without terminator", resized(base, 168)});
  {
    Bytes b = base;
    Put32(b, 144, 172);
    cases.push_back({"name offset at the end", b});
  }
  {
    Bytes b = base;
    Put32(b, 100, 0);
    cases.push_back({"zero paragraphs", b});
  }
  {
    Bytes b = base;
    Put32(b, 100, 0xFFFFFFFFu);
    cases.push_back({"paragraph count past the block", b});
  }
  {
    Bytes b = base;
    // 0x08000000 records of 32 bytes are exactly 2^32 bytes, which is 0 in 32-bit arithmetic, so
    // the product must be checked in a wider type or by division.
    Put32(b, 112, 0x08000000u);
    cases.push_back({"glyph count past the block", b});
  }
  {
    // An empty paragraph is accepted elsewhere, but here the block would hold no glyph at all, and
    // a model needs at least its end glyph.
    Bytes b = resized(base, 116);
    Put32(b, 112, 0);
    cases.push_back({"one paragraph of no glyphs and no record", b});
  }

  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'z'));
  const Bytes before = Write(m);
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.block, m), E_INVALIDARG);
    // One model goes through all the cases, so a change made by one refused block would also show
    // in the cases after it.
    EXPECT_EQ(Write(m), before);
    EXPECT_EQ(m.caret, 1u);
  }
  // A size beyond the 32-bit size field is refused before the block is read.
  EXPECT_EQ(ParseAttributes(base.data(), size_t{1} << 32, m, nullptr), E_INVALIDARG);
}

// The block with a paragraph header of no glyphs (alignment as given)
// inserted at byte at: the size, the paragraph count and the name offsets
// of the glyph records (their places in the new block) move on by 12.
Bytes WithEmptyParagraph(const Bytes& block, size_t at, unsigned char alignment, std::vector<size_t> records) {
  Bytes out(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at));
  const unsigned char empty[12] = {alignment, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  out.insert(out.end(), empty, empty + 12);
  out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.end());
  Put32(out, 0, static_cast<uint32_t>(out.size()));
  Put32(out, 100, Get32(out, 100) + 1);
  // The positions are those in the finished block, so records behind the inserted header must be
  // given 12 higher than in the old one.
  for (size_t record : records) Put32(out, record + 28, Get32(out, record + 28) + 12);
  return out;
}

TEST(TextBlock, EmptyParagraphIsReadAndWrittenBack) {
  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'a'));
  m.Insert(MakeGlyph(L'b'));
  m.Insert(MakeGlyph(0x0A));
  const Bytes block = Write(m);  // 104 + 24 + 128 + 24 = 280, names at 256
  ASSERT_EQ(block.size(), 280u);
  // Byte 212 is the end of the first paragraph's records (116 + 3 * 32). Those three stay put; the
  // end glyph moves from 224 to 236, and the names from 256 to 268.
  const Bytes with_empty = WithEmptyParagraph(block, 212, 3, {116, 148, 180, 236});

  TextAttributesEditor read;
  ASSERT_EQ(Parse(with_empty, read), S_OK);
  EXPECT_TRUE(read.CheckInvariants());
  ASSERT_EQ(read.paragraphs.size(), 3u);
  EXPECT_EQ(read.paragraphs[1].number_of_glyph, 0u);
  // An empty paragraph carries the index at which the next one begins, so paragraphs 1 and 2 both
  // start at glyph 3.
  EXPECT_EQ(read.paragraphs[1].first_glyph, 3u);
  EXPECT_EQ(read.paragraphs[1].alignment, 3);
  EXPECT_EQ(read.GetPlainText(0), L"ab\n");
  read.change_mask = 0;  // nothing to lay out: the block is written as read
  uint32_t size = 0;
  EXPECT_EQ(WriteAttributes(read, nullptr, size, nullptr), S_OK);
  EXPECT_EQ(size, 292u);
  Bytes again(size);
  EXPECT_EQ(WriteAttributes(read, again.data(), size, nullptr), S_OK);
  EXPECT_EQ(again, with_empty);
}

// A block whose last paragraph holds no glyph: read, written back as read,
// and pasted like the same text without it.
TEST(TextBlock, TrailingEmptyParagraph) {
  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'a'));
  m.Insert(MakeGlyph(0x0A));
  m.Insert(MakeGlyph(L'b'));
  const Bytes block = Write(m);  // 104 + 24 + 128, names at 256
  ASSERT_EQ(block.size(), 280u);
  // The header goes in behind the last record and before the names, so none of the four records
  // moves and only their name offsets change.
  const Bytes trailing = WithEmptyParagraph(block, 256, 0, {116, 148, 192, 224});

  TextAttributesEditor read;
  ASSERT_EQ(Parse(trailing, read), S_OK);
  EXPECT_TRUE(read.CheckInvariants());
  ASSERT_EQ(read.paragraphs.size(), 3u);
  // The glyphs are a, the line break, b and the end glyph, 0 to 3, so the empty paragraph starts
  // one past the last.
  EXPECT_EQ(read.paragraphs[2].first_glyph, 4u);
  read.change_mask = 0;
  uint32_t size = 292;
  Bytes again(size);
  EXPECT_EQ(WriteAttributes(read, again.data(), size, nullptr), S_OK);
  EXPECT_EQ(again, trailing);

  TextAttributesEditor current;
  current.Insert(MakeGlyph(L'['));
  current.Insert(MakeGlyph(L']'));
  current.SetCaret(1, false, false);
  EXPECT_EQ(current.Insert(read), 0);
  EXPECT_TRUE(current.CheckInvariants());
  EXPECT_EQ(current.GetPlainText(0), L"[a\nb]");
  // Three glyphs came in at 1. Neither the end glyph of the pasted model nor its empty paragraph
  // is taken over.
  EXPECT_EQ(current.caret, 4u);
  ASSERT_EQ(current.paragraphs.size(), 2u);
  EXPECT_EQ(current.paragraphs[1].first_glyph, 3u);
  // b, the closing bracket and the end glyph, behind the three glyphs of the first line.
  EXPECT_EQ(current.paragraphs[1].number_of_glyph, 3u);

  // Typing at the end passes over the empty paragraph.
  read.SetCaret(read.text_length, false, false);
  read.Insert(MakeGlyph(L'c'));
  EXPECT_TRUE(read.CheckInvariants());
  // b, c and the end glyph. The new glyph joins the paragraph that holds the end glyph, and the
  // empty one behind it only moves on from 4 to 5.
  EXPECT_EQ(read.paragraphs[1].number_of_glyph, 3u);
  EXPECT_EQ(read.paragraphs[2].first_glyph, 5u);
}

TEST(TextBlock, PastedBlockKeepsTheCurrentHeader) {
  TextAttributesEditor source;
  FillStyled(source);
  const Bytes block = Write(source);
  TextAttributesEditor pasted;
  ASSERT_EQ(Parse(block, pasted), S_OK);

  TextAttributesEditor current;
  current.Insert(MakeGlyph(L'['));
  current.Insert(MakeGlyph(L']'));
  current.SetCaret(1, false, false);
  // Differs from the 3.0 in the pasted block, so a header taken over by the paste would show.
  current.border_size = 1.0f;
  EXPECT_EQ(current.Insert(pasted), 0);
  EXPECT_TRUE(current.CheckInvariants());
  EXPECT_EQ(current.GetPlainText(0), L"[" + source.GetPlainText(0) + L"]");
  EXPECT_EQ(current.border_size, 1.0f);
  EXPECT_EQ(current.transform_matrix.dx, 0.0f);
  EXPECT_EQ(current.paragraphs.size(), 3u);
}

TEST(TextBlock, MutationCorpus) {
  std::vector<Bytes> bases;
  {
    TextAttributesEditor a;
    bases.push_back(Write(a));
    TextAttributesEditor b;
    FillStyled(b);
    bases.push_back(Write(b));
  }
  // A fixed seed, so that a failing round comes back when the test is run again.
  std::mt19937 rng(20270101u);
  TextAttributesEditor m;
  m.Insert(MakeGlyph(L'x'));
  m.Insert(MakeGlyph(0x0A));
  m.SetCaret(1, true, false);
  const Bytes before = Write(m);
  int refused = 0;
  int accepted = 0;
  for (int round = 0; round < 5000; ++round) {
    Bytes b = bases[rng() % bases.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:  // a byte
          if (!b.empty()) b[rng() % b.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
          break;
        case 1: {  // a count or offset field
          if (b.size() < 4) break;
          // Rounded down to a multiple of 4, the step of the size, count and offset fields; the
          // last start still leaves four bytes to write.
          const size_t at = (rng() % (b.size() / 4)) * 4;
          const uint32_t values[] = {0u, 1u, 2u, 0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(b.size()),
                                     static_cast<uint32_t>(b.size() - 4), static_cast<uint32_t>(rng())};
          Put32(b, at, values[rng() % 8]);
          break;
        }
        case 2:  // cut
          b.resize(rng() % (b.size() + 1));
          break;
        default:  // grow
          b.resize(b.size() + rng() % 40, static_cast<unsigned char>(rng()));
          break;
      }
    }
    // In seven rounds of eight the size field is put right again. Otherwise most cut or grown
    // blocks would fail at that first check and never reach the deeper ones.
    if (b.size() >= 4 && rng() % 8 != 0) Put32(b, 0, static_cast<uint32_t>(b.size()));
    const HRESULT hr = Parse(b, m);
    if (hr == S_OK) {
      ++accepted;
      EXPECT_EQ(m.text_length + 1, m.glyphs.size());
      EXPECT_EQ(m.caret, 0u);
      uint32_t size = 0;
      // The model still counts as changed after the read, and a null layout is accepted: the block
      // is then written without one.
      ASSERT_EQ(WriteAttributes(m, nullptr, size, nullptr), S_OK);
      Bytes out(size);
      ASSERT_EQ(WriteAttributes(m, out.data(), size, nullptr), S_OK);
      std::set<const wchar_t*> names;
      uint64_t expected = 104 + 12 * m.paragraphs.size() + 32 * m.glyphs.size();
      for (const GlyphAttributesEditor& g : m.glyphs) {
        // Each different name is stored once, with its terminator, at 4 bytes a unit. Interned
        // names make the pointer enough to tell them apart.
        if (names.insert(g.name).second) expected += 4 * (std::wcslen(g.name) + 1);
      }
      ASSERT_EQ(out.size(), expected);
      ASSERT_EQ(Get32(out, 0), expected);
      // Back to the known model for the next round.
      ASSERT_EQ(Parse(before, m), S_OK);
      // Reading put the caret at 0 and dropped the selection, so both are set up again for the
      // checks of a later refused block.
      m.SetCaret(1, true, false);
    } else {
      ++refused;
      // E_POINTER is possible because a cut can leave no bytes at all, and Parse then passes null.
      ASSERT_TRUE(hr == E_INVALIDARG || hr == E_FAIL || hr == E_POINTER) << std::hex << hr;
      ASSERT_EQ(Write(m), before) << round;
      ASSERT_EQ(m.caret, 1u);
      ASSERT_TRUE(m.has_selection);
    }
  }
  // Makes sure that the corpus reaches both outcomes; if nearly everything went one way, the
  // checks of the other branch would hardly run.
  EXPECT_GT(refused, 1000);
  EXPECT_GT(accepted, 10);
}

}  // namespace text_block_test
