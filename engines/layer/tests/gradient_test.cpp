// The gradient tool: the curve, the baked table and the five fills.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "layer/edit/CurveTable.h"
#include "layer/edit/GradientTool.h"

using namespace Dorvik;

namespace gradient_test {

struct Stop {
  float position;
  int red, green, blue;
};

// Bakes colour stops with one opacity stop (255, whole column).
HRESULT BakeColours(CGradientTool& tool, std::vector<Stop> stops) {
  // SetColorReference takes each component as an array of its own, in the order red, green, blue,
  // while a table entry holds blue, green, red, opacity.
  std::vector<float> p;
  std::vector<int> r, g, b;
  for (const Stop& s : stops) {
    p.push_back(s.position);
    r.push_back(s.red);
    g.push_back(s.green);
    b.push_back(s.blue);
  }
  float q = 0.5f;
  int o = 255;
  return tool.SetColorReference(static_cast<int>(stops.size()), p.data(), r.data(), g.data(), b.data(), 1, &q, &o);
}

// Entry k: blue k & 255, green k >> 8, red 7, opacity 255, so a pixel names
// its index. One stop an entry (at k / 1024) and one at 1.0 for the last.
void BakeIndexCoded(CGradientTool& tool) {
  std::vector<Stop> stops;
  // A position p falls on entry p x 1024, rounded down, and k / 1024 is exact in a float, so each
  // stop lands on its own entry. Colours are written in runs from one stop up to the next, so the
  // stop at 1.0 is there to end the run of entry 1023.
  for (int k = 0; k <= 1024; ++k) {
    const int e = k < 1024 ? k : 1023;
    stops.push_back({static_cast<float>(k) / 1024.0f, 7, e >> 8, e & 255});
  }
  ASSERT_EQ(BakeColours(tool, stops), S_OK);
}

// A four-channel image together with the buffer description that DrawObject takes. The buffer
// points into this object's own pixels, and a copy's buffer would still point at the original's;
// the tests therefore draw first and read a returned object through At and Index, which use
// pixels.
struct Object {
  int width, height;
  std::vector<unsigned char> pixels;
  BufferData buffer;
  // The default fill is neither 7 nor 255, so a pixel that was not drawn reads as -1 from Index.
  Object(int w, int h, unsigned char fill = 0xAB) : width(w), height(h), pixels(size_t(w) * h * 4, fill) {
    buffer.pBuffer = pixels.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = 4 * w;
    buffer.rectROI = {0, 0, w, h};
  }
  const unsigned char* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
  // The entry index an index-coded pixel shows (-1 when it is not one).
  int Index(int x, int y) const {
    const unsigned char* p = At(x, y);
    // Red and opacity mark the pixel as drawn from the index-coded table; blue and green give the
    // index back. Entry 511 is blue 255, green 1: 255 + 256 = 511.
    return p[2] == 7 && p[3] == 255 ? p[0] + 256 * p[1] : -1;
  }
};

GradientParam Param(GRADIENT_MODE mode, Point begin, Point end) {
  GradientParam param;
  param.enGradientMode = mode;
  param.BeginPoint = begin;
  param.EndPoint = end;
  return param;
}

// The mean of a straight ramp x and the smooth step 3x² - 2x³, scaled so that 16384 (1 << 14)
// stands for 1. It gives 0 at entry 0 and 16384 at entry 1023.
double Smooth(int i) {
  const double x = i / 1023.0;
  return 16384.0 * (x + 3 * x * x - 2 * x * x * x) / 2;
}

TEST(GradientCurve, SShapedWithinBoundsAndThroughTheListedRows) {
  for (int i = 0; i < 1024; ++i) {
    if (i > 0) {
      EXPECT_LE(curve_table[i - 1], curve_table[i]) << i;
    }
    EXPECT_LE(std::fabs(curve_table[i] - Smooth(i)), 15.0) << i;
    // The curve is nearly symmetric about its middle. Entries 511 and 512 hold 8192 and 8211, a
    // sum 19 above 16384, so the tolerance of 20 has almost no room.
    EXPECT_LE(std::abs(curve_table[i] + curve_table[1023 - i] - 16384), 20) << i;
  }
  // Exact values, since the table and fill tests below depend on them: a blend halfway uses entry
  // 511, which is 8192, exactly one half.
  const int rows[][2] = {{0, 0},        {64, 606},     {128, 1379},   {192, 2299},   {256, 3336},
                         {320, 4473},   {384, 5678},   {448, 6935},   {511, 8192},   {512, 8211},
                         {576, 9492},   {640, 10743},  {704, 11950},  {768, 13080},  {832, 14117},
                         {896, 15030},  {960, 15800},  {1022, 16383}, {1023, 16384}};
  for (const auto& row : rows) EXPECT_EQ(curve_table[row[0]], row[1]) << row[0];
}

TEST(GradientTable, ConstructorZeroesAndStopsBake) {
  CGradientTool tool;
  for (const auto& entry : tool.Table())
    for (int c = 0; c < 4; ++c) ASSERT_EQ(entry[c], 0);

  // Black to white: the last stop's own value only through a trailing run.
  ASSERT_EQ(BakeColours(tool, {{0.0f, 0, 0, 0}, {1.0f, 255, 255, 255}}), S_OK);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(tool.Table()[0][c], 0);
    // Entry 512 is halfway and blends with curve value 8192: 255 x 8192 >> 14 = 127. Entry 1023
    // gets 16383, one short of the whole, so the shift rounds 254.98 down to 254.
    EXPECT_EQ(tool.Table()[512][c], 127);
    EXPECT_EQ(tool.Table()[1023][c], 254);
  }
  EXPECT_EQ(tool.Table()[0][3], 255);
  EXPECT_EQ(tool.Table()[1023][3], 255);

