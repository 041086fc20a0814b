// The shape drawing handler on small BGRA buffers: what it paints, where,
// with which bytes and switches, and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LogLines.h"
#include "layer/shapes/ShapeHandler.h"

namespace shapehandlertest {

using namespace Dorvik;

// The buffer record points into pixels. Moving a canvas keeps that storage, but a copy's record
// would still point at the first canvas's bytes.
struct Canvas {
  std::vector<uint8_t> pixels;
  BufferData buffer;
  // A stride of 0 means tightly packed rows, 4 bytes per pixel, so 16 pixels take 64 bytes. All
  // bytes start at zero, which Blank relies on.
  Canvas(int w, int h, int stride = 0) : pixels(static_cast<size_t>((stride ? stride : 4 * w) * h), 0) {
    buffer.pBuffer = pixels.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = stride ? stride : 4 * w;
    buffer.rectROI = {0, 0, w, h};
  }
  const uint8_t* At(int x, int y) const { return &pixels[static_cast<size_t>(y * buffer.nStride + 4 * x)]; }
  uint8_t Alpha(int x, int y) const { return At(x, y)[3]; }
  // Also true for a canvas with nothing painted, so a test of hard edges should check Blank as
  // well.
  bool OnlyHardAlphas() const {
    for (int y = 0; y < buffer.nHeight; ++y)
      for (int x = 0; x < buffer.nWidth; ++x)
        if (Alpha(x, y) != 0 && Alpha(x, y) != 255) return false;
    return true;
  }
  bool Blank() const {
    for (uint8_t b : pixels)
      if (b) return false;
    return true;
  }
};

ShapeParam Shape(SHAPE_TYPE type, Point begin, Point end, DRAW_TYPE draw = DRAW_TYPE_FILL, bool smooth = false) {
  ShapeParam s;
  s.shape_type = type;
  s.ptBegin = begin;
  s.ptEnd = end;
  s.draw_type = draw;
  s.crFill = {10, 20, 30, 255};
  s.crStroke = {10, 20, 30, 255};
  // Sets entries 0, 5, 10 and 15, the diagonal of the 4 x 4 matrix, to 1 and the rest to 0.
  for (int k = 0; k < MATRIX_SIZE; ++k) s.TransformMatrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  std::memset(s.DashLinePattern, 0, sizeof s.DashLinePattern);
  s.bAntiAliasing = smooth;
  return s;
}

// One drawing on a handler that lives for the whole test, as the shape
// tool's does.
struct Handler {
  CCGShapeHandler handler{7};
  Handler() { EXPECT_EQ(handler.Init(), S_OK); }
  ~Handler() { handler.Uninit(); }
  // Takes the shape by value because the handler wants a pointer it may write through. The target
  // is released even when drawing fails, so the next call can set another canvas on the same
  // handler.
  HRESULT Draw(Canvas& canvas, ShapeParam shape) {
    HRESULT hr = handler.SetGraphics(&canvas.buffer);
    if (hr != S_OK) return hr;
    hr = handler.Draw(&shape);
    handler.ReleaseGraphics();
    return hr;
  }
};

Canvas Drawn(const ShapeParam& shape, int w = 16, int h = 16) {
  Canvas canvas(w, h);
  Handler handler;
  EXPECT_EQ(handler.Draw(canvas, shape), S_OK);
  return canvas;
}

TEST(ShapeHandler, FillsTheSnappedRectangleWithBlueGreenRedAlphaBytes) {
  const Canvas canvas = Drawn(Shape(SHAPE_TYPE_RECTANGLE, {0, 0}, {10, 10}));
  EXPECT_TRUE(canvas.OnlyHardAlphas());
  const uint8_t colour[4] = {10, 20, 30, 255};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Pixels at 1, 10 and 11 lie near the snapped edge and may be painted or not. The check
      // after this one still requires the exact colour wherever something was painted.
      if (x >= 2 && x <= 9 && y >= 2 && y <= 9) {
        EXPECT_EQ(std::memcmp(canvas.At(x, y), colour, 4), 0) << x << "," << y;
      } else if (x == 0 || y == 0 || x >= 12 || y >= 12) {
        EXPECT_EQ(canvas.Alpha(x, y), 0) << x << "," << y;
      }
      if (canvas.Alpha(x, y)) {
        EXPECT_EQ(std::memcmp(canvas.At(x, y), colour, 4), 0) << x << "," << y;
      }
    }
  // Row 0 is the top row.
  const Canvas top = Drawn(Shape(SHAPE_TYPE_RECTANGLE, {0, 0}, {4, 1}));
  int topRows = 0, bottomRows = 0;
  for (int x = 0; x < 16; ++x) {
    topRows += top.Alpha(x, 0) + top.Alpha(x, 1);
    bottomRows += top.Alpha(x, 14) + top.Alpha(x, 15);
  }
  EXPECT_GT(topRows, 0);
  EXPECT_EQ(bottomRows, 0);
}

