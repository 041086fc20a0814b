// The version-4 mean-value pre-fill: sampling levels by distance to the
// known area, reuse of a repeated mask, block rectangles against the process
// rectangle, and whole fills with a zero source (the membrane alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../../../../../fill/tests/meanvalue_fixture.h"
#include "photo/fill/MeanValueFill.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using meanvalue_test::Mask;
using meanvalue_test::Picture;
using photo::FillPoint;
using photo::MeanValueFill;

struct Pool {
  engutil::PThreadPool pool;
  Pool() { pool.CreateThread(3, 0); }
};

// A target of one colour (channels 0 to 2) with noise inside the mask.
void Paint(Picture& target, const Mask& mask, const int colour[3]) {
  std::mt19937 rng(5);
  for (int y = 0; y < target.h; ++y)
    for (int x = 0; x < target.w; ++x)
      for (int c = 0; c < 4; ++c) {
        const bool hole = mask.bytes[size_t(y) * size_t(mask.w) + size_t(x)] != 0;
        target.Set(x, y, c, c < 3 && !hole ? colour[c] : int(rng() % uint32_t(target.Max() + 1)));
      }
}

void Fill(MeanValueFill& fill, Picture& source, Picture& target, Mask& mask, RECT process) {
  fill.SetImageSize(target.w, target.h);
  fill.ProcessMeanValueFillBGRA(source.Record(RECT{0, 0, target.w, target.h}, process),
                                target.Record(RECT{0, 0, target.w, target.h}, process), mask.Record());
}

TEST(V4MeanValueFill, LevelsFollowTheDistanceToTheGrownKnownArea) {
  // One square hole with a known frame of one pixel: on the middle row the
  // pixel at column d + 1 lies at distance d from the known area grown by
  // one pixel (column 1), nearer to it than to any other side.
  const int n = 1032;
  Picture source(n, n, PIXEL_FORMAT_8U), target(n, n, PIXEL_FORMAT_8U);
  Mask mask(n, n);
  mask.Box(1, 1, n - 2, n - 2);
  MeanValueFill fill;
  ASSERT_TRUE(meanvalue_test::Prepare(fill, source, target, mask));
  const struct {
    int d, level;
  } cases[] = {{0, 255}, {1, 255}, {2, 254}, {5, 254}, {6, 253}, {13, 253}, {14, 252}, {29, 252}, {30, 251},
               {62, 250}, {126, 249}, {253, 249}, {254, 248}, {508, 248}, {509, 247}};
  for (const auto& c : cases) {
    SCOPED_TRACE("distance " + std::to_string(c.d));
    EXPECT_EQ(fill.levelMap[size_t(n / 2) * size_t(fill.alignedWidth) + size_t(c.d + 1)], c.level);
  }
  EXPECT_EQ(fill.levelMap[size_t(n / 2) * size_t(fill.alignedWidth)], 0) << "known pixels have level 0";
  EXPECT_EQ(fill.step, 256);
}

