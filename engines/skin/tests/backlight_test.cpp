// The backlight compensator: its grid, its tables, the curve of a black
// frame, the thread count not changing a result, and the frames it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "skin/backlight/BackLight.h"

namespace {

using skin::CBackLight;

TEST(SkinBackLight, GridOfAFrame) {
  struct Case {
    int w, h, window, step, columns, rows;
  };
  // In these cases the step is half the window, and a side has ceil(length / step) + 1 nodes: 1000
  // / 104 rounds up to 10, giving 11 columns.
  const Case cases[] = {{1000, 800, 208, 104, 11, 9}, {640, 480, 128, 64, 11, 9}, {64, 64, 16, 8, 9, 9}};
  CBackLight b(1);
  for (const Case& c : cases) {
    b.SetFrameSize(c.w, c.h, c.w);
    EXPECT_EQ(b.windowSize, c.window) << c.w;
    EXPECT_EQ(b.step, c.step) << c.w;
    EXPECT_EQ(b.nodeColumns, c.columns) << c.w;
    EXPECT_EQ(b.nodeRows, c.rows) << c.w;
  }
}

TEST(SkinBackLight, TablesOfWindow16) {
  CBackLight b(1);
  b.SetFrameSize(64, 64, 64);
  const int16_t middle[16] = {0, 2, 6, 12, 22, 35, 49, 59, 64, 59, 49, 35, 22, 12, 6, 2};
  // Row 8 of the 16 x 16 table peaks at column 8 and mirrors around it, so column 0 has no
  // partner.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(b.gaussianTable[8 * 16 + j], middle[j]) << j;
  const int16_t* w = b.cornerWeights;
  EXPECT_EQ(w[0], 64);
  EXPECT_EQ(w[1] + w[2] + w[3], 0);
  EXPECT_EQ(b.weightNormalisers[0], 1024);
  const int16_t* w44 = b.cornerWeights + (4 * 8 + 4) * 4;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(w44[k], 7);
  // The normaliser is 65536 over the sum of the four weights, rounded: 4 * 7 = 28 gives 2341, and
  // 64 gives 1024 at the corner.
  EXPECT_EQ(b.weightNormalisers[4 * 8 + 4], 2341);
  const int16_t* w77 = b.cornerWeights + (7 * 8 + 7) * 4;
  EXPECT_EQ(w77[0], 0);
  EXPECT_EQ(w77[3], 56);
  EXPECT_EQ(b.weightNormalisers[7 * 8 + 7], 1092);
}

TEST(SkinBackLight, BlackFrame) {
  for (float strength : {2.5f, 1.5f}) {
    CBackLight b(2);
    std::vector<uint8_t> frame(64 * 64, 0);
    b.SetFrameSize(64, 64, 64);
    b.SetStrength(strength);
    b.Apply(frame.data());
    const size_t nodes = size_t(b.nodeColumns) * size_t(b.nodeRows);
    for (size_t n = 0; n < nodes; ++n) {
      EXPECT_EQ(b.toneCurves[n], strength == 2.5f ? 3 : 2) << n;
      // Curves are stored level by level: the entries of all nodes for one grey level lie
      // together, so level 255 starts at 255 * nodes.
      EXPECT_EQ(b.toneCurves[255 * nodes + n], 255) << n;
    }
    if (strength == 2.5f) {
      EXPECT_EQ(frame[0], 3);           // block position (0, 0)
      // The weights here sum to 60, so 3 * 60 * 1092 = 196560 falls just short of 3 * 65536 and
      // truncates to 2; at (0, 0), 3 * 64 * 1024 is exactly 3 * 65536.
      EXPECT_EQ(frame[7 * 64 + 7], 2);  // (7, 7)
    }
  }
}

TEST(SkinBackLight, OneAndEightWorkersAgree) {
  std::vector<uint8_t> a(300 * 217), c;
  std::mt19937 rng(3);
  // The sum is at most 99 + 39 = 138, so no value wraps.
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t((i % 300) / 3 + (rng() % 40));
  c = a;
  CBackLight one(1), eight(8);
  one.SetFrameSize(300, 217, 300);
  eight.SetFrameSize(300, 217, 300);
  one.Apply(a.data());
  eight.Apply(c.data());
  EXPECT_EQ(a, c);
}

TEST(SkinBackLight, FramesLeftAlone) {
  std::vector<uint8_t> frame(9, 77), before = frame;
  CBackLight b(2);
  b.Apply(frame.data());  // before any size
  EXPECT_EQ(frame, before);
  b.SetFrameSize(3, 3, 3);  // no window
  EXPECT_EQ(b.step, 0);
  b.Apply(frame.data());
  EXPECT_EQ(frame, before);
}

TEST(SkinBackLight, SimpleDenoise) {
  std::vector<uint8_t> p(5 * 5, 100);
  p[12] = 103;
  p[6] = 150;
  // Both pixels have a 3 x 3 window summing to 953, mean 105: 103 is 2 away and is replaced, 150
  // is 45 away and stays.
  skin::tq_SimpleDeNiose(p.data(), 5, 5, 1, 5);
  // The centre takes the mean of its window as it was before the call.
  EXPECT_EQ(p[12], (100 * 7 + 150 + 103) / 9);
  EXPECT_EQ(p[6], 150);  // far from its mean
  EXPECT_EQ(p[0], 100);  // border untouched
}

}  // namespace
