// The text editor's geometry and rendering: the caret's ends, the caret
// moved by a point, hit tests against lines and against the box's
// boundary, and contexts drawn into a layer buffer (Liberation Sans,
// installed with the build's packages).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "layer/text/Text.h"
#include "layer/text/TextEditor.h"

namespace layer_text_editor_geometry_test {

using Dorvik::BufferData;
using Dorvik::Color;
using Dorvik::CTextEditor;
using Dorvik::GlyphAttributes;
using Dorvik::Point;
using Dorvik::Text;

const Color kRed{0, 0, 255, 255};  // B, G, R, A
const Color kBlue{255, 0, 0, 255};

struct Pixels {
  int width, height;
  std::vector<uint8_t> px;
  BufferData buffer;
  Pixels(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h * 4, 0) {
    buffer.pBuffer = px.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = 4 * w;
    buffer.nChannelNumber = 4;
  }
  const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
  template <class F>
  int Count(F f, int y0 = 0, int y1 = -1) const {
    int n = 0;
    for (int y = y0; y < (y1 < 0 ? height : y1); ++y)
      for (int x = 0; x < width; ++x) n += f(At(x, y)) ? 1 : 0;
    return n;
  }
  int LeftmostInk() const {
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y)
        if (At(x, y)[3] != 0) return x;
    return -1;
  }
};

bool IsRed(const uint8_t* p) { return p[3] > 200 && p[2] > 200 && p[0] < 50; }
bool IsBlue(const uint8_t* p) { return p[3] > 200 && p[0] > 200 && p[2] < 50; }
bool Inked(const uint8_t* p) { return p[3] != 0; }

struct EditorFixture : ::testing::Test {
  Text text{1, nullptr, nullptr};
  CTextEditor editor{1, &text};
  std::vector<void*> made;

  // A new current context on a 200 x 100 image at scale 1.
  void* NewContext() {
    void* c = nullptr;
    EXPECT_EQ(editor.CreateContext(c), S_OK);
    made.push_back(c);
    EXPECT_EQ(editor.SetOriginalImageSize(200, 100), S_OK);
    editor.SetImageSize(200, 100);
    return c;
  }
  void Type(const wchar_t* s, const Color& colour = kRed, float size = 24) {
    GlyphAttributes g;
    g.size = size;
    g.foreground_color = colour;
    g.name = L"Liberation Sans";
    ASSERT_EQ(editor.Insert(g, s), S_OK);
  }
  // A new current context holding s in a box width x 60.
  void* Boxed(const wchar_t* s, const Color& colour, float size, float width) {
    void* c = NewContext();
    Type(s, colour, size);
    EXPECT_EQ(editor.SetAreaSize(width, 60), S_OK);
    return c;
  }
  void TearDown() override {
    for (void* c : made) editor.ReleaseContext(c);
  }
};

TEST_F(EditorFixture, CaretEndsInImagePixelsAndNoneBelowTheBox) {
  NewContext();
  Type(L"a\nb\nc");
  // A box one line high: the lines below it are still laid out.
  ASSERT_EQ(editor.SetAreaSize(200, 30), S_OK);
  Point top{7, 7}, bottom{7, 7};
  ASSERT_EQ(editor.GetCaret(top, bottom), S_OK);  // at the end, on the third line
  EXPECT_EQ(top, Point{});
  EXPECT_EQ(bottom, Point{});

  Dorvik::TextMatrix shift;
  shift.dx = 10;
  shift.dy = 5;
  ASSERT_EQ(editor.SetTransform(shift), S_OK);
  ASSERT_EQ(editor.MoveTo(0u, 0), S_OK);
  ASSERT_EQ(editor.GetCaret(top, bottom), S_OK);
  const Text::Rect first = text.glyph_rectangles()[0];
  EXPECT_NEAR(top.x, 10 + first.x, 1e-3);
  EXPECT_NEAR(top.y, 5 + first.y, 1e-3);
  EXPECT_NEAR(bottom.x, top.x, 1e-3);
  EXPECT_NEAR(bottom.y, 5 + first.y + first.height, 1e-3);

  // Before the line break after "b" (not a line start): on b's line.
  ASSERT_EQ(editor.SetAreaSize(200, 100), S_OK);
  ASSERT_EQ(editor.MoveTo(3u, 0), S_OK);
  ASSERT_EQ(editor.GetCaret(top, bottom), S_OK);
  const Text::Rect b = text.glyph_rectangles()[2], breakAfterB = text.glyph_rectangles()[3];
  EXPECT_NEAR(top.x, 10 + breakAfterB.x, 1e-3);
  EXPECT_NEAR(top.y, 5 + b.y, 1e-3);

  ASSERT_EQ(editor.SetContext(nullptr), S_OK);
  EXPECT_EQ(editor.GetCaret(top, bottom), E_FAIL);
}

