// The shape tool: drawing areas, fitted rectangles of transformed shapes,
// hit tests in shape coordinates, the contour cache and its generator, the
// alpha remap, the handler's life cycle and the drawing through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LogLines.h"
#include "layer/shapes/ShapeTool.h"

namespace Dorvik {
// An inline namespace's members can also be named through Dorvik, so the using-directive further
// down brings the accessor in without spelling VX_LAYER_NS.
inline namespace VX_LAYER_NS {

// Gives the tests a way to two private pointers of the tool. Generator returns a reference to the
// pointer itself, so a test can put another generator in its place; Handler returns a copy, which
// serves only to compare the handler before and after a call.
class CShapeToolTestAccess {
 public:
  static Dorvik_Shape_Contour::CContourGenerator*& Generator(CShapeTool& tool) { return tool.m_pContourGenerator; }
  static CBaseShapeHandler* Handler(CShapeTool& tool) { return tool.m_pShapeHandler; }
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik

namespace shapetooltest {

using namespace Dorvik;
using Access = CShapeToolTestAccess;

constexpr double kPi = 3.14159265358979323846;

// Callers may pass the two points in either order, and for some types they are not box corners at
// all: for a star the first is the centre and the second sets the radius.
ShapeParam Shape(SHAPE_TYPE type, Point begin, Point end) {
  ShapeParam s;
  s.shape_type = type;
  s.ptBegin = begin;
  s.ptEnd = end;
  s.crFill = {0, 0, 255, 255};
  // Indexes 0, 5, 10 and 15 are the diagonal of a matrix stored in rows of four, so the shape
  // starts with the identity and stays where its points put it.
  for (int k = 0; k < MATRIX_SIZE; ++k) s.TransformMatrix[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  std::memset(s.DashLinePattern, 0, sizeof s.DashLinePattern);
  return s;
}

// Rotation by `radians` about (cx, cy), a point as a row vector.
void Rotate(float* m, double radians, float cx, float cy) {
  // Only the entries that act on x and y are written, so the matrix must hold the identity
  // beforehand.
  const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  // The translation keeps the centre in place: x becomes cx * c - cy * s + (cx - cx * c + cy * s)
  // = cx, and y comes back to cy in the same way.
  m[12] = cx - cx * c + cy * s;
  m[13] = cy - cx * s - cy * c;
}

// An "[Assert] ... , Error! hr=%x" line for the code.
std::string Assert(const std::string& call, HRESULT hr) {
  // Eight hex digits and the terminator need 9 bytes, so 16 is enough. E_FAIL, for example, is
  // printed as 80004005.
  char code[16];
  std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(hr));
  return "[Assert] " + call + " , Error! hr=" + code;
}

// Takes a point from the shape's own coordinates to where the matrix draws it, with the same row
// vector rule that Rotate fills the matrix for.
Point Mapped(const float* m, Point p) { return {p.x * m[0] + p.y * m[4] + m[12], p.x * m[1] + p.y * m[5] + m[13]}; }

// Pairs Initialize with Uninitialize for the length of a test. A constructor cannot use the ASSERT
// macros, because they return from the function, so a failed Initialize is recorded and the test
// body still runs.
struct ReadyTool {
  CShapeTool tool{3, nullptr};
  ReadyTool() { EXPECT_EQ(tool.Initialize(), S_OK); }
  ~ReadyTool() { tool.Uninitialize(); }
};

TEST(ShapeTool, DrawingAreaAroundTheBoxOrTheCentre) {
  ReadyTool t;
  BufferData buffer;
  RectF rect;
  ShapeParam box = Shape(SHAPE_TYPE_RECTANGLE, {110, 70}, {10, 20});
  box.nStrokeWidth = 2;
  ASSERT_EQ(t.tool.GetTempBufRect(&buffer, &box, rect), S_OK);
  // The corners were given in mixed order, so they are sorted first: x runs from 10 to 110 and y
  // from 20 to 70. Each side then moves out by 11: 10 - 11 = -1, 20 - 11 = 9, 110 + 11 = 121, 70 +
  // 11 = 81.
  EXPECT_EQ((std::vector<float>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<float>{-1, 9, 121, 81}));
  ShapeParam star = Shape(SHAPE_TYPE_STAR, {50, 50}, {50, 10});
  star.nStrokeWidth = 1;
  ASSERT_EQ(t.tool.GetTempBufRect(&buffer, &star, rect), S_OK);
  // The two points are 40 apart, and the area reaches 50 from the centre (50, 50) on each side, a
  // margin of 10 around the radius.
  EXPECT_EQ((std::vector<float>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<float>{0, 0, 100, 100}));
  EXPECT_EQ(t.tool.GetTempBufRect(nullptr, &star, rect), E_POINTER);
  EXPECT_EQ(t.tool.GetTempBufRect(&buffer, nullptr, rect), E_POINTER);
}

TEST(ShapeTool, FittedRectanglesOfTransformedShapes) {
  ReadyTool t;
  // The identity: the box of the two points, whatever the radius and stroke.
  for (SHAPE_TYPE type : {SHAPE_TYPE_RECTANGLE, SHAPE_TYPE_ROUNDED_RECTANGLE, SHAPE_TYPE_ELLIPSE}) {
    // The first x is the larger one here, so the fitted box must come out ordered, with -10 on the
    // left and 30 on the right.
    ShapeParam s = Shape(type, {30, 5}, {-10, 45});
    s.nRoundedRadius = 12;
    s.nStrokeWidth = 7;
    ASSERT_EQ(t.tool.GetFitRectangle(&s), S_OK);
    EXPECT_EQ((std::vector<float>{s.RectFitShape.left, s.RectFitShape.top, s.RectFitShape.right, s.RectFitShape.bottom}),
              (std::vector<float>{-10, 5, 30, 45}))
        << type;
  }
  // A rounded rectangle turned 45 degrees: tighter than its turned box.
  ShapeParam rounded = Shape(SHAPE_TYPE_ROUNDED_RECTANGLE, {0, 0}, {100, 60});
  rounded.nRoundedRadius = 20;
  Rotate(rounded.TransformMatrix, kPi / 4, 50, 30);
  // The copy keeps the size and the matrix and changes only the type, so a difference between the
  // two fitted boxes can come only from the rounding.
  ShapeParam corners = rounded;
  corners.shape_type = SHAPE_TYPE_RECTANGLE;
  ASSERT_EQ(t.tool.GetFitRectangle(&rounded), S_OK);
  ASSERT_EQ(t.tool.GetFitRectangle(&corners), S_OK);
  EXPECT_GT(rounded.RectFitShape.left, corners.RectFitShape.left);
  EXPECT_GT(rounded.RectFitShape.top, corners.RectFitShape.top);
  EXPECT_LT(rounded.RectFitShape.right, corners.RectFitShape.right);
  EXPECT_LT(rounded.RectFitShape.bottom, corners.RectFitShape.bottom);
  // It still holds the turned shape: every corner circle's extreme.
  const double turned = std::sqrt(2.0) / 2;
  // The corner circles have their centres 50 - 20 = 30 and 30 - 20 = 10 from the middle. Turned by
  // 45 degrees the farthest lies 40 * 0.7071 = 28.28 out; the radius of 20 makes that 48.28, or
  // 96.57 for the full width. The square corners would give 80 * 0.7071 * 2 = 113.14.
  EXPECT_NEAR(rounded.RectFitShape.right - rounded.RectFitShape.left, 2 * (30 * turned + 10 * turned + 20), 1e-3);
  // An ellipse under 30 degrees: the analytic extent.
  ShapeParam ellipse = Shape(SHAPE_TYPE_ELLIPSE, {10, 20}, {90, 60});
  Rotate(ellipse.TransformMatrix, kPi / 6, 50, 40);
  ASSERT_EQ(t.tool.GetFitRectangle(&ellipse), S_OK);
  // Half the box sides, 80 / 2 and 40 / 2. The half width is then sqrt(1600 * 0.75 + 400 * 0.25) =
  // 36.06 and the half height sqrt(1600 * 0.25 + 400 * 0.75) = 26.46.
  const double a = 40, b = 20, c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  EXPECT_NEAR(ellipse.RectFitShape.left, 50 - std::sqrt(a * a * c * c + b * b * s * s), 1e-3);
  EXPECT_NEAR(ellipse.RectFitShape.right, 50 + std::sqrt(a * a * c * c + b * b * s * s), 1e-3);
  EXPECT_NEAR(ellipse.RectFitShape.top, 40 - std::sqrt(a * a * s * s + b * b * c * c), 1e-3);
  EXPECT_NEAR(ellipse.RectFitShape.bottom, 40 + std::sqrt(a * a * s * s + b * b * c * c), 1e-3);
  // A polygon too small to have vertices; too few sides.
  ShapeParam tiny = Shape(SHAPE_TYPE_REGULARPOLYGON, {20, 20}, {22, 20});
  tiny.nNumSides = 5;
  ASSERT_EQ(t.tool.GetFitRectangle(&tiny), S_OK);
  // The call succeeds with an inverted rectangle, left above right, so S_OK alone does not tell a
  // caller that there is a box to use.
  EXPECT_EQ((std::vector<float>{tiny.RectFitShape.left, tiny.RectFitShape.top, tiny.RectFitShape.right, tiny.RectFitShape.bottom}),
            (std::vector<float>{10000000, 10000000, -10000000, -10000000}));
  LogLines log;
  tiny.nNumSides = 2;
  EXPECT_EQ(t.tool.GetFitRectangle(&tiny), E_INVALIDARG);
  // One failure leaves two lines, one from the inner dispatch and one from the public call. The
  // texts are the checked expressions themselves, so renaming a member or parameter in them
  // changes what must be counted here.
  EXPECT_EQ(log.Count(Assert("(this->*pfnProcess)(pShapeParam, pShapeParam->RectFitShape)", E_INVALIDARG)), 1);
  EXPECT_EQ(log.Count(Assert("m_fnGetShapeRectangle(pShapeParam)", E_INVALIDARG)), 1);
  EXPECT_EQ(t.tool.GetFitRectangle(nullptr), E_POINTER);
  EXPECT_EQ(log.Count(Assert("m_fnGetShapeRectangle(pShapeParam)", E_POINTER)), 1);
  // An unknown type leaves the record alone.
  ShapeParam unknown = Shape(static_cast<SHAPE_TYPE>(9), {0, 0}, {5, 5});
  unknown.RectFitShape = {1, 2, 3, 4};
  EXPECT_EQ(t.tool.GetFitRectangle(&unknown), S_OK);
  EXPECT_EQ(unknown.RectFitShape.right, 3);
}

TEST(ShapeTool, HitTestsInTheShapesOwnCoordinates) {
  ReadyTool t;
  bool hit = false;
  ShapeParam box = Shape(SHAPE_TYPE_RECTANGLE, {10, 10}, {50, 30});
  // The point lies exactly on the right edge, x = 50, and an edge counts as inside.
  ASSERT_EQ(t.tool.HitTest(&box, {50, 20}, &hit), S_OK);
  EXPECT_TRUE(hit);
  ShapeParam flat = box;
  flat.TransformMatrix[5] = 0;  // y scaled by 0: no inverse
  // Set beforehand so that a false written by the failing call would show.
  hit = true;
  EXPECT_EQ(t.tool.HitTest(&flat, {20, 20}, &hit), E_FAIL);
  EXPECT_TRUE(hit);
  ShapeParam ellipse = Shape(SHAPE_TYPE_ELLIPSE, {10, 20}, {90, 60});
  Rotate(ellipse.TransformMatrix, kPi / 3, 50, 40);
  // Before the turn this point is 35 from the centre along the half axis of 40, so inside. The
  // next one is 22 along the half axis of 20, so outside.
  ASSERT_EQ(t.tool.HitTest(&ellipse, Mapped(ellipse.TransformMatrix, {85, 40}), &hit), S_OK);
  EXPECT_TRUE(hit);
  ASSERT_EQ(t.tool.HitTest(&ellipse, Mapped(ellipse.TransformMatrix, {50, 62}), &hit), S_OK);
  EXPECT_FALSE(hit);
  // The unturned point lies outside: the test ran on the turned shape.
  ASSERT_EQ(t.tool.HitTest(&ellipse, {85, 40}, &hit), S_OK);
  // Turned back by 60 degrees, the offset (35, 0) becomes (17.5, -30.3), and 30.3 is beyond the
  // short half axis of 20.
  EXPECT_FALSE(hit);
  ShapeParam unknown = Shape(static_cast<SHAPE_TYPE>(9), {0, 0}, {5, 5});
  // The point is far outside the 5 by 5 box, yet the preset true has to survive: for an unknown
  // type S_OK comes without an answer, and the caller's value stands.
  hit = true;
  EXPECT_EQ(t.tool.HitTest(&unknown, {100, 100}, &hit), S_OK);
  EXPECT_TRUE(hit);
  EXPECT_EQ(t.tool.HitTest(&box, {0, 0}, nullptr), E_POINTER);
}

// A generator that counts its runs and makes the rectangle's outline.
class CountingGenerator : public Dorvik_Shape_Contour::CRectangleContourGenerator {
 public:
  explicit CountingGenerator(int* runs) : runs_(runs) {}
  HRESULT GenerateContour(const ShapeParam& param, Point*& pContour, int& nSize) override {
    ++*runs_;
    return CRectangleContourGenerator::GenerateContour(param, pContour, nSize);
  }

 private:
  // Points at a counter that belongs to the test, so the number can still be read after the tool
  // has replaced the generator.
  int* runs_;
};

TEST(ShapeTool, ContoursAreCachedAndTheirGeneratorKeptPerType) {
  ReadyTool t;
  int count = 0;
  ShapeParam box = Shape(SHAPE_TYPE_RECTANGLE, {10, 10}, {50, 30});
  ASSERT_EQ(t.tool.CalculateShapeContour(&box, count), S_OK);
  EXPECT_EQ(count, 4);
  int runs = 0;
  // The first call has filled the slot. Its generator is freed before the slot is overwritten, and
  // the new one is left to the tool; the test does not delete it.
  delete Access::Generator(t.tool);
  Access::Generator(t.tool) = new CountingGenerator(&runs);
  // Another end point makes this a different shape from the cached one, so the first call below
  // has to generate and the second, with nothing changed, must not.
  box.ptEnd = {60, 40};
  count = 0;
  ASSERT_EQ(t.tool.CalculateShapeContour(&box, count), S_OK);
  ASSERT_EQ(t.tool.CalculateShapeContour(&box, count), S_OK);
  EXPECT_EQ(runs, 1);  // reused for the same type, and run once for one shape
  EXPECT_EQ(count, 4);
  std::vector<Point> points(4);
  // Reads the outline that the last CalculateShapeContour left in the tool, so the order is
  // calculate, size the array by the count, then fetch.
  ASSERT_EQ(t.tool.GetShapeContour(points.data(), 4), S_OK);
  EXPECT_EQ(points[0], (Point{10, 10}));

  ShapeParam star = Shape(SHAPE_TYPE_STAR, {50, 50}, {50, 10});
  star.nNumSides = 5;
  star.fIndent = 0.5f;
  ASSERT_EQ(t.tool.CalculateShapeContour(&star, count), S_OK);
  // Five tips with five inner corners between them make ten points.
  EXPECT_EQ(count, 10);
  ASSERT_NE(Access::Generator(t.tool), nullptr);
  EXPECT_EQ(Access::Generator(t.tool)->ShapeType(), SHAPE_TYPE_STAR);
  EXPECT_EQ(runs, 1);

  ShapeParam unknown = Shape(static_cast<SHAPE_TYPE>(9), {0, 0}, {5, 5});
  count = -1;
  // Unlike the fitted rectangle and the hit test, which answer S_OK for an unknown type, the
  // contour fails here, and the count keeps its value.
  EXPECT_EQ(t.tool.CalculateShapeContour(&unknown, count), E_POINTER);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(t.tool.CalculateShapeContour(nullptr, count), E_POINTER);
}

TEST(ShapeTool, AlphaRemapIntoTheMasksFirstByte) {
  ReadyTool t;
  std::vector<unsigned char> source(3 * 2 * 4), mask(3 * 2 * 4, 0xEE);
  // Each source byte holds its own index, 0 to 23, so a copied byte tells where it came from and
  // cannot be mistaken for the 0xEE that marks untouched mask bytes.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i);
  BufferData src, dst;
  src.pBuffer = source.data();
  dst.pBuffer = mask.data();
  src.nWidth = dst.nWidth = 3;
  src.nHeight = dst.nHeight = 2;
  src.nStride = dst.nStride = 12;
  src.nChannelNumber = dst.nChannelNumber = 4;
  ASSERT_EQ(t.tool.RemapBGRABufToAlphaMask(&dst, &src), S_OK);
  for (size_t p = 0; p < 6; ++p) {
    // Pixel 2, for instance, takes its alpha from source byte 11 and puts it in mask byte 8; bytes
    // 9 to 11 of the mask stay as they were.
    EXPECT_EQ(mask[4 * p], source[4 * p + 3]) << p;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(mask[4 * p + k], 0xEE);
  }
  BufferData narrow = dst;
  narrow.nWidth = 2;
  EXPECT_EQ(t.tool.RemapBGRABufToAlphaMask(&narrow, &src), E_INVALIDARG);
  BufferData shortRows = dst;
  shortRows.nStride = 11;  // below 3 pixels of 4 bytes
  EXPECT_EQ(t.tool.RemapBGRABufToAlphaMask(&shortRows, &src), E_INVALIDARG);
  BufferData shortWideRows = dst;
  // With 8-bit samples 23 bytes would hold a row of 12, so the refusal shows that the sample size
  // enters the check: 3 * 4 * 2 = 24.
  shortWideRows.nColorDepth = COLOR_16BIT;
  shortWideRows.nStride = 23;  // below 3 pixels of 4 16-bit samples
  EXPECT_EQ(t.tool.RemapBGRABufToAlphaMask(&shortWideRows, &src), E_INVALIDARG);
  BufferData threeChannels = src;
  threeChannels.nChannelNumber = 3;
  EXPECT_EQ(t.tool.RemapBGRABufToAlphaMask(&dst, &threeChannels), E_INVALIDARG);
  EXPECT_EQ(t.tool.RemapBGRABufToAlphaMask(nullptr, &src), E_POINTER);
}

// A handler whose Init answers what the test sets.
HRESULT g_initResult = S_OK;
int g_handlersMade = 0;
class ScriptedHandler : public CBaseShapeHandler {
 public:
  HRESULT Init() override { return g_initResult; }
  HRESULT SetGraphics(BufferData*) override { return S_OK; }
  HRESULT ReleaseGraphics() override { return S_OK; }
  HRESULT Draw(ShapeParam*) override { return S_OK; }
};
CBaseShapeHandler* MakeScripted(uint32_t) {
  ++g_handlersMade;
  return new ScriptedHandler;
}

TEST(ShapeTool, HandlerLifeCycle) {
  // The factory is set on the class, not on one tool, so it has to be taken out again with
  // nullptr. Only EXPECT checks stand in between, so a failed one cannot skip that.
  CShapeTool::SetHandlerFactoryForTest(&MakeScripted);
  g_handlersMade = 0;
  {
    CShapeTool tool(1, nullptr);
    g_initResult = E_FAIL;
    LogLines log;
    EXPECT_EQ(tool.Initialize(), E_FAIL);
    EXPECT_EQ(log.Count(Assert("m_pShapeHandler->Init()", E_FAIL)), 1);
    g_initResult = S_FALSE;  // already initialised: success
    EXPECT_EQ(tool.Initialize(), S_OK);
    CBaseShapeHandler* handler = Access::Handler(tool);
    EXPECT_EQ(tool.Uninitialize(), S_OK);
    EXPECT_EQ(tool.Initialize(), S_OK);
    EXPECT_EQ(Access::Handler(tool), handler);
    // Three calls of Initialize, the failed one included, used one handler: neither a failure nor
    // Uninitialize makes the tool ask the factory again.
    EXPECT_EQ(g_handlersMade, 1);
    tool.Uninitialize();
  }
  CShapeTool::SetHandlerFactoryForTest(nullptr);
  CShapeTool bare(1, nullptr);
  BufferData buffer;
  ShapeParam box = Shape(SHAPE_TYPE_RECTANGLE, {0, 0}, {4, 4});
  // Without a prior Initialize both calls answer E_POINTER.
  EXPECT_EQ(bare.Draw(&buffer, &box), E_POINTER);
  EXPECT_EQ(bare.Uninitialize(), E_POINTER);
}

TEST(ShapeTool, DrawsThroughItsHandler) {
  ReadyTool t;
  std::vector<unsigned char> pixels(64 * 64 * 4, 0);
  BufferData layer;
  layer.pBuffer = pixels.data();
  layer.nWidth = layer.nHeight = 64;
  layer.nStride = 256;
  layer.rectROI = {0, 0, 64, 64};
  ShapeParam ellipse = Shape(SHAPE_TYPE_ELLIPSE, {8, 8}, {56, 40});
  ASSERT_EQ(t.tool.Draw(&layer, &ellipse), S_OK);
  // Row 24, column 32 is the middle of the box (8, 8) to (56, 40). The bytes of a pixel run blue,
  // green, red, alpha.
  const unsigned char* centre = &pixels[(24 * 64 + 32) * 4];
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[2], 255);  // red
  EXPECT_EQ(centre[3], 255);
  // Row 60 is below the ellipse, which ends at 40, so the alpha must still be the zero the buffer
  // began with.
  EXPECT_EQ(pixels[(60 * 64 + 32) * 4 + 3], 0);
  LogLines log;
  BufferData odd = layer;
  // Long enough for 64 pixels of 4 bytes, but not a whole number of pixels; the handler refuses it
  // before anything is drawn.
  odd.nStride = 258;
  EXPECT_EQ(t.tool.Draw(&odd, &ellipse), E_FAIL);
  EXPECT_EQ(log.Count(Assert("m_pShapeHandler->SetGraphics(pBufInOut)", E_FAIL)), 1);
  // The log line shows that the tool passes the null on and that it is the handler's Draw that
  // turns it down.
  EXPECT_EQ(t.tool.Draw(&layer, nullptr), E_POINTER);
  EXPECT_EQ(log.Count(Assert("m_pShapeHandler->Draw(pShapeParam)", E_POINTER)), 1);
}

}  // namespace shapetooltest
