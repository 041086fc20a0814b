// The text object on the drawing layer: range setters, the display string's
// attributes, analysis and line marks, hit tests and drawing (Liberation
// Sans, installed with the build's packages; "Arial" resolves to it).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "layer/text/FontSet.h"
#include "layer/text/Text.h"
#include "layer/text/TextAttributesEditor.h"
#include "layer/text/TextLayoutMap.h"

namespace layer_text_layout_test {

using Dorvik::Text;
namespace textmap = Dorvik::textmap;

constexpr uint32_t kRed = 0xFF0000FFu;    // packed: red in bits 0 to 7
constexpr uint32_t kBlue = 0xFFFF0000u;   // blue in bits 16 to 23
constexpr uint32_t kGreen = 0xFF00FF00u;

struct Image {
  int width, height;
  std::vector<uint8_t> px;
  Image(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h * 4, 0) {}
  const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
  template <class F>
  int Count(F f) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += f(At(x, y)) ? 1 : 0;
    return n;
  }
  long AlphaSum() const {
    long s = 0;
    for (size_t i = 3; i < px.size(); i += 4) s += px[i];
    return s;
  }
};

struct TextFixture : ::testing::Test {
  Text text{1, nullptr, nullptr};
  void Set(const wchar_t* s, float width, float height, float size = 24, const wchar_t* family = L"Arial") {
    text.set_disptext(s);
    text.set_text_area_size(width, height);
    text.set_font_attr(0, 0, family, size, 0, 0);
  }
  Image Draw(int w, int h) {
    Image img(w, h);
    EXPECT_EQ(text.draw(img.px.data(), w, h), S_OK);
    return img;
  }
};

TEST_F(TextFixture, FontRangesAndTheirRefusals) {
  Set(L"abcd", 400, 400, 12);
  text.pri_analyze();
  const double small = text.glyph_rectangles()[0].height;
  struct Case { int first, count; const wchar_t* family; float size; };
  const Case ignored[] = {{1, 0, L"Arial", 48}, {0, 4, L"Arial", 0.5f}, {0, 4, nullptr, 48},
                          {3, 2, L"Arial", 48}, {-1, 2, L"Arial", 48}, {5, 1, L"Arial", 48}};
  for (const Case& c : ignored) {
    text.set_font_attr(c.first, c.count, c.family, c.size, 0, 0);
    text.pri_analyze();
    for (const auto& r : text.glyph_rectangles()) EXPECT_NEAR(r.height, small, 1e-9) << c.first << " " << c.count;
  }
  text.set_font_attr(1, 2, L"Arial", 48, 0, 0);
  text.pri_analyze();
  const auto& r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_NEAR(r[0].height, small, 1e-9);
  EXPECT_NEAR(r[1].height / small, 4, 0.1);
  EXPECT_NEAR(r[3].height, small, 1e-9);
  text.set_font_attr(0, 0, L"Arial", 48, 1, 1);
  text.pri_analyze();
  EXPECT_NEAR(text.glyph_rectangles()[3].height / small, 4, 0.1);
}

TEST_F(TextFixture, DisplayStringKeepsAttributesOnlyWhenItExtendsTheOldOne) {
  auto redOn = [](const Image& img) { return img.Count([](const uint8_t* p) { return p[3] > 200 && p[2] > 200 && p[1] < 50; }); };
  Set(L"abc", 120, 60, 40, L"Liberation Sans");
  text.set_fgcolor(1, 1, kRed);
  EXPECT_GT(redOn(Draw(120, 60)), 20);
  EXPECT_EQ(text.set_disptext(L"abcd"), 4);
  EXPECT_GT(redOn(Draw(120, 60)), 20);
  EXPECT_EQ(text.set_disptext(nullptr), 4);  // ignored
  EXPECT_GT(redOn(Draw(120, 60)), 20);
  text.set_disptext(L"xbcd");
  text.set_font_attr(0, 0, L"Liberation Sans", 40, 0, 0);
  EXPECT_EQ(redOn(Draw(120, 60)), 0);
}

