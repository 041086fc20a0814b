// The drawing layer on small buffers: the wrapping rules, the pixel layout,
// the anti-aliasing switch, transforms and state, the tangent arc, dashes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Draw2D.h"
#include "platform/PdfDocument.h"
#include "ShadowBlur.h"

namespace draw2dtest {

// A zeroed block of pixels, four bytes each with no padding between rows, that a test draws into
// and then reads back. Context() hands out a raw pointer into the vector, so the canvas must
// outlive the context and the vector must not be resized while one is open.
struct Canvas {
  int width, height, stride;
  std::vector<uint8_t> pixels;
  Canvas(int w, int h) : width(w), height(h), stride(4 * w), pixels(static_cast<size_t>(4 * w * h), 0) {}
  // Bounds are not checked. On an 8 pixel wide canvas the stride is 32, so (3, 2) starts at byte 2
  // * 32 + 4 * 3 = 76.
  const uint8_t* At(int x, int y) const { return &pixels[static_cast<size_t>(y * stride + 4 * x)]; }
  uint8_t Alpha(int x, int y) const { return At(x, y)[3]; }
  std::unique_ptr<vxdraw::BitmapContext> Context() { return vxdraw::BitmapContext::Wrap(pixels.data(), width, height, stride); }
  // An alpha between 0 and 255 is the trace of a partly covered pixel, so for an opaque colour
  // this tells whether any edge was smoothed.
  bool OnlyHardAlphas() const {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (Alpha(x, y) != 0 && Alpha(x, y) != 255) return false;
    return true;
  }
};

TEST(Draw2D, WrapsOnlyLayoutsItCanDrawInto) {
  // The 64 spare bytes keep even the stride of 66 inside the buffer (16 * 66 = 1056 of 1088), so
  // that layout is refused for its numbers and not for a lack of memory.
  std::vector<uint8_t> buffer(4 * 16 * 16 + 64);
  struct Case { uint8_t* pixels; int w, h, stride; bool ok; };
  // A row of 16 pixels needs 64 bytes. Width 15 with that stride shows that padding is accepted;
  // 60 is too short for the row, and 66 is long enough but not a multiple of four.
  const Case cases[] = {
      {buffer.data(), 16, 16, 64, true},  {buffer.data(), 15, 16, 64, true},
      {nullptr, 16, 16, 64, false},       {buffer.data(), 0, 16, 64, false},
      {buffer.data(), 16, -1, 64, false}, {buffer.data(), 16, 16, 60, false},
      {buffer.data(), 16, 16, 66, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vxdraw::BitmapContext::Wrap(c.pixels, c.w, c.h, c.stride) != nullptr, c.ok) << c.w << "x" << c.h << " stride " << c.stride;
}

TEST(Draw2D, FillsBlueGreenRedAlphaFromTheTopRow) {
  Canvas canvas(8, 8);
  auto ctx = canvas.Context();
  ASSERT_TRUE(ctx);
  ctx->SetShouldAntialias(false);
  // Red is 30 and blue is 10, so the expected bytes 10, 20, 30 show the order. Alpha 1 keeps
  // premultiplication from changing them.
  ctx->SetFillColor({30 / 255.0, 20 / 255.0, 10 / 255.0, 1});
  ctx->AddRect(0, 0, 3, 2);
  ctx->FillPath();
  // The context is dropped before the bytes are read, so no drawing can still be pending on the
  // buffer.
  ctx.reset();
  const uint8_t expected[4] = {10, 20, 30, 255};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x < 3 && y < 2;
      for (int k = 0; k < 4; ++k) ASSERT_EQ(canvas.At(x, y)[k], inside ? expected[k] : 0) << x << "," << y;
    }
  // Edges through pixel centres: the pixels left of and above the far edges.
  Canvas half(8, 8);
  ctx = half.Context();
  ctx->SetShouldAntialias(false);
  ctx->AddRect(0.5, 0.5, 2, 3);
  ctx->FillPath();
  ctx.reset();
  // Across, the rectangle runs from 0.5 to 2.5: the centre of pixel 0 lies on the near edge and
  // stays empty, that of pixel 2 lies on the far edge and is filled. Down, 0.5 to 3.5 gives rows 1
  // to 3 in the same way.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(half.Alpha(x, y), x >= 1 && x <= 2 && y >= 1 && y <= 3 ? 255 : 0) << x << "," << y;
}

TEST(Draw2D, SmoothsOnlyWhenAntialiasingIsOn) {
  for (bool on : {true, false}) {
    Canvas canvas(24, 24);
    auto ctx = canvas.Context();
    ctx->SetShouldAntialias(on);
    ctx->SetFillColor({1, 1, 1, 1});
    // Curved, fractional edges are sure to cut through pixels, so with smoothing on some alpha
    // must fall between the extremes.
    ctx->AddEllipseInRect(2.3, 2.7, 18.1, 15.4);
    ctx->FillPath();
    ctx.reset();
    EXPECT_EQ(canvas.OnlyHardAlphas(), !on);
    EXPECT_EQ(canvas.Alpha(11, 10), 255);
    EXPECT_EQ(canvas.Alpha(0, 0), 0);
  }
}

TEST(Draw2D, PathPointsAreFixedWhenAddedAndStrokesUseTheTransformInForce) {
  Canvas canvas(32, 32);
  auto ctx = canvas.Context();
  ctx->SetShouldAntialias(false);
  ctx->SetStrokeColor({1, 1, 1, 1});
  ctx->SetLineWidth(2);
  ctx->Save();
  // The scale applies as the points are added: (1, 4) is stored as (4, 16) and (7, 4) as (28, 16).
  // Restore then drops it before the stroke, so the width of 2 is not scaled.
  EXPECT_TRUE(ctx->Concat({4, 0, 0, 4, 0, 0}));
  EXPECT_FALSE(ctx->Concat({0, 0, 0, 0, 5, 5}));  // singular: refused, nothing changes
  ctx->MoveTo(1, 4);
  ctx->LineTo(7, 4);
  ctx->Restore();
  ctx->StrokePath();  // a line from (4, 16) to (28, 16), 2 pixels wide
  ctx.reset();
  // Two pixels around y 16 are rows 15 and 16. Had the width been scaled to 8, rows 12 to 19 would
  // be filled and the checks on 13 and 18 would fail. The loop stays one pixel clear of both ends.
  for (int x = 5; x < 27; ++x) {
    EXPECT_EQ(canvas.Alpha(x, 15), 255) << x;
    EXPECT_EQ(canvas.Alpha(x, 16), 255) << x;
    EXPECT_EQ(canvas.Alpha(x, 13), 0) << x;
    EXPECT_EQ(canvas.Alpha(x, 18), 0) << x;
  }
}

TEST(Draw2D, ArcToPointRoundsTheCornerItTurns) {
  // A square with its top-left corner turned by an arc of `radius`.
  auto square = [](double radius) {
    Canvas canvas(20, 20);
    auto ctx = canvas.Context();
    ctx->SetShouldAntialias(false);
    ctx->SetFillColor({1, 1, 1, 1});
    ctx->MoveTo(0, 10);
    // With radius 8 the arc touches the left side at (0, 8) and the top at (8, 0). The path runs
    // straight from (0, 10) to the first point, and the next LineTo carries on from the second.
    ctx->ArcToPoint(0, 0, 10, 0, radius);
    ctx->LineTo(20, 0);
    ctx->LineTo(20, 20);
    ctx->LineTo(0, 20);
    ctx->ClosePath();
    ctx->FillPath();
    // The context is still open here and is destroyed after the return value is made. Moving a
    // vector keeps its storage, so the pointer the context holds stays valid until then.
    return canvas;
  };
  const Canvas rounded = square(8);
  EXPECT_EQ(rounded.Alpha(0, 0), 0);     // cut off by the arc
  // The centre of this pixel is (1.5, 1.5), about 9.2 from the arc's centre and so outside the
  // radius of 8.
  EXPECT_EQ(rounded.Alpha(1, 1), 0);
  EXPECT_EQ(rounded.Alpha(4, 4), 255);   // inside the arc (centre (8, 8))
  EXPECT_EQ(rounded.Alpha(9, 0), 255);   // past the second tangent point
  EXPECT_EQ(rounded.Alpha(0, 9), 255);   // past the first
  EXPECT_EQ(square(0).Alpha(0, 0), 255);  // a radius of 0 is a plain corner
}

TEST(Draw2D, DashesAndPatternsThatCannotBeDrawn) {
  auto strokeRow = [](const double* lengths, int count, bool* accepted) {
    Canvas canvas(40, 4);
    auto ctx = canvas.Context();
    ctx->SetShouldAntialias(false);
    ctx->SetStrokeColor({1, 1, 1, 1});
    ctx->SetLineWidth(2);
    *accepted = ctx->SetLineDash(0, lengths, count);
    // A width of 2 around y 2 covers rows 1 and 2; row 1 is the one read back.
    ctx->MoveTo(0, 2);
    ctx->LineTo(40, 2);
    ctx->StrokePath();
    ctx.reset();
    std::vector<uint8_t> row;
    for (int x = 0; x < 40; ++x) row.push_back(canvas.Alpha(x, 1));
    return row;
  };
  bool accepted = false;
  const std::vector<uint8_t> solid = strokeRow(nullptr, 0, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(solid, std::vector<uint8_t>(40, 255));
  const double onOff[] = {4, 2};
  const std::vector<uint8_t> dashed = strokeRow(onOff, 2, &accepted);
  EXPECT_TRUE(accepted);
  // The pattern repeats every 6 pixels: 0 to 3 are drawn, 4 and 5 are a gap, and 6 starts again.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(dashed[x], x % 6 < 4 ? 255 : 0) << x;
  const double negative[] = {4, -2}, zeros[] = {0, 0};
  // A refused pattern must report false and also leave the line solid, so both the row and the
  // flag are checked.
  EXPECT_EQ(strokeRow(negative, 2, &accepted), solid);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(strokeRow(zeros, 2, &accepted), solid);
  EXPECT_FALSE(accepted);
}

TEST(Draw2D, ImagesStretchIntoTheirRectangle) {
  // Two pixels, red then blue, premultiplied B G R A.
  const uint8_t image[8] = {0, 0, 255, 255, 255, 0, 0, 255};
  Canvas canvas(20, 10);
  auto ctx = canvas.Context();
  // Without interpolation each source pixel fills ten whole columns; blending would mix red and
  // blue around x 10 and break the exact comparison.
  ctx->SetInterpolation(false);
  ASSERT_TRUE(ctx->DrawImage(image, 2, 1, 8, vxdraw::PixelForm::kPremultipliedBGRA, 0, 0, 20, 10));
  ctx.reset();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* px = canvas.At(x, y);
      const bool red = x < 10;
      ASSERT_EQ(px[0], red ? 0 : 255) << x << "," << y;
      ASSERT_EQ(px[2], red ? 255 : 0) << x << "," << y;
      ASSERT_EQ(px[3], 255) << x << "," << y;
    }
  // Layouts that cannot be read are refused and draw nothing.
  Canvas other(4, 4);
  ctx = other.Context();
  EXPECT_FALSE(ctx->DrawImage(nullptr, 2, 1, 8, vxdraw::PixelForm::kPremultipliedBGRA, 0, 0, 4, 4));
  // Two pixels need 8 bytes a row, so a stride of 6 is too short.
  EXPECT_FALSE(ctx->DrawImage(image, 2, 1, 6, vxdraw::PixelForm::kPremultipliedBGRA, 0, 0, 4, 4));
  EXPECT_FALSE(ctx->DrawImage(image, 0, 1, 8, vxdraw::PixelForm::kOpaqueBGRX, 0, 0, 4, 4));
  // An empty destination is not an error: the call succeeds and paints nothing, unlike the
  // unreadable layouts above.
  EXPECT_TRUE(ctx->DrawImage(image, 2, 1, 8, vxdraw::PixelForm::kOpaqueBGRX, 0, 0, 0, 4));
  ctx.reset();
  for (uint8_t b : other.pixels) ASSERT_EQ(b, 0);
}

TEST(Draw2D, OpaqueFormCompositesOverBlack) {
  Canvas canvas(4, 4);
  auto ctx = vxdraw::BitmapContext::WrapOpaque(canvas.pixels.data(), 4, 4, 16);
  ASSERT_TRUE(ctx);
  EXPECT_FALSE(vxdraw::BitmapContext::WrapOpaque(canvas.pixels.data(), 4, 4, 14));
  ctx->SetShouldAntialias(false);
  // Half-transparent red over zeroed bytes leaves 255 * 128 / 255 = 128 in the red byte, the 0x80
  // checked below.
  ctx->SetFillColor({1, 0, 0, 128 / 255.0});
  ctx->AddRect(0, 0, 4, 4);
  ctx->FillPath();
  ctx.reset();
  // Only B G R are defined in this form.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(canvas.At(x, y)[0], 0);
      EXPECT_EQ(canvas.At(x, y)[1], 0);
      EXPECT_EQ(canvas.At(x, y)[2], 0x80);
    }
}

