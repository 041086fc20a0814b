// The mean-value pre-fill's mask pre-processing: sampling levels from the
// distance to the known pixels (the picture's frame counting as known), the
// coarsest stride, one processing rectangle per region, and the reuse of an
// unchanged mask.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "photo/fill/MeanValueFill.h"

namespace {

using photo::MeanValueFill;

struct Area {
  int w, h;
  std::vector<uint8_t> mask;
  Area(int width, int height) : w(width), h(height), mask(size_t(width) * size_t(height), 0) {}
  uint8_t& at(int x, int y) { return mask[size_t(y) * size_t(w) + size_t(x)]; }
  void Box(int x0, int y0, int x1, int y1, uint8_t v = 255) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
  }
};

// The fields the pre-processing expects to be set.
void Prepare(MeanValueFill& fill, const Area& a, RECT window) {
  fill.width = a.w;
  fill.height = a.h;
  fill.alignedWidth = (a.w + 15) / 16 * 16;
  fill.alignedHeight = (a.h + 15) / 16 * 16;
  fill.maskStride = a.w;
  fill.window = window;
}

uint8_t LevelAt(const MeanValueFill& fill, int x, int y) {
  return fill.levelMap[size_t(y) * size_t(fill.alignedWidth) + size_t(x)];
}

// The level code of a masked pixel at city-block distance d from the known
// pixels dilated once (3 x 3), whose distance from the pixels within 254 of
// them is d2: 256 - floor(log2(d + 2)) up to 253, beyond that 248 while d2
// stays under 255, else 247.
int ExpectedCode(int d, int d2) {
  if (d <= 253) return 256 - int(std::floor(std::log2(double(d) + 2.0)));
  return d2 < 255 ? 248 : 247;
}

struct SquareCase {
  const char* name;
  int areaSide;
  int x0, x1;  // the masked square, inclusive, in both directions
  int step;
};

// A masked square's pixel at ring r (0 on its outermost ring) lies at
// distance r from the reached pixels, and at r - 254 from those within 254.
TEST(MeanValueFillMask, SquareLevelsAndCoarsestStride) {
  const std::vector<SquareCase> cases = {
      {"single pixel", 5, 2, 2, 1},
      {"3 x 3: every pixel within distance 1", 7, 2, 4, 1},
      {"11 x 11: centre at distance 5, code 254", 15, 2, 12, 2},
      {"whole area: the frame counts as known", 9, 0, 8, 2},
      {"beyond the second distance: 247", 1023, 1, 1021, 256},
  };
  for (const SquareCase& c : cases) {
    SCOPED_TRACE(c.name);
    Area a(c.areaSide, c.areaSide);
    a.Box(c.x0, c.x0, c.x1, c.x1);
    MeanValueFill fill;
    Prepare(fill, a, RECT{0, 0, a.w, a.h});
    ASSERT_TRUE(fill.MaskPreProcess(a.mask.data()));
    EXPECT_EQ(fill.step, c.step);
    ASSERT_EQ(fill.regions.size(), 1u);
    bool mismatch = false;
    for (int y = 0; y < a.h && !mismatch; ++y)
      for (int x = 0; x < a.w && !mismatch; ++x) {
        const bool inside = x >= c.x0 && x <= c.x1 && y >= c.x0 && y <= c.x1;
        const int r = std::min({x - c.x0, c.x1 - x, y - c.x0, c.x1 - y});
        const int expected = inside ? ExpectedCode(r, r - 254) : 0;
        EXPECT_EQ(LevelAt(fill, x, y), expected) << x << "," << y;
        EXPECT_EQ(fill.labelMap[size_t(y) * size_t(fill.alignedWidth) + size_t(x)], inside ? 1 : 0);
        mismatch = LevelAt(fill, x, y) != expected;
      }
    // Padding columns and rows hold 0, and the copy equals the map.
    for (int y = 0; y < fill.alignedHeight; ++y)
      for (int x = 0; x < fill.alignedWidth; ++x) {
        const size_t i = size_t(y) * size_t(fill.alignedWidth) + size_t(x);
        if (x >= a.w || y >= a.h) {
          ASSERT_EQ(fill.levelMap[i], 0);
        }
        ASSERT_EQ(fill.levelMapCopy[i], fill.levelMap[i]);
      }
  }
  // The centre of the 11 x 11 square, by name.
  Area a(15, 15);
  a.Box(2, 2, 12, 12);
  MeanValueFill fill;
  Prepare(fill, a, RECT{0, 0, 15, 15});
  ASSERT_TRUE(fill.MaskPreProcess(a.mask.data()));
  EXPECT_EQ(LevelAt(fill, 7, 7), 254);
  EXPECT_EQ(LevelAt(fill, 3, 7), 255);
  EXPECT_EQ(LevelAt(fill, 4, 7), 254);
}

