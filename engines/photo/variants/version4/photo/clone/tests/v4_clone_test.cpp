// The version-4 seamless clone: what each blending mode makes of a region
// (the source itself for mode 0 and every value outside 1 to 4, source plus
// a membrane of the contour's differences otherwise), the luminance
// weighting of modes 3 and 4 contour by contour, the border points, masks
// without regions and with more regions than one labelling holds, and a
// region large enough to be processed in four blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../../../../../fill/tests/meanvalue_fixture.h"
#include "photo/clone/MeanValueClonePhoto.h"

namespace {

using meanvalue_test::Mask;
using meanvalue_test::Picture;
using photo::MeanValueClone;

void Noise(Picture& p, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      for (int c = 0; c < 4; ++c) p.Set(x, y, c, int(rng() % uint32_t(p.Max() + 1)));
}

// A smooth picture well inside the sample range, so that an offset of a few
// codes never clamps.
void Gradient(Picture& p) {
  const int scale = p.Max() / 255;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      p.Set(x, y, 0, (60 + (x * 7 + y * 3) % 100) * scale);
      p.Set(x, y, 1, (70 + (x + 2 * y) % 90) * scale);
      p.Set(x, y, 2, (80 + (3 * x + y) % 80) * scale);
      p.Set(x, y, 3, (x * 13 + y) % 256 * scale);
    }
}

void Clone(MeanValueClone& clone, Picture& source, Picture& target, Mask& mask, int mode) {
  clone.SetImageSize(target.w, target.h);
  clone.ProcessMeanValueCloneBGRA(source.Whole(), target.Whole(), mask.Record(), CloneBlendingMode(mode));
}

constexpr int kModes[] = {0, 1, 2, 3, 4, 7, -1};

TEST(V4MeanValueClone, ASourceEqualToTheTargetRewritesEveryRegionWithItsOwnValues) {
  for (int format : {0, 1})
    for (int mode : kModes) {
      SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode));
      Picture target(64, 48, format);
      Noise(target, 3);
      Picture source = target;
      const Picture before = target;
      Mask mask(64, 48);
      mask.Box(5, 5, 20, 30);
      mask.Box(40, 10, 55, 40);
      mask.Box(0, 44, 10, 47);  // touching the picture's border
      MeanValueClone clone;
      Clone(clone, source, target, mask, mode);
      EXPECT_TRUE(target.bytes == before.bytes);
    }
}

TEST(V4MeanValueClone, ModeZeroAndUnknownModesGiveTheSourceExactly) {
  for (int format : {0, 1})
    for (int mode : {0, 7, -1, 5}) {
      SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode));
      Picture source(50, 40, format), target(50, 40, format);
      Noise(source, 1);
      Noise(target, 2);
      const Picture before = target;
      Mask mask(50, 40);
      mask.Box(6, 8, 30, 33);
      MeanValueClone clone;
      Clone(clone, source, target, mask, mode);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
          for (int c = 0; c < 4; ++c) {
            const bool inside = mask.at(x, y) != 0 && c < 3;
            ASSERT_EQ(target.Get(x, y, c), inside ? source.Get(x, y, c) : before.Get(x, y, c))
                << x << ", " << y << " channel " << c;
          }
    }
}

// target = source + (12, -7, 20) around the hole, noise in it: the membrane
// is that offset, so the hole becomes source + offset within one code;
// every byte outside the hole and every alpha stays.
void ExpectOffsetFill(const Picture& source, const Picture& target, const Picture& before, Mask& mask) {
  const int scale = source.Max() / 255;
  const int offset[3] = {12 * scale, -7 * scale, 20 * scale};
  int worst = 0;
  for (int y = 0; y < target.h; ++y)
    for (int x = 0; x < target.w; ++x)
      for (int c = 0; c < 4; ++c) {
        if (mask.at(x, y) == 0 || c == 3) {
          ASSERT_EQ(target.Get(x, y, c), before.Get(x, y, c)) << x << ", " << y << " channel " << c;
          continue;
        }
        worst = std::max(worst, std::abs(target.Get(x, y, c) - (source.Get(x, y, c) + offset[c])));
      }
  EXPECT_LE(worst, scale) << "largest distance from source + offset";
}