TEST(Draw2D, RecorderSeesEachPrimitiveWithItsArguments) {
  Canvas canvas(16, 16);
  auto ctx = canvas.Context();
  vxdraw::DrawRecorder recorder;
  // The context is given the recorder's address, so the recorder has to live until it is detached.
  ctx->SetRecorder(&recorder);
  const vxdraw::Rgba fill{0.25, 0.5, 0.75, 0.5};
  ctx->SetFillColor(fill);
  ctx->MoveTo(1.5, 2.25);
  ctx->CurveTo(3, 4, 5.5, 6, 7, 8.125);
  ctx->FillPath();
  ctx->SetRecorder(nullptr);
  // Drawn after detaching, so it must not appear. Setting the colour adds no entry either; it
  // travels with the fill, which leaves three.
  ctx->MoveTo(0, 0);
  ASSERT_EQ(recorder.primitives.size(), 3u);
  EXPECT_EQ(recorder.primitives[0].op, vxdraw::DrawPrimitive::kMoveTo);
  EXPECT_EQ(recorder.primitives[0].args, (std::vector<double>{1.5, 2.25}));
  EXPECT_EQ(recorder.primitives[1].op, vxdraw::DrawPrimitive::kCurveTo);
  EXPECT_EQ(recorder.primitives[1].args, (std::vector<double>{3, 4, 5.5, 6, 7, 8.125}));
  EXPECT_EQ(recorder.primitives[2].op, vxdraw::DrawPrimitive::kFillPath);
  const vxdraw::Rgba& c = recorder.primitives[2].colour;
  EXPECT_EQ(c.red, 0.25);
  EXPECT_EQ(c.green, 0.5);
  EXPECT_EQ(c.blue, 0.75);
  EXPECT_EQ(c.alpha, 0.5);
}

