// The engine's selection and shape operations on the engine object, its
// shape tool drawing through a recording handler: the argument and shape
// rules, the records and buffers handed on, the clipping, the merge and
// the empty-intersect rule, the failure lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LogLines.h"
#include "RecordingShapeHandler.h"
#include "layer/engine/DorvikEngine.h"
#include "layer/tests/StubLog.h"

namespace dorvik_shape_test {

using namespace Dorvik;

// The failure lines, as the operations write them.
const char* const kDrawLine = "[Assert] pShapeTool->Draw(&tempBufData, &tempShapeParam) , Error! hr=%x";
const char* const kHitTestLine = "[Assert] pShapeTool->HitTest(&tempShapeParam, ptTarget, pbRtn) , Error! hr=%x";

// The cast gives %x the unsigned value it expects, so a negative HRESULT prints as its 32-bit
// pattern. Both formats are under 100 characters, so 160 holds either one with its eight digits.
std::string Line(const char* format, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
  return text;
}

// Installs the recording handler and scripts S_OK for its four calls, so a test only has to script
// the step it wants to fail. The handler factory belongs to the class CShapeTool and not to an
// engine, so whatever a test installs would carry over into the next one without TearDown.
class ShapeOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CShapeTool::SetHandlerFactoryForTest(&recording_shape_handler::Make);
    // Cleared before scripting, so the calls a test counts later are its own and the four answers
    // below start from a blank log.
    StubLog::Instance().Clear();
    StubLog::Instance().Script("ShapeHandler.Init", S_OK);
    StubLog::Instance().Script("ShapeHandler.SetGraphics", S_OK);
    StubLog::Instance().Script("ShapeHandler.Draw", S_OK);
    StubLog::Instance().Script("ShapeHandler.ReleaseGraphics", S_OK);
  }
  void TearDown() override {
    // A null factory brings back the real drawing; tests that check pixels make the same call
    // themselves.
    CShapeTool::SetHandlerFactoryForTest(nullptr);
    StubLog::Instance().Clear();
  }
  // The arguments of the handler's calls named `name`.
  static std::vector<std::vector<std::string>> Calls(const std::string& name) {
    // The log's order is kept and a name never called gives an empty list, so one comparison
    // checks the number of calls as well as their arguments.
    std::vector<std::vector<std::string>> out;
    for (const StubCall& c : StubLog::Instance().Calls())
      if (c.Name() == name) out.push_back(c.arguments);
    return out;
  }
};

SelectionParam SelectRect(SHAPE_TYPE type, Point begin, Point end) {
  SelectionParam p{};
  p.selectType = SELECTION_SHAPE;
  p.selectShape.shape_type = type;
  p.selectShape.ptBegin = begin;
  p.selectShape.ptEnd = end;
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this is the identity and the
  // points keep their coordinates.
  for (int k = 0; k < 16; ++k) p.selectShape.TransformMatrix[k] = k % 5 == 0 ? 1.0f : 0.0f;
  return p;
}

// A one-channel mask with unpadded rows, filled with 7, which is neither of the values 0 and 255
// for unselected and fully selected. The buffer points into bytes, so the vector must not be
// resized, nor the Mask copied, while the buffer is in use.
struct Mask {
  std::vector<unsigned char> bytes;
  BufferData buffer;
  Mask(int w, int h) : bytes(static_cast<size_t>(w * h), 7) {
    buffer.pBuffer = bytes.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w;
    buffer.nChannelNumber = 1;
    buffer.rectROI = Rect{0, 0, w, h};
  }
};

