// The view synthesis: derived values, the four-times row enlargement, the
// shift map with its collision order and hole filling, both output modes,
// and parameter records far outside the usual range kept inside the rows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "photo/image/ImageInfo.h"
#include "photo/stereo/OneDimensionSizeConvert.h"
#include "photo/stereo/StereoImageCreator.h"

using namespace photo;

namespace {

AmbrelParameter Param(int32_t strength, float ratio) {
  AmbrelParameter p;
  p.nStereoStrength = strength;
  p.fConvergenceRatio = ratio;
  return p;
}

// A full-size picture of random pixels and a depth map in an ImageInfo,
// a creator initialised on it, and two output pictures whose rows are
// exactly width x 4 bytes (so that a write past a row's end is caught).
struct Scene {
  Scene(int32_t w, int32_t h, uint8_t depth = 128) : width(w), height(h) {
    pool.CreateThread(3, 0);
    info.Initialize(w, h);
    std::mt19937 rng(7);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w * 4; ++x) info.fullImage.pData[int64_t(y) * info.fullImage.nStride + x] = uint8_t(rng());
    std::memset(info.fullMap.pData, depth, size_t(info.fullMap.nStride) * info.fullMap.nAlignedHeight);
    creator.SetThreadPool(&pool);
    creator.Initialize(&info);
    for (int v = 0; v < 2; ++v) {
      pixels[v].assign(size_t(w) * 4 * h, 0xEE);
      views[v].nWidth = w;
      views[v].nHeight = h;
      views[v].nStride = w * 4;
      views[v].nChannels = 4;
      views[v].pData = pixels[v].data();
    }
  }
  void Run(AmbrelParameter p, bool cropped) {
    creator.SetParameter(p);
    creator.CreateStereoImage(views[0], views[1], cropped);
  }
  const uint8_t* Source(int32_t x, int32_t y) const {
    return info.fullImage.pData + int64_t(y) * info.fullImage.nStride + 4 * x;
  }
  const uint8_t* View(int v, int32_t x, int32_t y) const { return pixels[v].data() + int64_t(y) * width * 4 + 4 * x; }
  uint8_t* DepthRow(int32_t y) { return info.fullMap.pData + int64_t(y) * info.fullMap.nStride; }
  bool Zero(int v, int32_t x, int32_t y) const {
    const uint8_t* p = View(v, x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
  }
  bool SameAsSource(int v, int32_t x, int32_t y, int32_t sx) const { return std::memcmp(View(v, x, y), Source(sx, y), 4) == 0; }

  int32_t width, height;
  PThreadPool pool;
  ImageInfo info;
  StereoImageCreator creator;
  std::vector<uint8_t> pixels[2];
  AmbrelImage views[2];
};

}  // namespace

