/*
 * Covers whiteboard detection and the steps that estimate the board colour and divide it out of a
 * picture. Detection stores a mode in the enhancer, which later processing reads. The board colour
 * is either a single value taken from the brightest pixels or a map holding a local estimate per
 * pixel, and compensation accepts both. The expected numbers are worked out by hand, and the
 * threaded and vector forms are held to the same results as the plain ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "EnhancerPicture.h"
#include "WithWorkers.h"
#include "photo/note/NoteEnhancer.h"

namespace {

using photo::NoteEnhancer;

TEST(Whiteboard, FlatGreyIsNoBoard) {
  NoteEnhancer enhancer;
  EnhancerPicture grey(60, 50, 128, 128, 128);
  // Starting at 7 proves that both detectors write their answer.
  photo::WhiteboardProcessingSuggestion local = 7, global = 7;
  EXPECT_TRUE(NoteEnhancer::DetectWhiteboardByLocalInfo(&grey.image, local));
  EXPECT_TRUE(NoteEnhancer::DetectWhiteboardByGlobalInfo(&grey.image, global));
  EXPECT_EQ(local, 0);
  EXPECT_EQ(global, 0);
  enhancer.SetWhiteboardMode(photo::WhiteboardGlobal);
  // True means the picture could be analysed, not that a board was found: the stored mode drops
  // from global to none.
  EXPECT_TRUE(enhancer.DetectWhiteboard(&grey.image));
  EXPECT_EQ(enhancer.GetWhiteboardMode(), photo::WhiteboardNone);
}

TEST(Whiteboard, MissingPictureKeepsTheMode) {
  NoteEnhancer enhancer;
  enhancer.SetWhiteboardMode(photo::WhiteboardLocal);
  EXPECT_FALSE(enhancer.DetectWhiteboard(nullptr));
  // Valid dimensions with a null pixel pointer must fail just like a missing picture, and neither
  // may overwrite the stored mode.
  AutoNoteImage empty{40, 40, 160, 0, nullptr};
  EXPECT_FALSE(enhancer.DetectWhiteboard(&empty));
  EXPECT_EQ(enhancer.GetWhiteboardMode(), photo::WhiteboardLocal);
  photo::WhiteboardProcessingSuggestion s = 5;
  EXPECT_FALSE(NoteEnhancer::DetectWhiteboardByGlobalInfo(nullptr, s));
  // Unlike the stored mode, the suggestion is reset to 0 even when the call fails.
  EXPECT_EQ(s, 0);
}

TEST(Whiteboard, AnalysisThumbnailSizes) {
  struct Case {
    int w, h, tw, th;
  } cases[] = {{4000, 3000, 128, 96}, {100, 100, 100, 100}, {50, 1000, 32, 640}, {50000, 50000, 112, 112},
               {3000, 4000, 96, 128}};
  // The sizes keep the aspect ratio: 4000 x 3000 shrinks by 31.25 to 128 x 96, and the narrow 50 x
  // 1000 becomes 32 x 640, still 1:20. A picture of 100 x 100 is not enlarged.
  for (const Case& c : cases) {
    int tw = 0, th = 0;
    NoteEnhancer::AnalysisThumbnailSize(c.w, c.h, tw, th);
    EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
  }
}

TEST(Whiteboard, BoardColourOfTheBrightBand) {
  struct Group {
    int count;
    uint8_t b, g, r;
  };
  struct Case {
    int w, h;
    std::vector<Group> groups;  // the rest stays (10, 10, 10)
    bool found;
    uint8_t b, g, r;
  } cases[] = {
      // 100 pixels: top fortieth from 750, top eighth down to 571.
      {10, 10, {{3, 250, 250, 250}, {12, 201, 190, 180}, {85, 100, 100, 100}}, true, 210, 202, 194},
      // fewer than 40: the band starts at 765
      {5, 5, {{1, 255, 255, 255}, {4, 240, 240, 240}}, true, 243, 243, 243},
      // fewer than 8: pure white only
      {3, 2, {{1, 255, 255, 255}, {5, 254, 254, 254}}, true, 255, 255, 255},
      {3, 2, {{6, 254, 254, 254}}, false, 0, 0, 0},
  };
  // The result is the truncated mean of the pixels in the band. In the first case that is 3 pixels
  // of 250 and 12 of 201, so (750 + 2412) / 15 = 210.8 gives 210. In the second it is (255 + 4 *
  // 240) / 5 = 243.
  for (const Case& c : cases) {
    EnhancerPicture picture(c.w, c.h, 10, 10, 10);
    int i = 0;
    for (const Group& g : c.groups)
      for (int k = 0; k < g.count; ++k, ++i) picture.Set(i % c.w, i / c.w, g.b, g.g, g.r);
    uint8_t colour[3] = {1, 2, 3};
    EXPECT_EQ(NoteEnhancer::GlobalEstimateWhiteboardColor(picture.bytes.data(), c.w, c.h, c.w * 4, colour), c.found)
        << c.w << "x" << c.h;
    // Without a band there is no colour to compare.
    if (!c.found) continue;
    EXPECT_EQ(colour[0], c.b);
    EXPECT_EQ(colour[1], c.g);
    EXPECT_EQ(colour[2], c.r);
  }
}

TEST(Whiteboard, CompensationWithOneColourAndWithAMap) {
  struct Case {
    uint8_t pixel[3], board[3];
    uint8_t byColour[3], byMap[3];
  } cases[] = {
      {{10, 128, 250}, {255, 255, 255}, {10, 128, 250}, {10, 128, 250}},
      {{90, 120, 150}, {90, 120, 150}, {255, 255, 255}, {255, 255, 255}},
      {{0, 7, 200}, {0, 0, 0}, {0, 255, 255}, {0, 255, 255}},
      {{235, 235, 235}, {255, 255, 255}, {235, 235, 235}, {235, 235, 235}},
      {{240, 240, 240}, {255, 255, 255}, {240, 240, 240}, {242, 242, 242}},
      {{245, 250, 252}, {255, 255, 255}, {245, 250, 252}, {250, 255, 255}},
      {{234, 250, 250}, {255, 255, 255}, {234, 250, 250}, {234, 250, 250}},
      {{100, 50, 25}, {200, 100, 50}, {127, 127, 127}, {127, 127, 127}},
  };
  // Compensation scales each channel by 255 / board and truncates, so 100 on a board of 200 gives
  // 127. On a board value of 0, a pixel value of 0 stays 0 and anything above it becomes 255. The
  // map form also lifts near-white pixels: 240 becomes 242, 245 becomes 250 and 250 reaches 255. A
  // single channel at 234 leaves the whole pixel unlifted.
  const int n = int(std::size(cases));
  for (int count : {1, 3}) {
    WithWorkers workers(count);
    NoteEnhancer enhancer;
    EnhancerPicture byColour(1, n), byMap(1, n), map(1, n);
    for (int i = 0; i < n; ++i) {
      const Case& c = cases[i];
      byColour.Set(0, i, c.pixel[0], c.pixel[1], c.pixel[2], 17);
      byMap.Set(0, i, c.pixel[0], c.pixel[1], c.pixel[2], 17);
      map.Set(0, i, c.board[0], c.board[1], c.board[2], 0);
    }
    // One colour per row: row i goes alone through its own board colour.
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(enhancer.CompensateWhiteboardColor(byColour.at(0, i), 1, 1, 4, cases[i].board));
    // All rows go through one call here, so with three workers the rows can be shared out, each
    // with its own map entry.
    ASSERT_TRUE(enhancer.CompensateWhiteboardColor(byMap.bytes.data(), 1, n, 4, map.bytes.data(), 4));
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(byColour.at(0, i)[k], cases[i].byColour[k]) << "case " << i << " channel " << k;
        EXPECT_EQ(byMap.at(0, i)[k], cases[i].byMap[k]) << "case " << i << " channel " << k;
      }
    // Alpha must survive as 17 and not be taken from the map, where it is 0.
    for (int i = 0; i < n; ++i) EXPECT_EQ(byMap.at(0, i)[3], 17);
  }
  NoteEnhancer enhancer;
  uint8_t pixel[4] = {};
  EXPECT_FALSE(enhancer.CompensateWhiteboardColor(pixel, 1, 1, 4, nullptr, 4));
  EXPECT_FALSE(enhancer.CompensateWhiteboardColor(nullptr, 1, 1, 4, pixel));
}

TEST(Whiteboard, RefinedEstimateNeverBelow64) {
  NoteEnhancer enhancer;
  EnhancerPicture estimate(40, 30, 0, 0, 0);
  // One coloured line on black, with two of its channels below 64 as well, so the floor has to act
  // on the line and on its surroundings.
  for (int x = 0; x < 40; ++x) estimate.Set(x, 10, 30, 200, 10);
  ASSERT_TRUE(enhancer.RefineLocalEstimatedWhiteboardColor(estimate.bytes.data(), 40, 30, 160));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_GE(estimate.at(x, y)[k], 64) << x << "," << y;
  EXPECT_FALSE(enhancer.RefineLocalEstimatedWhiteboardColor(nullptr, 40, 30, 160));
}

TEST(Whiteboard, LocalEstimateTakesTheLevelOfTheDarkestDilatedNeighbour) {
  // A 3 x 1 strip: neighbourhoods are cut at its ends.
  EnhancerPicture strip(3, 1);
  strip.Set(0, 0, 200, 100, 50);
  strip.Set(1, 0, 10, 10, 10);
  strip.Set(2, 0, 100, 100, 100);
  std::vector<uint8_t> estimate(12, 0);
  // Dilation takes the whole colour of the brightest neighbour; separate channel maxima would give
  // the middle pixel 100 in its third channel. The middle pixel is then scaled from its level of
  // 200 down to 100, the lowest level around it, which yields (100, 50, 25).
  ASSERT_TRUE(NoteEnhancer::LocalEstimateWhiteboardColor(strip.bytes.data(), estimate.data(), 3, 1, 12));
  // Dilation: (200, 100, 50), (200, 100, 50), (100, 100, 100); the first
  // pixel's neighbourhood stops at the second.
  const uint8_t expected[3][3] = {{200, 100, 50}, {100, 50, 25}, {100, 100, 100}};
  for (int x = 0; x < 3; ++x)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(estimate[4 * x + k], expected[x][k]) << x << " " << k;
}

}  // namespace

namespace {

TEST(Whiteboard, TwoPixelMapFormEqualsThePlainForm) {
  NoteEnhancer enhancer;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255), high(200, 255);
  // Odd widths leave a single pixel over after the pairs, and width 1 has no pair at all.
  for (int width : {1, 2, 7, 16}) {
    const int h = 5, stride = width * 4 + 8;
    std::vector<uint8_t> plain(size_t(stride) * h), map(size_t(stride) * h);
    for (size_t i = 0; i < plain.size(); ++i) {
      // Stepping by 3 through 4-byte pixels gives each pixel exactly one colour byte from the full
      // range and two from 200 upwards, so values close to the near-white limit are common.
      plain[i] = uint8_t(i % 3 ? high(random) : byte(random));
      map[i] = uint8_t(high(random));
    }
    // The copy must be taken before the first call, which works in place.
    std::vector<uint8_t> vector = plain;
    ASSERT_TRUE(enhancer.CompensateWhiteboardColor(plain.data(), width, h, stride, map.data(), stride, 0, 1,
                                                   engutil::RowForm::kPlain));
    ASSERT_TRUE(enhancer.CompensateWhiteboardColor(vector.data(), width, h, stride, map.data(), stride, 0, 1,
                                                   engutil::RowForm::kVector));
    // Comparing whole buffers also covers alpha and the 8 bytes after each row.
    EXPECT_EQ(vector, plain) << width;
  }
}

}  // namespace
