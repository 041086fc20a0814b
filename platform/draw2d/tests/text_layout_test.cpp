// Paragraph layout, character rectangles, lines and drawing of the text
// layout in Liberation Sans (installed with the build's packages).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Draw2D.h"
#include "platform/TextLayout.h"

namespace draw2d_text_test {

using vxdraw::BitmapContext;
using vxdraw::FontSpec;
using vxdraw::ParagraphFormat;
using vxdraw::TextAlign;
using vxdraw::TextLayout;

FontSpec Sans(double size) { return FontSpec{"Liberation Sans", size, false, false}; }

std::unique_ptr<TextLayout> Make(const std::u32string& text, double width, bool wrap = true,
                                 TextAlign align = TextAlign::Natural, double lineHeight = 0) {
  ParagraphFormat f;
  f.width = width;
  f.wrap = wrap;
  f.align = align;
  f.lineHeight = lineHeight;
  auto layout = TextLayout::Create(text, f, Sans(24));
  EXPECT_TRUE(layout);
  return layout;
}

TEST(TextLayout, WrapsAtWordsAndGivesOneRectanglePerCharacter) {
  auto narrow = Make(U"Hello world", 60);
  const auto lines = narrow->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, 0);
  EXPECT_EQ(lines[1].first, 6);
  EXPECT_EQ(lines[0].count + lines[1].count, 11);
  EXPECT_GT(lines[1].top, lines[0].top);
  const auto rects = narrow->CharRects();
  ASSERT_EQ(rects.size(), 12u);
  EXPECT_NEAR(rects[6].x, 0, 1e-6);  // 'w' starts the second line
  EXPECT_GT(rects[6].y, rects[0].y);
  EXPECT_EQ(rects[11].width, 0);
  for (int i = 1; i < 5; ++i) EXPECT_GT(rects[i].x, rects[i - 1].x);
  EXPECT_NEAR(narrow->Height(), lines[1].top + lines[1].height, 1e-6);

  auto wide = Make(U"Hello world", 400);
  EXPECT_EQ(wide->Lines().size(), 1u);
  EXPECT_GT(wide->CharRects()[6].x, 50);
}

TEST(TextLayout, RectangleHeightIsTheRunFontsAscentPlusDescent) {
  auto layout = Make(U"ab", 0);
  layout->SetFont(1, 1, Sans(48));
  const auto r = layout->CharRects();
  EXPECT_NEAR(r[1].height / r[0].height, 2.0, 0.05);
  EXPECT_GE(r[0].y, 0);
  EXPECT_GT(r[0].y, r[1].y);  // the small glyph sits on the shared baseline
}

TEST(TextLayout, NonCharactersAndClustersKeepOneRectanglePerCharacter) {
  // A combining accent, a lone surrogate and a character outside the BMP.
  auto layout = Make(std::u32string{U'e', 0x301, 0xD800, 0x1F600, U'x'}, 0);
  EXPECT_EQ(layout->CharCount(), 5);
  const auto r = layout->CharRects();
  ASSERT_EQ(r.size(), 6u);
  for (int i = 1; i < 5; ++i) EXPECT_GE(r[i].x, r[i - 1].x) << i;
  EXPECT_GT(r[4].x, r[0].x);
}

TEST(TextLayout, UnwrappedLinesAlignInTheWidthAndFixedLineHeightStacks) {
  auto right = Make(U"Hi", 200, false, TextAlign::Right);
  const auto r = right->CharRects();
  EXPECT_NEAR(r[2].x, 200, 0.5);  // the end of the text at the right edge
  auto centre = Make(U"Hi", 200, false, TextAlign::Center);
  EXPECT_NEAR(centre->CharRects()[0].x, (200 - r[2].x + r[0].x) / 2, 0.5);
  auto longLine = Make(U"Hello world and more", 60, false);
  EXPECT_EQ(longLine->Lines().size(), 1u);

  auto fixed = Make(U"Hello world", 60, true, TextAlign::Natural, 40);
  const auto lines = fixed->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[1].top - lines[0].top, 40, 0.01);
}

