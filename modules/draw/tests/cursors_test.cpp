// Cursors and shapes: their geometry as the drawing layer receives it (the
// object in process, with a recorder) and their pixels on the staged
// plug-in.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CGDIDrawHelper.h"
#include "DrawTestKit.h"
#include "platform/ImageRecords.h"

namespace drawtest {
namespace {

using vxdraw::DrawPrimitive;

// Compares the channels exactly, with no tolerance. The expected side has to come from
// vxgdi::CreateColor too, so that both sides carry the same rounding.
bool Same(const vxdraw::Rgba& a, const vxdraw::Rgba& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// One painted shape: what was added (its op and arguments) and the colour
// of the fill or stroke that painted it.
struct Shape {
  DrawPrimitive::Op op;
  // Rectangles and ellipses hold x, y, width, height; lines hold x0, y0, x1, y1.
  std::vector<double> args;
  vxdraw::Rgba colour;
  // Taken from the operation that painted the shape: true for a fill, false for a stroke.
  bool filled;
};

// Runs the helper in process with a recorder attached, so tests can check exact coordinates and
// colours that blended pixels would hide.
class Recorded : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(helper.InitBuffer(64, 64, false, false), S_OK);
    // The recorder only sees what is drawn from here on, after the surface exists.
    helper.SetRecorder(&recorder);
  }
  // Rectangles and ellipses with their paint, and lines (move + line) as
  // kLineTo shapes of four values.
  std::vector<Shape> Shapes() const {
    // Shapes wait in pending until a fill or stroke paints the whole path, since the colour is
    // known only then. A shape that is never painted is left out of the result.
    std::vector<Shape> out, pending;
    std::vector<double> from;
    for (const DrawPrimitive& p : recorder.primitives) {
      switch (p.op) {
        case DrawPrimitive::kMoveTo: from = p.args; break;
        case DrawPrimitive::kLineTo:
          // A line starts where the last move or line ended, so a move has to come first; without
          // one, from is empty and has no element 0.
          pending.push_back({DrawPrimitive::kLineTo, {from[0], from[1], p.args[0], p.args[1]}, {}, false});
          // Chains the segments: move (5, 0), line (0, 10), line (5, 8) gives {5, 0, 0, 10} and
          // then {0, 10, 5, 8}.
          from = p.args;
          break;
        case DrawPrimitive::kAddRect:
        case DrawPrimitive::kAddEllipseInRect: pending.push_back({p.op, p.args, {}, false}); break;
        case DrawPrimitive::kFillPath:
        case DrawPrimitive::kStrokePath:
          for (Shape& s : pending) {
            s.colour = p.colour;
            s.filled = p.op == DrawPrimitive::kFillPath;
            out.push_back(s);
          }
          // The paint used up the path; keeping it would report the same shapes again at the next
          // fill or stroke.
          pending.clear();
          break;
        default: break;
      }
    }
    return out;
  }
  // Rebuilds the list from the whole recording on each call, in paint order. Tests that draw twice
  // clear recorder.primitives in between, or the earlier shapes would be counted as well.
  std::vector<Shape> Of(DrawPrimitive::Op op) const {
    std::vector<Shape> out;
    for (const Shape& s : Shapes())
      if (s.op == op) out.push_back(s);
    return out;
  }
  CGDIDrawHelper helper;
  vxdraw::DrawRecorder recorder;
};

using V = std::vector<double>;
// The faint black of the two rings that lie on either side of an ellipse's main ring.
const vxdraw::Rgba kEdge = vxgdi::CreateColor(0, 0, 0, 48);

TEST_F(Recorded, EllipseWithEdgeRings) {
  // The drawing calls answer S_FALSE, not S_OK, when they have drawn, so the tests compare with
  // that exact value.
  EXPECT_EQ(helper.DrawEllipse(10, 10, 40, 20, 0x18, 3), S_FALSE);
  std::vector<Shape> e = Of(DrawPrimitive::kAddEllipseInRect);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].args, (V{10, 10, 40, 20}));
  // The three rings share a centre: insets of 0, 1 and 3 on every side take the width from 40 to
  // 38 and 34.
  EXPECT_EQ(e[1].args, (V{11, 11, 38, 18}));
  EXPECT_EQ(e[2].args, (V{13, 13, 34, 14}));
  EXPECT_TRUE(Same(e[0].colour, kEdge));
  EXPECT_TRUE(Same(e[1].colour, vxgdi::CreateColor(128, 128, 128, 255)));
  EXPECT_TRUE(Same(e[2].colour, kEdge));
  struct Case { int flags; vxdraw::Rgba colour; };
  // The flags pick the colour of the middle ring only, so the loop checks e[1].
  const Case cases[] = {{0x28, vxgdi::CreateColor(255, 255, 255, 216)},
                        {0x10, vxgdi::CreateColor(192, 192, 192, 255)},
                        {0, vxgdi::CreateColor(0, 0, 0, 255)}};
  for (const Case& c : cases) {
    recorder.primitives.clear();
    helper.DrawEllipse(10, 10, 40, 20, c.flags, 3);
    e = Of(DrawPrimitive::kAddEllipseInRect);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(Same(e[1].colour, c.colour)) << c.flags;
  }
}