TEST_F(TextFixture, WrappingSetsAndClearsLineMarks) {
  Set(L"Hello world", 60, 400);
  text.pri_analyze();
  auto rects = text.glyph_rectangles();
  ASSERT_EQ(rects.size(), 11u);
  auto marks = textmap::MarkLines(rects);
  ASSERT_EQ(marks.lines.size(), 2u);
  EXPECT_TRUE(marks.begin[0]);
  EXPECT_TRUE(marks.begin[6]);  // 'w'
  EXPECT_TRUE(marks.end[5]);    // the space ends the first line
  EXPECT_TRUE(marks.end[10]);
  EXPECT_EQ(marks.lines[1].first, 6u);
  EXPECT_EQ(marks.lines[1].count, 5u);
  EXPECT_DOUBLE_EQ(marks.bottom, marks.lines[1].bottom);

  text.set_text_area_size(400, 400);
  text.pri_analyze();
  marks = textmap::MarkLines(text.glyph_rectangles());
  EXPECT_EQ(marks.lines.size(), 1u);
  EXPECT_FALSE(marks.begin[6]);
  EXPECT_FALSE(marks.end[5]);

  // Lines whose top lies at or below the area's bottom are not laid out.
  text.set_text_area_size(60, 20);
  text.pri_analyze();
  EXPECT_EQ(text.glyph_rectangles().size(), 6u);
}

TEST_F(TextFixture, ParagraphsStackAndTakeTheirOwnSettings) {
  Set(L"ab\ncd", 200, 400);
  text.set_alignment(3, 2, 1);  // right-aligned second paragraph
  text.pri_analyze();
  const auto& r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_GT(r[3].y, r[0].y);
  EXPECT_NEAR(r[0].x, 0, 1e-6);
  EXPECT_NEAR(r[4].x + r[4].width, 200, 0.5);
  text.set_linespace(0, 5, 50);
  text.pri_analyze();
  EXPECT_NEAR(text.glyph_rectangles()[3].y - text.glyph_rectangles()[0].y, 50, 0.5);
}

TEST_F(TextFixture, EmptyParagraphKeepsItsLine) {
  Set(L"a\n\nb", 200, 400);
  text.pri_analyze();
  const auto r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 4u);
  // The blank line's line feed stands on a line of its own, as tall as its
  // font's, and 'b' follows one line lower.
  EXPECT_NEAR(r[2].height, r[0].height, 0.5);
  EXPECT_NEAR(r[2].y - r[0].y, r[0].height, 0.5);
  EXPECT_NEAR(r[3].y - r[2].y, r[2].y - r[0].y, 0.5);
  EXPECT_EQ(textmap::MarkLines(r).lines.size(), 3u);
  // The empty line lies at or below the area's bottom: nothing after it.
  text.set_text_area_size(200, static_cast<float>(r[2].y));
  text.pri_analyze();
  EXPECT_EQ(text.glyph_rectangles().size(), 2u);
}

TEST_F(TextFixture, EveryBreakKindKeepsOneRectanglePerCharacter) {
  struct Case { const wchar_t* text; size_t lines; };
  const Case cases[] = {{L"ab\r\ncd", 2}, {L"ab\rcd", 2}, {L"ab\r\n\r\ncd", 3},
                        {L"ab\x2029" L"cd", 2}, {L"ab\r", 1}};
  for (const Case& c : cases) {
    const std::wstring s = c.text;
    Set(c.text, 200, 400);
    text.pri_analyze();
    const auto r = text.glyph_rectangles();
    ASSERT_EQ(r.size(), s.size()) << s.size();
    EXPECT_EQ(textmap::MarkLines(r).lines.size(), c.lines) << s.size();
    // Each character stands where it is: 'c' starts the last line.
    const size_t c0 = s.find(L'c');
    if (c0 != std::wstring::npos) {
      EXPECT_NEAR(r[c0].x, 0, 1e-6);
      EXPECT_GT(r[c0].y, r[0].y);
      EXPECT_GT(r[c0 + 1].x, r[c0].x);
    }
  }
}