TEST(V4MeanValueFill, EveryContourPointEntersTheWeightSums) {
  // Contours of 4, 7, 41 and 80 random points around p = (50, 40): each sum
  // against a double-precision one over all points (|a x b| / |a|^3 times
  // the point's weight), within the approximate reciprocals' 0.2 %.
  const std::vector<size_t> counts = {4, 7, 41, 80};
  meanvalue_test::Contours c(counts);
  std::mt19937 rng(11);
  double total = 0, channel[3] = {0, 0, 0};
  MeanValueFill fill;
  for (size_t k = 0; k < counts.size(); ++k) {
    engutil::ContourInfo& info = c.infos[k];
    const int n = info.nPointCount;
    float* diff[3] = {info.pDiffBlue, info.pDiffGreen, info.pDiffRed};
    for (int i = 0; i < n; ++i) {
      int x, y;
      do {
        x = 50 + int(rng() % 61) - 30;
        y = 40 + int(rng() % 61) - 30;
      } while (x == 50 && y == 40);
      info.pPoints[2 * i] = int16_t(x);
      info.pPoints[2 * i + 1] = int16_t(y);
      info.pConfidence[i] = i % 3 == 0 ? 0.5f : 1.0f;
      info.pValidFlags[i] = 1;
      for (int ch = 0; ch < 3; ++ch) diff[ch][i] = float(int(rng() % 200) - 100);
    }
    for (int i = 0; i < n; ++i) {
      info.pNextPoints[2 * i] = info.pPoints[2 * ((i + 1) % n)];
      info.pNextPoints[2 * i + 1] = info.pPoints[2 * ((i + 1) % n) + 1];
    }
    double weight = 0, sums[3] = {0, 0, 0}, magnitude[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
      const double ax = info.pPoints[2 * i] - 50, ay = info.pPoints[2 * i + 1] - 40;
      const double bx = info.pNextPoints[2 * i] - 50, by = info.pNextPoints[2 * i + 1] - 40;
      const double r2 = ax * ax + ay * ay;
      const double w = std::fabs(ax * by - ay * bx) / (r2 * std::sqrt(r2)) * info.pConfidence[i];
      weight += w;
      for (int ch = 0; ch < 3; ++ch) {
        sums[ch] += w * diff[ch][i];
        magnitude[ch] += std::fabs(w * diff[ch][i]);
      }
    }
    float s[3] = {-1, -1, -1};
    SCOPED_TRACE("contour of " + std::to_string(n));
    EXPECT_NEAR(fill.GetApproximateContourWeight(info, FillPoint{50, 40}, s[0], s[1], s[2]), weight, 2e-3 * weight);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(s[ch], sums[ch], 2e-3 * magnitude[ch]);
    total += weight;
    for (int ch = 0; ch < 3; ++ch) channel[ch] += sums[ch];
  }
  float v[3];
  float* planes[3] = {&v[0], &v[1], &v[2]};
  fill.GetPixelSummand(FillPoint{50, 40}, int32_t(counts.size()), c.infos.data(), planes);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(v[ch], channel[ch] / total, 0.5);
}

TEST(V4MeanValueFill, NarrowHolesAreEvaluatedExactlyAtEveryPixel) {
  // Holes at most four pixels wide: level 255 everywhere, step 1, and every
  // pixel is the rounded membrane at it (no grid, no interpolation).
  Picture source(40, 30, PIXEL_FORMAT_8U), target(40, 30, PIXEL_FORMAT_8U);
  Mask mask(40, 30);
  mask.Box(5, 3, 8, 26);
  mask.Box(15, 10, 35, 13);
  std::mt19937 rng(3);
  for (auto& b : target.bytes) b = uint8_t(rng());
  MeanValueFill fill;
  ASSERT_TRUE(meanvalue_test::Prepare(fill, source, target, mask));
  EXPECT_EQ(fill.step, 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (mask.at(x, y)) {
        EXPECT_EQ(fill.levelMap[size_t(y) * size_t(fill.alignedWidth) + size_t(x)], 255);
      }
  std::vector<std::vector<float>> expected;
  for (size_t k = 0; k < fill.regions.size(); ++k) {
    meanvalue_test::Contours c = meanvalue_test::RegionContours(fill, k, source, target);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        if (fill.labelMap[size_t(y) * size_t(fill.alignedWidth) + size_t(x)] != fill.regions[k].label) continue;
        float v[3];
        float* planes[3] = {&v[0], &v[1], &v[2]};
        fill.GetPixelSummand(FillPoint{int16_t(x), int16_t(y)}, int32_t(c.infos.size()), c.infos.data(), planes);
        expected.push_back({float(x), float(y), v[0], v[1], v[2]});
      }
  }
  Picture filled = target;
  MeanValueFill run;
  Fill(run, source, filled, mask, RECT{0, 0, 40, 30});
  ASSERT_EQ(expected.size(), size_t(4 * 24 + 21 * 4));
  for (const auto& e : expected)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(filled.Get(int(e[0]), int(e[1]), c), std::min(255L, std::max(0L, std::lrint(e[2 + size_t(c)]))))
          << e[0] << "," << e[1];
}

