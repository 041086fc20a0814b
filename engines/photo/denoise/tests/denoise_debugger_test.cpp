// The denoise debugger: difference planes, grey pictures of the planes and
// the histogram of the mean change per level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "photo/denoise/DenoiseDebugger.h"

namespace {

using photo::DenoiseDebugger;

// Three planes of w x h bytes at stride w, filled with `value`.
struct Planes {
  int w, h;
  std::vector<uint8_t> data[3];
  Planes(int width, int height, uint8_t value) : w(width), h(height) {
    for (auto& d : data) d.assign(size_t(w) * h, value);
  }
  DenoiseImageDebug Debug() {
    DenoiseImageDebug d;
    d.width = w;
    d.height = h;
    d.stride = w;
    for (int k = 0; k < 3; ++k) d.plane[k] = data[k].data();
    return d;
  }
};

// An 8-bit, 4 bytes a pixel output of w x h over `out`, starting at (x, y).
DenoiseImage Output(std::vector<uint8_t>& out, int w, int h, int x = 0, int y = 0) {
  DenoiseImage o;
  o.width = w;
  o.height = h;
  o.stride = 4 * w;
  o.buffer = out.data();
  o.start_x = x;
  o.start_y = y;
  return o;
}

TEST(DenoiseDebugger, Differences) {
  struct Case {
    uint8_t first, second;
    bool signedForm;
    int scale;
    uint8_t expected;
  } cases[] = {
      {10, 250, false, 0, 240}, {10, 250, false, 1, 240}, {250, 10, false, 1, 240}, {10, 250, true, 1, 0},
      {250, 10, true, 0, 255},  {100, 90, false, 3, 30},  {100, 90, true, 2, 148},  {90, 100, true, 2, 108},
      {0, 200, false, 4, 255},
  };
  for (const Case& c : cases) {
    uint8_t first[2] = {c.first, c.first}, second[2] = {c.second, c.second}, out[2] = {7, 7};
    DenoiseDebugger::GetDifference(out, first, second, 2, 1, 2, c.signedForm, c.scale);
    EXPECT_EQ(out[0], c.expected) << int(c.first) << " - " << int(c.second) << " signed " << c.signedForm;
    EXPECT_EQ(out[1], c.expected);
  }
}

TEST(DenoiseDebugger, Histogram) {
  Planes before(8, 6, 100), after(8, 6, 100);
  std::vector<float> h(256, 9.0f);
  DenoiseDebugger::GetDenoiseHistogram(h.data(), TqRect{0, 0, 8, 6}, before.Debug(), after.Debug());
  EXPECT_EQ(h, std::vector<float>(256, 0.0f));  // identical planes
  // Three pixels end at 90, from 100, 100 and 96; one ends at 120 from 100.
  after.data[0][0] = 90, after.data[0][9] = 90, after.data[0][17] = 90;
  before.data[0][17] = 96;
  after.data[0][20] = 120;
  DenoiseDebugger::GetDenoiseHistogram(h.data(), TqRect{0, 0, 8, 6}, before.Debug(), after.Debug());
  EXPECT_FLOAT_EQ(h[90], 26.0f / 3.0f);
  EXPECT_FLOAT_EQ(h[120], 20.0f);
  EXPECT_EQ(h[100], 0.0f);  // unchanged pixels do not count
  // Regions outside before: all zero.
  for (TqRect r : {TqRect{0, 0, 9, 6}, TqRect{0, 0, 8, 7}, TqRect{-1, 0, 8, 6}, TqRect{0, -1, 8, 6}}) {
    h.assign(256, 9.0f);
    DenoiseDebugger::GetDenoiseHistogram(h.data(), r, before.Debug(), after.Debug());
    EXPECT_EQ(h, std::vector<float>(256, 0.0f));
  }
}

TEST(DenoiseDebugger, DebugPictures) {
  Planes before(4, 3, 10), after(4, 3, 30);
  for (int k = 0; k < 3; ++k) {
    before.data[k][0] = uint8_t(40 + k);
    after.data[k][0] = uint8_t(50 + k);
  }
  DenoiseDebugger debugger;
  debugger.Initialize(4, 3, 4, RECT{1, 1, 3, 3});
  debugger.ProcessImage(before.Debug(), after.Debug(), 1);
  EXPECT_EQ(debugger.DifferencePlane(0)[0], 10);
  EXPECT_EQ(debugger.DifferencePlane(2)[5], 20);

  // An output of 4 x 3 pixels from (0, 0): the 2 x 2 region at (1, 1) takes
  // the chosen plane's first 2 x 2 samples; alpha bytes stay.
  const auto draw = [&](int kind, int startX, int startY) {
    std::vector<uint8_t> out(4 * 4 * 3, 0xEE);
    DenoiseImage o = Output(out, 4, 3, startX, startY);
    debugger.GetDenoiseDebugImage(o, before.Debug(), after.Debug(), DenoiseDebugImage(kind));
    return out;
  };
  struct Case {
    int kind;
    uint8_t corner, rest;
  } cases[] = {{0, 40, 10}, {2, 42, 10}, {3, 50, 30}, {5, 52, 30}, {6, 10, 20}, {8, 10, 20}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> out = draw(c.kind, 0, 0);
    const uint8_t* corner = &out[1 * 16 + 1 * 4];
    EXPECT_EQ(corner[0], c.corner) << c.kind;
    EXPECT_EQ(corner[2], c.corner) << c.kind;
    EXPECT_EQ(corner[3], 0xEE) << c.kind;
    EXPECT_EQ(out[2 * 16 + 2 * 4 + 1], c.rest) << c.kind;
    EXPECT_EQ(out[0], 0xEE) << c.kind;  // outside the region
  }
  const std::vector<uint8_t> untouched(4 * 4 * 3, 0xEE);
  EXPECT_EQ(draw(9, 0, 0), untouched);   // unknown kind
  EXPECT_EQ(draw(-1, 0, 0), untouched);
  EXPECT_EQ(draw(0, -5, 0), untouched);  // a negative start would write before the rows
  EXPECT_EQ(draw(0, 0, -2), untouched);
  EXPECT_EQ(draw(0, 2, 0), untouched);   // the output starts right of the region

  // A region larger than the planes reads nothing past them.
  DenoiseDebugger large;
  large.Initialize(4, 3, 4, RECT{0, 0, 4, 4});
  std::vector<uint8_t> out(4 * 4 * 4, 0xEE);
  DenoiseImage o = Output(out, 4, 4);
  large.GetDenoiseDebugImage(o, before.Debug(), after.Debug(), DenoiseDebugImage(0));
  EXPECT_EQ(out, std::vector<uint8_t>(4 * 4 * 4, 0xEE));
}

}  // namespace
