#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "photo/hdr/multiframe/LaplacianPyramidPlanar.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace {

using photo::GaussianPyramidPlanar;
using photo::LaplacianPyramidPlanar;
using photo::PlanarColor;
using photo::PlanarColorBlue;
using photo::PlanarColorGreen;
using photo::PlanarColorRed;

// The resizer's bands run on OpenCV's workers, threads the race checker
// cannot see into; kept on the calling thread, it sees only the pyramids'
// own workers.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

// One weight-1 frame accumulated into a result pyramid of w x h.
struct SingleFrame {
  SingleFrame(int w, int h, uint16_t (*value)(int, int, int)) : width(w), height(h), stride((w + 15) & ~15) {
    for (int c = 0; c < 3; ++c) {
      planes[c].assign(size_t(stride) * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) planes[c][size_t(y * stride + x)] = value(x, y, c);
    }
    ones.assign(size_t(stride) * h, 1.0f);
    EXPECT_TRUE(weights.Initialize(w, h, 0, true, true, false));
    EXPECT_TRUE(weights.ConstructGaussianPyramid(ones.data(), stride));
    EXPECT_TRUE(result.Initialize(w, h, 0, false, false));
    result.ResetAccumulatedLaplacianBuffer();
    for (int c = 0; c < 3; ++c) {
      LaplacianPyramidPlanar source;
      EXPECT_TRUE(source.InitializeShort(w, h, 0, true, true));
      EXPECT_TRUE(source.ConstructLaplacianPyramid(planes[c].data(), stride * 2));
      EXPECT_TRUE(result.WeightedAndAccumulate(&source, &weights, photo::PlanarColorSingle, PlanarColor(c)));
    }
  }
  int width, height, stride;
  std::vector<uint16_t> planes[3];  // red, green, blue
  std::vector<float> ones;
  GaussianPyramidPlanar weights;
  LaplacianPyramidPlanar result;
};

TEST(PyramidRestoreTest, BandsWidenPerLevelAndWithDetail) {
  LaplacianPyramidPlanar pyramid;
  struct Case {
    int dark, bright, X, level;
    float darkBand, brightBand;
  } cases[] = {
      {50, 50, 8, 6, 0.05457f, 0.11865f},  // the coarsest adjusted level: f = 1
      {50, 50, 8, 5, 0.10914f, 0.2373f},   // doubled
      {50, 50, 8, 4, 0.21827f, 0.4746f},
      {50, 50, 8, 3, 0.43655f, 0.5f},
      {50, 50, 8, 2, 0.5f, 0.5f},
      {0, 200, 8, 6, 0.5f, 0.0f},  // detail 0: l = 1; detail 200: nothing
      {200, 0, 8, 6, 0.0f, 0.5f},
      {50, 50, 12, 6, 0.5f, 0.5f},  // a production merge after a preview of 4 levels
  };
  for (const Case& c : cases) {
    ::MultiFrameHDRSetting setting;
    setting.detail[2] = c.bright;
    setting.detail[3] = c.dark;
    pyramid.SetMultiFrameHDRSetting(setting);
    float dark = -1, bright = -1;
    pyramid.BadExposureBands(c.X, c.level, dark, bright);
    EXPECT_NEAR(dark, c.darkBand, 1e-4) << c.dark << " " << c.X << " " << c.level;
    EXPECT_NEAR(bright, c.brightBand, 1e-4) << c.bright << " " << c.X << " " << c.level;
  }
}

TEST(PyramidRestoreTest, CueLevelFactorAndBlendWeight) {
  EXPECT_NEAR(LaplacianPyramidPlanar::LevelFactor(9, 7, 0.5f), 0.906f, 5e-4);
  EXPECT_NEAR(LaplacianPyramidPlanar::LevelFactor(9, 1, 0.5f), 0.206f, 5e-4);

  struct Case {
    float J, darkBand, brightBand, cue;
  } cues[] = {
      {0.5f + 0.1187f + 0.1f, 0.0546f, 0.1187f, 0.539f},  // K - band = 0.1 above
      {0.5f - 0.0546f - 0.1f, 0.0546f, 0.1187f, 0.539f},  // and below
      {0.5f, 0.0f, 0.0f, 1.0f},                           // mid-grey, no band
      {0.55f, 0.0f, 0.1f, 1.0f},                          // inside the band
      {1.0f, 0.0f, 0.0f, std::exp(-0.25f / 0.0162f)},
  };
  for (const Case& c : cues)
    EXPECT_NEAR(LaplacianPyramidPlanar::BadExposureCue(c.J, c.darkBand, c.brightBand, 0.09f), c.cue, 1e-3) << c.J;

  // cue 1: about 2^-23 / s; cue 0: s; cue 0.5 with s 0.5: e = 0.25, 0.25 / 0.5.
  const float s = 0.8f;
  std::vector<float> plane = {1.0f, 0.0f, 0.5f, 0.5f};
  LaplacianPyramidPlanar::NormalizeWeight(plane.data(), 2, 4, s, 0, 1);
  LaplacianPyramidPlanar::NormalizeWeight(plane.data() + 2, 2, 4, 0.5f, 0, 1);
  EXPECT_NEAR(plane[0], std::ldexp(1.0f, -23) / s, 1e-9);
  EXPECT_FLOAT_EQ(plane[1], s);
  EXPECT_FLOAT_EQ(plane[2], 0.5f);
  EXPECT_FLOAT_EQ(plane[3], 0.5f);
}