TEST_F(Recorded, SpotRemovalEllipseArrowAndCursor) {
  // The colour is packed as alpha, red, green, blue: 0xFF00FF00 is opaque green.
  EXPECT_EQ(helper.DrawSpotRemovalEllipse(0, 0, 40, 30, 0xFF00FF00, 3, true, true), S_FALSE);
  std::vector<Shape> e = Of(DrawPrimitive::kAddEllipseInRect);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].args, (V{2, 2, 35, 25}));
  EXPECT_TRUE(Same(e[1].colour, vxgdi::CreateColor(0, 255, 0, 255)));
  std::vector<Shape> lines = Of(DrawPrimitive::kLineTo);
  ASSERT_EQ(lines.size(), 2u);
  // A cross centred on (21, 16) with arms of 3: x runs from 18 to 24 and y from 13 to 19.
  EXPECT_EQ(lines[0].args, (V{18, 16, 24, 16}));
  EXPECT_EQ(lines[1].args, (V{21, 13, 21, 19}));

  recorder.primitives.clear();
  EXPECT_EQ(helper.DrawArrow(0, 0, 10, 0x80FF0000), S_FALSE);
  lines = Of(DrawPrimitive::kLineTo);
  // Three lines join the four corners of the arrow; the edge from (10, 10) back to the tip is not
  // recorded as a line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(recorder.primitives.front().args, (V{5, 0}));
  EXPECT_EQ(lines[0].args, (V{5, 0, 0, 10}));
  EXPECT_EQ(lines[1].args, (V{0, 10, 5, 8}));
  EXPECT_EQ(lines[2].args, (V{5, 8, 10, 10}));
  EXPECT_TRUE(lines[2].filled);
  EXPECT_TRUE(Same(lines[2].colour, vxgdi::CreateColor(255, 0, 0, 128)));

  recorder.primitives.clear();
  EXPECT_EQ(helper.DrawSpotRemovalCursor(0, 0, 10, 4), S_FALSE);
  e = Of(DrawPrimitive::kAddEllipseInRect);
  ASSERT_EQ(e.size(), 3u);
  // Radius 10 and gap 4 put the centre at 10 + 4 = 14, so the outer ring spans 4 to 24. The other
  // two rings are each 1 further in.
  EXPECT_EQ(e[0].args, (V{4, 4, 20, 20}));
  EXPECT_EQ(e[1].args, (V{5, 5, 18, 18}));
  EXPECT_EQ(e[2].args, (V{6, 6, 16, 16}));
  lines = Of(DrawPrimitive::kLineTo);
  // Only the first two lines, the centre cross, are pinned down here; more may follow.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].args, (V{14, 11, 14, 17}));
  EXPECT_EQ(lines[1].args, (V{11, 14, 17, 14}));
  std::vector<Shape> rects = Of(DrawPrimitive::kAddRect);
  ASSERT_EQ(rects.size(), 4u);
  // Four bars, 8 long and 2 thick, point inward from the edges of a 28-wide square, 2 × (10 + 4),
  // and stop at 8 and 20.
  EXPECT_EQ(rects[0].args, (V{0, 13, 8, 2}));
  EXPECT_EQ(rects[1].args, (V{20, 13, 8, 2}));
  EXPECT_EQ(rects[2].args, (V{13, 0, 2, 8}));
  EXPECT_EQ(rects[3].args, (V{13, 20, 2, 8}));
}

