// The text model and the stored block with each allocation failing in
// turn (FailingNew's operator new): the operation ends by exception and the
// model is as it was, its invariants intact.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "FailingNew.h"
#include "layer/text/FontSet.h"
#include "layer/text/TextAttributesBlock.h"
#include "layer/text/TextAttributesEditor.h"

namespace text_alloc_test {

using Dorvik::GlyphAttributesEditor;
using Dorvik::TextAttributesEditor;

GlyphAttributesEditor Glyph(wchar_t c) {
  GlyphAttributesEditor g;
  g.character = c;
  g.size = 24.0f;
  g.name = Dorvik::InternFontName(L"Alloc Font");
  return g;
}

void Fill(TextAttributesEditor& m, const std::wstring& text) {
  for (wchar_t c : text) m.Insert(Glyph(c));
}

// What has to survive a failed operation: the text, how the glyphs are divided among paragraphs,
// the caret and the selection flag. Glyph styles are not compared.
struct State {
  std::wstring text;
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  uint32_t caret;
  bool has_selection;
  bool operator==(const State& o) const {
    return text == o.text && spans == o.spans && caret == o.caret && has_selection == o.has_selection;
  }
};

State Snapshot(const TextAttributesEditor& m) {
  State s{m.GetPlainText(1), {}, m.caret, m.has_selection};
  for (const auto& p : m.paragraphs) s.spans.emplace_back(p.first_glyph, p.number_of_glyph);
  return s;
}

TEST(TextAllocation, FailedOperationsLeaveTheModel) {
  TextAttributesEditor source;
  Fill(source, L"x\ny\nz");
  source.SetCaret(1, false, false);
  // Extends from 1 to 4, which selects a line break, the y and a second line break, so the copied
  // part spans paragraphs.
  source.SetCaret(4, true, false);
  uint32_t block_size = 0;
  ASSERT_EQ(Dorvik::WriteAttributes(source, nullptr, block_size, nullptr), S_OK);
  std::vector<unsigned char> block(block_size);
  ASSERT_EQ(Dorvik::WriteAttributes(source, block.data(), block_size, nullptr), S_OK);

  const std::vector<std::pair<const char*, std::function<void(TextAttributesEditor&)>>> operations = {
      {"insert a line break", [](TextAttributesEditor& m) { m.Insert(Glyph(0x0A)); }},
      {"paste", [&](TextAttributesEditor& m) { m.Insert(source); }},
      {"copy the selection", [&](TextAttributesEditor& m) { m.CopySelection(source); }},
      {"full copy", [&](TextAttributesEditor& m) { m.CopyFrom(source); }},
      {"read a block", [&](TextAttributesEditor& m) { Dorvik::ParseAttributes(block.data(), block.size(), m, nullptr); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.first);
    bool failed_some = false;
    // Lets one more allocation through on each round, so every allocation of the operation gets
    // its turn to fail. The first round that completes without a failure ends the loop; 1000 is
    // only a stop.
    for (int calls = 0; calls < 1000; ++calls) {
      TextAttributesEditor m;
      Fill(m, L"ab\ncd");
      m.SetCaret(1, false, false);
      // Taken before the failures are armed, because the snapshot allocates too.
      const State before = Snapshot(m);
      failnew::FailAfter(calls);
      bool threw = false;
      try {
        op.second(m);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      // Read first, then disarmed, since the checks below build strings and vectors and must not
      // fail themselves.
      const bool failed = failnew::Failed();
      failnew::FailNone();
      EXPECT_TRUE(m.CheckInvariants()) << calls;
      if (!failed) break;
      failed_some = true;
      EXPECT_TRUE(threw) << calls;
      EXPECT_TRUE(Snapshot(m) == before) << calls;
    }
    // Without this, an operation that never met a failing allocation would pass unnoticed.
    EXPECT_TRUE(failed_some);
  }
}

}  // namespace text_alloc_test