TEST(V4MeanValueFill, AZeroSourceFillsAHoleWithItsSurroundingColour) {
  // The filled pixels are the membrane itself; a hole touching the left
  // border is filled from its other borders only (the border column's
  // other colour does not count).
  const struct {
    int format;
    int x0, y0, x1, y1;
    bool borderColumn;
  } cases[] = {{PIXEL_FORMAT_8U, 10, 8, 60, 40, false},
               {PIXEL_FORMAT_16U, 10, 8, 60, 40, false},
               {PIXEL_FORMAT_8U, 0, 8, 30, 40, true},
               {PIXEL_FORMAT_8U, 30, 30, 30, 30, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.format) + " at " + std::to_string(k.x0));
    Picture source(80, 50, k.format), target(80, 50, k.format);
    Mask mask(80, 50);
    mask.Box(k.x0, k.y0, k.x1, k.y1);
    const int scale = k.format == PIXEL_FORMAT_16U ? 257 : 1;
    const int colour[3] = {37 * scale, 140 * scale, 222 * scale};
    Paint(target, mask, colour);
    if (k.borderColumn)
      for (int y = 0; y < 50; ++y)
        for (int c = 0; c < 3; ++c) target.Set(0, y, c, 3 * scale);
    const Picture before = target;
    Pool pool;
    MeanValueFill fill;
    fill.SetThreadPool(&pool.pool);
    Fill(fill, source, target, mask, RECT{0, 0, 80, 50});
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 80; ++x)
        for (int c = 0; c < 4; ++c) {
          const int want = mask.at(x, y) && c < 3 ? colour[c] : before.Get(x, y, c);
          ASSERT_EQ(target.Get(x, y, c), want) << x << "," << y << " channel " << c;
        }
  }
}

TEST(V4MeanValueFill, MaskBytesCountOnlyAsZeroOrNot) {
  Picture source(50, 40, PIXEL_FORMAT_8U), target(50, 40, PIXEL_FORMAT_8U);
  std::mt19937 rng(9);
  for (auto& b : target.bytes) b = uint8_t(rng());
  for (auto& b : source.bytes) b = uint8_t(rng() % 64);
  std::vector<uint8_t> results[2];
  const uint8_t values[2] = {1, 255};
  for (int i = 0; i < 2; ++i) {
    Mask mask(50, 40);
    mask.Box(5, 5, 30, 33);
    mask.Box(38, 2, 45, 20);
    for (auto& b : mask.bytes) b = b ? values[i] : 0;
    Picture out = target;
    MeanValueFill fill;
    Fill(fill, source, out, mask, RECT{0, 0, 50, 40});
    results[i] = out.bytes;
  }
  EXPECT_TRUE(results[0] == results[1]);
}

TEST(V4MeanValueFill, ARepeatedMaskReusesItsRegionsAndLevels) {
  Picture source(70, 50, PIXEL_FORMAT_8U), target(70, 50, PIXEL_FORMAT_8U);
  std::mt19937 rng(4);
  for (auto& b : target.bytes) b = uint8_t(rng());
  Mask mask(70, 50);
  mask.Box(6, 6, 40, 44);
  mask.Box(50, 10, 60, 30);
  MeanValueFill fill;
  Picture first = target;
  Fill(fill, source, first, mask, RECT{0, 0, 70, 50});
  EXPECT_EQ(fill.maskBuilds, 1);
  // Same mask, another process rectangle: the rectangles change, the maps do
  // not, and the window's pixels are those a fresh object writes.
  const RECT part{20, 0, 70, 25};
  Picture again = target, fresh = target;
  Fill(fill, source, again, mask, part);
  EXPECT_EQ(fill.maskBuilds, 1);
  MeanValueFill other;
  Fill(other, source, fresh, mask, part);
  EXPECT_TRUE(again.bytes == fresh.bytes);
  ASSERT_EQ(fill.regionRects.size(), 2u);
  EXPECT_EQ(fill.regionRects[0].right, other.regionRects[0].right);
  // One byte more masked: everything is rebuilt.
  mask.at(2, 2) = 255;
  Fill(fill, source, again, mask, part);
  EXPECT_EQ(fill.maskBuilds, 2);
  EXPECT_EQ(fill.regions.size(), 3u);
}