TEST(Draw2D, CurveToBendsThroughItsControlPoints) {
  // A cubic from (0, 8) to (16, 8) with both control points at y 0 peaks at
  // y 2 in the middle: the fill under it covers (8, 3) but not (8, 1).
  Canvas canvas(16, 10);
  auto ctx = canvas.Context();
  ctx->SetShouldAntialias(false);
  ctx->MoveTo(0, 8);
  // At the middle of the curve the end points weigh 1/8 each and the control points add nothing,
  // so y = 8/8 + 8/8 = 2.
  ctx->CurveTo(0, 0, 16, 0, 16, 8);
  ctx->ClosePath();
  ctx->FillPath();
  ctx.reset();
  EXPECT_EQ(canvas.Alpha(8, 3), 255);
  EXPECT_EQ(canvas.Alpha(8, 1), 0);
  EXPECT_EQ(canvas.Alpha(8, 9), 0);
}

TEST(Draw2D, GaussianShadowsSpreadBySigma) {
  // A red square at (10, 10)-(20, 20) casting a blue shadow 20 pixels right
  // and down: the 3 × 3 box reaches one pixel past the square's copy, the
  // Gaussian of sigma 2 about three sigmas; sigma 0 none; both keep the
  // shadow's centre.
  auto shadowOf = [](int form) {
    Canvas c(64, 64);
    auto ctx = c.Context();
    const vxdraw::Rgba blue{0, 0, 1, 1};
    // A negative form picks the overload without a sigma, the box blur; anything else is passed on
    // as the sigma.
    if (form < 0) {
      ctx->BeginShadow(20, 20, blue);
    } else {
      ctx->BeginShadow(20, 20, blue, form);
    }
    ctx->SetFillColor(vxdraw::Rgba{1, 0, 0, 1});
    ctx->AddRect(10, 10, 10, 10);
    ctx->FillPath();
    ctx->EndShadow();
    return c;
  };
  const Canvas box = shadowOf(-1), gauss = shadowOf(2), sharp = shadowOf(0);
  EXPECT_EQ(255, gauss.At(15, 15)[2]);  // the square itself, unblurred
  // The square's copy starts at row 30. The box reaches row 29 but not 28; the Gaussian still
  // shows at 26, four rows out, and is gone at 22, eight rows out.
  EXPECT_GT(box.At(30 + 5, 29)[0], 0);
  EXPECT_EQ(0, box.At(30 + 5, 28)[0]);
  EXPECT_EQ(0, sharp.At(30 + 5, 29)[0]);
  EXPECT_EQ(255, sharp.At(30 + 5, 30)[0]);
  EXPECT_GT(gauss.At(30 + 5, 26)[0], 0);
  EXPECT_EQ(0, gauss.At(30 + 5, 22)[0]);
  // The blue-weighted mean finds the shadow's centre. The copy covers pixels 30 to 39, whose mean
  // index is 34.5, and the red square has no blue to disturb the sum.
  double sum = 0, sx = 0, sy = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      sum += gauss.At(x, y)[0];
      sx += gauss.At(x, y)[0] * x;
      sy += gauss.At(x, y)[0] * y;
    }
  EXPECT_NEAR(34.5, sx / sum, 0.05);
  EXPECT_NEAR(34.5, sy / sum, 0.05);
}