  // One stop: the whole colour column, blue, green, red in that order.
  ASSERT_EQ(BakeColours(tool, {{0.5f, 10, 20, 30}}), S_OK);
  for (const auto& entry : tool.Table()) {
    ASSERT_EQ(entry[0], 30);
    ASSERT_EQ(entry[1], 20);
    ASSERT_EQ(entry[2], 10);
  }

  // Leading and trailing runs.
  ASSERT_EQ(BakeColours(tool, {{0.3f, 200, 100, 50}, {0.7f, 10, 20, 30}}), S_OK);
  // 0.3 x 1024 = 307.2 and 0.7 x 1024 = 716.8, rounded down to 307 and 716. The leading run
  // therefore ends at entry 306 and the trailing run starts at 716.
  for (int j = 0; j <= 306; ++j) ASSERT_EQ(tool.Table()[j][2], 200) << j;
  for (int j = 716; j < 1024; ++j) ASSERT_EQ(tool.Table()[j][2], 10) << j;
  EXPECT_GT(tool.Table()[511][2], 10);
  EXPECT_LT(tool.Table()[511][2], 200);

  // A first stop at 0.005 writes no leading run: entries 0-4 keep theirs.
  ASSERT_EQ(BakeColours(tool, {{0.5f, 1, 2, 3}}), S_OK);
  ASSERT_EQ(BakeColours(tool, {{0.005f, 0, 0, 0}, {1.0f, 255, 255, 255}}), S_OK);
  // 0.005 x 1024 rounds down to entry 5. Baking does not clear the table first, so entries 0 to 4
  // still show the red of 1 from the bake just before, which is there to give them a known value.
  for (int j = 0; j < 5; ++j) EXPECT_EQ(tool.Table()[j][2], 1) << j;
  EXPECT_EQ(tool.Table()[5][2], 0);
}

TEST(GradientTable, OpacityColumnBakesLikeTheColours) {
  CGradientTool tool;
  float p = 0.5f;
  int v = 9;
  float q[] = {0.25f, 0.75f};
  int o[] = {0, 100};
  ASSERT_EQ(tool.SetColorReference(1, &p, &v, &v, &v, 2, q, o), S_OK);
  // Stops at indices 256 and 768: leading, blended (curve at 511), trailing.
  EXPECT_EQ(tool.Table()[0][3], 0);
  EXPECT_EQ(tool.Table()[255][3], 0);
  // Halfway between the two stops the curve gives 8192 of 16384, so opacity 0 to 100 blends to 50.
  EXPECT_EQ(tool.Table()[512][3], (100 * 8192) >> 14);
  EXPECT_EQ(tool.Table()[768][3], 100);
  EXPECT_EQ(tool.Table()[1023][3], 100);
  EXPECT_EQ(tool.Table()[512][0], 9);
}