TEST_F(ShapeOpsTest, SelectionByShape) {
  CDorvik engine;
  const std::string signature = "int CDorvik::Selection(Dorvik::BufferData *, Dorvik::SelectionParam *)";
  Mask mask(10, 3);
  const std::vector<unsigned char> untouched = mask.bytes;
  {
    // The log lives in its own block, so the two lines counted are the entry and the end of this
    // one call: a selection with no shape type chosen succeeds and writes nothing else.
    LogLines log;
    SelectionParam none{};
    EXPECT_EQ(engine.Selection(&mask.buffer, &none), S_OK);
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.Count("INTERFACE: " + signature + "() >>> entry"), 1);
    EXPECT_EQ(log.Count("INTERFACE: " + signature + "() <<< end"), 1);
  }
  // The first two boxes are empty, 3 - 3 = 0 wide and 2 - 2 = 0 high, and succeed without touching
  // the mask. The other three have a real box of 7 x 1, so it is their shape type that is refused.
  struct Case { SHAPE_TYPE type; Point begin, end; HRESULT expected; };
  for (const Case& c : {Case{SHAPE_TYPE_RECTANGLE, {3, 0}, {3, 2}, S_OK}, Case{SHAPE_TYPE_ELLIPSE, {1, 2}, {8, 2}, S_OK},
                        Case{SHAPE_TYPE_STAR, {1, 1}, {8, 2}, E_INVALIDARG},
                        Case{SHAPE_TYPE_ROUNDED_RECTANGLE, {1, 1}, {8, 2}, E_INVALIDARG},
                        Case{SHAPE_TYPE_REGULARPOLYGON, {1, 1}, {8, 2}, E_INVALIDARG}}) {
    SelectionParam p = SelectRect(c.type, c.begin, c.end);
    EXPECT_EQ(engine.Selection(&mask.buffer, &p), c.expected) << c.type;
    EXPECT_EQ(mask.bytes, untouched);
  }
  // Neither the empty boxes nor the refused types got as far as the handler, which also means the
  // single Draw expected below comes from the next selection alone.
  EXPECT_TRUE(Calls("ShapeHandler.Draw").empty());

  // A rectangle: drawn white and opaque into a 4-channel buffer whose rows
  // are 4 x 12 bytes, then remapped into the mask (the handler paints
  // nothing, so the mask takes the buffer's zero alpha).
  SelectionParam rect = SelectRect(SHAPE_TYPE_RECTANGLE, {1, 0}, {8, 2});
  EXPECT_EQ(engine.Selection(&mask.buffer, &rect), S_OK);
  // Width, height, row bytes and channels: the rows hold 12 pixels for a mask 10 wide, 48 bytes
  // and not 40, so the remapping has to step by the stride.
  EXPECT_EQ(Calls("ShapeHandler.SetGraphics"), (std::vector<std::vector<std::string>>{{"10", "3", "48", "4"}}));
  EXPECT_EQ(Calls("ShapeHandler.Draw"),
            (std::vector<std::vector<std::string>>{{"0", "0", StubText(Color{255, 255, 255, 255}), "5", "1"}}));
  // All 30 bytes go from 7 to 0, including those outside the box from (1, 0) to (8, 2): the
  // selection rewrites the whole mask and not just the shape's part.
  EXPECT_EQ(mask.bytes, std::vector<unsigned char>(30, 0));

  LogLines log;
  // Replaces the S_OK from SetUp. The log above is opened after the successful selection, and its
  // lines are counted before the null-buffer call, so the counts of one belong to this failure.
  StubLog::Instance().Script("ShapeHandler.Draw", E_FAIL);
  EXPECT_EQ(engine.Selection(&mask.buffer, &rect), E_FAIL);
  EXPECT_EQ(log.Count(Line(kDrawLine, E_FAIL)), 1);
  EXPECT_EQ(log.Count("INTERFACE: " + signature + "() <<< end"), 1);  // written whatever the branch answered
  EXPECT_EQ(engine.Selection(nullptr, &rect), E_POINTER);
}