TEST(Draw2D, ShadowMaskBytesRoundHalvesToEvenAndStayInRange) {
  // The vector form against the plain one over every length up to 40 (the
  // vector loop and its tail) from an unaligned start.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // 0.49999997 catches adding a half and truncating, since that sum rounds to 1 in single
  // precision. The 3e9 values lie beyond a 32-bit integer, and NaN must become 0.
  const std::vector<std::pair<float, int>> cases = {
      {0.5f, 0},   {1.5f, 2},      {2.5f, 2},    {254.5f, 254}, {0.49999997f, 0}, {127.50001f, 128}, {255.4f, 255},
      {255.5f, 255}, {300.0f, 255}, {3e9f, 255},  {-0.4f, 0},    {-7.0f, 0},       {-3e9f, 0},        {nan, 0},
      {inf, 255},  {-inf, 0},      {17.0f, 17},  {1e-30f, 0},
  };
  // The first float is only there to shift the input off the start of the allocation; the 40 after
  // it cycle through the cases.
  std::vector<float> in(41);
  for (size_t i = 0; i + 1 < in.size(); ++i) in[i + 1] = cases[i % cases.size()].first;
  for (size_t n = 0; n < in.size(); ++n) {
    // Each output has one byte more than the row, preset to 7 to reveal a write past the end.
    std::vector<uint8_t> plain(n + 1, 7), vector(n + 1, 7);
    vxdraw::MaskBytesPlain(in.data() + 1, plain.data(), n);
    vxdraw::MaskBytes(in.data() + 1, vector.data(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(plain[i], cases[i % cases.size()].second) << "value " << cases[i % cases.size()].first;
      ASSERT_EQ(vector[i], plain[i]) << "length " << n << ", at " << i;
    }
    EXPECT_EQ(vector[n], 7);  // nothing written past the row
  }
}

// A PDF of pages of their own sizes, one page open at a time, each page's
// bitmap at one pixel per point over white on request.
TEST(PdfDocument, PagesOfTheirOwnSizes) {
  const std::string path = testing::TempDir() + "pages.pdf";
  std::unique_ptr<vxdraw::PdfDocument> doc = vxdraw::PdfDocument::Create(path);
  ASSERT_NE(doc, nullptr);
  // Calls out of order are refused without spoiling the document: ending with no page open here,
  // and beginning a second page while one is open below.
  EXPECT_FALSE(doc->EndPage());
  EXPECT_EQ(doc->BeginPage(0.5, 100), nullptr);
  vxdraw::BitmapContext* page = doc->BeginPage(200, 100);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(doc->BeginPage(200, 100), nullptr);
  page->SetFillColor({1, 0, 0, 1});
  page->AddRect(0, 0, 50, 100);
  page->FillPath();
  std::vector<uint8_t> png;
  EXPECT_TRUE(doc->EndPage(&png));
  // The header reads below reach byte 23, so a shorter result has to stop the test first.
  ASSERT_GT(png.size(), 24u);
  // PNG header: width and height big-endian at bytes 16 and 20.
  auto be32 = [&](size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
  EXPECT_EQ(be32(16), 200);
  EXPECT_EQ(be32(20), 100);
  ASSERT_NE(doc->BeginPage(100.4, 300), nullptr);
  EXPECT_TRUE(doc->EndPage());
  // Only the two pages that opened count, not the refused ones.
  EXPECT_EQ(doc->PageCount(), 2);
  EXPECT_TRUE(doc->Finish());
  EXPECT_EQ(doc->BeginPage(10, 10), nullptr);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The page boxes are searched for as plain text in the raw file; the second keeps its fraction,
  // 100.4.
  EXPECT_NE(bytes.find("/MediaBox [ 0 0 200 100 ]"), std::string::npos);
  EXPECT_NE(bytes.find("/MediaBox [ 0 0 100.4 300 ]"), std::string::npos);
  std::remove(path.c_str());
  EXPECT_EQ(vxdraw::PdfDocument::Create("/nonexistent-dir/x.pdf"), nullptr);
}

}  // namespace draw2dtest