TEST_F(Recorded, RedEyeRingAndTicksFromThirtyPixels) {
  // A width of 29 is enough to drop the ring and ticks, although the height of 40 is over the
  // limit.
  EXPECT_EQ(helper.DrawRedEyeCursor(0, 0, 29, 40), S_FALSE);
  EXPECT_TRUE(Of(DrawPrimitive::kAddEllipseInRect).empty());
  EXPECT_EQ(Of(DrawPrimitive::kAddRect).size(), 5u);  // centre and four frames
  EXPECT_EQ(Of(DrawPrimitive::kLineTo).size(), 4u);

  recorder.primitives.clear();
  EXPECT_EQ(helper.DrawRedEyeCursor(0, 0, 30, 30), S_FALSE);
  std::vector<Shape> e = Of(DrawPrimitive::kAddEllipseInRect);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].args, (V{0, 0, 30, 30}));
  EXPECT_TRUE(Same(e[0].colour, vxgdi::CreateColor(140, 100, 64, 128)));
  std::vector<Shape> rects = Of(DrawPrimitive::kAddRect);
  // The same five rectangles as in the small cursor, then eight for the ticks.
  ASSERT_EQ(rects.size(), 5u + 8u);
  // These two form a T lying on the left edge: a bar from y 8 to 22 and a stem from x 2 to 6, both
  // centred on y 15.
  EXPECT_EQ(rects[5].args, (V{0, 8, 2, 14}));
  EXPECT_EQ(rects[6].args, (V{2, 14, 4, 2}));
  // Four lines as before, and four more for each of the eight tick rectangles.
  EXPECT_EQ(Of(DrawPrimitive::kLineTo).size(), 4u + 4u * 8u);
}

// Places and sizes far off the surface, whose sums leave int's range, are
// drawn as given (and clipped away), with each operation's usual answer.
TEST_F(Recorded, FarArgumentsAreDrawnAsGiven) {
  const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case { const char* name; std::function<HRESULT()> draw; };
  const Case cases[] = {
      {"spot cursor", [&] { return helper.DrawSpotRemovalCursor(kMax, kMax, kMax, kMax); }},
      {"spot cursor, low", [&] { return helper.DrawSpotRemovalCursor(kMin, kMin, kMin, kMin); }},
      {"red eye", [&] { return helper.DrawRedEyeCursor(kMax, kMax, kMax, kMax); }},
      {"red eye, low", [&] { return helper.DrawRedEyeCursor(kMin, kMin, kMin, kMin); }},
      {"ellipse", [&] { return helper.DrawEllipse(kMax, kMax, kMax, kMax, 0, kMax); }},
      {"arrow", [&] { return helper.DrawArrow(kMax, kMax, kMax, 0xFF000000u); }},
      {"arrow, low", [&] { return helper.DrawArrow(kMin, kMin, kMin, 0xFF000000u); }},
      {"spot ellipse", [&] { return helper.DrawSpotRemovalEllipse(3e9f, 3e9f, 3e9f, 3e9f, 0xFF000000u, kMax, true,
                                                                  true); }},
  };
  // Only the answers matter here, so the recording is left to grow from case to case.
  for (const Case& c : cases) EXPECT_EQ(c.draw(), S_FALSE) << c.name;

  recorder.primitives.clear();
  EXPECT_EQ(helper.DrawSpotRemovalCursor(kMax, 0, 1, 0), S_FALSE);
  const std::vector<Shape> lines = Of(DrawPrimitive::kLineTo);
  ASSERT_GE(lines.size(), 1u);
  // The centre is kMax + 1 + 0 = 2147483648, one more than an int can hold, while a double holds
  // it exactly. In y the centre is 1, and arms of 3 give -2 to 4.
  EXPECT_EQ(lines[0].args, (V{2147483648.0, -2, 2147483648.0, 4}));
}

