// The engine's measures: glyph, line and string rectangles, their scale and
// start offset, the line-end correction and the attributed widening, in the
// installed Liberation faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "CJexTitle2.h"
#include "platform/SystemLog.h"

namespace {

struct Engine {
  Engine() : title(static_cast<CJex_Title2*>(VxNewTitleHost())) {}
  ~Engine() { VxReleaseTitleHost(title); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  INT Add(const wchar_t* text) {
    const INT s = title->AddNewString(1.0f);
    title->InsertText(s, 0, const_cast<LPWSTR>(text));
    return s;
  }
  tagFloatRect Char(INT s, INT i) {
    tagFloatRect r{};
    EXPECT_EQ(S_OK, title->GetCharacterRect(s, i, &r, 0));
    return r;
  }
  tagFloatRect Line(INT s, INT line) {
    tagFloatRect r{};
    EXPECT_EQ(S_OK, title->GetLineRect(s, line, &r));
    return r;
  }
  void Ratios(float width, float height) {
    tagTitleAttr attr;
    title->GetCurrentTitleAttr(&attr);
    attr.widthRatio = width;
    attr.heightRatio = height;
    title->SetUITitleAttr(&attr);
  }
  void CharWidthScale(INT s, float scale) {
    tagCharAttr attr{scale, 0.0f, 0};
    title->SetUICharAttr(&attr);
    title->ChangeToUICharAttr(s, 0, 0);
  }
  void Start(INT s, float x, float y) {
    tagStringAttr attr{};
    attr.startX = x;
    attr.startY = y;
    title->SetUIStringAttr(&attr);
    title->ChangeToUIStringAttr(s);
  }
  // Border and shadow face off, italic as given, in the named face.
  void Style(INT s, const wchar_t* face, float height, bool italic) {
    tagFontStyle font{};
    title->GetCurrentFontStyle(s, 0, &font);
    std::wcsncpy(font.faceName, face, LF_FACESIZE);
    font.height = height;
    font.italic = italic ? 1 : 0;
    title->SetUIFontStyle(&font);
    title->ChangeToUIFontAttr(s, 0, 0);
    Border(s, false, 0);
    Shadow(s, false, 0);
  }
  void Border(INT s, bool on, INT size) {
    tagBorderAttr border{};
    title->GetCurrentBorderAttr(s, 0, &border);
    border.enable = on;
    border.size = size;
    title->SetUIBorderAttr(&border);
    title->ChangeToUIBorderAttr(s, 0, 0);
  }
  void Shadow(INT s, bool face, float offsetX) {
    tagShadowAttr shadow{};
    title->GetCurrentShadowAttr(s, 0, &shadow);
    shadow.enableFace = face;
    shadow.offsetX = offsetX;
    title->SetUIShadowAttr(&shadow);
    title->ChangeToUIShadowAttr(s, 0, 0);
  }

  CJex_Title2* title;
};

// System log lines written meanwhile.
struct SystemLines {
  SystemLines() { old = vxsys::SetSystemLogSink([this](const std::string& line) { lines.push_back(line); }); }
  ~SystemLines() { vxsys::SetSystemLogSink(old); }
  std::vector<std::string> lines;
  vxsys::LogSink old;
};

TEST(TitleGeometryTest, ScaleAndStartOffset) {
  Engine e;
  const INT s = e.Add(L"AB");
  const tagFloatRect plain = e.Char(s, 1);
  // Characters sit on one line from the line fragment padding.
  EXPECT_FLOAT_EQ(5.0f, e.Char(s, 0).x);
  EXPECT_FLOAT_EQ(0.0f, plain.y);
  EXPECT_FLOAT_EQ(e.Char(s, 0).x + e.Char(s, 0).w, plain.x);
  EXPECT_GT(plain.w, 5.0f);
  EXPECT_GT(plain.h, 20.0f);

  struct Case {
    float widthRatio, heightRatio, charWidthScale, startX, startY;
  };
  for (const Case c : {Case{2, 1.5f, 0.5f, 0, 0}, Case{2, 1, 0.5f, 100, 0}, Case{2, 1, 1, 100, 10},
                       Case{1, 3, 2, -4, 2}}) {
    SCOPED_TRACE(testing::Message() << c.widthRatio << " " << c.heightRatio << " " << c.charWidthScale << " "
                                    << c.startX);
    e.Ratios(c.widthRatio, c.heightRatio);
    e.CharWidthScale(s, c.charWidthScale);
    e.Start(s, c.startX, c.startY);
    const double sx = static_cast<double>(c.charWidthScale * c.widthRatio);
    const tagFloatRect r = e.Char(s, 1);
    // The offset is scaled by the ratios alone, never by charWidthScale.
    EXPECT_FLOAT_EQ(static_cast<float>(c.startX * c.widthRatio + plain.x * sx), r.x);
    EXPECT_FLOAT_EQ(static_cast<float>(c.startY * c.heightRatio + plain.y * c.heightRatio), r.y);
    EXPECT_FLOAT_EQ(static_cast<float>(plain.w * sx), r.w);
    EXPECT_FLOAT_EQ(static_cast<float>(plain.h * c.heightRatio), r.h);
  }
}

TEST(TitleGeometryTest, LineEndCorrection) {
  Engine e;
  const INT s = e.Add(L"A\nBC\n\nD");
  const tagFloatRect a = e.Char(s, 0);
  {
    SystemLines log;
    // The line feed after 'A' starts at the right edge of 'A'.
    const tagFloatRect lf = e.Char(s, 1);
    EXPECT_FLOAT_EQ(a.x + a.w, lf.x);
    EXPECT_FLOAT_EQ(a.y, lf.y);
    EXPECT_EQ((std::vector<std::string>{
                  "getBoundingRectForGlyph: nChar[1] was line break char, lineRange = {0, 2}"}),
              log.lines);
  }
  {
    SystemLines log;
    // A line feed alone on its line starts at x 0, on that line.
    const tagFloatRect lf = e.Char(s, 5);
    EXPECT_FLOAT_EQ(0.0f, lf.x);
    EXPECT_FLOAT_EQ(2 * a.h, lf.y);
    EXPECT_EQ(1u, log.lines.size());
    // A letter takes no correction; nor does a position past the text, which
    // measures the zero rectangle.
    e.Char(s, 2);
    const tagFloatRect past = e.Char(s, 7);
    EXPECT_EQ(1u, log.lines.size());
    EXPECT_EQ(0.0f, past.x + past.y + past.w + past.h);
    const tagFloatRect negative = e.Char(s, -1);
    EXPECT_EQ(0.0f, negative.x + negative.y + negative.w + negative.h);
  }
}

TEST(TitleGeometryTest, LineRects) {
  Engine e;
  const INT s = e.Add(L"A\nBC");
  const tagFloatRect b = e.Char(s, 2), c = e.Char(s, 3);
  const tagFloatRect line1 = e.Line(s, 1);
  EXPECT_FLOAT_EQ(b.x, line1.x);
  EXPECT_FLOAT_EQ(b.y, line1.y);
  EXPECT_FLOAT_EQ(c.x + c.w - b.x, line1.w);
  EXPECT_FLOAT_EQ(b.h, line1.h);
  // Line 0 without its terminator: 'A' alone.
  const tagFloatRect a = e.Char(s, 0), line0 = e.Line(s, 0);
  EXPECT_FLOAT_EQ(a.x, line0.x);
  EXPECT_FLOAT_EQ(a.w, line0.w);
  // Past the last line: the line holding the text's end, however far.
  for (INT n : {2, 5, 0x7FFFFFFF}) {
    const tagFloatRect r = e.Line(s, n);
    EXPECT_FLOAT_EQ(line1.x, r.x);
    EXPECT_FLOAT_EQ(line1.w, r.w);
  }
  // Line -1: the empty range at 0.
  const tagFloatRect none = e.Line(s, -1);
  EXPECT_FLOAT_EQ(5.0f, none.x);
  EXPECT_FLOAT_EQ(0.0f, none.w);
  // A missing string measures nothing.
  const tagFloatRect missing = e.Line(9, 0);
  EXPECT_EQ(0.0f, missing.x + missing.y + missing.w + missing.h);
  EXPECT_EQ(E_POINTER, e.title->GetLineRect(s, 0, nullptr));
}

TEST(TitleGeometryTest, StringRectAndTheRememberedOne) {
  Engine e;
  e.Ratios(2.0f, 1.25f);
  const INT s = e.Add(L"AB");
  // A whole-pixel offset: the floored place and ceiled size cover the boxes.
  e.Start(s, 3.0f, 4.0f);
  tagFloatRect r{};
  ASSERT_EQ(S_OK, e.title->GetStringRect(s, &r));
  const tagFloatRect a = e.Char(s, 0), b = e.Char(s, 1);
  for (float v : {r.x, r.y, r.w, r.h}) EXPECT_EQ(std::floor(v), v);
  EXPECT_LE(r.x, a.x);
  EXPECT_LE(r.y, a.y);
  EXPECT_GE(r.x + r.w, b.x + b.w);
  EXPECT_GE(r.y + r.h, b.y + b.h);
  // Padding on both sides: the used width is that of the glyphs + 10 points.
  EXPECT_NEAR((b.x + b.w - a.x) + 20.0f, r.w, 1.0f);

  // An empty string, and a missing one, measure at the place and height of
  // the last non-empty string, 10 wide.
  // (The used rectangle of 'AB' starts at (0, 0): x and y are the string's
  // own offset.)
  const INT empty = e.title->AddNewString(1.0f);
  e.Start(empty, 0.5f, 0.0f);
  for (INT n : {empty, 42}) {
    tagFloatRect u{};
    ASSERT_EQ(S_OK, e.title->GetStringRect(n, &u));
    EXPECT_EQ(n == empty ? 1.0f : 0.0f, u.x) << n;
    EXPECT_EQ(0.0f, u.y) << n;
    EXPECT_EQ(r.h, u.h) << n;
    EXPECT_EQ(10.0f, u.w) << n;
  }
  // Another engine of the module shares the remembered rectangle.
  Engine other;
  tagFloatRect o{};
  other.title->GetStringRect(0, &o);
  EXPECT_EQ(r.h, o.h);
  EXPECT_EQ(E_POINTER, e.title->GetStringRect(s, nullptr));
}

TEST(TitleGeometryTest, AttributedWidening) {
  Engine e;
  const INT s = e.Add(L"ffff");
  e.Style(s, L"Liberation Sans Italic", 40.0f, true);
  const vxdraw::TextRect plain = e.title->getBoundingRectForGlyph(s, 0, 1);
  const vxdraw::TextRect slanted = e.title->getBoundingRectForAttributedGlyph(s, 0, 1);
  const double slant = std::fabs(std::trunc(std::sin(-12.0 * 0.017453292519943295) * plain.height));
  ASSERT_GT(slant, 5.0);
  EXPECT_DOUBLE_EQ(plain.width + slant, slanted.width);
  EXPECT_EQ(plain.x, slanted.x);
  EXPECT_EQ(plain.height, slanted.height);
  // The last character stops at the used rectangle's right edge.
  const vxdraw::TextRect used = e.title->getUsedRectForString(s);
  const vxdraw::TextRect last = e.title->getBoundingRectForAttributedGlyph(s, 3, 1);
  EXPECT_DOUBLE_EQ(used.x + used.width, last.x + last.width);

  // Upright: the border's size and the shadow's whole x offset.
  e.Style(s, L"Liberation Sans", 40.0f, false);
  const vxdraw::TextRect upright = e.title->getBoundingRectForGlyph(s, 0, 1);
  EXPECT_DOUBLE_EQ(upright.width, e.title->getBoundingRectForAttributedGlyph(s, 0, 1).width);
  e.Border(s, true, -3);
  e.Shadow(s, true, 3.7f);
  EXPECT_DOUBLE_EQ(upright.width + 6, e.title->getBoundingRectForAttributedGlyph(s, 0, 1).width);
}

// A character's box in the engine's arithmetic, ceil(advance + |trunc(sin(a)
// x height)|), whichever file the italic face comes from: Nimbus Sans's
// italics come as OpenType files and as Type 1 files of the same names
// (fonts-urw-base35), and either says -12 degrees. 'A' of 24-unit text is
// 16.008 wide upright, 17.33 bold, in both families; the slant over their
// line heights (26.8 and 27.6) is 5.
TEST(TitleGeometryTest, ItalicBoxInEachFamily) {
  struct Case {
    const wchar_t* face;
    bool bold;
    INT width;
  };
  const Case cases[] = {
      {L"Liberation Sans", false, 22}, {L"Liberation Sans", true, 23},
      {L"Nimbus Sans", false, 22},     {L"Nimbus Sans", true, 23},
  };
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.face).c_str() << (c.bold ? " bold" : ""));
    const std::string family(c.face, c.face + std::wcslen(c.face));
    // An unknown face would fall back to Helvetica's and measure alike.
    if (!vxdraw::VxFont::FontWithName(family, 24)) {
      missing += " " + family;
      continue;
    }
    Engine e;
    const INT s = e.Add(L"AB");
    e.Style(s, c.face, 24.0f, true);
    tagFontStyle font{};
    e.title->GetCurrentFontStyle(s, 0, &font);
    font.bold = c.bold;
    e.title->SetUIFontStyle(&font);
    e.title->ChangeToUIFontAttr(s, 0, 0);
    INT x = 0, y = 0, alpha = 0, width = 0, height = 0;
    ASSERT_EQ(S_OK, e.title->GetCharBuffer(0, s, 0, 0, TITLE_OBJECT_FACE, x, y, alpha, width, height, nullptr));
    EXPECT_EQ(c.width, width);
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

TEST(TitleGeometryTest, SurrogatePairsAndEdits) {
  Engine e;
  const INT s = e.Add(L"A\U0001F600B");
  ASSERT_EQ(4, e.title->GetCharacterCount(s));
  const tagFloatRect high = e.Char(s, 1), low = e.Char(s, 2), b = e.Char(s, 3);
  EXPECT_GT(high.w, 0.0f);
  EXPECT_FLOAT_EQ(0.0f, low.w);
  EXPECT_FLOAT_EQ(high.x + high.w, low.x);
  EXPECT_FLOAT_EQ(high.x + high.w, b.x);
  // The layout follows edits: 'B' moves right by the inserted 'W'.
  e.title->InsertText(s, 3, const_cast<LPWSTR>(L"W"));
  const tagFloatRect w = e.Char(s, 3);
  EXPECT_FLOAT_EQ(b.x, w.x);
  EXPECT_FLOAT_EQ(w.x + w.w, e.Char(s, 4).x);
}

}  // namespace