TEST(ShapeHandler, SnapsCornersAndSmoothsOnlySmoothedFills) {
  EXPECT_EQ(Drawn(Shape(SHAPE_TYPE_RECTANGLE, {0.2f, 0.2f}, {10.7f, 10.7f})).pixels,
            Drawn(Shape(SHAPE_TYPE_RECTANGLE, {0, 0}, {10, 10})).pixels);
  // Only a smoothed fill may have partial alpha; strokes and dashes stay hard even when smoothing
  // is asked for. A curved outline is used because its edges cross pixels, where smoothing shows.
  struct Case { DRAW_TYPE draw; bool smooth; bool hard; };
  for (const Case c : {Case{DRAW_TYPE_FILL, true, false}, Case{DRAW_TYPE_FILL, false, true},
                       Case{DRAW_TYPE_STROKE, true, true}, Case{DRAW_TYPE_DASHLINE, true, true}}) {
    ShapeParam ellipse = Shape(SHAPE_TYPE_ELLIPSE, {2, 3}, {27, 20}, c.draw, c.smooth);
    ellipse.nStrokeWidth = 2;
    ellipse.nDashPatternSize = 2;
    ellipse.DashLinePattern[0] = 5;
    ellipse.DashLinePattern[1] = 3;
    const Canvas canvas = Drawn(ellipse, 32, 24);
    EXPECT_FALSE(canvas.Blank());
    EXPECT_EQ(canvas.OnlyHardAlphas(), c.hard) << "draw type " << c.draw << " smooth " << c.smooth;
  }
}

TEST(ShapeHandler, RoundedCornersTakeTheClampedRadius) {
  auto rounded = [](int radius) {
    ShapeParam s = Shape(SHAPE_TYPE_ROUNDED_RECTANGLE, {2, 2}, {42, 22});
    s.nRoundedRadius = radius;
    return Drawn(s, 48, 28);
  };
  const Canvas ten = rounded(10);
  // The shape is 40 x 20, so a radius of 50 is cut to half the shorter side, 10. A negative radius
  // gives square corners, as the -3 case below shows.
  EXPECT_EQ(rounded(50).pixels, ten.pixels);
  EXPECT_EQ(ten.Alpha(3, 3), 0);  // the corner is cut
  EXPECT_EQ(ten.Alpha(22, 12), 255);
  const Canvas square = rounded(-3);
  EXPECT_EQ(square.Alpha(3, 3), 255);
  EXPECT_EQ(square.Alpha(40, 20), 255);
  EXPECT_EQ(square.Alpha(3, 12), 255);
  EXPECT_EQ(square.Alpha(1, 1), 0);
  EXPECT_EQ(square.Alpha(44, 24), 0);
}

// One handler serves all the draws because the dash pattern it keeps between them is what is
// tested. Order matters: size 0 comes first, while no pattern is stored, and so draws solid; after
// a valid pattern of two entries, sizes 17 and -1 repeat that one.
TEST(ShapeHandler, DashPatternsOfBadSizesKeepThePreviousOne) {
  Handler h;
  auto line = [&h](int size, float on, float off) {
    ShapeParam s = Shape(SHAPE_TYPE_RECTANGLE, {2, 2}, {60, 12}, DRAW_TYPE_DASHLINE);
    s.nStrokeWidth = 2;
    s.nDashPatternSize = size;
    s.DashLinePattern[0] = on;
    s.DashLinePattern[1] = off;
    Canvas canvas(64, 16);
    EXPECT_EQ(h.Draw(canvas, s), S_OK);
    return canvas.pixels;
  };
  Canvas solid(64, 16);
  ShapeParam stroke = Shape(SHAPE_TYPE_RECTANGLE, {2, 2}, {60, 12}, DRAW_TYPE_STROKE);
  stroke.nStrokeWidth = 2;
  ASSERT_EQ(h.Draw(solid, stroke), S_OK);
  EXPECT_EQ(line(0, 4, 2), solid.pixels);
  const std::vector<uint8_t> dashed = line(2, 4, 2);
  EXPECT_NE(dashed, solid.pixels);
  EXPECT_EQ(line(17, 9, 9), dashed);
  EXPECT_EQ(line(-1, 9, 9), dashed);
}

TEST(ShapeHandler, StrokeWidthStaysInPixelsUnderTheShapeTransform) {
  ShapeParam s = Shape(SHAPE_TYPE_RECTANGLE, {2, 2}, {12, 12}, DRAW_TYPE_STROKE);
  s.nStrokeWidth = 3;
  // Scaling by 2 turns the snapped edges 2.5 and 12.5 into 5 and 25. A width that scaled too would
  // paint 6 pixels instead of 3.
  s.TransformMatrix[0] = 2;
  s.TransformMatrix[5] = 2;
  const Canvas canvas = Drawn(s, 32, 32);
  // The left edge at x = 5 (2.5 × 2), 3 pixels wide; the middle row of the
  // shape crosses it.
  int painted = 0;
  // Row 15 is halfway between the edges, and stopping before x = 16 keeps the right edge out of
  // the count.
  for (int x = 0; x < 16; ++x) painted += canvas.Alpha(x, 15) ? 1 : 0;
  EXPECT_EQ(painted, 3);
  EXPECT_EQ(canvas.Alpha(24, 15), 255);  // the right edge at x = 25
  EXPECT_EQ(canvas.Alpha(15, 15), 0);
}