TEST(PyramidRestoreTest, BlendClampsToTheSampleRange) {
  // Average, reconstruction, weight -> output.
  const float average[] = {70000, -10, 100, 200};
  const float reconstruction[] = {70000, -10, 300, 66000};
  const float weight[] = {0.5f, 0.5f, 0.25f, 1.0f};
  const float expected[] = {65535, 0, 250, 200};
  float out[3][4];
  LaplacianPyramidPlanar::AdjustBlending(out[0], out[1], out[2], average, average, average, reconstruction,
                                         reconstruction, reconstruction, weight, 4, 4, 4, 4, 0, 1);
  for (int c = 0; c < 3; ++c)
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(out[c][x], expected[x]) << c << " " << x;
}

TEST(PyramidRestoreTest, OneLevelReadsLevelZerosGaussianPlanesRoundedAndClamped) {
  LaplacianPyramidPlanar pyramid;
  ASSERT_TRUE(pyramid.Initialize(8, 4, 1, true, false));
  ASSERT_EQ(pyramid.GetPyramidLevel(), 1);
  const float values[8] = {-5.0f, 2.5f, 3.5f, 70000.0f, 65535.4f, 0.49f, 1000.0f, 12.51f};
  const uint16_t expected[8] = {0, 2, 4, 65535, 65535, 0, 1000, 13};
  for (int c = 0; c < 3; ++c) {
    float* plane = pyramid.GetGaussianPyramid(0, PlanarColor(c));
    ASSERT_NE(plane, nullptr);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) plane[y * pyramid.GetGaussianStride(0) + x] = values[x] + (c == 0 ? 0.0f : c * 0.0f);
  }
  std::vector<uint16_t> image(4 * 8 * 4 + 8, 7);  // a guard pixel per row
  ASSERT_TRUE(pyramid.Restore(image.data(), 8, 4, (8 * 4 + 2) * 2 + 1));  // odd stride taken even
  std::vector<uint16_t> chunk(4 * 8 * 4);
  uint16_t* rows[4] = {&chunk[0], &chunk[32], &chunk[64], &chunk[96]};
  ASSERT_TRUE(pyramid.RestoreChunk(rows, 8, 4));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k) {
        const uint16_t want = k == 3 ? 65535 : expected[x];
        EXPECT_EQ(image[size_t(y * 34 + x * 4 + k)], want) << x << " " << k;
        EXPECT_EQ(chunk[size_t(y * 32 + x * 4 + k)], want);
      }
    if (y < 3) {
      EXPECT_EQ(image[size_t(y * 34 + 32)], 7);
      EXPECT_EQ(image[size_t(y * 34 + 33)], 7);
    }
  }
  // Larger than the pyramid: refused, nothing written.
  std::vector<uint16_t> big(9 * 4 * 4, 7);
  EXPECT_FALSE(pyramid.Restore(big.data(), 9, 4, 9 * 8));
  EXPECT_EQ(big[0], 7);
  // A 16-bit frame pyramid is no result pyramid: nothing to restore.
  LaplacianPyramidPlanar frame;
  ASSERT_TRUE(frame.InitializeShort(16, 16, 0, false, false));
  frame.RestorePyramid();
  EXPECT_FALSE(frame.Restore(big.data(), 8, 4, 8 * 8));
  EXPECT_EQ(big[0], 7);
}

uint16_t Texture(int x, int y, int c) { return uint16_t((x * 2111 + y * 977 + c * 13001) % 60000 + 2000); }

TEST(PyramidRestoreTest, CollapseOfOneWeightOneFrameGivesTheFrameBack) {
  for (int w : {37, 64}) {
    SingleFrame frame(w, 45, Texture);
    ASSERT_GE(frame.result.GetPyramidLevel(), 4);
    std::vector<uint16_t> image(size_t(w) * 45 * 4);
    ASSERT_TRUE(frame.result.Restore(image.data(), w, 45, w * 8));
    int worst = 0;
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int(image[size_t((y * w + x) * 4 + 2 - c)]) -
                                           int(frame.planes[c][size_t(y * frame.stride + x)])));
    // A frame's up-scaled levels are 16-bit: up to half a step per level.
    EXPECT_LE(worst, 3) << w;
    // The restored planes stay readable, and a second restore gives the
    // same picture.
    std::vector<float> red(size_t(w) * 45), green(red.size()), blue(red.size());
    ASSERT_TRUE(frame.result.GetGaussianPlanar(0, red.data(), green.data(), blue.data(), w, 45, w));
    EXPECT_NEAR(red[size_t(3 * w + 5)], frame.planes[0][size_t(3 * frame.stride + 5)], 1.0);
    std::vector<uint16_t> again(image.size());
    ASSERT_TRUE(frame.result.Restore(again.data(), w, 45, w * 8));
    EXPECT_EQ(again, image);
  }
}