// Random masks: the codes follow from OpenCV's city-block distance
// transform of the padded, once-dilated known map.
TEST(MeanValueFillMask, LevelsFollowTheCityBlockDistance) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    const int w = 40 + int(rng() % 90), h = 30 + int(rng() % 70);
    Area a(w, h);
    for (int n = 0; n < 6; ++n) {
      const int x0 = int(rng() % uint32_t(w)), y0 = int(rng() % uint32_t(h));
      a.Box(x0, y0, std::min(w - 1, x0 + int(rng() % 50)), std::min(h - 1, y0 + int(rng() % 40)));
    }
    for (int n = 0; n < 20; ++n) a.at(int(rng() % uint32_t(w)), int(rng() % uint32_t(h))) = uint8_t(rng() % 2 ? 0 : 7);
    cv::Mat known(h + 2, w + 2, CV_8U, cv::Scalar(255));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) known.at<uint8_t>(y + 1, x + 1) = a.at(x, y) ? 0 : 255;
    cv::Mat reached, far, distance;
    cv::dilate(known, reached, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    far = reached == 0;
    cv::distanceTransform(far, distance, cv::DIST_L1, 3, CV_32F);

    MeanValueFill fill;
    Prepare(fill, a, RECT{0, 0, w, h});
    if (!fill.MaskPreProcess(a.mask.data())) {
      EXPECT_EQ(cv::countNonZero(cv::Mat(h, w, CV_8U, a.mask.data())), 0);
      continue;
    }
    int lowest = 255;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int d = std::min(255, int(distance.at<float>(y + 1, x + 1)));
        const int expected = a.at(x, y) ? ExpectedCode(d, 0) : 0;
        ASSERT_EQ(LevelAt(fill, x, y), expected) << x << "," << y << " d " << d;
        if (a.at(x, y)) lowest = std::min(lowest, expected);
      }
    EXPECT_EQ(fill.step, 1 << (255 - lowest));
  }
}

struct RectCase {
  const char* name;
  RECT window;
  std::vector<RECT> expected;
};