TEST(GradientTable, RefusalsLeaveTheTable) {
  CGradientTool tool;
  ASSERT_EQ(BakeColours(tool, {{0.0f, 0, 0, 0}, {1.0f, 255, 128, 3}}), S_OK);
  int before[1024][4];
  // The copy has the table's own layout, 1024 entries of four ints, so one memcmp covers every
  // column. The baked colours vary along the table, which makes a partial rewrite visible.
  std::memcpy(before, tool.Table(), sizeof(before));
  float p = 0.5f;
  int v = 1;
  EXPECT_EQ(tool.SetColorReference(0, &p, &v, &v, &v, 1, &p, &v), E_INVALIDARG);
  EXPECT_EQ(tool.SetColorReference(1, &p, &v, &v, &v, 0, &p, &v), E_INVALIDARG);
  EXPECT_EQ(tool.SetColorReference(-3, &p, &v, &v, &v, -1, &p, &v), E_INVALIDARG);
  EXPECT_EQ(tool.SetColorReference(1, &p, nullptr, &v, &v, 1, &p, &v), E_POINTER);
  // The colour arrays are valid here and only the opacity positions are null. The colour columns
  // must still stay as they were, so the arguments have to be checked before the first write.
  EXPECT_EQ(tool.SetColorReference(1, &p, &v, &v, &v, 1, nullptr, &v), E_POINTER);
  EXPECT_EQ(std::memcmp(before, tool.Table(), sizeof(before)), 0);
}

// The tool placed between two inaccessible pages: a write outside its table
// faults. Positions outside 0.0-1.0 and NaN are clamped, decreasing pairs
// write nothing.
TEST(GradientTable, PositionsOutsideTheRangeStayInTheTable) {
  // 1024 entries of four 4-byte ints are 16384 bytes. With no other member in the tool, the table
  // begins and ends exactly where the object does.
  static_assert(sizeof(CGradientTool) == 1024 * 16, "the tool is its table");
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The object must fill whole pages to touch the guard page on both sides. With a gap at its end,
  // a write just past the table would go unnoticed.
  ASSERT_EQ(sizeof(CGradientTool) % page, 0u);
  const size_t span = sizeof(CGradientTool) + 2 * page;
  void* map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(map);
  // Access is removed from the first and last page only; the pages between them stay writable for
  // the tool.
  ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(base + page + sizeof(CGradientTool), page, PROT_NONE), 0);
  auto* tool = new (base + page) CGradientTool();

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // -0.2 and 1.5 act as 0.0 and 1.0.
  ASSERT_EQ(BakeColours(*tool, {{-0.2f, 0, 0, 0}, {1.5f, 255, 255, 255}}), S_OK);
  // The same 127 and 254 that stops at 0.0 and 1.0 give.
  EXPECT_EQ(tool->Table()[512][2], 127);
  EXPECT_EQ(tool->Table()[1023][2], 254);
  // Decreasing: the run from 1.5 (1.0) down to -0.2 writes nothing; the
  // trailing run of -0.2 (0.0) fills the column.
  ASSERT_EQ(BakeColours(*tool, {{1.5f, 255, 0, 0}, {-0.2f, 40, 0, 0}}), S_OK);
  for (const auto& entry : tool->Table()) ASSERT_EQ(entry[2], 40);
  // NaN is 0.0.
  ASSERT_EQ(BakeColours(*tool, {{nan, 0, 0, 0}, {1.0f, 255, 255, 255}}), S_OK);
  EXPECT_EQ(tool->Table()[512][2], 127);
  // A last stop at NaN: its trailing run from entry 0.
  ASSERT_EQ(BakeColours(*tool, {{0.2f, 0, 0, 0}, {1.0f, 255, 255, 255}, {nan, 9, 9, 9}}), S_OK);
  for (const auto& entry : tool->Table()) ASSERT_EQ(entry[2], 9);
  // Large values do not overflow the blend.
  ASSERT_EQ(BakeColours(*tool, {{0.0f, -2000000000, 0, 0}, {1.0f, 2000000000, 0, 0}}), S_OK);
  // The two values are 4,000,000,000 apart, more than an int holds, before the curve value even
  // multiplies the difference. Entry 0 is the start of the run and must be the first stop's value
  // unchanged.
  EXPECT_EQ(tool->Table()[0][2], -2000000000);

  // Placement new did not allocate the memory, so the destructor is called by hand and the mapping
  // released after it, not through delete.
  tool->~CGradientTool();
  munmap(map, span);
}