// A 32 x 128 BGRA target filled with 9, its region (0, 0, 20, 100).
struct Target {
  std::vector<unsigned char> bytes;
  BufferData buffer;
  // The region is smaller than the buffer, so columns 20 to 31 and rows 100 to 127 reveal a write
  // past it. A 16-bit target has 8 bytes a pixel and rows of 256 bytes instead of 128; since the
  // fill is by bytes, its untouched samples read 0x0909.
  explicit Target(COLOR_DEPTH depth = COLOR_8BIT)
      : bytes(static_cast<size_t>(32 * 128 * (depth == COLOR_8BIT ? 4 : 8)), 9) {
    buffer.pBuffer = bytes.data();
    buffer.nWidth = 32;
    buffer.nHeight = 128;
    buffer.nStride = 32 * (depth == COLOR_8BIT ? 4 : 8);
    buffer.nColorDepth = depth;
    buffer.rectROI = Rect{0, 0, 20, 100};
  }
  // Steps 4 bytes a pixel, so it suits 8-bit targets only; Sample16 reads the 16-bit ones.
  const unsigned char* At(int x, int y) const { return &bytes[static_cast<size_t>(y * buffer.nStride + 4 * x)]; }
};

// Fill and stroke have different colours, and none of their bytes is the target's 9, so a changed
// pixel shows which of the two was drawn. Tests that need another shape overwrite shape_type
// afterwards.
ShapeParam Rectangle(Point begin, Point end, MERGE_TYPE merge) {
  ShapeParam s{};
  s.shape_type = SHAPE_TYPE_RECTANGLE;
  s.ptBegin = begin;
  s.ptEnd = end;
  s.crFill = Color{10, 20, 30, 255};
  s.crStroke = Color{40, 50, 60, 255};
  s.merge_type = merge;
  s.nStrokeWidth = 1;
  for (int k = 0; k < 16; ++k) s.TransformMatrix[k] = k % 5 == 0 ? 1.0f : 0.0f;
  return s;
}

TEST_F(ShapeOpsTest, ShapeClipsItsBoxToTheRegionAndMergesWithTheShapesColour) {
  CShapeTool::SetHandlerFactoryForTest(nullptr);  // drawn for real
  for (DRAW_TYPE draw : {DRAW_TYPE_FILL, DRAW_TYPE_STROKE}) {
    CDorvik engine;
    Target target;
    // Drawing box (-10, 5, 30, 200) clipped to (0, 5, 20, 100): the shape
    // is drawn past the region, but only the clipped box is merged.
    ShapeParam shape = Rectangle({0, 15}, {20, 190}, MERGE_NONE);
    // The drawing box named above is the rectangle grown by 10 on every side: 0 - 10, 15 - 10, 20
    // + 10 and 190 + 10.
    shape.draw_type = draw;
    shape.bAntiAliasing = false;
    ASSERT_EQ(engine.Shape(&target.buffer, &shape), S_OK);
    // The operation writes to the caller's record: MERGE_NONE comes back as MERGE_OVERWRITE.
    EXPECT_EQ(shape.merge_type, MERGE_OVERWRITE);
    const Color c = draw == DRAW_TYPE_FILL ? shape.crFill : shape.crStroke;
    const std::vector<int> colour{c.B, c.G, c.R, 255}, nine{9, 9, 9, 9};
    int merged = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::vector<int> pixel(target.At(x, y), target.At(x, y) + 4);
        if (pixel == nine) continue;
        ++merged;
        ASSERT_EQ(pixel, colour) << x << "," << y;
        // The clipped box starts at row 5 but the rectangle at row 15, and without anti-aliasing
        // nothing may appear between them.
        ASSERT_TRUE(x < 20 && y >= 15 && y < 100) << x << "," << y;  // the clipped box
      }
    // The visible part is 20 columns by rows 15 to 99, or 1700 pixels, so the fill must reach more
    // than 1520 of them. A stroke must cover more than 80, about one side over those 85 rows.
    EXPECT_GT(merged, draw == DRAW_TYPE_FILL ? 19 * 80 : 80);
    EXPECT_EQ(shape.RectFitShape.left, 0);
    // The fitted rectangle is that of the whole shape: its bottom stays 190 although the region
    // ends at 100.
    EXPECT_EQ(shape.RectFitShape.bottom, 190);
  }
  // A rounded rectangle without a radius reaches the handler as a rectangle.
  CShapeTool::SetHandlerFactoryForTest(&recording_shape_handler::Make);
  CDorvik engine;
  Target target;
  ShapeParam rounded = Rectangle({2, 2}, {12, 12}, MERGE_ADD);
  rounded.shape_type = SHAPE_TYPE_ROUNDED_RECTANGLE;
  ASSERT_EQ(engine.Shape(&target.buffer, &rounded), S_OK);
  // The shapes above were drawn by the real handler, which leaves no record here, so this is the
  // only Draw. Its first argument is the type, "0" as for the rectangle in SelectionByShape.
  ASSERT_EQ(Calls("ShapeHandler.Draw").size(), 1u);
  EXPECT_EQ(Calls("ShapeHandler.Draw")[0][0], "0");
  EXPECT_EQ(rounded.shape_type, SHAPE_TYPE_ROUNDED_RECTANGLE);  // the caller's record keeps its type
}

