// The selection outline: the boundary pattern and its shift, the point-list
// outline and its joins, the selection-mask border, and the run-list and
// mask helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "CGDIDrawHelper.h"
#include "DrawTestKit.h"

namespace drawtest {
namespace {

// Diagonal stripes, six pixels white and six black, so the pattern repeats every twelve. For x =
// 3, y = 5 the sum is 8, black; with shift 7 it is 15, and 15 % 12 = 3 makes the same pixel white.
bool DashWhite(int x, int y, int shift) { return (x + shift + y) % 12 < 6; }

class Outline : public StagedDraw {
 protected:
  void Style(bool dashed, unsigned char a = 255, unsigned char r = 0, unsigned char g = 0, unsigned char b = 0,
             bool invert = false) {
    // The slot takes alpha first, then red, green and blue.
    unsigned char colour[4] = {a, r, g, b};
    // An ASSERT inside a helper leaves only the helper: a refused style is reported, but the test
    // body runs on.
    ASSERT_EQ(CallSlot(draw, kSetIrregularLineStyle, dashed, colour, invert), S_OK);
  }
  // A count of 0 asks for drawing; a non-zero count asks for stored runs instead. The request
  // comes in by value, so the slot is given the address of a copy and the caller's request stays
  // as it was.
  HRESULT Mask(tagMaskPara para) {
    unsigned count = 0;
    VxGDI_STRUCT::tagSelectionLine* none = nullptr;
    return CallSlot(draw, kUpdateSelectionMask, none, &count, &para);
  }
  // The opaque pixels, each checked against the dash pattern.
  std::set<std::pair<int, int>> Opaque(int w, int h, int shift = 0) {
    // A set lets a test compare the whole shape at once, so that missing and extra pixels both
    // show.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Pixel p = At(x, y);
        if (p.a == 0) {
          // Colours are premultiplied, so a pixel without alpha must hold no colour either.
          EXPECT_EQ(p.b | p.g | p.r, 0) << x << "," << y;
          continue;
        }
        const uint8_t v = DashWhite(x, y, shift) ? 0xFF : 0x00;
        EXPECT_TRUE(p.a == 0xFF && p.b == v && p.g == v && p.r == v) << x << "," << y;
        out.insert({x, y});
      }
    return out;
  }
};

TEST_F(Outline, DashesMoveWithTheShift) {
  ASSERT_EQ(Init(24, 16, true), S_OK);
  Style(true);
  std::vector<int> points;
  // Flat x, y pairs: 48 ints for 24 points. The slot is given the number of points, not of ints.
  for (int x = 0; x < 24; ++x) points.insert(points.end(), {x, 5});
  const bool* noFlags = nullptr;
  for (int shift : {0, 7}) {
    ASSERT_EQ(CallSlot(draw, kUpdateIrregularLine, points.data(), noFlags, 24, 1.0, 0.0), S_OK);
    for (int x = 0; x < 24; ++x) {
      const Pixel p = At(x, 5);
      const uint8_t v = DashWhite(x, 5, shift) ? 0xFF : 0x00;
      EXPECT_TRUE(p.b == v && p.g == v && p.r == v && p.a == 0xFF) << "shift " << shift << " x " << x;
    }
    // The outline is one pixel thick here, so the row above stays clear.
    EXPECT_EQ(At(3, 4).a, 0);
    // Each call moves the pattern one step. Stepping after the checks means the first pass is
    // drawn at shift 0 and the second at 7.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(CallSlot(draw, kAddIrregularLineBGImgShift), S_OK);
  }
  // 14 steps so far; ten more make 24, a whole number of turns.
  for (int i = 0; i < 10; ++i) CallSlot(draw, kAddIrregularLineBGImgShift);
  ASSERT_EQ(CallSlot(draw, kUpdateIrregularLine, points.data(), noFlags, 24, 1.0, 0.0), S_OK);
  // With no shift, x = 0 gives 5, the last white, and x = 1 gives 6, the first black. A shift one
  // off in either direction would change one of these two pixels.
  EXPECT_EQ(At(0, 5).r, DashWhite(0, 5, 0) ? 0xFF : 0x00);
  EXPECT_EQ(At(1, 5).r, DashWhite(1, 5, 0) ? 0xFF : 0x00);

  // Solid: the style colour made opaque.
  Style(false, 255, 0, 128, 255);
  ASSERT_EQ(CallSlot(draw, kUpdateIrregularLine, points.data(), noFlags, 24, 1.0, 0.0), S_OK);
  const Pixel p = At(7, 5);
  EXPECT_TRUE(p.b == 0xFF && p.g == 0x80 && p.r == 0x00 && p.a == 0xFF);

  const unsigned char* none = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CallSlot(draw, kSetIrregularLineStyle, true, none, false), E_POINTER);
  const int* noPoints = nullptr;
  EXPECT_EQ(CallSlot(draw, kUpdateIrregularLine, noPoints, noFlags, 3, 1.0, 0.0), E_POINTER);
  EXPECT_EQ(CallSlot(draw, kConnectPointsWithLine, noPoints, 3), E_POINTER);
  // A valid pointer with no points fails without printing, which is why the text below holds three
  // messages for four refused calls.
  EXPECT_EQ(CallSlot(draw, kConnectPointsWithLine, points.data(), 0), E_FAIL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Assert]FUNCTION : file:  , Null Pointer : color"
            "[Assert]FUNCTION : file:  , Null Pointer : nMaskPointList"
            "[Assert]FUNCTION : file:  , Null Pointer : nMaskPointList");
  // A negative count is an empty list.
  EXPECT_EQ(CallSlot(draw, kUpdateIrregularLine, points.data(), noFlags, -4, 2.0, 0.0), S_OK);
  // The solid line drawn earlier is gone: an empty list still leaves a cleared surface.
  EXPECT_EQ(Bytes(), std::string(24 * 16 * 4, '\0'));
}