// A flat frame of `value` whose level L - 2 band-pass planes are raised by
// 100, so the plain reconstruction of that level is value - 100 below its
// average: the dark one is pulled toward the average by the level factor,
// the mid-grey one (cue 1) is not, nor anything once a preview's levels
// widen the bands.
TEST(PyramidRestoreTest, BadlyExposedCoarseLevelsArePulledTowardTheAverage) {
  struct Case {
    uint16_t value;
    int previewLevels;
    float pull;  // share of the way to the average, -1 for the level factor
  } cases[] = {{100, 0, -1.0f}, {32768, 0, 0.0f}, {100, 4, 0.0f}};
  for (const Case& c : cases) {
    static uint16_t flat;
    flat = c.value;
    SingleFrame frame(64, 64, [](int, int, int) { return flat; });
    LaplacianPyramidPlanar& p = frame.result;
    const int L = p.GetPyramidLevel();
    ASSERT_EQ(L, 6);
    const int idx = L - 2;
    for (int ch = 0; ch < 3; ++ch) {
      float* band = p.GetLaplacian(idx, PlanarColor(ch));
      for (int y = 0; y < p.GetHeight(idx); ++y)
        for (int x = 0; x < p.GetWidth(idx); ++x) band[y * p.GetLaplacianStride(idx) + x] += 100.0f;
    }
    if (c.previewLevels > 0) {
      // The coarsest level installed again unchanged, as a preview of that many levels.
      std::vector<float> coarse(size_t(p.GetWidth(L - 1)) * p.GetHeight(L - 1), float(c.value));
      ASSERT_TRUE(p.SetGaussianPlanar(L - 1, c.previewLevels, coarse.data(), coarse.data(), coarse.data(),
                                      p.GetWidth(L - 1), p.GetHeight(L - 1), p.GetWidth(L - 1)));
      EXPECT_EQ(p.GetPreviewLevel(), c.previewLevels);
    }
    p.RestorePyramid();
    const float reconstruction = float(c.value) - 100.0f;
    const float share = c.pull < 0 ? LaplacianPyramidPlanar::LevelFactor(L, idx, 0.5f) : c.pull;
    const float want = reconstruction + 100.0f * share;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(p.GetGaussianPyramid(idx, PlanarColor(ch))[1 * p.GetGaussianStride(idx) + 2], want, 0.05)
          << c.value << " " << c.previewLevels;
  }
}

TEST(PyramidRestoreTest, PreviewInstallChoosesTheResizeAndKeepsAFlatPlaneFlat) {
  struct Case {
    int w, h, tw, th, algorithm;
    bool warning;
  } cases[] = {
      {640, 427, 700, 400, photo::RESIZE_LANCZOS, true},
      {640, 427, 320, 214, photo::RESIZE_SUPER_SAMPLING, false},
      {640, 427, 1280, 854, photo::RESIZE_LANCZOS, false},
      {640, 427, 640, 300, photo::RESIZE_LANCZOS, true},
  };
  for (const Case& c : cases) {
    bool warning = !c.warning;
    EXPECT_EQ(LaplacianPyramidPlanar::PyramidResizeAlgorithm(c.w, c.h, c.tw, c.th, warning), c.algorithm);
    EXPECT_EQ(warning, c.warning) << c.tw << "x" << c.th;
  }
  // A 640 x 427 preview into the 700 x 400 level 1 of a 1400 x 800 pyramid.
  LaplacianPyramidPlanar pyramid;
  ASSERT_TRUE(pyramid.Initialize(1400, 800, 2, false, false));
  ASSERT_EQ(pyramid.GetWidth(1), 700);
  ASSERT_EQ(pyramid.GetHeight(1), 400);
  std::vector<float> red(640 * 427, 1234.0f), green(640 * 427, 20000.0f), blue(640 * 427, 5.0f);
  ASSERT_TRUE(pyramid.SetGaussianPlanar(1, 3, red.data(), green.data(), blue.data(), 640, 427, 640));
  const float want[3] = {1234.0f, 20000.0f, 5.0f};
  for (int c = 0; c < 3; ++c) {
    const float* level = pyramid.GetGaussianPyramid(1, PlanarColor(c));
    for (int y : {0, 199, 399})
      for (int x : {0, 350, 699}) EXPECT_NEAR(level[y * pyramid.GetGaussianStride(1) + x], want[c], 0.5) << c;
  }
  EXPECT_FALSE(pyramid.SetGaussianPlanar(0, 3, red.data(), green.data(), blue.data(), 640, 427, 640));  // no planes
  EXPECT_FALSE(pyramid.SetGaussianPlanar(2, 3, red.data(), green.data(), blue.data(), 640, 427, 640));  // no level
}

}  // namespace