// The 16-bit sample k of pixel (x, y) of a 16-bit target.
uint16_t Sample16(const Target& t, int x, int y, int k) {
  uint16_t v = 0;
  // Copied bytewise because the vector holds plain bytes. Sample 3 of pixel (3, 4) starts at 4 *
  // 256 + 8 * 3 + 2 * 3 = 1054.
  std::memcpy(&v, &t.bytes[static_cast<size_t>(y * t.buffer.nStride + 8 * x + 2 * k)], sizeof v);
  return v;
}

TEST_F(ShapeOpsTest, ASixteenBitLayerGetsTheEightBitShapeWidened) {
  CShapeTool::SetHandlerFactoryForTest(nullptr);  // drawn for real
  for (DRAW_TYPE draw : {DRAW_TYPE_FILL, DRAW_TYPE_STROKE}) {
    CDorvik engine;
    Target narrow(COLOR_8BIT), wide(COLOR_16BIT);
    wide.buffer.nChannelBoundary = 65535;
    ShapeParam shape = Rectangle({3, 4}, {17, 60}, MERGE_OVERWRITE);
    shape.shape_type = SHAPE_TYPE_ELLIPSE;
    shape.draw_type = draw;
    shape.nStrokeWidth = 3;
    shape.bAntiAliasing = true;  // partly covered edge pixels for the fill
    // Shape writes into its record, so the second call gets a copy taken before the first.
    ShapeParam again = shape;
    ASSERT_EQ(engine.Shape(&narrow.buffer, &shape), S_OK);
    ASSERT_EQ(engine.Shape(&wide.buffer, &again), S_OK);
    int merged = 0, partial = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 32; ++x) {
        const unsigned char* p = narrow.At(x, y);
        const bool changed = !(p[0] == 9 && p[1] == 9 && p[2] == 9 && p[3] == 9);
        merged += changed;
        partial += changed && p[3] != 255;
        // The 8-bit result serves as the reference. Alpha 128 must become 128 * 257 = 32896 and
        // 255 become 65535, while a fill's blue of 10 stays 10 and is not stretched to 2570.
        for (int k = 0; k < 4; ++k) {
          // Colours are the shape's colour at either depth; alpha is widened.
          const int expected = !changed ? 0x0909 : k == 3 ? p[3] * 257 : p[k];
          ASSERT_EQ(Sample16(wide, x, y, k), expected) << draw << " " << x << "," << y << " channel " << k;
        }
      }
    EXPECT_GT(merged, 40) << draw;
    if (draw == DRAW_TYPE_FILL) {
      // Without partly covered pixels the widening of alpha would be checked at 255 alone.
      EXPECT_GT(partial, 0);
    }
    EXPECT_EQ(again.RectFitShape.right, shape.RectFitShape.right);
  }
  // Rows too short for the 16-bit pixels are refused before anything is drawn.
  CDorvik engine;
  Target shortRows(COLOR_16BIT);
  // 32 pixels of 8 bytes need 256 bytes a row and this stride gives 128. The vector itself keeps
  // its full size.
  shortRows.buffer.nStride = 32 * 4;
  const std::vector<unsigned char> before = shortRows.bytes;
  ShapeParam shape = Rectangle({3, 4}, {17, 60}, MERGE_OVERWRITE);
  EXPECT_EQ(engine.Shape(&shortRows.buffer, &shape), E_INVALIDARG);
  EXPECT_EQ(shortRows.bytes, before);
}