TEST_F(Outline, MaskBorderOfABlock) {
  ASSERT_EQ(Init(16, 12, true), S_OK);
  Style(true);
  std::set<std::pair<int, int>> ring;
  for (int y = 3; y <= 8; ++y)
    for (int x = 4; x <= 9; ++x)
      if (x == 4 || x == 9 || y == 3 || y == 8) ring.insert({x, y});
  // A 6 × 6 block less its 4 × 4 inside: 36 − 16 = 20.
  ASSERT_EQ(ring.size(), 20u);

  // The last two numbers are exclusive ends: a block from (4, 3) to (10, 9) has its far border at
  // x = 9 and y = 8.
  CQELImageBuffer* small = MaskBuffer(16, 12, 4, 3, 10, 9);
  ASSERT_EQ(Mask(Request(small, {0, 0, 16, 12, 0}, {0, 0, 16, 12, 0}, 16)), S_OK);
  EXPECT_EQ(Opaque(16, 12), ring);

  // The same block in an image twice the size, shown whole.
  CQELImageBuffer* large = MaskBuffer(32, 24, 8, 6, 20, 18);
  // The 32 × 24 viewer is scaled by half onto the 16 × 12 surface, so 8, 6, 20, 18 become 4, 3,
  // 10, 9 and the ring must match the first one, still one pixel thick.
  ASSERT_EQ(Mask(Request(large, {0, 0, 32, 24, 0}, {0, 0, 32, 24, 0}, 32)), S_OK);
  EXPECT_EQ(Opaque(16, 12), ring);

  // A mask region outside the viewer: cleared.
  ASSERT_EQ(Mask(Request(small, {0, 0, 16, 12, 0}, {100, 100, 5, 5, 0}, 16)), S_OK);
  EXPECT_EQ(Bytes(), std::string(16 * 12 * 4, '\0'));
  // So is a viewer without pixels.
  ASSERT_EQ(Mask(Request(small, {0, 0, 16, 12, 0}, {0, 0, 16, 12, 0}, 16)), S_OK);
  // The draw just before puts a border on the surface again, so the check below sees it being
  // cleared rather than a surface that was already blank.
  ASSERT_EQ(Mask(Request(small, {0, 0, 0, 12, 0}, {0, 0, 16, 12, 0}, 16)), S_OK);
  EXPECT_EQ(Bytes(), std::string(16 * 12 * 4, '\0'));
  // The test holds its own reference to each mask buffer and gives it up once no request uses it.
  small->Release();
  large->Release();
}