TEST(V4MeanValueFill, BlocksOfRegionsBesideTheProcessRectangle) {
  // Holes of 13 x 13 pixels (step 4) left of, right of, above and below the
  // process rectangle (25, 25) - (75, 75) of a 100 x 100 picture.
  Picture source(100, 100, PIXEL_FORMAT_8U), target(100, 100, PIXEL_FORMAT_8U);
  std::mt19937 rng(6);
  for (auto& b : target.bytes) b = uint8_t(rng());
  Mask mask(100, 100);
  mask.Box(2, 40, 14, 52);   // left, 11 columns past one step before 25
  mask.Box(80, 40, 92, 52);  // right
  mask.Box(40, 2, 52, 14);   // above
  mask.Box(40, 80, 52, 92);  // below
  const Picture before = target;
  MeanValueFill fill;
  Fill(fill, source, target, mask, RECT{25, 25, 75, 75});
  ASSERT_EQ(fill.regions.size(), 4u);
  ASSERT_GE(fill.step, 2);
  const struct {
    int64_t left, top;  // the region's bounding box corner
    bool emptyColumns, emptyRows;
    int64_t columns, rows;  // when not empty
  } want[4] = {{40, 2, false, true, 0, 0}, {2, 40, true, false, 0, 0}, {80, 40, false, false, 1, 0},
               {40, 80, false, false, 0, 1}};
  for (size_t i = 0; i < 4; ++i) {
    const RECT& r = fill.regionRects[i];
    const RECT& b = fill.regions[i].bound;
    SCOPED_TRACE("region at " + std::to_string(b.left) + "," + std::to_string(b.top));
    bool found = false;
    for (const auto& w : want) {
      if (w.left != b.left || w.top != b.top) continue;
      found = true;
      if (w.emptyColumns) {
        EXPECT_EQ(r.left, r.right);
      }
      if (w.emptyRows) {
        EXPECT_EQ(r.top, r.bottom);
      }
      if (w.columns) {
        EXPECT_EQ(r.right - r.left, w.columns);
        EXPECT_EQ(r.left, b.left);
      }
      if (w.rows) {
        EXPECT_EQ(r.bottom - r.top, w.rows);
        EXPECT_EQ(r.top, b.top);
      }
    }
    EXPECT_TRUE(found);
  }
  // The empty blocks' regions keep the target; the one-column block writes
  // its column only.
  for (int y = 40; y <= 52; ++y) {
    for (int x = 2; x <= 14; ++x) EXPECT_EQ(target.Get(x, y, 0), before.Get(x, y, 0));
    for (int x = 81; x <= 92; ++x) EXPECT_EQ(target.Get(x, y, 1), before.Get(x, y, 1));
  }
}

TEST(V4MeanValueFill, AnEmptyMaskWritesNothingAndCountsAsNewNextTime) {
  Picture source(30, 20, PIXEL_FORMAT_8U), target(30, 20, PIXEL_FORMAT_8U);
  std::mt19937 rng(2);
  for (auto& b : target.bytes) b = uint8_t(rng());
  const Picture before = target;
  Mask empty(30, 20);
  MeanValueFill fill;
  Fill(fill, source, target, empty, RECT{0, 0, 30, 20});
  Fill(fill, source, target, empty, RECT{0, 0, 30, 20});
  EXPECT_TRUE(target.bytes == before.bytes);
  EXPECT_EQ(fill.maskBuilds, 2);
  EXPECT_TRUE(fill.regions.empty());
  EXPECT_EQ(fill.levelMap, nullptr);
}

TEST(V4MeanValueFill, ThreeHundredOneSampleHolesAreAllFilled) {
  // One labelling holds 254 regions; the rest are labelled in a further pass.
  Picture source(61, 46, PIXEL_FORMAT_8U), target(61, 46, PIXEL_FORMAT_8U);
  Mask mask(61, 46);
  for (int j = 0; j < 15; ++j)
    for (int i = 0; i < 20; ++i) mask.at(1 + 3 * i, 1 + 3 * j) = 255;
  const int colour[3] = {90, 10, 200};
  Paint(target, mask, colour);
  Pool pool;
  MeanValueFill fill;
  fill.SetThreadPool(&pool.pool);
  Fill(fill, source, target, mask, RECT{0, 0, 61, 46});
  EXPECT_EQ(fill.regions.size(), 300u - 254u);
  int filled = 0;
  for (int y = 0; y < 46; ++y)
    for (int x = 0; x < 61; ++x)
      if (mask.at(x, y))
        filled += target.Get(x, y, 0) == 90 && target.Get(x, y, 1) == 10 && target.Get(x, y, 2) == 200;
  EXPECT_EQ(filled, 300);
}

}  // namespace