TEST_F(ShapeOpsTest, ASixteenBitMaskGetsTheEightBitSelectionWidened) {
  CShapeTool::SetHandlerFactoryForTest(nullptr);  // drawn for real
  CDorvik engine;
  // Masks of 13 x 9 pixels whose rows carry 3 pixels of padding.
  const int w = 13, h = 9, padded = 16;
  std::vector<unsigned char> narrow(static_cast<size_t>(padded * h), 7);
  // Filled with the sample value 7, not with bytes of 7, so untouched padding reads 7 here and not
  // 0x0707.
  std::vector<uint16_t> wide(static_cast<size_t>(padded * h), 7);
  BufferData m8, m16;
  m8.pBuffer = narrow.data();
  m16.pBuffer = reinterpret_cast<unsigned char*>(wide.data());
  m8.nWidth = m16.nWidth = w;
  m8.nHeight = m16.nHeight = h;
  m8.nChannelNumber = m16.nChannelNumber = 1;
  m8.nStride = padded;
  // Strides count bytes, so 16 samples of two bytes make 32.
  m16.nStride = 2 * padded;
  m16.nColorDepth = COLOR_16BIT;
  m16.nChannelBoundary = 65535;
  m8.rectROI = m16.rectROI = Rect{0, 0, w, h};
  SelectionParam p = SelectRect(SHAPE_TYPE_ELLIPSE, {1, 1}, {12, 8});
  p.selectShape.bAntiAliasing = true;
  ASSERT_EQ(engine.Selection(&m8, &p), S_OK);
  ASSERT_EQ(engine.Selection(&m16, &p), S_OK);
  int selected = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < padded; ++x) {
      const unsigned char v = narrow[static_cast<size_t>(y * padded + x)];
      selected += x < w && v == 255;
      // Inside the width 255 must become 65535, and a pixel left at 7 in both masks would fail, as
      // 7 * 257 is 1799. The three padding columns must still hold 7.
      ASSERT_EQ(wide[static_cast<size_t>(y * padded + x)], x < w ? v * 257 : 7) << x << "," << y;
    }
  // Keeps two blank masks from passing as equal; the ellipse's 11 x 7 box has room for about 60
  // pixels.
  EXPECT_GT(selected, 20);
}

TEST_F(ShapeOpsTest, AShapeOutsideTheRegionIntersectsToNothing) {
  CDorvik engine;
  for (COLOR_DEPTH depth : {COLOR_8BIT, COLOR_16BIT}) {
    Target target(depth);
    ShapeParam outside = Rectangle({200, 300}, {260, 340}, MERGE_INTERSECT);
    ASSERT_EQ(engine.Shape(&target.buffer, &outside), S_OK);
    const int bytesPerPixel = depth == COLOR_8BIT ? 4 : 8;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 32; ++x) {
        const unsigned char* p = &target.bytes[static_cast<size_t>(y * target.buffer.nStride + bytesPerPixel * x)];
        const bool region = x < 20 && y < 100;
        for (int k = 0; k < bytesPerPixel; ++k) {
          // Alpha is the last quarter of a pixel: byte 3 of 4, or bytes 6 and 7 of 8. The
          // intersection clears it inside the region and leaves the colour bytes at 9.
          const bool alpha = k >= bytesPerPixel - bytesPerPixel / 4;
          ASSERT_EQ(p[k], region && alpha ? 0 : 9) << depth << " " << x << "," << y << " byte " << k;
        }
      }
    EXPECT_EQ(outside.RectFitShape.left, 200);
    Target untouched(depth), other(depth);
    // Adding a shape that misses the region changes nothing, unlike the intersection above, which
    // still has to clear alpha.
    ShapeParam add = Rectangle({200, 300}, {260, 340}, MERGE_ADD);
    ASSERT_EQ(engine.Shape(&other.buffer, &add), S_OK);
    EXPECT_EQ(other.bytes, untouched.bytes);
    // Rows shorter than their pixels are refused before anything is cleared.
    Target shortRows(depth);
    shortRows.buffer.nStride = 4;
    const std::vector<unsigned char> before = shortRows.bytes;
    ShapeParam again = Rectangle({200, 300}, {260, 340}, MERGE_INTERSECT);
    EXPECT_EQ(engine.Shape(&shortRows.buffer, &again), E_INVALIDARG);
    EXPECT_EQ(shortRows.bytes, before);
  }
  EXPECT_TRUE(Calls("ShapeHandler.Draw").empty());
}