TEST_F(Outline, WholeViewerAndInvertedEmptyMaskDrawTheFrame) {
  ASSERT_EQ(Init(16, 12, true), S_OK);
  std::set<std::pair<int, int>> frame;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      if (x == 0 || x == 15 || y == 0 || y == 11) frame.insert({x, y});
  CQELImageBuffer* full = MaskBuffer(16, 12, 0, 0, 16, 12);
  CQELImageBuffer* empty = MaskBuffer(16, 12);
  Style(true);
  ASSERT_EQ(Mask(Request(full, {0, 0, 16, 12, 0}, {0, 0, 16, 12, 0}, 16)), S_OK);
  // The mask has no unset pixel, so the border comes from the mask's outer edge, which counts as a
  // boundary.
  EXPECT_EQ(Opaque(16, 12), frame);
  // Inverting turns the empty mask into a full one, so the same frame is expected from the
  // opposite input.
  Style(true, 255, 0, 0, 0, true);
  ASSERT_EQ(Mask(Request(empty, {0, 0, 16, 12, 0}, {0, 0, 16, 12, 0}, 16)), S_OK);
  EXPECT_EQ(Opaque(16, 12), frame);

  // Regions beyond the image: only the image's own rows and columns are
  // read, scaled into the top-left corner.
  Style(true);
  // Across, 16 of 64 columns land on 4 of the surface's 16; down, 12 of 64 rows land on 2.25 of
  // its 12. The limits checked below leave room for rounding.
  ASSERT_EQ(Mask(Request(full, {0, 0, 64, 64, 0}, {0, 0, 64, 64, 0}, 16)), S_OK);
  const std::set<std::pair<int, int>> corner = Opaque(16, 12);
  // Without this, a blank surface would pass the loop below unchecked.
  EXPECT_FALSE(corner.empty());
  for (const auto& xy : corner) {
    EXPECT_LT(xy.first, 5);
    EXPECT_LT(xy.second, 4);
  }
  full->Release();
  empty->Release();
}

TEST_F(Outline, RunHandOutAndArgumentChecks) {
  ASSERT_EQ(Init(16, 12, true), S_OK);
  tagMaskPara para = {};
  unsigned count = 3;
  VxGDI_STRUCT::tagSelectionLine runs[4];
  // Three runs are asked for while none are stored, so the hand-out fails.
  EXPECT_EQ(CallSlot(draw, kUpdateSelectionMask, runs, &count, &para), E_FAIL);
  unsigned* noCount = nullptr;
  tagMaskPara* noPara = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(CallSlot(draw, kUpdateSelectionMask, runs, noCount, &para), E_POINTER);
  EXPECT_EQ(CallSlot(draw, kUpdateSelectionMask, runs, &count, noPara), E_POINTER);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Assert]FUNCTION : file:  , Null Pointer : nScaledArraySize"
            "[Assert]FUNCTION : file:  , Null Pointer : stMaskPara");
  // No buffer in the request: nothing drawn, still S_OK.
  count = 0;
  EXPECT_EQ(CallSlot(draw, kUpdateSelectionMask, runs, &count, &para), S_OK);
}

// These tests call the helper class directly rather than through the plug-in's slots, which
// reaches its run-list and mask functions. Each test gets a fresh helper with no runs stored.
class Helpers : public ::testing::Test {
 protected:
  CGDIDrawHelper helper;
};