// Begin (64, 20), end (164, 20) on a 221 by 41 object: column 64 + x is x
// from the begin point.
TEST(GradientFill, TheFiveModesMapPixelsToEntries) {
  CGradientTool tool;
  BakeIndexCoded(tool);
  const Point begin{64, 20}, end{164, 20};
  auto draw = [&](GRADIENT_MODE mode) {
    Object object(221, 41);
    GradientParam param = Param(mode, begin, end);
    // The point (5, 5) must not shift the result: the expected entries below are measured from the
    // begin point alone.
    EXPECT_EQ(tool.DrawObject(&object.buffer, Point{5, 5}, &param), S_OK);
    // Each pixel of the object has to be drawn, including those before the begin point and beyond
    // the end point.
    for (int y = 0; y < object.height; ++y)
      for (int x = 0; x < object.width; ++x) EXPECT_NE(object.Index(x, y), -1) << x << "," << y;
    return object;
  };

  const Object linear = draw(GRADIENT_MODE_LINEAR);
  // 50 of 100 columns along: 1023 x 50 / 100 = 511.5, rounded down. Row 0 gives the same entry, as
  // only the distance along the line counts; columns outside the line take the first or last
  // entry.
  EXPECT_EQ(linear.Index(114, 20), 511);
  EXPECT_EQ(linear.Index(114, 0), 511);
  EXPECT_EQ(linear.Index(164, 20), 1023);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(linear.Index(x, 7), 0) << x;
  for (int x = 165; x < 221; ++x) EXPECT_EQ(linear.Index(x, 7), 1023) << x;

  const Object reflected = draw(GRADIENT_MODE_REFLECTED);
  EXPECT_EQ(reflected.Index(14, 20), 511);
  // Pixels at equal distances on both sides of the begin point show the same entry, where the
  // linear fill holds entry 0 before it.
  for (int x = 0; x <= 64; ++x) EXPECT_EQ(reflected.Index(64 - x, 3), reflected.Index(64 + x, 3)) << x;

  const Object radial = draw(GRADIENT_MODE_RADIAL);
  EXPECT_EQ(radial.Index(64, 20), 0);
  EXPECT_EQ(radial.Index(114, 20), 511);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 221; ++x) {
      const int X = x - 64, Y = y - 20;
      // Compares squared distances, which keeps the test in whole numbers. Outside the circle
      // through the end point the last entry is held.
      if (X * X + Y * Y > 100 * 100) {
        ASSERT_EQ(radial.Index(x, y), 1023) << x << "," << y;
      }
    }

  const Object angle = draw(GRADIENT_MODE_ANGLE);
  EXPECT_EQ(angle.Index(64, 20), 0);
  for (int x = 65; x < 221; ++x) EXPECT_EQ(angle.Index(x, 20), 0) << x;
  for (int x = 0; x < 64; ++x) EXPECT_EQ(angle.Index(x, 20), 511) << x;
  // The entries go once round the begin point, starting towards the end point and turning first to
  // the rows with larger y. A quarter turn is 1023 / 4 = 255.75, so 255; a half is 511 and three
  // quarters 767.
  for (int y = 21; y < 41; ++y) EXPECT_EQ(angle.Index(64, y), 255) << y;
  for (int y = 0; y < 20; ++y) EXPECT_EQ(angle.Index(64, y), 767) << y;

  const Object diamond = draw(GRADIENT_MODE_DIAMOND);
  EXPECT_EQ(diamond.Index(114, 20), 511);
  EXPECT_EQ(diamond.Index(64, 40), 204);  // (0, 20): 1023 x 2000 / 10000
  EXPECT_EQ(diamond.Index(64, 20), 0);
  EXPECT_EQ(diamond.Index(220, 20), 1023);
}