TEST(StereoImageCreatorTest, DerivedValuesFollowStrengthRatioAndWidth) {
  struct Case {
    int32_t width, strength;
    float ratio;
    int32_t maxDisparity, offset, border;
  } cases[] = {
      {1920, 128, 0.66f, 69, 45, 69},  {1920, 440, 0.99f, 160, 158, 160}, {1920, 0, 0.66f, 0, 0, 0},
      {720, 64, 0.5f, 13, 6, 13},      {720, 255, 0.33f, 39, 12, 39},     {720, -5, 0.66f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Scene s(c.width, 2);
    s.creator.SetParameter(Param(c.strength, c.ratio));
    s.creator.Preprocess();
    SCOPED_TRACE(c.strength);
    EXPECT_EQ(s.creator.MaxDisparity(), c.maxDisparity);
    EXPECT_EQ(s.creator.DisparityOffset(), c.offset);
    EXPECT_EQ(s.creator.Border(), c.border);
    EXPECT_EQ(s.creator.ConvertSceneDepthStrengthToFactor(c.strength), c.maxDisparity);
  }
}

TEST(StereoImageCreatorTest, UnchangedParametersKeepTheDerivedValues) {
  Scene s(1920, 2);
  s.creator.SetParameter(Param(128, 0.66f));
  s.creator.Preprocess();
  s.creator.SetParameter(Param(128, 0.66f));
  EXPECT_TRUE(s.creator.DerivedValid());
  s.creator.SetParameter(Param(128, 0.99f));
  EXPECT_FALSE(s.creator.DerivedValid());
  s.creator.Preprocess();
  EXPECT_EQ(s.creator.MaxDisparity(), 69);
  EXPECT_EQ(s.creator.DisparityOffset(), 68);
  EXPECT_EQ(s.creator.Border(), 69);
  // NaN never equals itself: the same NaN ratio again still counts as new.
  s.creator.SetParameter(Param(128, std::nanf("")));
  s.creator.Preprocess();
  s.creator.SetParameter(Param(128, std::nanf("")));
  EXPECT_FALSE(s.creator.DerivedValid());
  // A new source of another width recomputes the disparity for the same strength.
  Scene t(720, 2);
  t.creator.SetParameter(Param(128, 0.66f));
  t.creator.Preprocess();
  t.info.Initialize(1920, 2);
  t.creator.Initialize(&t.info);
  EXPECT_EQ(t.creator.MaxDisparity(), 69);
}

TEST(StereoImageCreatorTest, FourTimesEnlargement) {
  OneDimensionSizeConvert c;
  // Three pixels: the vector pair step, the single step and the repeated last pixel.
  const uint8_t row[12] = {0, 100, 255, 10, 4, 0, 1, 11, 8, 8, 8, 8};
  const uint8_t expected[48] = {0, 100, 255, 10, 1, 75, 192, 10, 2, 50, 128, 11, 3, 25, 65, 11,
                                4, 0,   1,   11, 5, 2,  3,   10, 6, 4,  5,   10, 7, 6,  6,  9,
                                8, 8,   8,   8,  8, 8,  8,   8,  8, 8,  8,   8,  8, 8,  8,  8};
  uint8_t out[48] = {};
  c.SetLengths(12, 48);
  c.BilinearUpscaling4XRGB32(row, out);
  EXPECT_EQ(0, std::memcmp(out, expected, 48));

  const uint8_t bytes[3] = {0, 100, 50};
  const uint8_t bytesOut[12] = {0, 25, 50, 75, 100, 88, 75, 63, 50, 50, 50, 50};
  uint8_t out1[12] = {};
  c.SetLengths(3, 12);
  c.BilinearUpscaling4X(bytes, out1);
  EXPECT_EQ(0, std::memcmp(out1, bytesOut, 12));

  // Tables: position i / 2, the last source sample reached with full weight.
  const uint8_t src[4] = {0, 100, 200, 40};
  const uint8_t resampled[8] = {0, 50, 100, 150, 200, 120, 40, 40};
  uint8_t out2[8] = {};
  c.Initialize(4, 8);
  c.BilinearUpscaling(src, out2);
  EXPECT_EQ(0, std::memcmp(out2, resampled, 8));
  EXPECT_EQ(c.Positions()[7], 2);
  EXPECT_EQ(c.Weights()[14], 0);
  EXPECT_EQ(c.Weights()[15], 16384);
}

TEST(StereoImageCreatorTest, ShiftMapCollisionsAndHoles) {
  // 1920 wide, strength 128, ratio 0.66: D 69, O 45, border 69. Depth 166
  // gives h = -0.08 (no shift); depth 170 at column 100 gives h = 1.0
  // (k 1, entry 99, -4); depth 174 at column 101 gives h = 2.08 (k 2,
  // entry 99 again, -8): the column further right wins.
  Scene s(1920, 1, 166);
  s.DepthRow(0)[100] = 170;
  s.DepthRow(0)[101] = 174;
  s.creator.SetParameter(Param(128, 0.66f));
  s.creator.Preprocess();
  std::vector<int16_t> shift(1920);
  s.creator.GenerateShiftMapRow(shift.data(), s.DepthRow(0));
  const int16_t hole = StereoImageCreator::kHole;
  for (int32_t t = 0; t < 24; ++t) EXPECT_EQ(shift[t], hole) << t;  // before D - O, no left neighbour
  EXPECT_EQ(shift[24], 0);
  EXPECT_EQ(shift[98], 0);
  EXPECT_EQ(shift[99], -8);
  EXPECT_EQ(shift[100], -8);  // holes take their left neighbour
  EXPECT_EQ(shift[101], -8);
  EXPECT_EQ(shift[102], 0);
  EXPECT_EQ(shift[1850], 0);
  for (int32_t t = 1851; t < 1920; ++t) EXPECT_EQ(shift[t], hole) << t;
}

TEST(StereoImageCreatorTest, VectorShiftMapMatchesThePlainOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t width, strength;
    float ratio;
  } cases[] = {{1920, 128, 0.66f}, {1920, 440, 0.99f}, {1000, 255, 0.0f}, {37, 623, 0.5f},  {1000, 128, 1.2f},
               {1000, 128, -1.0f}, {1000, 128, nan},   {9000, INT_MAX, 0.7f}, {500, 100000, -3000.0f}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    Scene s(c.width, 1);
    s.creator.SetParameter(Param(c.strength, c.ratio));
    s.creator.Preprocess();
    std::vector<uint8_t> depth(size_t(c.width));
    for (int round = 0; round < 4; ++round) {
      // Random, flat and two-level rows (many collisions).
      for (int32_t x = 0; x < c.width; ++x)
        depth[x] = uint8_t(round == 0 ? rng() : round == 1 ? 200 : round == 2 ? ((x / 5) % 2) * 255 : x);
      std::vector<int16_t> plain(size_t(c.width)), vector(size_t(c.width));
      s.creator.GenerateShiftMapRow(plain.data(), depth.data(), engutil::RowForm::kPlain);
      s.creator.GenerateShiftMapRow(vector.data(), depth.data(), engutil::RowForm::kVector);
      ASSERT_EQ(plain, vector) << c.width << " " << c.strength << " " << c.ratio << " " << round;
    }
  }
}