TEST_F(Helpers, MaskToRunsAndHandOut) {
  // Row 0 holds two runs, split by the zero at x = 2; row 1 is empty and adds none. The count
  // passed in below has to match these two.
  const uint8_t mask[8] = {1, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_EQ(helper.m_fnMaskToPoint(mask, 4, 2), S_OK);
  VxGDI_STRUCT::tagSelectionLine runs[2] = {};
  unsigned count = 2;
  tagMaskPara para = {};
  ASSERT_EQ(helper.UpdateSelectionMask(runs, &count, &para), S_OK);
  EXPECT_TRUE(runs[0].nX == 0 && runs[0].nY == 0 && runs[0].nLength == 2);
  EXPECT_TRUE(runs[1].nX == 3 && runs[1].nY == 0 && runs[1].nLength == 1);
  // A hand-out empties the store, so the same request fails the second time.
  EXPECT_TRUE(helper.Runs().empty());
  EXPECT_EQ(helper.UpdateSelectionMask(runs, &count, &para), E_FAIL);
}

TEST_F(Helpers, RunsToMaskClipsAndSkips) {
  // A run is x, y, length; `set` lists the mask indices (y × 4 + x) expected to be 255.
  struct Case { int run[3]; std::vector<int> set; };
  const Case cases[] = {
      {{-2, 0, 5}, {0, 1, 2}},      // x below 0: length shrinks by 2
      {{1, -1, 3}, {}},             // y below 0: skipped
      {{2, 1, 9}, {6, 7}},          // cut at the row end
      {{5, 0, 2}, {}},              // x beyond the width
  };
  for (const Case& c : cases) {
    uint8_t mask[8];
    // 7 is neither of the two allowed values, so any byte the call leaves unwritten is caught
    // below.
    std::memset(mask, 7, sizeof mask);
    ASSERT_EQ(helper.m_fnPointListToMask(mask, 4, 2, c.run, 1, 0, 0), S_OK);
    std::vector<int> set;
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(mask[i] == 0 || mask[i] == 255);
      if (mask[i]) set.push_back(i);
    }
    EXPECT_EQ(set, c.set) << c.run[0] << "," << c.run[1] << "," << c.run[2];
  }
  // Offsets move the runs first.
  uint8_t mask[8];
  const int run[3] = {0, 0, 1};
  // The offset (2, 1) moves the run from (0, 0) to (2, 1), index 1 × 4 + 2 = 6.
  ASSERT_EQ(helper.m_fnPointListToMask(mask, 4, 2, run, 1, 2, 1), S_OK);
  EXPECT_EQ(mask[6], 255);
  // Spans that just meet at 5 count as intersecting; with 4 in place of 5 they no longer touch.
  EXPECT_TRUE(CGDIDrawHelper::m_fnIsInterSect(0, 5, 5, 1));
  EXPECT_FALSE(CGDIDrawHelper::m_fnIsInterSect(0, 4, 5, 1));
}

TEST_F(Helpers, RemoveMaskEdgeKeepsTheImageBorder) {
  // A 4 × 3 region inside a 10 × 10 image: all four sides cleared.
  std::vector<uint8_t> mask(12, 255);
  ASSERT_EQ(helper.m_fnRemoveMaskEdge(mask.data(), 10, 10, {2, 2, 4, 3, 0}), S_OK);
  // Only the two inner pixels of the middle row are left.
  EXPECT_EQ(mask, (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0}));
  // At the image's top-left corner: the left column and top row stay.
  mask.assign(12, 255);
  ASSERT_EQ(helper.m_fnRemoveMaskEdge(mask.data(), 10, 10, {0, 0, 4, 3, 0}), S_OK);
  // The right column and bottom row lie inside the image, so they are still cleared.
  EXPECT_EQ(mask, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0}));
}

int g_workerCalls = 0;
// Starts at a value the test does not expect, so the 0 checked later must have come from a call.
int g_workerKind = -1;
void* g_workerData = nullptr;
int Worker(void* argument, CALL_BACK_FUNCTION_TYPE kind, void* data) {
  ++g_workerCalls;
  g_workerKind = kind;
  g_workerData = data;
  // Reads the registered argument through its pointer, so that int must live as long as calls can
  // come.
  return *static_cast<int*>(argument);
}

TEST_F(Helpers, WorkerToldWhenTheRequestAsks) {
  ASSERT_EQ(helper.InitBuffer(16, 12, true, false), S_OK);
  int argument = 5;
  EXPECT_EQ(helper.SetThreadFuncCB(Worker, CALL_BACK_DEFAULT, &argument), 0);
  CQELImageBuffer* buffer = MaskBuffer(16, 12, 4, 3, 10, 9);
  tagMaskPara para = Request(buffer, {0, 0, 16, 12, 0}, {0, 0, 16, 12, 0}, 16);
  unsigned count = 0;
  ASSERT_EQ(helper.UpdateSelectionMask(nullptr, &count, &para), S_OK);
  // Neither registering the worker nor drawing without bNotify calls it.
  EXPECT_EQ(g_workerCalls, 0);
  para.bNotify = true;
  ASSERT_EQ(helper.UpdateSelectionMask(nullptr, &count, &para), S_OK);
  EXPECT_EQ(g_workerCalls, 1);
  EXPECT_EQ(g_workerKind, 0);
  // The worker receives the request's own buffer, not a copy. Its return value of 5 does not alter
  // the S_OK of the draw.
  EXPECT_EQ(g_workerData, static_cast<void*>(buffer));
  buffer->Release();
}