TEST(TextLayout, AlignmentIsVisualAndNaturalIsTheStartOfTheLine) {
  // Hebrew, whose first strong character makes a paragraph of natural
  // direction right-to-left.
  const std::u32string hebrew{0x5E9, 0x5DC, 0x5D5, 0x5DD};
  struct Case { TextAlign align; vxdraw::TextDirection direction; bool atLeft; };
  const Case cases[] = {{TextAlign::Left, vxdraw::TextDirection::Natural, true},
                        {TextAlign::Right, vxdraw::TextDirection::Natural, false},
                        {TextAlign::Natural, vxdraw::TextDirection::Natural, false},
                        {TextAlign::Left, vxdraw::TextDirection::RightToLeft, true},
                        {TextAlign::Right, vxdraw::TextDirection::RightToLeft, false},
                        {TextAlign::Natural, vxdraw::TextDirection::RightToLeft, false},
                        {TextAlign::Justified, vxdraw::TextDirection::RightToLeft, false},
                        {TextAlign::Natural, vxdraw::TextDirection::LeftToRight, true},
                        {TextAlign::Right, vxdraw::TextDirection::LeftToRight, false}};
  for (const Case& c : cases) {
    ParagraphFormat f;
    f.width = 300;
    f.align = c.align;
    f.direction = c.direction;
    auto layout = TextLayout::Create(hebrew, f, Sans(24));
    ASSERT_TRUE(layout);
    const auto r = layout->CharRects();
    double left = 1e9, right = -1e9;
    for (int i = 0; i < 4; ++i) {
      left = std::min(left, r[i].x);
      right = std::max(right, r[i].x + r[i].width);
    }
    if (c.atLeft)
      EXPECT_NEAR(left, 0, 0.5) << static_cast<int>(c.align) << " " << static_cast<int>(c.direction);
    else
      EXPECT_NEAR(right, 300, 0.5) << static_cast<int>(c.align) << " " << static_cast<int>(c.direction);
  }
}

int CountInk(const std::vector<uint8_t>& px) {
  int n = 0;
  for (size_t i = 3; i < px.size(); i += 4) n += px[i] != 0;
  return n;
}

TEST(TextLayout, FillsInTheRangeColourAndStrokesOutlines) {
  auto layout = Make(U"I", 0);
  layout->SetFont(0, 1, Sans(40));
  layout->SetColor(0, 1, {1, 0, 0, 1});
  std::vector<uint8_t> px(64 * 64 * 4, 0);
  auto ctx = BitmapContext::Wrap(px.data(), 64, 64, 256);
  layout->FillLine(*ctx, 0, 10, 5);
  ctx.reset();
  int red = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i + 3] == 255) {
      EXPECT_EQ(px[i + 2], 255);  // byte order B, G, R, A
      EXPECT_EQ(px[i], 0);
      ++red;
    }
  EXPECT_GT(red, 50);

  std::vector<uint8_t> thin(64 * 64 * 4, 0), thick(64 * 64 * 4, 0);
  for (auto* buf : {&thin, &thick}) {
    auto c = BitmapContext::Wrap(buf->data(), 64, 64, 256);
    c->SetStrokeColor({0, 0, 1, 1});
    layout->StrokeLine(*c, 0, 10, 5, buf == &thin ? 3 : 10);
  }
  EXPECT_GT(CountInk(thin), 20);
  EXPECT_GT(CountInk(thick), CountInk(thin));
  EXPECT_EQ(thin[(30 * 64 + 60) * 4 + 3], 0);
}

TEST(BitmapContextShadow, PaintsTheBlurredOffsetShadowUnderTheLayer) {
  std::vector<uint8_t> px(32 * 32 * 4, 0);
  auto ctx = BitmapContext::Wrap(px.data(), 32, 32, 128);
  ctx->EndShadow();  // without a layer: nothing
  ctx->BeginShadow(6, 4, {0, 0, 1, 0.5});
  ctx->SetFillColor({1, 0, 0, 1});
  ctx->AddRect(4, 4, 8, 8);
  ctx->FillPath();
  ctx->EndShadow();
  ctx.reset();
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 32 + x) * 4]; };
  EXPECT_EQ(at(6, 6)[2], 255);  // the layer itself, red
  EXPECT_EQ(at(6, 6)[3], 255);
  // Inside the shadow only: blue at half opacity, premultiplied.
  EXPECT_NEAR(at(15, 12)[3], 128, 1);
  EXPECT_NEAR(at(15, 12)[0], 128, 1);
  EXPECT_EQ(at(15, 12)[2], 0);
  // The blurred edge: a third of the box covered.
  EXPECT_NEAR(at(18, 12)[3], 128 / 3.0, 2);
  EXPECT_EQ(at(25, 25)[3], 0);
}

}  // namespace draw2d_text_test