// Pixel tests on a 200 × 200 surface of the staged plug-in.
class Cursors : public StagedDraw {
 protected:
  void SetUp() override {
    // The base opens the plug-in and sets draw, which Init needs.
    StagedDraw::SetUp();
    ASSERT_EQ(Init(200, 200), S_OK);
  }
};

TEST_F(Cursors, RedEyeCentreIsPureRed) {
  ASSERT_EQ(CallSlot(draw, kDrawRedEyeCursor, 40, 40, 60, 60), S_FALSE);
  // The centre of the cursor: 40 + 60 / 2 = 70 both ways.
  const Pixel p = At(70, 70);
  EXPECT_EQ(p.b, 0);
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.a, 255);
}

TEST_F(Cursors, BrushShapesAndIcon) {
  vxtest::TempDir dir;
  // A red 8 × 8 icon.
  vximageio::PixelLayout layout;
  layout.width = layout.height = 8;
  layout.bitsPerComponent = 8;
  layout.bitsPerPixel = 32;
  layout.bytesPerRow = 32;
  layout.bitmapInfo = vximageio::kAlphaLast;
  std::vector<uint8_t> rgba;
  // 64 pixels in red, green, blue, alpha order, matching kAlphaLast; a row is 8 × 4 = 32 bytes.
  for (int i = 0; i < 64; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
  const std::string icon = dir / "icon.png";
  // The plug-in gets only a path, so the icon has to be on disk before the first brush call.
  ASSERT_TRUE(vximageio::WritePNG(*vximageio::CreateImage(layout, rgba.data()), icon));
  // Widens one char at a time, which suits an ASCII path.
  const std::wstring wideIcon(icon.begin(), icon.end());

  // Puts pixels on the surface first; otherwise the all-zero check below would hold even if the
  // refused call had cleared nothing.
  ASSERT_EQ(CallSlot(draw, kDrawRedEyeCursor, 40, 40, 60, 60), S_FALSE);
  EXPECT_EQ(CallSlot(draw, kDrawBrushCursor, 100, 100, 40, 0x20, 110, 110, 20, 0, wideIcon.c_str(), 3), E_NOTIMPL);
  // A final argument of 3 is refused, yet the previous drawing is gone.
  EXPECT_EQ(Bytes(), std::string(200 * 200 * 4, '\0'));

  ASSERT_EQ(CallSlot(draw, kDrawBrushCursor, 100, 100, 40, 0x20, 110, 110, 20, 0, wideIcon.c_str(), 1), S_FALSE);
  // Both circles have this centre, 100 + 40 / 2 and 110 + 20 / 2, and the icon covers it.
  Pixel p = At(120, 120);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.b, 0);
  EXPECT_EQ(p.a, 255);
  EXPECT_GT(At(100, 120).a, 0);  // the first circle's left edge

  const std::wstring missing = std::wstring(wideIcon) + L".none";
  // An icon that can't be found does not fail the call: the circles are drawn, and the centre is
  // transparent, with nothing left of the earlier icon.
  ASSERT_EQ(CallSlot(draw, kDrawBrushCursor, 100, 100, 40, 0x20, 110, 110, 20, 0, missing.c_str(), 1), S_FALSE);
  EXPECT_EQ(At(120, 120).a, 0);
  EXPECT_GT(At(100, 120).a, 0);
}

}  // namespace
}  // namespace drawtest