TEST_F(TextFixture, HitTests) {
  Set(L"Hello world", 60, 400);
  float x = 7, y = 7, w = 7, h = 7;
  text.pri_analyze();
  const auto rects = text.glyph_rectangles();
  const float line1 = static_cast<float>(rects[0].y + rects[0].height / 2);
  EXPECT_EQ(text.hit_test(300, line1, x, y, w, h), 5u);  // right of the line: its last glyph
  EXPECT_FLOAT_EQ(x, static_cast<float>(rects[5].x));
  EXPECT_EQ(text.hit_test(static_cast<float>(rects[1].x + 1), line1, x, y, w, h), 1u);
  x = y = w = h = 7;
  EXPECT_EQ(text.hit_test(10, -5, x, y, w, h), 0xFFFFFFFFu);
  EXPECT_EQ(x + y + w + h, 28);

  EXPECT_TRUE(text.hit_test_text_range(0, 3, x, y, w, h));
  EXPECT_FLOAT_EQ(x, static_cast<float>(rects[0].x));
  EXPECT_FLOAT_EQ(w, static_cast<float>(rects[2].x + rects[2].width - rects[0].x));
  EXPECT_FALSE(text.hit_test_text_range(11, 1, x, y, w, h));

  // The transform maps text-box units to pixels: the point goes back.
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  text.set_matrix_4x4(m);
  EXPECT_EQ(text.hit_test(static_cast<float>(10 + 2 * (rects[1].x + 1)), 2 * line1, x, y, w, h), 1u);
}

TEST(TextStraightAlpha, ConvertsPremultipliedPixels) {
  struct Case { uint8_t in[4], out[4]; };
  const Case cases[] = {{{64, 64, 64, 128}, {127, 127, 127, 128}},
                        {{0, 9, 0, 0}, {0, 9, 0, 0}},  // transparent: untouched
                        {{200, 10, 255, 100}, {255, 25, 255, 100}},
                        {{255, 255, 255, 255}, {255, 255, 255, 255}}};
  for (const Case& c : cases) {
    uint8_t px[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    textmap::ToStraightAlpha(px, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], c.out[i]) << int(c.in[0]) << " byte " << i;
  }
}

TEST_F(TextFixture, DrawRefusalsAndEmptyText) {
  Image img(64, 32);
  EXPECT_EQ(text.draw(img.px.data(), 64, 32), S_FALSE);
  EXPECT_EQ(img.AlphaSum(), 0);
  // An empty text draws nothing, whatever the buffer.
  EXPECT_EQ(text.draw(nullptr, 64, 32), S_FALSE);
  Set(L"I", 64, 32);
  EXPECT_EQ(text.draw(nullptr, 64, 32), E_POINTER);
  // No bitmap context of these sizes: the context's failure.
  EXPECT_EQ(text.draw(img.px.data(), 40000, 40000), E_FAIL);
  EXPECT_EQ(text.draw(img.px.data(), 0, 32), E_FAIL);
  EXPECT_EQ(img.AlphaSum(), 0);
}

TEST_F(TextFixture, RedTextLandsInTheRedByteAsStraightAlpha) {
  Set(L"I", 64, 32, 24, L"Liberation Sans");
  text.set_fgcolor(0, 1, kRed);
  const Image img = Draw(64, 32);
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* p = img.At(x, y);
      if (p[3] == 0) continue;
      ++inked;
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 255);
    }
  EXPECT_GT(inked, 20);
}

