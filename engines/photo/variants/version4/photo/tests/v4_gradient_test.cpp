// The version-4 gradient map: the rounds' ramps summed in 16 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"

namespace {

struct Result {
  std::vector<int16_t> map;
  int32_t level = -1, lastMinimum = -1;
};

Result Measure(const std::vector<uint8_t>& mask, int w, int h, int maskStep, int mapPitch) {
  engutil::MorphologyTool tool;
  tool.Initialize(w, h);
  Result r;
  r.map.assign(size_t(mapPitch) * size_t(h > 0 ? h : 1), -5);
  tool.GradientMap(mask.data(), maskStep, r.map.data(), mapPitch, &r.level, &r.lastMinimum);
  return r;
}

TEST(V4Gradient, WholeMasksAndEmptyMasks) {
  struct Case {
    int w, h;
    uint8_t value;
    int32_t level, lastMinimum;
    int16_t mapValue;
  };
  const Case cases[] = {
      {37, 21, 0, 254, 254, 255},    // nothing set: one round, every pixel 255
      {37, 21, 9, 32766, 0, 0},      // all set: 129 rounds reach no pixel
      {1, 1, 0, 254, 254, 255},
      {16, 16, 255, 32766, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " value " << int(c.value));
    const int pitch = c.w + 3;
    const Result r = Measure(std::vector<uint8_t>(size_t(pitch) * c.h, c.value), c.w, c.h, pitch, pitch);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.lastMinimum, c.lastMinimum);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(r.map[size_t(y) * pitch + x], c.mapValue) << x << "," << y;
  }
}

// One row of 600 set pixels but x = 300: the ramp passes 255 (no limit).
TEST(V4Gradient, RampKeepsItsWholeDepth) {
  const int w = 600;
  std::vector<uint8_t> mask(w, 1);
  mask[300] = 0;
  const Result r = Measure(mask, w, 1, w, w);
  EXPECT_EQ(r.level, 508);
  EXPECT_EQ(r.lastMinimum, 209);
  for (int x = 0; x < w; ++x) ASSERT_EQ(r.map[x], 509 - std::abs(x - 300)) << x;
  // The largest distance of the mask: level + 1 - last minimum.
  EXPECT_EQ(r.level + 1 - r.lastMinimum, 300);
}

TEST(V4Gradient, NoRowsOrColumnsLeaveTheMapAlone) {
  for (int w : {0, 5}) {
    const int h = w == 0 ? 4 : 0;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const Result r = Measure(std::vector<uint8_t>(64, 0), w, h, 8, 8);
    EXPECT_EQ(r.level, 254);
    EXPECT_EQ(r.lastMinimum, 255);
    for (int16_t v : r.map) EXPECT_EQ(v, -5);
  }
}

}  // namespace
