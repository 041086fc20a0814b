/*
 * Checks the planar Laplacian pyramid, its weighted accumulation above all, on small synthetic
 * 16-bit planes. The accumulation tests share one path: a source pyramid is built from a frame, a
 * Gaussian pyramid from a plane of weights, and a result pyramid is initialised, reset to zero and
 * given their product level by level. The expected values are recomputed from the source's own
 * levels, so the tests pin the sign of the bands, which levels are written and which requests are
 * refused. The last test repeats one accumulation under different thread counts and compares the
 * sums bit for bit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engutil/host/CpuCount.h"
#include "photo/hdr/multiframe/LaplacianPyramidPlanar.h"

namespace {

using photo::GaussianPyramidPlanar;
using photo::LaplacianPyramidPlanar;

constexpr int kWidth = 45, kHeight = 38, kStride = 48;  // 16-bit planes, stride in samples

// A ramp that wraps modulo 65536, so the plane holds steep jumps as well as slopes: with seed 1,
// row 13 starts at 65040 and its next sample is 481. The three padding samples of each row stay 0.
std::vector<uint16_t> FramePlane(int seed) {
  std::vector<uint16_t> plane(size_t(kStride) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) plane[size_t(y * kStride + x)] = uint16_t((x * 977 + y * 5003 + seed) & 0xFFFF);
  return plane;
}

// A weights pyramid of one value everywhere.
std::unique_ptr<GaussianPyramidPlanar> Weights(float value, std::vector<float>& plane) {
  // The plane belongs to the caller, who keeps it alive next to the returned pyramid.
  plane.assign(size_t(kStride) * kHeight, value);
  auto weights = std::make_unique<GaussianPyramidPlanar>();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_TRUE(weights->Initialize(kWidth, kHeight, 0, true, true, false));
  // The stride here counts samples, while ConstructLaplacianPyramid takes bytes, hence kStride * 2
  // for 16-bit frames.
  EXPECT_TRUE(weights->ConstructGaussianPyramid(plane.data(), kStride));
  return weights;
}

float At(const float* plane, int stride, int x, int y) { return plane[y * stride + x]; }

TEST(LaplacianPyramidTest, WeightsOneAndZeroGiveTheFirstFramesLevels) {
  LaplacianPyramidPlanar result;
  ASSERT_TRUE(result.Initialize(kWidth, kHeight, 0, false, false));
  const int L = result.GetPyramidLevel();
  // A level argument of 0 leaves the depth to the pyramid. Halving with rounding up gives 45 x 38,
  // 23 x 19, 12 x 10, 6 x 5 and 3 x 3, five levels.
  ASSERT_EQ(L, 5);
  result.ResetAccumulatedLaplacianBuffer();

  std::vector<uint16_t> frames[2] = {FramePlane(1), FramePlane(40000)};
  std::vector<float> planeOne, planeZero;
  auto one = Weights(1.0f, planeOne);
  auto zero = Weights(0.0f, planeZero);
  LaplacianPyramidPlanar first;  // kept to compare against
  ASSERT_TRUE(first.InitializeShort(kWidth, kHeight, 0, true, true));
  ASSERT_TRUE(first.ConstructLaplacianPyramid(frames[0].data(), kStride * 2));
  ASSERT_TRUE(result.WeightedAndAccumulate(&first, one.get(), photo::PlanarColorSingle, photo::PlanarColorGreen));
  LaplacianPyramidPlanar second;
  ASSERT_TRUE(second.InitializeShort(kWidth, kHeight, 0, true, true));
  ASSERT_TRUE(second.ConstructLaplacianPyramid(frames[1].data(), kStride * 2));
  // The second frame goes in with weight 0 after the first: an accumulation that overwrote instead
  // of adding would leave zeros here and fail the comparison below.
  ASSERT_TRUE(result.WeightedAndAccumulate(&second, zero.get(), photo::PlanarColorSingle, photo::PlanarColorGreen));

  for (int i = 0; i < L; ++i) {
    const uint16_t* g = first.GetGaussianPyramidShort(i, photo::PlanarColorSingle);
    const uint16_t* up = first.GetGaussianUpScalePyramidShort(i, photo::PlanarColorSingle);
    const int gs = first.GetGaussianStride(i);
    for (int y = 0; y < result.GetHeight(i); ++y)
      for (int x = 0; x < result.GetWidth(i); ++x) {
        // A band needs a coarser level to expand, so the last level has none. The band is the
        // expanded level minus the finer one: 100 expanded over a sample of 300 gives -200.
        if (i + 1 < L) {
          ASSERT_EQ(At(result.GetLaplacian(i, photo::PlanarColorGreen), result.GetLaplacianStride(i), x, y),
                    float(int(up[y * first.GetUpscaleStride(i) + x]) - int(g[y * gs + x])))
              << i;
        }
        // Level 0 is left out because the accumulation does not fill the result's Gaussian there;
        // the next test checks that.
        if (i >= 1) {
          ASSERT_EQ(At(result.GetGaussianPyramid(i, photo::PlanarColorGreen), result.GetGaussianStride(i), x, y),
                    float(g[y * gs + x]))
              << i;
        }
      }
  }
  // The up-scaled level is EXPAND of the next level: level 3 (6 x 5) from level 4 (3 x 3).
  const uint16_t* g4 = first.GetGaussianPyramidShort(4, photo::PlanarColorSingle);
  const uint16_t* up3 = first.GetGaussianUpScalePyramidShort(3, photo::PlanarColorSingle);
  const int s4 = first.GetGaussianStride(4);
  // One horizontal step at column 0. The (1, 6, 1) / 8 kernel has no left neighbour there, so the
  // edge sample takes that share too and weighs 7. Adding 4 before the shift rounds to nearest:
  // samples 100 and 200 give 904 >> 3 = 113.
  const auto t0 = [&](int row) { return (7 * g4[row * s4] + g4[row * s4 + 1] + 4) >> 3; };
  // The vertical step uses the same edge weights on the already rounded rows, so rounding once at
  // the end could give a different integer.
  EXPECT_EQ(up3[0], (7 * t0(0) + t0(1) + 4) >> 3);
  EXPECT_EQ(first.GetGaussianUpScalePyramidShort(L - 1, photo::PlanarColorSingle), nullptr);
  EXPECT_EQ(result.GetLaplacian(0, photo::PlanarColorWeight), nullptr);
}

TEST(LaplacianPyramidTest, ShallowResultsReadOnlyTheirLevelsAndSkipLevelZerosGaussian) {
  LaplacianPyramidPlanar result;
  ASSERT_TRUE(result.Initialize(kWidth, kHeight, 3, true, false));
  result.ResetAccumulatedLaplacianBuffer();
  float* level0 = result.GetGaussianPyramid(0, photo::PlanarColorBlue);
  ASSERT_NE(level0, nullptr);
  // The marker value covers the padding too, so a stray write anywhere in the plane shows up in
  // the check further down.
  for (int i = 0; i < result.GetGaussianStride(0) * kHeight; ++i) level0[i] = -7.0f;

  std::vector<uint16_t> frame = FramePlane(99);
  LaplacianPyramidPlanar source;
  ASSERT_TRUE(source.InitializeShort(kWidth, kHeight, 0, true, true));
  ASSERT_TRUE(source.ConstructLaplacianPyramid(frame.data(), kStride * 2));
  // The source must be deeper than the three-level result, or the test would not show that extra
  // source levels are ignored.
  ASSERT_GT(source.GetPyramidLevel(), 3);
  std::vector<float> planeHalf;
  auto half = Weights(0.5f, planeHalf);
  ASSERT_TRUE(result.WeightedAndAccumulate(&source, half.get(), photo::PlanarColorSingle, photo::PlanarColorBlue));

  const uint16_t* g2 = source.GetGaussianPyramidShort(2, photo::PlanarColorSingle);
  for (int y = 0; y < result.GetHeight(2); ++y)
    for (int x = 0; x < result.GetWidth(2); ++x) {
      // Constant weights stay 0.5 on each level, and halving a 16-bit integer is exact in a float,
      // so equality can be tested without a tolerance.
      ASSERT_EQ(At(result.GetGaussianPyramid(2, photo::PlanarColorBlue), result.GetGaussianStride(2), x, y),
                0.5f * float(g2[y * source.GetGaussianStride(2) + x]));
      // Level 2 is the last level of this result. Its band keeps the zeros of the reset, although
      // the five-level source does have a band there.
      ASSERT_EQ(At(result.GetLaplacian(2, photo::PlanarColorBlue), result.GetLaplacianStride(2), x, y), 0.0f);
    }
  for (int i = 0; i < result.GetGaussianStride(0) * kHeight; ++i) ASSERT_EQ(level0[i], -7.0f);
  const uint16_t* g0 = source.GetGaussianPyramidShort(0, photo::PlanarColorSingle);
  const uint16_t* up0 = source.GetGaussianUpScalePyramidShort(0, photo::PlanarColorSingle);
  for (int x = 0; x < kWidth; ++x)
    ASSERT_EQ(At(result.GetLaplacian(0, photo::PlanarColorBlue), result.GetLaplacianStride(0), x, 7),
              0.5f * float(int(up0[7 * source.GetUpscaleStride(0) + x]) - int(g0[7 * kStride + x])));
}

TEST(LaplacianPyramidTest, RefusedAccumulationsWriteNothing) {
  std::vector<uint16_t> frame = FramePlane(5);
  LaplacianPyramidPlanar source;
  ASSERT_TRUE(source.InitializeShort(kWidth, kHeight, 0, true, true));
  ASSERT_TRUE(source.ConstructLaplacianPyramid(frame.data(), kStride * 2));
  std::vector<float> planeOne;
  auto one = Weights(1.0f, planeOne);

  // A single-level result.
  LaplacianPyramidPlanar single;
  ASSERT_TRUE(single.Initialize(kWidth, kHeight, 1, true, false));
  // The reset gives a known zero, so that the sample read after the refusal can tell whether
  // something was written.
  single.ResetAccumulatedLaplacianBuffer();
  EXPECT_FALSE(single.WeightedAndAccumulate(&source, one.get(), photo::PlanarColorSingle, photo::PlanarColorRed));
  EXPECT_EQ(At(single.GetLaplacian(0, photo::PlanarColorRed), single.GetLaplacianStride(0), 4, 4), 0.0f);

  // A colour the source has no planes for, a target outside the colours,
  // and a result deeper than its source.
  LaplacianPyramidPlanar result;
  ASSERT_TRUE(result.Initialize(kWidth, kHeight, 0, false, false));
  result.ResetAccumulatedLaplacianBuffer();
  EXPECT_FALSE(result.WeightedAndAccumulate(&source, one.get(), photo::PlanarColorRed, photo::PlanarColorRed));
  EXPECT_FALSE(result.WeightedAndAccumulate(&source, one.get(), photo::PlanarColorSingle, photo::PlanarColorWeight));
  LaplacianPyramidPlanar shallow;
  ASSERT_TRUE(shallow.InitializeShort(kWidth, kHeight, 2, true, true));
  ASSERT_TRUE(shallow.ConstructLaplacianPyramid(frame.data(), kStride * 2));
  // Five result levels cannot be fed from two source levels; the opposite case, three from five,
  // is accepted in the test above.
  EXPECT_FALSE(result.WeightedAndAccumulate(&shallow, one.get(), photo::PlanarColorSingle, photo::PlanarColorRed));
  EXPECT_EQ(At(result.GetLaplacian(0, photo::PlanarColorRed), result.GetLaplacianStride(0), 4, 4), 0.0f);

  // The construct combinations the pyramid does not take.
  LaplacianPyramidPlanar floatBorrowed;
  // With the last flag false the same float setup accepts three planes, as the next test shows.
  ASSERT_TRUE(floatBorrowed.Initialize(kWidth, kHeight, 0, true, true));
  EXPECT_FALSE(floatBorrowed.ConstructLaplacianPyramid(frame.data(), frame.data(), frame.data(), kStride * 2));
  EXPECT_FALSE(floatBorrowed.ConstructLaplacianPyramid(frame.data(), kStride * 2));
  LaplacianPyramidPlanar shortOwned;
  ASSERT_TRUE(shortOwned.InitializeShort(kWidth, kHeight, 0, false, false));
  EXPECT_FALSE(shortOwned.ConstructLaplacianPyramid(frame.data(), frame.data(), frame.data(), kStride * 2));
}

TEST(LaplacianPyramidTest, FloatBandsAreExpandedCoarserLessFiner) {
  std::vector<uint16_t> frame = FramePlane(3);
  LaplacianPyramidPlanar pyramid;
  ASSERT_TRUE(pyramid.Initialize(kWidth, kHeight, 0, true, false));
  ASSERT_TRUE(pyramid.ConstructLaplacianPyramid(frame.data(), frame.data(), frame.data(), kStride * 2));
  // Level 0 holds the frame as floats; its band is EXPAND(G1) - G0.
  const float* g0 = pyramid.GetGaussianPyramid(0, photo::PlanarColorRed);
  const float* g1 = pyramid.GetGaussianPyramid(1, photo::PlanarColorRed);
  const float* band = pyramid.GetLaplacian(0, photo::PlanarColorRed);
  const int s0 = pyramid.GetGaussianStride(0), s1 = pyramid.GetGaussianStride(1);
  // Column 5 of row 1, so each side must step by its own stride: 5 * 977 + 5003 + 3 = 9891.
  EXPECT_EQ(g0[s0 + 5], float(frame[size_t(kStride + 5)]));
  // Fine (2, 2) is even in both directions: (1, 6, 1) / 8 of coarse (1, 1) and its neighbours.
  auto h = [&](int row, int k) {
    // Horizontal pass over coarse row `row`, centred on column k; k must have a neighbour on both
    // sides.
    return 0.125f * (g1[row * s1 + k - 1] + g1[row * s1 + k + 1]) + 0.75f * g1[row * s1 + k];
  };
  const float expand = 0.125f * (h(0, 1) + h(2, 1)) + 0.75f * h(1, 1);
  // Floats near 65535 are about 0.004 apart, so the tolerance allows a few rounding steps from a
  // different order of operations.
  EXPECT_NEAR(band[2 * pyramid.GetLaplacianStride(0) + 2], expand - g0[2 * s0 + 2], 1e-2);
}

// Accumulation rows on 1, 3 and 8 workers give the same sums; levels under
// max(T, 256) rows stay on the calling thread.
TEST(LaplacianPyramidTest, WorkerSplitsGiveTheSameSums) {
  const int w = 40, h = 600, stride = 48;
  std::vector<uint16_t> frame(size_t(stride) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame[size_t(y * stride + x)] = uint16_t((x * 31 + y * 7919) & 0xFFFF);
  std::vector<float> weightPlane(size_t(stride) * h);
  // Weights run through 0, 0.25, 0.5, 0.75 and 1 along each row, shifted by one per row: (3, 4)
  // gives 7 % 5 = 2, so 0.5. Rows handed to the wrong weights would change the sums.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) weightPlane[size_t(y * stride + x)] = float((x + y) % 5) * 0.25f;
  std::vector<std::vector<float>> sums;
  for (int threads : {1, 3, 8}) {
    setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
    engutil::g_cpu_count.detect();
    // The pyramids are constructed while the overridden thread count is in force, and the setting
    // is restored straight after. The worker count expected below therefore depends on their being
    // declared between the two detect() calls.
    LaplacianPyramidPlanar result, source;
    GaussianPyramidPlanar weights;
    unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
    ASSERT_TRUE(source.InitializeShort(w, h, 0, true, true));
    ASSERT_TRUE(source.ConstructLaplacianPyramid(frame.data(), stride * 2));
    ASSERT_TRUE(weights.Initialize(w, h, 0, true, true, false));
    ASSERT_TRUE(weights.ConstructGaussianPyramid(weightPlane.data(), stride));
    ASSERT_TRUE(result.Initialize(w, h, 0, false, false));
    result.ResetAccumulatedLaplacianBuffer();
    ASSERT_TRUE(result.WeightedAndAccumulate(&source, &weights, photo::PlanarColorSingle, photo::PlanarColorRed));
    // Heights 600, 300, 150 ...: levels 0 and 1 reach 256 rows.
    EXPECT_EQ(result.GetWorkerAccumulationCount(), threads > 1 ? 2 : 0) << threads;
    std::vector<float> all;
    for (int i = 0; i < result.GetPyramidLevel(); ++i)
      for (int y = 0; y < result.GetHeight(i); ++y) {
        if (i + 1 < result.GetPyramidLevel()) {
          const float* band = result.GetLaplacian(i, photo::PlanarColorRed) + y * result.GetLaplacianStride(i);
          // Only the visible width is gathered, so padding contents cannot make the runs differ.
          all.insert(all.end(), band, band + result.GetWidth(i));
        }
        if (i >= 1) {
          const float* g = result.GetGaussianPyramid(i, photo::PlanarColorRed) + y * result.GetGaussianStride(i);
          all.insert(all.end(), g, g + result.GetWidth(i));
        }
      }
    sums.push_back(all);
  }
  // Exact comparison of floats: the split may decide who computes a row, but not the order in
  // which one sample's terms are added.
  EXPECT_EQ(sums[0], sums[1]);
  EXPECT_EQ(sums[0], sums[2]);
}

}  // namespace
