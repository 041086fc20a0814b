// LBP features: the generator's list, the neighbour order and comparison
// rule on one coded pixel, block shares, blocks that code nothing or leave
// the patch, and the text lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>

#include "SmilePatch.h"
#include "faceswap/models/smile/LBPFeature.h"

namespace {

using smiletest::Patch;
using yoska::LBPFeatureFormat;
using yoska::LBPFeatureGenrator;
using yoska::LBPSample;
using yoska::QvSize;

LBPFeatureFormat Block(int x, int y, int w, int h, int bin) {
  LBPFeatureFormat f;
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  f.bin_index = bin;
  f.bin_num = 256;
  return f;
}

TEST(LBPFeatureGenrator, ListsEightByEightBlocks) {
  LBPFeatureGenrator gen(QvSize{20, 20}, 256);
  gen.GenerateFeatureFormats();
  ASSERT_EQ(gen.GetFeatureSize(), 30976u);
  const LBPFeatureFormat& first = gen.Format(0);
  const LBPFeatureFormat& last = gen.Format(30975);
  LBPFeatureFormat firstExpected = Block(2, 2, 8, 8, 0);
  EXPECT_EQ(std::memcmp(&first, &firstExpected, sizeof first), 0);
  LBPFeatureFormat lastExpected = Block(12, 12, 8, 8, 255);
  EXPECT_EQ(std::memcmp(&last, &lastExpected, sizeof last), 0);
  LBPFeatureGenrator small(QvSize{10, 10}, 256);
  small.GenerateFeatureFormats();
  EXPECT_EQ(small.GetFeatureSize(), 256u);
}

// A 5 x 5 block codes its centre (2, 2) only. Each case makes one
// neighbour value brighter than the centre 50 (the others equal it).
TEST(LBPSample, NeighbourOrderAndStrictComparison) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;  // pixels raised to `value`
    int value;
    int code;
  };
  const Case cases[] = {
      {"0 upper-left mean", 0, 0, 1, 1, 60, 1},   {"1 two up", 2, 0, 2, 0, 60, 2},
      {"2 upper-right mean", 3, 0, 4, 1, 60, 4},  {"3 two right", 4, 2, 4, 2, 60, 8},
      {"4 lower-right mean", 3, 3, 4, 4, 60, 16}, {"5 two down", 2, 4, 2, 4, 60, 32},
      {"6 lower-left mean", 0, 3, 1, 4, 60, 64},  {"7 two left", 0, 2, 0, 2, 60, 128},
      {"all brighter", 0, 0, 4, 4, 51, 255},      {"equal: no bit", 0, 0, 4, 4, 50, 0},
  };
  for (const Case& c : cases) {
    auto image = Patch(5, 5, [&](int x, int y) {
      if (x == 2 && y == 2) return 50;
      return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1 ? c.value : 50;
    });
    LBPSample s(image.get(), 256);
    EXPECT_EQ(s.CalculateFeature(Block(0, 0, 5, 5, c.code)), 1.0f) << c.name;
  }
  // A 2 x 2 block summing to 4c + 3 has mean c (rounded down): no bit; 4c + 4 sets it.
  for (const auto& [first, code] : {std::pair{50, 0}, std::pair{51, 1}}) {
    auto image = Patch(5, 5, [&, first = first](int x, int y) {
      if (x == 0 && y == 0) return first;
      return x <= 1 && y <= 1 ? 51 : 50;
    });
    LBPSample s(image.get(), 256);
    EXPECT_EQ(s.CalculateFeature(Block(0, 0, 5, 5, code)), 1.0f) << first;
  }
}

// Blocks that code nothing, or leave the patch, give 0.0; the copy's region
// of interest is left as it was.
TEST(LBPSample, BlockSharesAndBadBlocks) {
  auto image = Patch(12, 12, [](int x, int y) { return x >= 6 && y >= 6 ? 200 : 30; });
  image->roi = {1, 2, 3, 4};
  LBPSample s(image.get(), 256);
  EXPECT_EQ(s.CalculateFeature(Block(0, 0, 6, 6, 0)), 1.0f);  // flat
  EXPECT_EQ(s.CalculateFeature(Block(0, 0, 6, 6, 7)), 0.0f);
  // Around the bright corner: shares are sixteenths that add up to 1.
  float total = 0.0f;
  for (int b = 0; b < 256; ++b) {
    const float v = s.CalculateFeature(Block(3, 3, 8, 8, b));
    EXPECT_EQ(v * 16.0f, float(int(v * 16.0f))) << b;
    total += v;
  }
  EXPECT_FLOAT_EQ(total, 1.0f);
  struct Case {
    const char* name;
    LBPFeatureFormat f;
  };
  for (const Case& c : {Case{"width 4", Block(0, 0, 4, 8, 0)}, Case{"right of the patch", Block(6, 0, 8, 8, 0)},
                        Case{"below the patch", Block(0, 5, 8, 8, 0)}, Case{"left", Block(-1, 0, 8, 8, 0)},
                        Case{"code 256", Block(0, 0, 8, 8, 256)}})
    EXPECT_EQ(s.CalculateFeature(c.f), 0.0f) << c.name;
  const engutil::QvRect roi = s.Image()->roi;
  EXPECT_EQ(roi.x, 1);
  EXPECT_EQ(roi.y, 2);
  EXPECT_EQ(roi.width, 3);
  EXPECT_EQ(roi.height, 4);
}

TEST(LBPFeatureFormat, TextLines) {
  std::stringstream text;
  text << Block(3, 4, 8, 8, 77);
  EXPECT_EQ(text.str(), "3 4 8 8\nbin_index 77\nbin_num 256\n");
  LBPFeatureFormat back;
  text >> back;
  LBPFeatureFormat expected = Block(3, 4, 8, 8, 77);
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
  std::istringstream bad("x y\nbin_index 5\n");
  LBPFeatureFormat kept = Block(1, 1, 8, 8, 0);
  bad >> kept;
  EXPECT_EQ(kept.x, 1);
  EXPECT_EQ(kept.bin_index, 5);
}

}  // namespace