void OffsetScene(Picture& source, Picture& target, const Mask& mask) {
  Gradient(source);
  target = source;
  std::mt19937 rng(9);
  const int scale = source.Max() / 255;
  const int offset[3] = {12 * scale, -7 * scale, 20 * scale};
  for (int y = 0; y < target.h; ++y)
    for (int x = 0; x < target.w; ++x)
      for (int c = 0; c < 3; ++c) {
        const bool hole = mask.bytes[size_t(y) * size_t(mask.w) + size_t(x)] != 0;
        target.Set(x, y, c, hole ? int(rng() % uint32_t(target.Max() + 1)) : source.Get(x, y, c) + offset[c]);
      }
}

TEST(V4MeanValueClone, AConstantOffsetAroundAHoleFillsItWithSourcePlusOffset) {
  for (int format : {0, 1})
    for (int mode : {1, 2, 3, 4}) {
      SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode));
      Picture source(120, 90, format), target(120, 90, format);
      Mask mask(120, 90);
      mask.Box(20, 15, 70, 60);
      mask.Box(85, 30, 110, 80);
      OffsetScene(source, target, mask);
      const Picture before = target;
      MeanValueClone clone;
      Clone(clone, source, target, mask, mode);
      ExpectOffsetFill(source, target, before, mask);
    }
}

TEST(V4MeanValueClone, MoreRegionsThanOneLabellingHoldsAreAllCloned) {
  // 300 one-pixel holes, three pixels apart so that no two touch.
  Picture source(80, 64, 0), target(80, 64, 0);
  Mask mask(80, 64);
  int holes = 0;
  for (int y = 2; y < 62 && holes < 300; y += 3)
    for (int x = 2; x < 78 && holes < 300; x += 3, ++holes) mask.at(x, y) = 255;
  ASSERT_EQ(holes, 300);
  OffsetScene(source, target, mask);
  const Picture before = target;
  MeanValueClone clone;
  Clone(clone, source, target, mask, 1);
  ExpectOffsetFill(source, target, before, mask);
}

TEST(V4MeanValueClone, ARegionBeyondOneBlockShowsNoSeamLine) {
  // 1024 x 1024 pixels and one more: four blocks sharing their middle
  // column and row.
  Picture source(1100, 1060, 0), target(1100, 1060, 0);
  Mask mask(1100, 1060);
  mask.Box(30, 20, 1053, 1043);
  mask.at(1054, 20) = 255;
  OffsetScene(source, target, mask);
  const Picture before = target;
  MeanValueClone clone;
  Clone(clone, source, target, mask, 1);
  ExpectOffsetFill(source, target, before, mask);
}

TEST(V4MeanValueClone, AMaskWithoutRegionsWritesNothingAndPreparesNoRegion) {
  Picture source(40, 30, 0), target(40, 30, 0);
  Noise(source, 4);
  Noise(target, 5);
  const Picture before = target;
  Mask mask(40, 30);
  MeanValueClone clone;
  Clone(clone, source, target, mask, 1);
  EXPECT_TRUE(target.bytes == before.bytes);
  clone.m_bMaskChanged = true;
  EXPECT_FALSE(clone.MaskPreProcess(mask.bytes.data()));
  mask.Box(3, 3, 8, 8);
  clone.m_bMaskChanged = true;
  EXPECT_TRUE(clone.MaskPreProcess(mask.bytes.data()));
}