// Checks the drawing commands instead of pixels: the recorder notes what the helper draws, and
// Lines() turns the path commands back into segments.
class Joins : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(helper.InitBuffer(64, 64, true, false), S_OK);
    helper.SetRecorder(&recorder);
  }
  // The joining lines recorded: (x, y, previous x, previous y).
  std::vector<std::vector<double>> Lines() {
    // Each line-to ends one segment and starts the next, so a polyline comes out as its separate
    // pieces. A move-to has to come before the first line-to, because `from` is empty until then.
    std::vector<std::vector<double>> out;
    std::vector<double> from;
    for (const vxdraw::DrawPrimitive& p : recorder.primitives) {
      if (p.op == vxdraw::DrawPrimitive::kMoveTo) from = p.args;
      if (p.op != vxdraw::DrawPrimitive::kLineTo) continue;
      out.push_back({from[0], from[1], p.args[0], p.args[1]});
      from = p.args;
    }
    return out;
  }
  CGDIDrawHelper helper;
  vxdraw::DrawRecorder recorder;
};

TEST_F(Joins, ShortGapsJoinedWhenZoomedIn) {
  using L = std::vector<std::vector<double>>;
  // The gaps are 10 for near and 20 for far. In negative, both gaps are under 10, yet only the
  // first is joined: a previous point with negative coordinates starts no line.
  int near[] = {10, 10, 20, 10}, far[] = {10, 10, 30, 10}, negative[] = {5, 5, -1, -1, 6, 6};
  struct Case { int* points; int count; double zoom; L lines; };
  const Case cases[] = {
      {near, 2, 1.0, {}},
      {near, 2, 2.0, {{20, 10, 10, 10}}},
      {far, 2, 2.0, {}},
      {negative, 3, 2.0, {{-1, -1, 5, 5}}},
  };
  for (const Case& c : cases) {
    // The recorder keeps adding, so each case must start from an empty list.
    recorder.primitives.clear();
    ASSERT_EQ(helper.UpdateIrregularLine(c.points, nullptr, c.count, c.zoom, 0), S_OK);
    EXPECT_EQ(Lines(), c.lines) << c.zoom << " " << c.count;
  }
  // Control points: squares of side trunc(1.5 × 4) = 6 around each flagged point.
  recorder.primitives.clear();
  bool flags[] = {true, false};
  ASSERT_EQ(helper.UpdateIrregularLine(near, flags, 2, 1.0, 1.5), S_OK);
  std::vector<std::vector<double>> rects;
  vxdraw::Rgba colour;
  for (const vxdraw::DrawPrimitive& p : recorder.primitives) {
    if (p.op == vxdraw::DrawPrimitive::kAddRect) rects.push_back(p.args);
    if (p.op == vxdraw::DrawPrimitive::kStrokePath) colour = p.colour;
  }
  // The corner is the point less half the side: 10 − 3 = 7. The second point is not flagged and
  // gets no square.
  EXPECT_EQ(rects, (L{{7, 7, 6, 6}}));
  // Exact comparison works only if the product is formed in float and then widened, as here;
  // computing it in double would give slightly different numbers.
  EXPECT_EQ(colour.red, double(0 * 0.003921569f));
  EXPECT_EQ(colour.green, double(42 * 0.003921569f));
  EXPECT_EQ(colour.blue, double(255 * 0.003921569f));
}

TEST_F(Joins, PolylineAddsToTheSurface) {
  int points[] = {1, 1, 10, 1, 10, 10};
  ASSERT_EQ(helper.ConnectPointsWithLine(points, 3), S_OK);
  // Segments run from the earlier point to the later one, the reverse of the joins above.
  EXPECT_EQ(Lines(), (std::vector<std::vector<double>>{{1, 1, 10, 1}, {10, 1, 10, 10}}));
}

}  // namespace
}  // namespace drawtest