TEST_F(EditorFixture, CaretMovesToThePointAndLineHitTests) {
  NewContext();
  Type(L"abc");
  ASSERT_EQ(editor.SetAreaSize(200, 60), S_OK);
  Point top, bottom;
  ASSERT_EQ(editor.GetCaret(top, bottom), S_OK);  // lays out
  const std::vector<Text::Rect> r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 4u);
  const float y = static_cast<float>(r[1].y + r[1].height / 2);
  struct Case { double x; unsigned caret; };
  const Case cases[] = {{r[1].x + r[1].width * 0.25, 1},  // left half of 'b': before it
                        {r[1].x + r[1].width * 0.75, 2},  // right half: after it
                        {-20, 0},
                        {190, 3}};                        // right of the line: its end
  unsigned caret = 99;
  for (const Case& c : cases) {
    editor.MoveTo(static_cast<float>(c.x), y, 0);
    ASSERT_EQ(editor.GetCaret(caret), S_OK);
    EXPECT_EQ(caret, c.caret) << c.x;
  }
  EXPECT_EQ(editor.MoveTo(190.0f, y, 0), S_FALSE);  // already there
  // With extend the selection follows the caret.
  ASSERT_EQ(editor.MoveTo(static_cast<float>(r[0].x + 1), y, 1), S_OK);
  void* copy = nullptr;
  ASSERT_EQ(editor.Copy(copy), S_OK);
  made.push_back(copy);
  EXPECT_EQ(editor.GetTextLength(copy), 3u);

  EXPECT_TRUE(editor.HitTest(static_cast<float>(r[1].x + 1), y));
  EXPECT_FALSE(editor.HitTest(static_cast<float>(r[1].x + 1), 55));  // below the line
  EXPECT_FALSE(editor.HitTest(199, y));                                // right of it
  ASSERT_EQ(editor.SetContext(nullptr), S_OK);
  EXPECT_FALSE(editor.HitTest(static_cast<float>(r[1].x + 1), y));
  EXPECT_EQ(editor.MoveTo(1.0f, y, 0), E_FAIL);
}

TEST_F(EditorFixture, CaretPlacedByPointStandsOnTheClickedLine) {
  NewContext();
  Type(L"Hello world");
  ASSERT_EQ(editor.SetAreaSize(60, 100), S_OK);
  ASSERT_EQ(editor.MoveTo(0u, 0), S_OK);
  ASSERT_EQ(editor.MoveLineEnd(0), S_OK);  // after the first line's last glyph
  Point top, bottom;
  ASSERT_EQ(editor.GetCaret(top, bottom), S_OK);
  const std::vector<Text::Rect> r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 12u);
  ASSERT_GT(r[6].y, r[0].y);  // "world" wrapped
  EXPECT_NEAR(top.y, r[0].y, 1e-3);
  // A click before the second line's first glyph: the same position, shown
  // on the second line.
  editor.MoveTo(-5.0f, static_cast<float>(r[6].y + r[6].height / 2), 0);
  unsigned caret = 0;
  ASSERT_EQ(editor.GetCaret(caret), S_OK);
  EXPECT_EQ(caret, 6u);
  ASSERT_EQ(editor.GetCaret(top, bottom), S_OK);
  EXPECT_NEAR(top.x, r[6].x, 1e-3);
  EXPECT_NEAR(top.y, r[6].y, 1e-3);
}

TEST_F(EditorFixture, BoundaryCodes) {
  NewContext();
  ASSERT_EQ(editor.SetAreaSize(100, 60), S_OK);
  struct Case { float x, y; unsigned code; };
  const Case cases[] = {
      {0, 30, 0x104},      // on the left edge at mid-height
      {50, 30, 0x101},     // the centre
      {-10, -10, 0x808},   // outside, above left
      {20, 15, 0x202},     // inside the upper left half
      {80, 45, 0x1212},    // inside the lower right half
      {100, 60, 0x1414},   // on the lower right corner
      {120, 70, 0x1818},   // outside, below right
      {52, 3, 0x401},      // the top edge, within the tolerance of the centre line
  };
  for (const Case& c : cases) EXPECT_EQ(editor.HitTestBoundary(c.x, c.y, 5), c.code) << c.x << " " << c.y;
  ASSERT_EQ(editor.SetContext(nullptr), S_OK);
  EXPECT_EQ(editor.HitTestBoundary(0, 30, 5), 0u);
}