// One region's contour records whose arrays the test owns, a contour per
// luminance list.
struct RegionContours {
  engutil::ConnectedRegion region{};
  std::vector<std::vector<uint8_t>> valid, luminance;
  std::vector<std::vector<float>> weight;
  std::vector<engutil::ContourInfo> infos;
  explicit RegionContours(size_t count) : valid(count), luminance(count), weight(count), infos(count) {
    region.vContours.resize(count);
  }
  void Set(size_t k, std::vector<int> lum, std::vector<int> flags, std::vector<float> weights) {
    luminance[k].assign(lum.begin(), lum.end());
    valid[k].assign(flags.begin(), flags.end());
    weight[k] = std::move(weights);
    region.vContours[k].resize(luminance[k].size());
    infos[k] = engutil::ContourInfo{};
    infos[k].nPointCount = int32_t(luminance[k].size());
    infos[k].pValidFlags = valid[k].data();
    infos[k].pLuminance = luminance[k].data();
    infos[k].pConfidence = weight[k].data();
  }
};

TEST(V4MeanValueClone, LuminanceWeightsDarkPointsDownToFourTenths) {
  const struct {
    const char* name;
    std::vector<int> lum, valid;
    std::vector<float> weight, expected;
  } cases[] = {
      // m = 50, mean 125: the darkest point x 0.4, the bright ones kept.
      {"minimum", {50, 150, 150, 150}, {255, 255, 255, 255}, {1, 1, 1, 1}, {0.4f, 1, 1, 1}},
      // m = 50, mean 100: the point at the mean and above kept.
      {"at the mean", {50, 100, 150}, {255, 255, 255}, {1, 1, 1}, {0.4f, 1, 1}},
      // m = 0, mean 100: halfway to the mean, 0.5 x 0.6 + 0.4.
      {"halfway", {0, 50, 100, 250}, {255, 255, 255, 255}, {1, 1, 1, 1}, {0.4f, 0.7f, 1, 1}},
      // One luminance: kept.
      {"one luminance", {90, 90, 90}, {255, 255, 255}, {1, 0.5f, 1}, {1, 0.5f, 1}},
      // The invalid point is no minimum and keeps its weight 0.
      {"invalid ignored", {0, 80, 80}, {0, 255, 255}, {0, 1, 1}, {0, 1, 1}},
      // No weight at all: kept.
      {"weight zero", {10, 200}, {255, 255}, {0, 0}, {0, 0}},
      // Weighted mean: (40 x 3 + 200 x 1) / 4 = 80; 40 is the minimum.
      {"weighted mean", {40, 200, 60}, {255, 255, 255}, {3, 1, 0.0f}, {1.2f, 1, 0.0f}},
  };
  MeanValueClone clone;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegionContours r(1);
    r.Set(0, c.lum, c.valid, c.weight);
    clone.GetContourEyeBagConfidence(r.region, r.infos.data());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(r.weight[0][i], c.expected[i], 1e-5) << i;
  }
  // A contour of one luminance (or of no weight) first: the next contour is
  // still weighted.
  for (std::vector<float> first : {std::vector<float>{1, 1, 1}, std::vector<float>{0, 0, 0}}) {
    RegionContours r(2);
    r.Set(0, {100, 100, 100}, {255, 255, 255}, first);
    r.Set(1, {50, 150, 150, 150}, {255, 255, 255, 255}, {1, 1, 1, 1});
    clone.GetContourEyeBagConfidence(r.region, r.infos.data());
    EXPECT_EQ(r.weight[0], first);
    EXPECT_NEAR(r.weight[1][0], 0.4f, 1e-6);
    EXPECT_EQ(r.weight[1][1], 1.0f);
  }
}