TEST_F(TextFixture, BorderUnitDrawsThreeTenthsAsWide) {
  auto strokeArea = [&](bool unit) {
    Set(L"I", 120, 220, 200, L"Liberation Sans");
    text.set_fgcolor(0, 1, 0x000000FFu);  // a fill of alpha 0: the stroke alone
    text.set_border_unit(unit);
    text.set_border(4, kBlue);
    return static_cast<double>(Draw(120, 220).AlphaSum());
  };
  const double wide = strokeArea(false), narrow = strokeArea(true);
  EXPECT_GT(wide, 0);
  EXPECT_NEAR(narrow / wide, 0.3, 0.03);
  // A size of 0 or less is no border: filled only, no hollow outline.
  text.set_border(-4, kBlue);
  EXPECT_EQ(Draw(120, 220).AlphaSum(), 0);
}

TEST_F(TextFixture, ShadowOnlyFillsWithoutOutlineAfterABorderDraw) {
  Set(L"I", 64, 40, 30, L"Liberation Sans");
  text.set_fgcolor(0, 1, kRed);
  text.set_border(3, kBlue);
  auto blue = [](const uint8_t* p) { return p[3] != 0 && p[0] > 0; };
  EXPECT_GT(Draw(64, 40).Count(blue), 10);
  text.set_border(0, kBlue);
  text.set_shadow(1, 6, 6, kGreen);
  const Image img = Draw(64, 40);
  EXPECT_EQ(img.Count(blue), 0);
  EXPECT_GT(img.Count([](const uint8_t* p) { return p[3] != 0 && p[1] > 200 && p[2] == 0; }), 10);
  EXPECT_GT(img.Count([](const uint8_t* p) { return p[3] == 255 && p[2] == 255; }), 10);
  // An offset that is not a number is no shadow.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  text.set_shadow(1, 0, 0, kGreen);
  const Image plain = Draw(64, 40);
  text.set_shadow(1, nan, 6, kGreen);
  EXPECT_EQ(Draw(64, 40).px, plain.px);
}

TEST_F(TextFixture, HighlightOverTwoLinesPaintsOneBoxPerLine) {
  Set(L"Hello a", 60, 80);
  text.set_fgcolor(0, 7, 0x000000FFu);  // invisible text
  text.set_bgcolor(0, 7, kGreen);
  text.pri_analyze();
  const auto r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 7u);
  const Image img = Draw(100, 80);
  auto green = [&](double x, double y) { return img.At(static_cast<int>(x), static_cast<int>(y))[1] == 255; };
  EXPECT_TRUE(green(r[1].x + 1, r[1].y + r[1].height / 2));
  EXPECT_TRUE(green(r[6].x + 1, r[6].y + r[6].height / 2));
  // Beside the short second line: outside both boxes.
  EXPECT_FALSE(green(r[4].x, r[6].y + r[6].height / 2));
}

TEST_F(TextFixture, StrikeLineIsBlackWhateverTheTextColour) {
  Set(L"I", 64, 60, 48, L"Liberation Sans");
  text.set_fgcolor(0, 1, kRed);
  text.set_strikethrough(0, 1, 1);
  text.pri_analyze();
  const auto r = text.glyph_rectangles()[0];
  const Image img = Draw(64, 60);
  const double mid = r.y + r.height / 2;
  // A 1-unit line from mid - 0.5 to mid + 0.5, over the rectangle's width.
  int black = 0;
  for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
    const uint8_t* p = img.At(x, static_cast<int>(mid));
    if (p[3] != 0 && p[2] < 150) ++black;
  }
  EXPECT_GE(black, static_cast<int>(r.width) - 2);
  const uint8_t* far = img.At(static_cast<int>(r.x + 1), static_cast<int>(mid) + 4);
  EXPECT_EQ(far[3], 0);  // no line away from the middle
  // A width at the 32-bit limit (a negative one passed on unsigned) is held
  // by the drawing: the line covers the glyph's columns top to bottom.
  text.set_strikethrough(0, 1, UINT32_MAX);
  const Image wide = Draw(64, 60);
  const int column = static_cast<int>(r.x + r.width / 2);
  EXPECT_EQ(wide.At(column, 0)[3], 255);
  EXPECT_EQ(wide.At(column, 59)[3], 255);
}