TEST_F(EditorFixture, FirstContextOfTheArrayIsOnTopAndHitFirst) {
  void* red = Boxed(L"II", kRed, 40, 200);
  void* blue = Boxed(L"II", kBlue, 40, 200);

  void* redFirst[] = {red, blue};
  Pixels a(200, 100);
  ASSERT_EQ(editor.RenderText(&a.buffer, redFirst, 2, 0, 0), S_OK);
  EXPECT_GT(a.Count(IsRed), 20);
  EXPECT_EQ(a.Count(IsBlue), 0);

  void* blueFirst[] = {nullptr, blue, red};
  Pixels b(200, 100);
  ASSERT_EQ(editor.RenderText(&b.buffer, blueFirst, 3, 0, 0), S_OK);
  EXPECT_GT(b.Count(IsBlue), 20);
  EXPECT_EQ(b.Count(IsRed), 0);

  const std::vector<Text::Rect> r = text.glyph_rectangles();
  const float x = static_cast<float>(r[0].x + r[0].width / 2), y = static_cast<float>(r[0].y + r[0].height / 2);
  EXPECT_EQ(editor.FindHitContext(x, y, redFirst, 2), red);
  EXPECT_EQ(editor.FindHitContext(x, y, blueFirst, 3), blue);
  EXPECT_EQ(editor.FindHitContext(x, 95, redFirst, 2), nullptr);  // below both
  EXPECT_EQ(editor.FindHitContext(x, y, redFirst, 0), nullptr);
  EXPECT_EQ(editor.FindHitContext(x, y, nullptr, 2), nullptr);
  int stranger = 0;
  void* unknown[] = {&stranger};
  EXPECT_EQ(editor.FindHitContext(x, y, unknown, 1), nullptr);
  Pixels c(200, 100);
  EXPECT_EQ(editor.RenderText(&c.buffer, unknown, 1, 0, 0), S_OK);  // nothing drawn
  EXPECT_EQ(c.Count(Inked), 0);
  EXPECT_EQ(editor.GetCurrentContext(), blue);
}

// Colours away from 0 and 255: their edge pixels change when a straight
// pixel is taken for a premultiplied one or converted a second time.
const Color kTeal{200, 150, 40, 255};
const Color kOrange{30, 120, 220, 255};

TEST_F(EditorFixture, SeveralContextsAreBlendedAsOneStackOfPremultipliedPixels) {
  Dorvik::TextMatrix at;
  void* below = Boxed(L"OO", kOrange, 40, 90);
  void* above = Boxed(L"OO", kTeal, 40, 90);
  at.dx = 7;  // the edges of both cross
  at.dy = 3;
  ASSERT_EQ(editor.SetTransform(at), S_OK);
  void* apart = Boxed(L"OO", kOrange, 40, 70);
  at.dx = 120;
  at.dy = 0;
  ASSERT_EQ(editor.SetTransform(at), S_OK);

  std::vector<Pixels> alone;
  alone.reserve(3);  // the buffers keep their pixels' addresses
  for (void* c : {above, below, apart}) {
    ASSERT_EQ(editor.SetContext(c), S_OK);
    alone.emplace_back(200, 100);
    ASSERT_EQ(editor.RenderText(&alone.back().buffer, 0, 0), S_OK);
  }
  void* list[] = {above, below, apart};
  Pixels stack(200, 100);
  ASSERT_EQ(editor.RenderText(&stack.buffer, list, 3, 0, 0), S_OK);

  int crossed = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t* s = stack.At(x, y);
      const uint8_t* a = alone[0].At(x, y);
      const uint8_t* b = alone[1].At(x, y);
      const uint8_t* c = alone[2].At(x, y);
      ASSERT_TRUE(c[3] == 0 || (a[3] == 0 && b[3] == 0)) << "contexts meant apart meet at " << x << " " << y;
      if (a[3] == 0 || b[3] == 0) {
        // One context alone: its own pixel, exactly.
        const uint8_t* own = a[3] != 0 ? a : (b[3] != 0 ? b : c);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(s[k], own[k]) << x << " " << y << " channel " << k;
        continue;
      }
      // Both: the upper one over the lower one.
      const double fa = a[3] / 255.0, fb = b[3] / 255.0, alpha = fa + fb * (1 - fa);
      ASSERT_NEAR(s[3], alpha * 255, 1.5) << x << " " << y;
      if (alpha * 255 < 64) continue;  // colours of faint pixels carry little precision
      ++crossed;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(s[k], (a[k] * fa + b[k] * fb * (1 - fa)) / alpha, 4.0) << x << " " << y << " channel " << k;
    }
  EXPECT_GT(crossed, 20);
}