// A ring of a region around a kept island: the outer contour sees one
// colour, the island's contour a ramp of luminances.
struct RingScene {
  Picture source{90, 90, 0}, target{90, 90, 0};
  Mask mask{90, 90};
  explicit RingScene(bool rampedIsland) {
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 90; ++x) {
        for (int c = 0; c < 3; ++c) source.Set(x, y, c, 100);
        const bool island = x >= 33 && x < 57 && y >= 33 && y < 57;
        const int v = island && rampedIsland ? 40 + (x - 33) * 8 : 120;
        for (int c = 0; c < 3; ++c) target.Set(x, y, c, v);
      }
    mask.Box(15, 15, 74, 74);
    for (int y = 33; y < 57; ++y)
      for (int x = 33; x < 57; ++x) mask.at(x, y) = 0;
  }
  std::vector<uint8_t> Run(int mode) {
    Picture t = target;
    MeanValueClone clone;
    Clone(clone, source, t, mask, mode);
    return t.bytes;
  }
};

TEST(V4MeanValueClone, AOneLuminanceContourLeavesTheNextContoursWeighted) {
  RingScene ramped(true);
  EXPECT_TRUE(ramped.Run(3) != ramped.Run(1)) << "the island's contour is weighted in mode 3";
  EXPECT_TRUE(ramped.Run(4) != ramped.Run(2)) << "and in mode 4";
  RingScene flat(false);
  EXPECT_TRUE(flat.Run(3) == flat.Run(1)) << "one luminance on every contour changes nothing";
}

TEST(V4MeanValueClone, BorderPointsWeighNothingAndMoveOutOfThePicture) {
  // A region on the patch's left column: the contour runs over its own
  // pixels there. With the patch at the picture's left edge they are on the
  // picture's border (weight 0, moved to x = -1); five pixels in, they are
  // ordinary points.
  const struct {
    int originX;
    bool onBorder;
  } cases[] = {{0, true}, {5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.originX);
    Picture source(30, 20, 0), target(30, 20, 0);
    Noise(source, 7);
    target = source;
    Mask mask(30, 20);
    mask.Box(0, 6, 7, 12);
    MeanValueClone clone;
    clone.SetImageSize(60, 40);
    const RECT patch{c.originX, 10, c.originX + 30, 30};
    ::CloneImage from = source.Whole(), to = target.Whole();
    from.rcPatch = to.rcPatch = patch;
    from.rcImage = to.rcImage = RECT{0, 0, 60, 40};
    clone.ProcessMeanValueCloneBGRA(from, to, mask.Record(), BLENDING_PREVIEW);
    ASSERT_EQ(clone.m_regions.size(), 1u);
    const auto& region = clone.m_regions[0];
    meanvalue_test::Contours records(std::vector<size_t>{region.vContours[0].size()});
    clone.GetValidContour(region, records.infos.data());
    clone.GetContourVector(region, records.infos.data());
    clone.GetContourDifferenceBGRA(region, records.infos.data(), source.bytes.data(), target.bytes.data(), 0, 0);
    clone.GetContourConfidence(region, records.infos.data());
    const engutil::ContourInfo& info = records.infos[0];
    int border = 0;
    for (int i = 0; i < info.nPointCount; ++i) {
      const auto& point = region.vContours[0][size_t(i)];
      const bool onBorder = c.onBorder && point.x == 0;
      border += onBorder;
      EXPECT_EQ(info.pValidFlags[i] != 0, !onBorder) << i;
      EXPECT_EQ(info.pPoints[2 * i], onBorder ? -1 : point.x) << i;
      EXPECT_EQ(info.pConfidence[i], onBorder ? 0.0f : 1.0f) << i;
    }
    EXPECT_EQ(border > 0, c.onBorder);
  }
}

TEST(V4MeanValueClone, TheDistanceCodeTableRunsInDoublingRuns) {
  MeanValueClone clone;
  const struct {
    int code, level;
  } cases[] = {{2, 249},   {129, 249}, {130, 250}, {193, 250}, {194, 251}, {225, 251}, {226, 252},
               {241, 252}, {242, 253}, {249, 253}, {250, 254}, {253, 254}, {254, 255}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(engutil::subsample_mapping_table[c.code], c.level) << "code " << c.code;
  EXPECT_EQ(clone.m_pThreadPool, nullptr) << "no pool until one is handed down";
}

}  // namespace