TEST_F(TextFixture, UnderlineStylesDrawTheirLines) {
  // 1 single, 2 thick (drawn as a single line), 9 double; a dash pattern bit
  // without a line style is no line.
  struct Case { int style, lines; };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {9, 2}, {0x100, 0}, {0x109, 2}};
  for (const Case& c : cases) {
    Set(L"a a", 160, 60, 40, L"Liberation Sans");
    text.set_underline(0, 3, c.style);
    text.pri_analyze();
    const auto r = text.glyph_rectangles()[1];  // the space: only its underline shows
    const Image img = Draw(160, 60);
    const int x = static_cast<int>(r.x + r.width / 2);
    int lines = 0;
    bool inked = false;
    for (int y = 0; y < 60; ++y) {
      const bool now = img.At(x, y)[3] > 100;
      lines += now && !inked;
      inked = now;
    }
    EXPECT_EQ(lines, c.lines) << "style " << c.style;
  }
}

// The model's side: the display string is the model's plain text with its
// end glyph, as the text editor pushes it.
struct ModelFixture : TextFixture {
  Dorvik::TextAttributesEditor model;
  void Type(const std::wstring& s, float size = 24, const wchar_t* family = L"Arial") {
    for (wchar_t c : s) {
      Dorvik::GlyphAttributesEditor g;
      g.character = c;
      g.size = size;
      g.foreground_color = Dorvik::Color{0, 0, 0, 255};
      g.name = Dorvik::InternFontName(family);
      ASSERT_EQ(model.Insert(g), 0);
    }
  }
  void Push(float width, float height) {
    text.set_disptext(model.GetPlainText(1));
    text.UpdateGlyphAttributes(model);
    text.UpdateParagraphAttributes(model);
    text.set_text_area_size(width, height);
    text.GetGlyphMetrics(model);
  }
};

TEST_F(ModelFixture, GlyphMetricsWriteBoxesLineMarksAndLines) {
  Type(L"Hello world");
  Push(60, 400);
  ASSERT_EQ(model.lines.size(), 2u);
  EXPECT_TRUE(model.Glyph(0).line_begin);
  EXPECT_TRUE(model.Glyph(6).line_begin);  // 'w'
  EXPECT_TRUE(model.Glyph(5).line_end || model.Glyph(4).line_end);
  EXPECT_TRUE(model.Glyph(11).line_end);  // the end glyph closes the last line
  EXPECT_FALSE(model.Glyph(7).line_begin || model.Glyph(7).line_end);
  EXPECT_EQ(model.lines[0].first_glyph, 0u);
  EXPECT_EQ(model.lines[1].first_glyph, 6u);
  EXPECT_EQ(model.lines[1].glyph_count, 6u);
  EXPECT_GT(model.lines[1].top, model.lines[0].top);
  EXPECT_FLOAT_EQ(model.text_bottom, model.lines[1].bottom);
  // Each glyph's box is its rectangle; the line box holds its glyphs.
  const auto& r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    const auto& g = model.Glyph(i);
    EXPECT_FLOAT_EQ(g.left, static_cast<float>(r[i].x)) << i;
    EXPECT_FLOAT_EQ(g.top, static_cast<float>(r[i].y)) << i;
    EXPECT_FLOAT_EQ(g.right, static_cast<float>(r[i].x + r[i].width)) << i;
    EXPECT_FLOAT_EQ(g.bottom, static_cast<float>(r[i].y + r[i].height)) << i;
    const auto& line = model.lines[i < 6 ? 0 : 1];
    EXPECT_LE(line.left, g.left);
    EXPECT_GE(line.bottom, g.bottom);
  }
  EXPECT_LT(model.Glyph(6).left, model.Glyph(3).left);  // back at the left edge

  // Widened: one line, and the old marks are cleared.
  Push(400, 400);
  ASSERT_EQ(model.lines.size(), 1u);
  EXPECT_EQ(model.lines[0].glyph_count, 12u);
  EXPECT_FALSE(model.Glyph(6).line_begin);
  EXPECT_FALSE(model.Glyph(5).line_end || model.Glyph(4).line_end);
  EXPECT_TRUE(model.Glyph(0).line_begin);
  EXPECT_TRUE(model.Glyph(11).line_end);
  EXPECT_FLOAT_EQ(model.text_bottom, model.lines[0].bottom);
  EXPECT_LT(model.text_bottom, 40);
}

