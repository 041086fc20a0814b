#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "CueFixture.h"
#include "photo/stereo/GeometryDepthCue.h"

namespace photo {
namespace {

struct GeometryRun {
  GeometryRun(int32_t w, int32_t h) : picture(w, h) { cue.Initialize(w, h); }
  DepthCueResult Run() { return cue.GetDepthMap(picture.map.data(), picture.Image(), picture.pitch); }
  int64_t LumaBinWeight(int32_t luma) const {
    return cue.m_colorModel.m_pnBinWeight[ColorModel<32>::BinIndex(luma, 128, 128)];
  }
  CuePicture picture;
  GeometryDepthCue cue;
};

// Chessboard distance from (x, y) to the rectangle, bounds included.
int32_t Chessboard(int32_t x, int32_t y, const TqRect& r) {
  const int32_t dx = x < r.nLeft ? r.nLeft - x : x > r.nRight ? x - r.nRight : 0;
  const int32_t dy = y < r.nTop ? r.nTop - y : y > r.nBottom ? y - r.nBottom : 0;
  return std::max(dx, dy);
}

// A colour map of 0 raised round the segment with slope g: inside the
// picture 255 - ((g d + 1638) 255 >> 14) at chessboard distance d, 0 in the
// padding.
void ExpectPurePyramid(const GeometryRun& f, const TqRect& segment, int32_t slope) {
  const CuePicture& p = f.picture;
  for (int32_t y = 0; y < p.rows; ++y)
    for (int32_t x = 0; x < p.pitch; ++x) {
      const int32_t raised = 255 - (((slope * Chessboard(x, y, segment) + 1638) * 255) >> 14);
      const int32_t expected = x < p.width && y < p.height ? std::max(raised, 0) : 0;
      ASSERT_EQ(p.Map(x, y), expected) << x << "," << y;
    }
}

// W = 100, H = 90: W16 = 112, n = 2; top band rows 4 and 5 over all 112
// columns; side bands rows 6..91 of H16 = 96 at columns 0, 1, 98 and 99,
// weight 255 on row 6 falling by 255 / 86 a row. Each place gets a luma of
// a bin of its own (chroma stays 128).
TEST(GeometryDepthCue, BorderBandsOfTheWorkingPicture) {
  GeometryRun f(100, 90);
  CuePicture& p = f.picture;
  ASSERT_EQ(p.pitch, 112);
  ASSERT_EQ(p.rows, 96);
  std::fill(p.y.begin(), p.y.end(), uint8_t(0));  // nowhere sampled: bin 0
  for (int32_t x = 0; x < 112; ++x) p.Y(x, 4) = p.Y(x, 5) = x < 100 ? 100 : 200;
  for (int32_t r = 6; r <= 91; ++r)
    for (int32_t x : {0, 1, 98, 99}) p.Y(x, r) = r == 6 ? 160 : r == 91 ? 240 : 60;
  f.Run();
  EXPECT_EQ(f.LumaBinWeight(0), 0);
  EXPECT_EQ(f.LumaBinWeight(100), 255 * 200);  // top band, picture columns
  EXPECT_EQ(f.LumaBinWeight(200), 255 * 24);   // top band, padding columns
  EXPECT_EQ(f.LumaBinWeight(160), 4 * 255);    // first side row
  EXPECT_EQ(f.LumaBinWeight(240), 4 * 2);      // last side row: 255 - 85 x 255 / 86, truncated
  // The weighted sums give the exact band colours.
  const int32_t top = ColorModel<32>::BinIndex(100, 128, 128);
  EXPECT_EQ(f.cue.m_colorModel.m_plSumY[top], int64_t{255} * 200 * 100);
  EXPECT_EQ(f.cue.m_colorModel.m_plSumU[top], int64_t{255} * 200 * 128);
}

// A uniform picture: one dominant colour of weight 128, colour value 0
// everywhere, then the pyramid round x 40..60 at y 60: D = 60, g = 246,
// t = 246 d + 1638, value 255 - (255 t >> 14).
TEST(GeometryDepthCue, UniformPictureGivesThePyramid) {
  GeometryRun f(100, 90);
  const DepthCueResult result = f.Run();
  EXPECT_TRUE(result.bValid);
  EXPECT_EQ(result.nConfidence, 255);
  ASSERT_EQ(f.cue.m_colorModel.m_nColorCount, 1);
  EXPECT_EQ(f.cue.m_colorModel.m_pnColorWeight[0], 128);
  EXPECT_EQ(f.cue.m_colorModel.m_pColors[0].nY, 100);
  ExpectPurePyramid(f, {40, 60, 60, 60}, 246);
  EXPECT_EQ(f.picture.Map(40, 60), 230);
  EXPECT_EQ(f.picture.Map(60, 60), 230);
  EXPECT_EQ(f.picture.Map(50, 0), 0);  // distance 60: t = 16398
  EXPECT_EQ(f.picture.Map(61, 60), 255 - (((246 + 1638) * 255) >> 14));
  // The list handed out.
  HistogramUnit* list = nullptr;
  int32_t count = 0;
  f.cue.GetCandidate(&list, &count);
  EXPECT_EQ(list, f.cue.m_colorModel.m_pColors);
  EXPECT_EQ(count, 1);
}

// The pyramid never lowers a pixel, whatever its colour value.
TEST(GeometryDepthCue, PyramidNeverLowersAPixel) {
  GeometryRun f(100, 90);
  std::mt19937 random(11);
  for (uint8_t& b : f.picture.map) b = uint8_t(random());
  const std::vector<uint8_t> before = f.picture.map;
  const TqRect segment{40, 60, 60, 60};
  f.cue.ApplyPyramidWeight(f.picture.map.data(), &segment);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_GE(f.picture.map[i], before[i]) << i;
  // A pixel of value v on the segment gets 255 - (1638 (255 - v) >> 14).
  const size_t on = size_t(60) * 112 + 50;
  EXPECT_EQ(f.picture.map[on], 255 - ((1638 * (255 - before[on])) >> 14));
}

// No band pixel (W16 < 45): no colours, the map is the pure pyramid, and
// GetCandidate leaves its outputs alone.
TEST(GeometryDepthCue, WithoutColoursThePyramidAlone) {
  GeometryRun f(32, 30);
  const DepthCueResult result = f.Run();
  EXPECT_FALSE(result.bValid);
  EXPECT_EQ(result.nConfidence, 255);
  // Segment x 12..19 at y 20; D = 20, g = 737.
  ExpectPurePyramid(f, {12, 20, 19, 20}, 737);
  EXPECT_EQ(f.picture.Map(15, 20), 230);
  HistogramUnit sentinel;
  HistogramUnit* list = &sentinel;
  int32_t count = 77;
  f.cue.GetCandidate(&list, &count);
  EXPECT_EQ(list, &sentinel);
  EXPECT_EQ(count, 77);
}

// The distance map against the chessboard distance, for targets inside,
// across and outside the area; nothing outside the area is written.
TEST(GeometryDepthCue, DistanceMapIsTheChessboardDistance) {
  GeometryRun f(64, 48);
  struct Case {
    TqRect area, target;
  } cases[] = {
      {{0, 0, 64, 48}, {25, 32, 38, 32}},   // the cue's own segment
      {{0, 0, 64, 48}, {10, 5, 20, 30}},    // a rectangle
      {{8, 4, 40, 30}, {30, 20, 70, 60}},   // reaching past the area
      {{8, 4, 40, 30}, {-20, -9, -5, -2}},  // above and left of it
      {{8, 4, 40, 30}, {0, 0, 100, 100}},   // covering it
  };
  for (const Case& c : cases) {
    std::vector<int16_t> map(size_t(64) * 48, -1);
    f.cue.GetDistanceMapByRect(map.data(), c.area, c.target);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const bool inside = x >= c.area.nLeft && x < c.area.nRight && y >= c.area.nTop && y < c.area.nBottom;
        ASSERT_EQ(map[size_t(y) * 64 + size_t(x)], inside ? Chessboard(x, y, c.target) : -1)
            << "target " << c.target.nLeft << "," << c.target.nTop << " at " << x << "," << y;
      }
  }
}

TEST(GeometryDepthCue, MapIsTheSameOnOneThreeAndEightWorkItems) {
  std::vector<uint8_t> first;
  for (int threads : {1, 3, 8}) {
    const auto f = MakeWithThreads<GeometryRun>(threads, 150, 100);
    ASSERT_EQ(f->cue.m_colorModel.m_nThreadCount, threads);
    // Smooth bands of colour, so that several colours are found.
    for (int32_t r = 0; r < f->picture.rows; ++r)
      for (int32_t x = 0; x < f->picture.pitch; ++x) {
        f->picture.Y(x, r) = uint8_t(r * 2 + x / 3);
        f->picture.U(x, r) = uint8_t(128 + (x * 7) % 60);
        f->picture.V(x, r) = uint8_t(90 + r);
      }
    EXPECT_TRUE(f->Run().bValid);
    EXPECT_GT(f->cue.m_colorModel.m_nColorCount, 1);
    if (first.empty())
      first = f->picture.map;
    else
      EXPECT_EQ(f->picture.map, first) << threads;
  }
}

}  // namespace
}  // namespace photo