TEST(StereoImageCreatorTest, StrengthZeroCopiesTheSource) {
  Scene s(100, 5, 200);
  s.Run(Param(0, 0.66f), false);
  EXPECT_EQ(s.creator.Border(), 0);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      EXPECT_TRUE(s.SameAsSource(0, x, y, x));
      ASSERT_TRUE(s.SameAsSource(1, x, y, x)) << x << "," << y;
    }
}

TEST(StereoImageCreatorTest, UniformDepthNearTheScreenPlaneKeepsTheRow) {
  // Uncropped: both views full width, bands of 69 pixels zero in all bytes,
  // the source in between in both views (depth 166: |h| < 0.125).
  Scene s(1920, 7, 166);
  s.Run(Param(128, 0.66f), false);
  EXPECT_EQ(s.views[0].nWidth, 1920);
  EXPECT_EQ(s.views[1].nWidth, 1920);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 1920; ++x) {
      const bool band = x < 69 || x >= 1920 - 69;
      for (int v = 0; v < 2; ++v) {
        if (band)
          ASSERT_TRUE(s.Zero(v, x, y)) << v << " " << x << "," << y;
        else
          ASSERT_TRUE(s.SameAsSource(v, x, y, x)) << v << " " << x << "," << y;
      }
    }
}

TEST(StereoImageCreatorTest, CroppedViewsLoseTheBands) {
  // Mode-1 values: 160-pixel bands, 1600 wide views; depth 255 moves every
  // pixel by D - O = 2, so the second view at t shows the source at t + 2.
  Scene s(1920, 3, 255);
  s.Run(Param(440, 0.99f), true);
  EXPECT_EQ(s.views[0].nWidth, 1600);
  EXPECT_EQ(s.views[1].nWidth, 1600);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t t = 0; t < 1600; ++t) {
      ASSERT_TRUE(s.SameAsSource(0, t, y, 160 + t)) << t;
      ASSERT_TRUE(s.SameAsSource(1, t, y, 162 + t)) << t;
    }
    // Bytes past the narrow rows are left as they were.
    EXPECT_EQ(s.View(0, 1600, y)[0], 0xEE);
  }
}

TEST(StereoImageCreatorTest, HoleAtColumnZeroGivesAZeroPixel) {
  // Two pixels: the border is limited to (2 - 1) / 2 = 0. Strength 128 and
  // ratio 0.5 give D 0 at this width, so use a strength whose disparity
  // reaches the width: D 2, O 1; column 1 (depth 0, h -1) lands on entry 1
  // with shift 4, nothing lands on entry 0.
  Scene s(2, 1, 0);
  s.Run(Param(100000, 0.5f), false);
  EXPECT_EQ(s.creator.MaxDisparity(), 2);
  EXPECT_EQ(s.creator.Border(), 0);
  EXPECT_TRUE(s.Zero(1, 0, 0));
  EXPECT_TRUE(s.SameAsSource(1, 1, 0, 0));
}

TEST(StereoImageCreatorTest, OutOfRangeParametersStayInsideTheRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t strength;
    float ratio;
  } cases[] = {{128, 1.0f}, {128, 1.2f}, {128, -1.0f}, {128, nan},     {255, 1e30f},
               {100000, 0.66f}, {INT_MAX, 0.66f}, {INT_MAX, 1.2f}, {INT_MIN, 0.66f}};
  for (int32_t width : {1, 3, 64, 1000}) {
    for (const Case& c : cases) {
      for (bool cropped : {false, true}) {
        SCOPED_TRACE(testing::Message() << width << " " << c.strength << " " << c.ratio << " " << cropped);
        Scene s(width, 4, 0);
        for (int32_t y = 0; y < 4; ++y)
          for (int32_t x = 0; x < width; ++x) s.DepthRow(y)[x] = uint8_t(x * 37 + y * 101);
        s.Run(Param(c.strength, c.ratio), cropped);
        EXPECT_GE(s.creator.MaxDisparity(), 0);
        EXPECT_LE(s.creator.MaxDisparity(), width);
        EXPECT_LE(s.creator.Border(), (width - 1) / 2);
        EXPECT_GE(s.views[1].nWidth, 1);
        if (std::isnan(c.ratio)) {
          EXPECT_EQ(s.creator.DisparityOffset(), 0);
        }
        // Every written pixel is a source pixel's enlargement or zero: the
        // first view is the source (cut) outside the bands.
        const int32_t b = s.creator.Border();
        for (int32_t y = 0; y < 4; ++y)
          for (int32_t x = b; x < width - b; ++x) EXPECT_TRUE(s.SameAsSource(0, cropped ? x - b : x, y, x));
      }
    }
  }
}
