// Paragraph layout, character rectangles, lines and drawing of the text
// layout in Liberation Sans (installed with the build's packages).
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BitmapContextAccess.h"
#include "platform/Draw2D.h"
#include "platform/TextLayout.h"
#include "platform/ImagePrimitives.h"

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

// Past 65,535 pixels an em fails in FreeType (and the failed font leaked,
// which the leak checker of the sanitizer tree reports): such a size, or one
// far past what a float's int holds, lays out as the largest em.
TEST(TextLayout, AnEmPastTheFontLibrariesLimitIsTheLargestTheyTake) {
  const auto height = [](double size) {
    auto layout = TextLayout::Create(U"Hello", ParagraphFormat{}, Sans(size));
    EXPECT_TRUE(layout);
    return layout ? layout->Height() : 0.0;
  };
  const double largest = height(65535);
  EXPECT_GT(largest, 65535 * 0.9);
  for (double size : {65535.5, 65536.0, 1e6, 8.2e20}) EXPECT_DOUBLE_EQ(height(size), largest) << size;
  auto layout = TextLayout::Create(U"ab", ParagraphFormat{}, Sans(24));
  layout->SetFont(1, 1, Sans(1e9));
  EXPECT_NEAR(layout->CharRects()[1].height, largest, 1e-6);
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

// The shadow as a layer of the whole canvas gives it, built here from the
// parts: the drawing on a transparent canvas of its own (with the transform,
// not the clip), that canvas's alpha blurred over the whole canvas (the
// Gaussian reading transparency beyond it, the 3 × 3 box averaging the
// pixels that exist, rounded to the nearest), painted in the colour moved by
// the offset, then the drawing, both within the clip (device space).
using Drawing = std::function<void(BitmapContext&)>;

struct ShadowCase {
  const Drawing& draw;
  const vxdraw::Affine& transform;
  const double* clip;  // x, y, width, height, or none
  double dx, dy, sigma;
  vxdraw::Rgba colour;
};

std::vector<uint8_t> WholeCanvasShadow(std::vector<uint8_t> px, int w, int h, const ShadowCase& c) {
  // A layer cairo made itself: cairo knows it starts clear and composites
  // its first drawing accordingly (a caller's memory it cannot know so).
  cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  {
    auto ctx = vxdraw::BitmapContextAccess::OverSurface(drawn, w, h);
    ctx->Concat(c.transform);
    c.draw(*ctx);
  }
  cairo_surface_flush(drawn);
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      alpha[size_t(y) * w + x] = cairo_image_surface_get_data(drawn)[y * cairo_image_surface_get_stride(drawn) + 4 * x + 3];
  std::vector<uint8_t> mask(alpha);
  if (c.sigma < 0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned sum = 0, n = 0;
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy)
          for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx, ++n) sum += alpha[size_t(yy) * w + xx];
        mask[size_t(y) * w + x] = static_cast<uint8_t>((sum + n / 2) / n);
      }
  } else if (c.sigma > 0) {
    const IppiSize roi{w, h};
    const int step = w * 4;
    std::vector<Ipp32f> in(alpha.size()), out(alpha.size());
    const Ipp32u kernel = static_cast<Ipp32u>(2 * std::ceil(3 * c.sigma) + 1);
    EXPECT_EQ(ippiConvert_8u32f_C1R(alpha.data(), w, in.data(), step, roi), ippStsNoErr);
    EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(in.data(), step, out.data(), step, roi, kernel,
                                            static_cast<Ipp32f>(c.sigma), ippBorderConst, 0.0f, nullptr),
              ippStsNoErr);
    EXPECT_EQ(ippiConvert_32f8u_C1RSfs(out.data(), step, mask.data(), w, roi, ippRndNear, 0), ippStsNoErr);
  }
  cairo_surface_t* target = cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_ARGB32, w, h, 4 * w);
  cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(shadow);
  for (int y = 0; y < h; ++y)
    std::memcpy(cairo_image_surface_get_data(shadow) + y * cairo_image_surface_get_stride(shadow),
                &mask[size_t(y) * w], size_t(w));
  cairo_surface_mark_dirty(shadow);
  cairo_t* cr = cairo_create(target);
  if (c.clip) {
    cairo_rectangle(cr, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    cairo_clip(cr);
  }
  cairo_set_source_rgba(cr, c.colour.red, c.colour.green, c.colour.blue, c.colour.alpha);
  cairo_mask_surface(cr, shadow, c.dx, c.dy);
  cairo_set_source_surface(cr, drawn, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(drawn);
  cairo_surface_destroy(shadow);
  cairo_surface_destroy(target);
  return px;
}

TEST(BitmapContextShadow, SameAsALayerOfTheWholeCanvas) {
  // Only the drawn box and the blur's reach are worked on: every pixel must
  // still be the one a layer and a blur of the whole canvas give, wherever
  // the drawing sits (at the edges, half outside, nowhere) and whatever the
  // offset (fractional ones sample between mask pixels). A stretched image
  // is the one exception: its pattern's transform, moved to the drawn box's
  // corner in double precision, may sample a 65536th of a pixel elsewhere,
  // which moves a few of its blended pixels by a level or two.
  constexpr int w = 203, h = 97;
  auto title = Make(U"Shadow gy", 0);
  title->SetFont(0, 9, Sans(30));
  title->SetColor(0, 9, {1, 1, 1, 1});
  struct Named {
    const char* name;
    Drawing draw;
    int tolerance = 0;
  };
  const Named drawings[] = {
      {"text, filled and stroked",
       [&](BitmapContext& c) {
         title->FillLine(c, 0, 20.3, 10.6);
         c.SetStrokeColor({1, 0, 0, 1});
         title->StrokeLine(c, 0, 20.3, 10.6, 3);
       }},
      {"paths over the edges",
       [](BitmapContext& c) {
         c.SetFillColor({0, 1, 0, 0.75});
         c.AddEllipseInRect(-12.5, 60.25, 40, 50);
         c.FillPath();
         c.SetShouldAntialias(false);
         c.AddRect(180.5, -6, 40, 30);
         c.FillPath();
         c.SetShouldAntialias(true);
         c.SetStrokeColor({0, 0, 1, 1});
         c.SetLineWidth(2.5);
         c.MoveTo(60, 90);
         c.CurveTo(100, 20, 140, 120, 202.5, 50);
         c.StrokePath();
       }},
      {"an image, scaled",
       [](BitmapContext& c) {
         std::vector<uint32_t> image(6 * 4);
         for (size_t i = 0; i < image.size(); ++i) image[i] = (i % 2 ? 0x80402010u : 0xFF00FF00u);
         c.DrawImage(reinterpret_cast<const uint8_t*>(image.data()), 6, 4, 24, vxdraw::PixelForm::kPremultipliedBGRA,
                     150.5, 40.25, 33, 21);
       },
       2},
      {"nothing", [](BitmapContext&) {}},
  };
  const vxdraw::Affine identity, scaled{0.9, 0, 0, 1.1, 3.5, -2};
  // ClipToRect(10, 5, 150, 70) under `scaled`, in device space.
  const double clip[] = {12.5, 3.5, 135, 77};
  const double sigmas[] = {-1, 0, 1.5, 4, 40};
  const double offsets[][2] = {{3, 3}, {2.5, -1.25}, {-30, 12}};
  std::vector<uint8_t> base(size_t(w) * h * 4);
  for (size_t i = 0; i < base.size(); i += 4) {
    const uint8_t a = static_cast<uint8_t>((i / 4 * 7) % 256);
    base[i] = base[i + 1] = base[i + 2] = a / 2;
    base[i + 3] = a;
  }
  for (const Named& d : drawings)
    for (bool transformed : {false, true})
      for (double sigma : sigmas)
        for (const auto& offset : offsets) {
          const ShadowCase c{d.draw, transformed ? scaled : identity, transformed ? clip : nullptr,
                             offset[0], offset[1], sigma, {0.2, 0.1, 0.6, 0.7}};
          std::vector<uint8_t> px = base;
          {
            auto ctx = BitmapContext::Wrap(px.data(), w, h, 4 * w);
            if (transformed) {
              ctx->Concat(scaled);
              ctx->ClipToRect(10, 5, 150, 70);
            }
            if (sigma < 0)
              ctx->BeginShadow(c.dx, c.dy, c.colour);
            else
              ctx->BeginShadow(c.dx, c.dy, c.colour, sigma);
            d.draw(*ctx);
            ctx->EndShadow();
          }
          const std::vector<uint8_t> expected = WholeCanvasShadow(base, w, h, c);
          int beyond = 0, largest = 0;
          for (size_t i = 0; i < px.size(); ++i) {
            const int diff = std::abs(int(px[i]) - int(expected[i]));
            largest = std::max(largest, diff);
            beyond += diff > d.tolerance;
          }
          EXPECT_EQ(beyond, 0) << d.name << (transformed ? ", scaled and clipped" : "") << ", sigma " << sigma
                                  << ", offset " << c.dx << ", " << c.dy << ": largest difference " << largest;
        }
}
}  // namespace draw2d_text_test