TEST(ShapeHandler, PolygonsAndStars) {
  ShapeParam hexagon = Shape(SHAPE_TYPE_REGULARPOLYGON, {16, 16}, {16, 4});
  hexagon.nNumSides = 6;
  const Canvas drawn = Drawn(hexagon, 32, 32);
  EXPECT_EQ(drawn.Alpha(16, 16), 255);
  EXPECT_EQ(drawn.Alpha(1, 1), 0);
  // Drawn expects S_OK, so too few sides paint nothing without an error, whereas the contour
  // generators return E_INVALIDARG for two sides.
  for (int sides : {2, 0}) {
    hexagon.nNumSides = sides;
    EXPECT_TRUE(Drawn(hexagon, 32, 32).Blank()) << sides;
  }
  ShapeParam star = Shape(SHAPE_TYPE_STAR, {16, 16}, {16, 2});
  star.nNumSides = 5;
  star.fIndent = 0.5f;
  const Canvas starred = Drawn(star, 32, 32);
  EXPECT_EQ(starred.Alpha(16, 16), 255);
  EXPECT_EQ(starred.Alpha(16, 3), 255);   // the top point
  // The tips are 14 pixels from the centre and the inner corners 14 x 0.5 = 7, so the notch below
  // the centre ends near y = 23 and row 27 is outside.
  EXPECT_EQ(starred.Alpha(16, 27), 0);    // between the two lower points
  // Both ends of the range from 0 to 1 are excluded: an indent of exactly 0 or 1 paints nothing,
  // and the draw still returns S_OK.
  for (float indent : {0.0f, 1.0f, -0.5f}) {
    star.fIndent = indent;
    EXPECT_TRUE(Drawn(star, 32, 32).Blank()) << indent;
  }
}

TEST(ShapeHandler, LifeCycleRefusalsAndLogLines) {
  CCGShapeHandler handler(1);
  Canvas canvas(16, 16);
  EXPECT_EQ(handler.SetGraphics(&canvas.buffer), E_FAIL);  // before Init
  // The null check comes before the check for Init, so the result is E_POINTER and not E_FAIL.
  EXPECT_EQ(handler.SetGraphics(nullptr), E_POINTER);
  EXPECT_EQ(handler.Init(), S_OK);
  EXPECT_EQ(handler.Init(), S_FALSE);
  // A stride of 66 bytes is not a whole number of 4-byte pixels and is refused.
  Canvas odd(16, 16, 4 * 16 + 2);
  EXPECT_EQ(handler.SetGraphics(&odd.buffer), E_FAIL);
  BufferData none = canvas.buffer;
  none.pBuffer = nullptr;
  EXPECT_EQ(handler.SetGraphics(&none), E_POINTER);

  ShapeParam rect = Shape(SHAPE_TYPE_RECTANGLE, {0, 0}, {10, 10});
  {
    LogLines log;
    EXPECT_EQ(handler.Draw(&rect), S_OK);  // no target: nothing painted
    EXPECT_EQ(log.Count("INTERFACE: int Dorvik::CCGShapeHandler::Draw(Dorvik::ShapeParam *)() >>> entry"), 1);
    EXPECT_EQ(log.Count("INTERFACE: int Dorvik::CCGShapeHandler::Draw(Dorvik::ShapeParam *)() <<< end"), 1);
  }
  {
    LogLines log;
    EXPECT_EQ(handler.Draw(nullptr), E_POINTER);
    // A null shape returns before the closing log line is written.
    EXPECT_EQ(log.Count("<<< end"), 0);
  }
  ASSERT_EQ(handler.SetGraphics(&canvas.buffer), S_OK);
  {
    LogLines log;
    ShapeParam unknown = rect;
    unknown.shape_type = static_cast<SHAPE_TYPE>(7);
    EXPECT_EQ(handler.Draw(&unknown), S_OK);
    EXPECT_EQ(log.Count("No shape drawing algo implement"), 1);
  }
  ShapeParam singular = rect;
  // An all-zero matrix has no inverse; the draw returns S_OK and paints nothing. The Blank check
  // below covers the unknown shape type too, as both were drawn on this canvas.
  for (float& m : singular.TransformMatrix) m = 0;
  EXPECT_EQ(handler.Draw(&singular), S_OK);
  EXPECT_TRUE(canvas.Blank());
  EXPECT_EQ(handler.ReleaseGraphics(), S_OK);
  EXPECT_EQ(handler.Uninit(), S_OK);
  EXPECT_EQ(handler.SetGraphics(&canvas.buffer), E_FAIL);
}

}  // namespace shapehandlertest