TEST(GradientFill, RegionOfInterestIsClippedToTheObject) {
  CGradientTool tool;
  BakeIndexCoded(tool);
  // Five rows allocated, four the object's, a stride with two spare pixels.
  std::vector<unsigned char> pixels(5 * 6 * 4, 0xAB);
  BufferData buffer;
  buffer.pBuffer = pixels.data();
  buffer.nWidth = 4;
  buffer.nHeight = 4;
  buffer.nStride = 6 * 4;
  // Reaches past the object on the left, right and bottom. What remains after clipping is columns
  // 0 to 3 and rows 1 to 3.
  buffer.rectROI = {-3, 1, 9, 20};
  GradientParam param = Param(GRADIENT_MODE_LINEAR, Point{0, 0}, Point{3, 0});
  ASSERT_EQ(tool.DrawObject(&buffer, Point{}, &param), S_OK);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const unsigned char* p = &pixels[(y * 6 + x) * 4];
      const bool inside = y >= 1 && y < 4 && x < 4;
      EXPECT_EQ(p[2], inside ? 7 : 0xAB) << x << "," << y;
      if (inside) {
        // The line is 3 pixels long, so each column advances 1023 / 3 = 341 entries, reaching 1023
        // at x = 3.
        EXPECT_EQ(p[0] + 256 * p[1], x * 341) << x;
      }
    }
}

TEST(GradientFill, RefusalsAndTheBox) {
  CGradientTool tool;
  BakeIndexCoded(tool);
  Object object(8, 8);
  const std::vector<unsigned char> untouched = object.pixels;
  for (GRADIENT_MODE mode : {GRADIENT_MODE_LINEAR, GRADIENT_MODE_RADIAL, GRADIENT_MODE_ANGLE,
                             GRADIENT_MODE_REFLECTED, GRADIENT_MODE_DIAMOND}) {
    // Begin and end coincide, which leaves no length or direction to measure along; each of the
    // five modes must refuse it.
    GradientParam same = Param(mode, Point{3, 4}, Point{3, 4});
    EXPECT_EQ(tool.DrawObject(&object.buffer, Point{}, &same), E_INVALIDARG) << mode;
    GradientParam param = Param(mode, Point{0, 0}, Point{4, 4});
    object.buffer.nChannelNumber = 3;
    EXPECT_EQ(tool.DrawObject(&object.buffer, Point{}, &param), E_INVALIDARG) << mode;
    // Put back because the object is shared: with 3 channels the later calls would be refused for
    // that reason instead of the one under test.
    object.buffer.nChannelNumber = 4;
    EXPECT_EQ(tool.DrawObject(nullptr, Point{}, &param), E_POINTER) << mode;
  }
  // A mode outside the five is accepted but draws nothing, which the comparison with the untouched
  // pixels confirms.
  GradientParam other = Param(static_cast<GRADIENT_MODE>(7), Point{0, 0}, Point{4, 4});
  EXPECT_EQ(tool.DrawObject(&object.buffer, Point{}, &other), S_OK);
  EXPECT_EQ(tool.DrawObject(&object.buffer, Point{}, nullptr), E_POINTER);
  EXPECT_EQ(object.pixels, untouched);

  GradientParam param;
  param.Boundary_X_Direction = 640;
  param.Boundary_Y_Direction = 480;
  // Starts with other values, so the zeros at left and top prove that they were written. The box
  // comes from the boundary fields alone, as no begin or end point is set.
  Rect box{5, 6, 7, 8};
  EXPECT_EQ(tool.GetBoundingBox(box, &param), S_OK);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 640);
  EXPECT_EQ(box.bottom, 480);
}

}  // namespace gradient_test