TEST_F(ShapeOpsTest, ShapeRecordsChangeEvenWhenTheToolCannotBeMade) {
  // Overrides the S_OK from SetUp. The three operations then answer E_POINTER for the missing tool
  // and do not pass on the handler's E_FAIL.
  StubLog::Instance().Script("ShapeHandler.Init", E_FAIL);
  CDorvik engine;
  Target target;
  const std::vector<unsigned char> before = target.bytes;
  ShapeParam shape = Rectangle({2, 2}, {12, 12}, MERGE_NONE);
  EXPECT_EQ(engine.Shape(&target.buffer, &shape), E_POINTER);
  // The merge type is rewritten before the tool is needed, so the record changes even though the
  // pixels do not.
  EXPECT_EQ(shape.merge_type, MERGE_OVERWRITE);
  EXPECT_EQ(target.bytes, before);
  bool hit = false;
  EXPECT_EQ(engine.ShapeHitTest(&shape, Point{5, 5}, &hit), E_POINTER);
  int count = 0;
  EXPECT_EQ(engine.GetShapeContour(&shape, nullptr, count), E_POINTER);
}

TEST_F(ShapeOpsTest, HitTestsAndOutlines) {
  CDorvik engine;
  ShapeParam rounded = Rectangle({10, 10}, {30, 20}, MERGE_ADD);
  rounded.shape_type = SHAPE_TYPE_ROUNDED_RECTANGLE;
  rounded.nRoundedRadius = 0;
  bool hit = false;
  // A corner point: inside a rectangle, outside any rounded corner.
  ASSERT_EQ(engine.ShapeHitTest(&rounded, Point{10, 10}, &hit), S_OK);
  EXPECT_TRUE(hit);
  LogLines log;
  ShapeParam flat = rounded;
  // A zero x scale leaves the matrix without an inverse.
  flat.TransformMatrix[0] = 0;
  // Reset because the successful test above left it true; the check below then shows that a failed
  // call does not report a hit.
  hit = false;
  EXPECT_EQ(engine.ShapeHitTest(&flat, Point{10, 10}, &hit), E_FAIL);
  EXPECT_EQ(log.Count(Line(kHitTestLine, E_FAIL)), 1);
  EXPECT_FALSE(hit);
  EXPECT_EQ(engine.ShapeHitTest(&rounded, Point{10, 10}, nullptr), E_POINTER);

  int count = 0;
  ShapeParam box = Rectangle({10, 10}, {30, 20}, MERGE_ADD);
  // With no array the call just reports how many points there are, here the four corners.
  ASSERT_EQ(engine.GetShapeContour(&box, nullptr, count), S_OK);
  EXPECT_EQ(count, 4);
  std::vector<Point> points(4);
  int capacity = 3;
  EXPECT_EQ(engine.GetShapeContour(&box, points.data(), capacity), E_FAIL);  // too small: nothing copied
  // The capacity is read and written: 3 goes in, the needed 4 comes out, and the next call can
  // pass the same variable and succeed.
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(points[0], (Point{0, 0}));
  ASSERT_EQ(engine.GetShapeContour(&box, points.data(), capacity), S_OK);
  EXPECT_EQ(points[2], (Point{30, 20}));
}

}  // namespace dorvik_shape_test