TEST_F(EditorFixture, RenderingDrawsTheWholeTextAtTheBufferOffset) {
  NewContext();
  Type(L"I\nI\nI", kRed, 24);
  // A box shorter than the text: all three lines are still drawn.
  ASSERT_EQ(editor.SetAreaSize(200, 20), S_OK);
  Pixels whole(200, 100);
  ASSERT_EQ(editor.RenderText(&whole.buffer, 0, 0), S_OK);
  EXPECT_GT(whole.Count(IsRed, 0, 20), 10);
  EXPECT_GT(whole.Count(IsRed, 60, 100), 10);  // the third line, far below the box

  // The buffer's top-left pixel sits at image (dx, dy) = (-30, 0): the
  // text lands 30 pixels further right.
  Pixels moved(200, 100);
  ASSERT_EQ(editor.RenderText(&moved.buffer, -30, 0), S_OK);
  ASSERT_GE(whole.LeftmostInk(), 0);
  EXPECT_EQ(moved.LeftmostInk(), whole.LeftmostInk() + 30);

  ASSERT_EQ(editor.SetContext(nullptr), S_OK);
  EXPECT_EQ(editor.RenderText(&whole.buffer, 0, 0), E_FAIL);
}

TEST_F(EditorFixture, AnEmptyContextAnswersSFalseAndDrawsNothing) {
  void* empty = NewContext();
  Pixels alone(200, 100);
  EXPECT_EQ(editor.RenderText(&alone.buffer, 0, 0), S_FALSE);
  EXPECT_EQ(alone.Count(Inked), 0);
  // Typed and taken away again: empty once more.
  Type(L"I", kRed, 24);
  ASSERT_EQ(editor.RenderText(&alone.buffer, 0, 0), S_OK);
  ASSERT_EQ(editor.SelectAll(), S_OK);
  ASSERT_EQ(editor.DeleteBackward(), S_OK);
  Pixels cleared(200, 100);
  EXPECT_EQ(editor.RenderText(&cleared.buffer, 0, 0), S_FALSE);
  EXPECT_EQ(cleared.Count(Inked), 0);

  // The list form answers the last drawing's code: the empty context's
  // S_FALSE when it is drawn last (listed first), S_OK when a text is.
  void* text = Boxed(L"II", kRed, 40, 200);
  void* emptyLast[] = {empty, text};
  Pixels a(200, 100);
  EXPECT_EQ(editor.RenderText(&a.buffer, emptyLast, 2, 0, 0), S_FALSE);
  EXPECT_GT(a.Count(IsRed), 20);
  void* textLast[] = {text, empty};
  Pixels b(200, 100);
  EXPECT_EQ(editor.RenderText(&b.buffer, textLast, 2, 0, 0), S_OK);
  EXPECT_EQ(b.Count(Inked), a.Count(Inked));
  void* onlyEmpty[] = {empty};
  Pixels c(200, 100);
  EXPECT_EQ(editor.RenderText(&c.buffer, onlyEmpty, 1, 0, 0), S_FALSE);
  EXPECT_EQ(c.Count(Inked), 0);
}

TEST_F(EditorFixture, RenderingRefusesBuffersItCannotDrawInto) {
  void* c = NewContext();
  Type(L"I");
  void* list[] = {c};
  EXPECT_EQ(editor.RenderText(nullptr, 0, 0), E_POINTER);
  EXPECT_EQ(editor.RenderText(nullptr, list, 1, 0, 0), E_POINTER);
  struct Case { int channels, strideExtra, width; bool pixels; };
  const Case cases[] = {{3, 0, 40, true}, {4, 4, 40, true}, {4, -4, 40, true},
                        {4, 0, 0, true},  {4, 0, -40, true}, {4, 0, 40, false}};
  for (const Case& k : cases) {
    Pixels p(40, 30);
    p.buffer.nChannelNumber = k.channels;
    p.buffer.nWidth = k.width;
    p.buffer.nStride = 4 * k.width + k.strideExtra;
    if (!k.pixels) p.buffer.pBuffer = nullptr;
    EXPECT_EQ(editor.RenderText(&p.buffer, 0, 0), E_INVALIDARG) << k.channels << " " << k.strideExtra << " " << k.width;
    EXPECT_EQ(editor.RenderText(&p.buffer, list, 1, 0, 0), E_INVALIDARG) << k.channels << " " << k.strideExtra;
    EXPECT_EQ(p.Count(Inked), 0);
  }
  Pixels p(40, 30);
  EXPECT_EQ(editor.RenderText(&p.buffer, list, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(editor.RenderText(&p.buffer, nullptr, 1, 0, 0), E_INVALIDARG);
  EXPECT_EQ(p.Count(Inked), 0);
  EXPECT_EQ(editor.RenderText(&p.buffer, list, 1, 0, 0), S_OK);
  EXPECT_GT(p.Count(Inked), 0);
}

}  // namespace layer_text_editor_geometry_test