// Three regions in raster seed order; the large one has levels down to 254,
// so the grid step is 2.
TEST(MeanValueFillMask, ProcessingRectanglesFitTheWindowOnTheGrid) {
  Area a(40, 24);
  a.Box(4, 4, 15, 15);
  a.Box(20, 2, 22, 3);
  a.Box(30, 10, 30, 10);
  const std::vector<RectCase> cases = {
      {"window equal to the area: the bounds", {0, 0, 40, 24}, {{20, 2, 23, 4}, {4, 4, 16, 16}, {30, 10, 31, 11}}},
      {"empty window at the origin: each bound's top-left pixel",
       {0, 0, 0, 0},
       {{20, 2, 21, 3}, {4, 4, 5, 5}, {30, 10, 31, 11}}},
      {"inner window: a step before, up to the grid line after",
       {9, 7, 12, 10},
       {{20, 4, 21, 4}, {8, 6, 13, 11}, {30, 10, 31, 11}}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeanValueFill fill;
    Prepare(fill, a, c.window);
    ASSERT_TRUE(fill.MaskPreProcess(a.mask.data()));
    EXPECT_EQ(fill.step, 2);
    ASSERT_EQ(fill.regionRects.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(fill.regionRects[i].left, c.expected[i].left) << i;
      EXPECT_EQ(fill.regionRects[i].top, c.expected[i].top) << i;
      EXPECT_EQ(fill.regionRects[i].right, c.expected[i].right) << i;
      EXPECT_EQ(fill.regionRects[i].bottom, c.expected[i].bottom) << i;
    }
  }
}

TEST(MeanValueFillMask, UnchangedMaskRestoresLevelsWithoutRelabelling) {
  Area a(32, 20);
  a.Box(3, 3, 14, 12);
  a.Box(20, 5, 25, 9);
  MeanValueFill fill;
  Prepare(fill, a, RECT{0, 0, 32, 20});
  fill.IsNewMask(a.mask.data(), a.w, a.h);
  EXPECT_TRUE(fill.maskChanged);
  ASSERT_TRUE(fill.MaskPreProcess(a.mask.data()));
  EXPECT_EQ(fill.explorer.GetLabellingCount(), 1);
  const uint8_t* labels = fill.labelMap;
  const std::vector<uint8_t> levels(fill.levelMapCopy,
                                    fill.levelMapCopy + size_t(fill.alignedWidth) * size_t(fill.alignedHeight));
  const size_t regionCount = fill.regions.size();
  const size_t contourCount = fill.regions[0].contours.size();

  // The same mask, written with other nonzero values: unchanged.
  Area again = a;
  for (uint8_t& v : again.mask) v = v ? 9 : 0;
  fill.IsNewMask(again.mask.data(), a.w, a.h);
  EXPECT_FALSE(fill.maskChanged);
  std::fill(fill.levelMap, fill.levelMap + levels.size(), uint8_t(3));  // an evaluation's marks
  fill.window = RECT{0, 0, 0, 0};
  ASSERT_TRUE(fill.MaskPreProcess(again.mask.data()));
  EXPECT_EQ(fill.explorer.GetLabellingCount(), 1);
  EXPECT_EQ(fill.labelMap, labels);
  EXPECT_EQ(fill.regions.size(), regionCount);
  EXPECT_EQ(fill.regions[0].contours.size(), contourCount);
  EXPECT_TRUE(std::equal(levels.begin(), levels.end(), fill.levelMap));
  ASSERT_EQ(fill.regionRects.size(), regionCount);
  EXPECT_EQ(fill.regionRects[0].right, 4);  // recomputed for the empty window

  // A changed pixel, another size, or released maps: a new mask.
  again.at(0, 0) = 255;
  fill.IsNewMask(again.mask.data(), a.w, a.h);
  EXPECT_TRUE(fill.maskChanged);
  fill.IsNewMask(a.mask.data(), a.w - 1, a.h);
  EXPECT_TRUE(fill.maskChanged);
  fill.ReleaseBuffer();
  fill.IsNewMask(a.mask.data(), a.w, a.h);
  EXPECT_TRUE(fill.maskChanged);
  EXPECT_EQ(fill.labelMap, nullptr);
  EXPECT_TRUE(fill.regionRects.empty());
  ASSERT_TRUE(fill.MaskPreProcess(a.mask.data()));
  EXPECT_EQ(fill.explorer.GetLabellingCount(), 2);
}

TEST(MeanValueFillMask, ChangedMaskWithoutRegion) {
  Area a(20, 10);
  MeanValueFill fill;
  Prepare(fill, a, RECT{0, 0, 20, 10});
  EXPECT_FALSE(fill.MaskPreProcess(a.mask.data()));
  EXPECT_TRUE(fill.regions.empty());
  EXPECT_EQ(fill.levelMap, nullptr);
  EXPECT_EQ(fill.levelMapCopy, nullptr);
  EXPECT_TRUE(fill.regionRects.empty());
}

TEST(MeanValueFillMask, ObjectStartsWithItsDefaults) {
  MeanValueFill fill;
  EXPECT_EQ(fill.step, 1);
  EXPECT_TRUE(fill.maskChanged);
  EXPECT_FALSE(fill.cancelState);
  EXPECT_TRUE(fill.internalParameter.bContourConfidence);
  EXPECT_EQ(fill.internalParameter.nParameter, 128);
  EXPECT_FALSE(fill.internalParameter.bOption);
  EXPECT_GE(fill.threadCount, 1);
  for (int i = 0; i < fill.threadCount; ++i) {
    EXPECT_EQ(fill.threadParameters[i].index, i);
    EXPECT_EQ(fill.threadParameters[i].owner, &fill);
  }
  fill.SetCancelState(true);
  EXPECT_TRUE(fill.cancelState);
  EXPECT_TRUE(fill.explorer.GetCancelState());
}

}  // namespace