TEST_F(ModelFixture, EmptyModelHasOneLineOfItsEndGlyph) {
  Push(100, 50);
  ASSERT_EQ(model.lines.size(), 1u);
  EXPECT_EQ(model.lines[0].glyph_count, 1u);
  EXPECT_TRUE(model.Glyph(0).line_begin && model.Glyph(0).line_end);
  EXPECT_GT(model.text_bottom, 20);  // the end glyph's 24-unit Arial line
}

TEST_F(ModelFixture, ModelAttributesAreDrawn) {
  Type(L"II", 40, L"Liberation Sans");
  model.Glyph(0).foreground_color = Dorvik::Color{0, 0, 255, 255};  // B, G, R, A: red
  model.Glyph(1).foreground_color = Dorvik::Color{255, 0, 0, 255};  // blue
  model.Glyph(1).strikethrough = 2;
  Push(120, 60);
  const auto r = text.glyph_rectangles();
  ASSERT_EQ(r.size(), 3u);
  Image img = Draw(120, 60);
  const int split = static_cast<int>(r[1].x);
  auto count = [&](int from, int to, auto pick) {
    int n = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = from; x < to; ++x) n += pick(img.At(x, y)) ? 1 : 0;
    return n;
  };
  auto red = [](const uint8_t* p) { return p[3] > 200 && p[2] > 200 && p[0] < 50; };
  auto blue = [](const uint8_t* p) { return p[3] > 200 && p[0] > 200 && p[2] < 50; };
  EXPECT_GT(count(0, split, red), 20);
  EXPECT_EQ(count(0, split, blue), 0);
  EXPECT_GT(count(split, 120, blue), 20);
  // The strike width of the second glyph: black through its middle.
  const uint8_t* mid = img.At(static_cast<int>(r[1].x + r[1].width / 2), static_cast<int>(r[1].y + r[1].height / 2));
  EXPECT_EQ(mid[3], 255);
  EXPECT_LT(mid[0], 100);

  // Right alignment from the model's paragraph; the display string's own
  // table is no longer applied once model-driven.
  model.paragraphs[0].alignment = 1;
  Push(120, 60);
  EXPECT_NEAR(model.Glyph(2).right, 120, 0.5);
  text.set_alignment(0, 3, 0);
  text.GetGlyphMetrics(model);
  EXPECT_NEAR(model.Glyph(2).right, 120, 0.5);

  // The model's matrix moves the drawing: 50 pixels right.
  model.paragraphs[0].alignment = 0;
  Push(120, 60);
  Dorvik::TextMatrix m;
  m.dx = 50;
  text.UpdateMatrix(m);
  img = Draw(120, 60);
  EXPECT_EQ(count(0, 50, [](const uint8_t* p) { return p[3] != 0; }), 0);
  EXPECT_GT(count(50, 120, red), 20);
}

TEST_F(ModelFixture, GlyphsWithoutAFontKeepTheDefault) {
  Type(L"ab", 48);
  model.Glyph(0).name = nullptr;
  model.Glyph(1).size = 0.5f;
  Push(200, 100);
  Text plain{2, nullptr, nullptr};
  plain.set_disptext(L"ab ");
  plain.set_text_area_size(200, 100);
  plain.pri_analyze();
  ASSERT_EQ(text.glyph_rectangles().size(), 3u);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(text.glyph_rectangles()[i].height, plain.glyph_rectangles()[i].height, 1e-9);
  EXPECT_GT(text.glyph_rectangles()[2].height, plain.glyph_rectangles()[2].height);  // the end glyph's 24 units
}

}  // namespace layer_text_layout_test
