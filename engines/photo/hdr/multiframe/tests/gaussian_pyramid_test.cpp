/*
 * Checks a planar Gaussian pyramid against values worked out by hand, against OpenCV, and against
 * itself under other worker counts and kernels. Initialisation fixes the size, the sample type and
 * whether level 0 is the caller's memory; a construct call then fills the levels, and the getters
 * hand out pointers into them. The single REDUCE and EXPAND steps are also called directly on
 * buffers the tests own. PyramidWithThreads changes the environment and a global CPU count for a
 * moment, so nothing else may read them meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "engutil/host/CpuCount.h"
#include "photo/hdr/multiframe/GaussianPyramidPlanar.h"

namespace {

using photo::GaussianPyramidPlanar;

// OpenCV's workers, which the comparison below would start, are threads the
// race checker cannot see into; kept on the calling thread, it sees only the
// pyramid's own workers.
const bool kOpenCVOnCallingThread = [] {
  cv::setNumThreads(0);
  return true;
}();

// Pyramids built while ThreadNumber says `threads`.
std::unique_ptr<GaussianPyramidPlanar> PyramidWithThreads(int threads) {
  // The pyramid must be built between the two detect calls, since the variable counts only once
  // detect has read it. The object keeps the number it saw when built, so the variable and the
  // global can be put back before the pyramid is used.
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
  auto pyramid = std::make_unique<GaussianPyramidPlanar>();
  unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
  return pyramid;
}

// A plane of `height` rows whose every row is `row` (stride 16-aligned).
template <typename T>
std::vector<T> RowsOf(const std::vector<T>& row, int height, int stride) {
  // One zero row follows the data: a kernel that read row `height` instead of replicating the last
  // one would mix in zeros and miss the expected values. `row` must not be longer than `stride`.
  std::vector<T> plane(size_t(stride) * size_t(height + 1), T(0));
  for (int y = 0; y < height; ++y) std::copy(row.begin(), row.end(), plane.begin() + ptrdiff_t(y) * stride);
  return plane;
}

// REDUCE weighs five inputs by 1 4 6 4 1 over 16 along rows and columns, and an index outside the
// plane reads the nearest edge sample. Odd sizes end differently in the two directions: seven
// columns put the last output on column 5, seven rows put it on row 6.
TEST(GaussianPyramidTest, ReduceEdgesReplicateAndOddSizesEndOnTheLastButOne) {
  GaussianPyramidPlanar pyramid;
  const std::vector<float> row = {1, 2, 4, 8, 16, 32, 64, 128};
  std::vector<float> buffer(16 * 20);
  for (int width : {8, 7}) {
    const auto source = RowsOf(std::vector<float>(row.begin(), row.begin() + width), 4, 16);
    std::vector<float> out(16 * 2, -1.0f);
    // Strides count samples here. Output 0 reads 1, 1, 1, 2, 4 and gives 1.4375; the last output
    // is 73 for width 8 and 36.5 for width 7.
    pyramid.ComputePyramidDown(source.data(), width, 4, 16, out.data(), 4, 2, 16, buffer.data(), 16);
    const float p0 = 1, p1 = 2, p2 = 4;
    EXPECT_FLOAT_EQ(out[0], 0.0625f * (p0 + p2) + 0.25f * (p0 + p1) + 0.375f * p0) << width;
    EXPECT_FLOAT_EQ(out[1], 0.0625f * (1 + 16) + 0.25f * (2 + 8) + 0.375f * 4) << width;
    // Width 8: the last sample centred on input 6; width 7: on input 5.
    const float last = width == 8 ? 0.0625f * (16 + 128) + 0.25f * (32 + 128) + 0.375f * 64
                                  : 0.0625f * (8 + 64) + 0.25f * (16 + 64) + 0.375f * 32;
    EXPECT_FLOAT_EQ(out[3], last) << width;
    EXPECT_FLOAT_EQ(out[16 + 3], last) << width;  // constant columns stay
  }
  // Height 7 -> 4 rows, the last centred on row 6 (rows 7 and 8 replicated).
  std::vector<uint16_t> column(16 * 7);
  const uint16_t q[7] = {1, 2, 4, 8, 16, 32, 64};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 16; ++x) column[size_t(y * 16 + x)] = uint16_t(q[y] * 16);
  std::vector<uint16_t> shortBuffer(16 * 11), out(16 * 4, 0);
  pyramid.ComputePyramidDown(column.data(), 16, 7, 16, out.data(), 8, 4, 16, shortBuffer.data(), 16);
  // The integer form adds 8 and shifts right by 4 to round. Rows 4, 5, 6, 6, 6 give 16 + 128 + 384
  // + 256 + 64 = 848, and the factor 16 in the samples makes the division exact.
  EXPECT_EQ(out[3 * 16], (16 * (16 + 4 * 32 + 6 * 64 + 4 * 64 + 64) + 8) >> 4);
  EXPECT_EQ(out[0], (16 * (1 + 4 * 1 + 6 * 1 + 4 * 2 + 4) + 8) >> 4);
}

TEST(GaussianPyramidTest, LevelsAreSizedAndClamped) {
  GaussianPyramidPlanar pyramid;
  // A count of 0 asks for as many levels as the size allows. Where the size sets the limit, the
  // expected count is the whole part of log2 of the shorter side: 1000 gives 9, 100 gives 6, 9
  // gives 3. Halving rounds up, so 125 rows become 63.
  ASSERT_TRUE(pyramid.Initialize(1200, 1000, 0, true, true, false));
  EXPECT_EQ(pyramid.GetPyramidLevel(), 9);
  EXPECT_EQ(pyramid.GetWidth(1), 600);
  EXPECT_EQ(pyramid.GetHeight(3), 125);
  EXPECT_EQ(pyramid.GetHeight(4), 63);
  EXPECT_EQ(pyramid.GetGaussianStride(4), 80);  // width 75 rounded up to 16
  EXPECT_EQ(pyramid.GetWidth(9), 0);

  // The first case follows a successful nine-level initialisation and expects 0 levels, so a
  // refused call also drops what the object held. A request above the limit is cut down (12 to 6),
  // one below it is kept (3).
  struct Case {
    int width, height, levels;
    bool accepted;
    int expected;
  } cases[] = {{3, 100, 0, false, 0}, {100, 3, 2, false, 0}, {100, 100, 12, true, 6},
               {100, 100, 3, true, 3}, {4, 4, 0, true, 2},    {16, 9, 5, true, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(pyramid.InitializeShort(c.width, c.height, c.levels, true, false), c.accepted) << c.width;
    EXPECT_EQ(pyramid.GetPyramidLevel(), c.expected) << c.width << " x " << c.height;
    if (!c.accepted) {
      EXPECT_EQ(pyramid.GetGaussianPyramidShort(0, photo::PlanarColorSingle), nullptr);
    }
  }

  // A borrowed level 0 reports the caller's stride.
  std::vector<uint16_t> plane(40 * 20, 7);
  ASSERT_TRUE(pyramid.InitializeShort(20, 20, 0, true, true));
  // The 16-bit construct takes its stride in bytes while the getter returns samples, hence 80 in
  // and 40 out. Level 0 is the caller's own pointer, so the plane must outlive its use through the
  // pyramid.
  ASSERT_TRUE(pyramid.ConstructGaussianPyramid(plane.data(), 80));
  EXPECT_EQ(pyramid.GetGaussianStride(0), 40);
  EXPECT_EQ(pyramid.GetGaussianStride(1), 16);
  EXPECT_EQ(pyramid.GetGaussianPyramidShort(0, photo::PlanarColorSingle), plane.data());
  EXPECT_EQ(pyramid.GetGaussianPyramidShort(1, photo::PlanarColorSingle)[9], 7);
  EXPECT_EQ(pyramid.GetGaussianPyramidShort(1, photo::PlanarColorRed), nullptr);
  EXPECT_EQ(pyramid.GetGaussianPyramid(1, photo::PlanarColorWeight), nullptr);
}

TEST(GaussianPyramidTest, UnsupportedConstructsAreRefused) {
  GaussianPyramidPlanar floatOwned, floatBorrowed;
  std::vector<uint16_t> plane(32 * 32, 100);
  // The last argument decides the outcome for three 16-bit planes: a pyramid with its own float
  // level 0 can convert them into it, one that borrows level 0 has nowhere to put the converted
  // samples.
  ASSERT_TRUE(floatBorrowed.Initialize(32, 32, 0, true, false, true));
  EXPECT_FALSE(floatBorrowed.ConstructGaussianPyramid(plane.data(), plane.data(), plane.data(), 64));
  ASSERT_TRUE(floatOwned.Initialize(32, 32, 0, true, false, false));
  EXPECT_FALSE(floatOwned.ConstructGaussianPyramid(plane.data(), 64));  // 16-bit single outside 16-bit mode
  EXPECT_TRUE(floatOwned.ConstructGaussianPyramid(plane.data(), plane.data(), plane.data(), 64));
  EXPECT_FLOAT_EQ(floatOwned.GetGaussianPyramid(2, photo::PlanarColorGreen)[3], 100.0f);

  GaussianPyramidPlanar shortOwned;
  ASSERT_TRUE(shortOwned.InitializeShort(32, 32, 0, false, false));
  EXPECT_FALSE(shortOwned.ConstructGaussianPyramid(plane.data(), plane.data(), plane.data(), 64));
  std::vector<float> weights(32 * 32, 0.5f);
  EXPECT_FALSE(shortOwned.ConstructGaussianPyramid(weights.data(), 32));
}

TEST(GaussianPyramidTest, ConstantsStayConstant) {
  GaussianPyramidPlanar pyramid;
  // 65535 strains the arithmetic: the weighted sum reaches 65535 * 16 = 1048560, beyond 16 bits,
  // and must still come back as 65535. 0 and 1 show that rounding adds nothing at the low end.
  for (uint16_t value : {uint16_t(0), uint16_t(1), uint16_t(12345), uint16_t(65535)}) {
    std::vector<uint16_t> plane(48 * 37, value);
    ASSERT_TRUE(pyramid.InitializeShort(37, 37, 0, true, false));
    ASSERT_TRUE(pyramid.ConstructGaussianPyramid(plane.data(), 96));
    for (int level = 1; level < pyramid.GetPyramidLevel(); ++level) {
      const uint16_t* p = pyramid.GetGaussianPyramidShort(level, photo::PlanarColorSingle);
      for (int y = 0; y < pyramid.GetHeight(level); ++y)
        for (int x = 0; x < pyramid.GetWidth(level); ++x)
          ASSERT_EQ(p[y * pyramid.GetGaussianStride(level) + x], value) << level;
    }
    // EXPAND of level 1 back to level 0's size.
    std::vector<uint16_t> fine(48 * 37, 1), buffer(48 * 21);
    // `fine` starts at 1, so a sample that EXPAND leaves unwritten shows up for each value except
    // 1. The coarse stride 32 is the width 19 rounded up to a multiple of 16.
    pyramid.ComputePyramidUp(pyramid.GetGaussianPyramidShort(1, photo::PlanarColorSingle), 19, 19, 32,
                             fine.data(), 37, 37, 48, 0, buffer.data());
    for (int y = 0; y < 37; ++y)
      for (int x = 0; x < 37; ++x) ASSERT_EQ(fine[size_t(y * 48 + x)], value);
  }
  // The 16-bit mode stays with the object: its float single plane is refused.
  std::vector<float> weights(48 * 37, 0.25f);
  ASSERT_TRUE(pyramid.Initialize(37, 37, 0, true, true, false));
  EXPECT_FALSE(pyramid.ConstructGaussianPyramid(weights.data(), 48));

  // Float: REDUCE and EXPAND-and-subtract of a constant give the constant and 0.
  GaussianPyramidPlanar floats;
  ASSERT_TRUE(floats.Initialize(37, 37, 0, true, true, false));
  // The float construct takes its stride in samples, 48, where the 16-bit one was given 96 bytes
  // for the same row.
  ASSERT_TRUE(floats.ConstructGaussianPyramid(weights.data(), 48));
  const float* level2 = floats.GetGaussianPyramid(2, photo::PlanarColorWeight);
  for (int x = 0; x < 10; ++x) EXPECT_FLOAT_EQ(level2[x], 0.25f);
  std::vector<float> fine(48 * 37, 0.25f), buffer(48 * 21);
  floats.ComputePyramidUpAndSub(floats.GetGaussianPyramid(1, photo::PlanarColorWeight), 19, 19, 32, fine.data(),
                                 37, 37, 48, buffer.data(), 48);
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_FLOAT_EQ(fine[size_t(y * 48 + x)], 0.0f);
}

TEST(GaussianPyramidTest, ExpandOfOneRowWritesOnlyTheEvenRow) {
  GaussianPyramidPlanar pyramid;
  // EXPAND weighs 1 6 1 over 8 on even outputs and 4 4 over 8 on odd ones, replicating the edges.
  // The zeros lie outside the two-sample row: output 2 is 1500 with the edge replicated, but would
  // be 1300 if the zero after 1600 were read.
  const std::vector<uint16_t> coarse = {800, 1600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint16_t> fine(16 * 2, 9), buffer(16 * 3);
  pyramid.ComputePyramidUp(coarse.data(), 2, 1, 16, fine.data(), 4, 1, 16, 0, buffer.data());
  EXPECT_EQ(fine[0], (7 * 800 + 1600 + 4) >> 3);
  EXPECT_EQ(fine[1], (4 * 800 + 4 * 1600 + 4) >> 3);
  EXPECT_EQ(fine[2], (800 + 7 * 1600 + 4) >> 3);
  EXPECT_EQ(fine[3], 1600);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(fine[size_t(16 + x)], 9);  // row 1 untouched
  EXPECT_EQ(fine[4], 9);
}

TEST(GaussianPyramidTest, FloatReduceMatchesOpenCVInTheInterior) {
  // Both sides are even because on an odd width this pyramid centres its last column one input
  // earlier than OpenCV does.
  const int w = 64, h = 48;
  cv::Mat source(h, w, CV_32FC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) source.at<float>(y, x) = float((x * 37 + y * 91) % 101) * 0.5f;
  GaussianPyramidPlanar pyramid;
  ASSERT_TRUE(pyramid.Initialize(w, h, 2, true, true, false));
  ASSERT_TRUE(pyramid.ConstructGaussianPyramid(source.ptr<float>(), int(source.step / sizeof(float))));
  cv::Mat expected;
  cv::pyrDown(source, expected);
  const float* level1 = pyramid.GetGaussianPyramid(1, photo::PlanarColorWeight);
  // The outer outputs are skipped: an output reads inputs up to two places away, and past the edge
  // the pyramid replicates the last sample while cv::pyrDown by default mirrors around it.
  for (int y = 2; y < h / 2 - 2; ++y)
    for (int x = 2; x < w / 2 - 2; ++x)
      ASSERT_NEAR(level1[y * pyramid.GetGaussianStride(1) + x], expected.at<float>(y, x), 1e-3) << x << " " << y;
}

// The same pyramid whatever the worker count, and small levels stay on the
// calling thread.
TEST(GaussianPyramidTest, WorkerSplitsGiveTheSameBytes) {
  const int w = 203, h = 301;
  std::vector<uint16_t> plane(size_t(224) * h);
  std::vector<float> weights(size_t(208) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      plane[size_t(y * 224 + x)] = uint16_t((x * 7919 + y * 104729) & 0xFFFF);
      weights[size_t(y * 208 + x)] = float((x * 13 + y * 7) % 17) / 17.0f;
    }
  std::vector<std::vector<uint16_t>> shortLevels;
  std::vector<std::vector<float>> floatLevels;
  for (int threads : {1, 3, 8}) {
    auto shortPyramid = PyramidWithThreads(threads);
    auto floatPyramid = PyramidWithThreads(threads);
    ASSERT_EQ(shortPyramid->GetThreadNumber(), threads);
    ASSERT_TRUE(shortPyramid->InitializeShort(w, h, 0, true, false));
    ASSERT_TRUE(shortPyramid->ConstructGaussianPyramid(plane.data(), 448));
    ASSERT_TRUE(floatPyramid->Initialize(w, h, 0, true, true, false));
    ASSERT_TRUE(floatPyramid->ConstructGaussianPyramid(weights.data(), 208));
    std::vector<uint16_t> shortBytes;
    std::vector<float> floatBytes;
    // Level 0 is the input, so the comparison starts at level 1. Rows are copied without their
    // padding. Both pyramids have the same size, so the widths and strides of one serve for both.
    for (int level = 1; level < shortPyramid->GetPyramidLevel(); ++level)
      for (int y = 0; y < shortPyramid->GetHeight(level); ++y) {
        const int stride = shortPyramid->GetGaussianStride(level);
        const uint16_t* s = shortPyramid->GetGaussianPyramidShort(level, photo::PlanarColorSingle) + y * stride;
        const float* f = floatPyramid->GetGaussianPyramid(level, photo::PlanarColorWeight) + y * stride;
        shortBytes.insert(shortBytes.end(), s, s + shortPyramid->GetWidth(level));
        floatBytes.insert(floatBytes.end(), f, f + shortPyramid->GetWidth(level));
      }
    shortLevels.push_back(shortBytes);
    floatLevels.push_back(floatBytes);
    // Levels of 301, 151, 76, 38, 19, 10, 5 rows: 16-bit horizontal sweeps
    // from 64 rows (3 levels), vertical from 32 destination rows (3); float
    // sweeps from T rows.
    if (threads == 8) {
      // Source rows 301, 151 and 76 reach 64, and destination rows 151, 76 and 38 reach 32. For
      // floats T is 8: all six sources, down to 10 rows, reach it, but the last destination has 5
      // rows, which leaves five.
      EXPECT_EQ(shortPyramid->GetWorkerSweepCount(), 3 + 3);
      EXPECT_EQ(floatPyramid->GetWorkerSweepCount(), 6 + 5);
    }
    if (threads == 1) {
      EXPECT_EQ(shortPyramid->GetWorkerSweepCount(), 0);
    }
  }
  // Entry 0 is the run with one thread. Floats are compared exactly as well, since a split must
  // not change the arithmetic of a sample.
  EXPECT_EQ(shortLevels[0], shortLevels[1]);
  EXPECT_EQ(shortLevels[0], shortLevels[2]);
  EXPECT_EQ(floatLevels[0], floatLevels[1]);
  EXPECT_EQ(floatLevels[0], floatLevels[2]);
}

}  // namespace

namespace {

// The vertical kernels' SSE form and plain loops agree bit for bit, with
// widths that leave tails of 1 to 3 samples.
TEST(GaussianPyramidTest, VectorAndPlainKernelsAgree) {
  // Modulo 4 these widths leave 1, 2, 3 and 0, so a row without a tail is covered too.
  for (int width : {37, 38, 39, 40}) {
    const int h = 29, stride = 48;
    std::vector<uint16_t> plane(size_t(stride) * h);
    std::vector<float> weights(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < width; ++x) {
        plane[size_t(y * stride + x)] = uint16_t((x * 40503 + y * 9973) & 0xFFFF);
        weights[size_t(y * stride + x)] = float((x * 3 + y * 11) % 23) / 7.0f;
      }
    std::vector<uint16_t> shortResults[2];
    std::vector<float> floatResults[2];
    for (int vector = 0; vector < 2; ++vector) {
      GaussianPyramidPlanar shorts, floats;
      // Set before the construct call, which already runs the kernels being compared.
      shorts.SetVectorKernels(vector == 1);
      floats.SetVectorKernels(vector == 1);
      ASSERT_TRUE(shorts.InitializeShort(width, h, 0, true, false));
      ASSERT_TRUE(shorts.ConstructGaussianPyramid(plane.data(), stride * 2));
      ASSERT_TRUE(floats.Initialize(width, h, 0, true, true, false));
      ASSERT_TRUE(floats.ConstructGaussianPyramid(weights.data(), stride));
      std::vector<uint16_t> up(size_t(stride) * h), buffer(size_t(stride) * 20);
      shorts.ComputePyramidUp(shorts.GetGaussianPyramidShort(1, photo::PlanarColorSingle), shorts.GetWidth(1),
                              shorts.GetHeight(1), shorts.GetGaussianStride(1), up.data(), width, h, stride, 0,
                              buffer.data());
      std::vector<float> band(size_t(stride) * h), floatBuffer(size_t(stride) * 20);
      floats.ComputePyramidUpAndSub(floats.GetGaussianPyramid(1, photo::PlanarColorWeight), floats.GetWidth(1),
                                    floats.GetHeight(1), floats.GetGaussianStride(1), band.data(), width, h, stride,
                                    weights.data(), stride, floatBuffer.data(), stride);
      for (int level = 1; level < shorts.GetPyramidLevel(); ++level)
        for (int y = 0; y < shorts.GetHeight(level); ++y) {
          const uint16_t* s = shorts.GetGaussianPyramidShort(level, photo::PlanarColorSingle) +
                              y * shorts.GetGaussianStride(level);
          const float* f =
              floats.GetGaussianPyramid(level, photo::PlanarColorWeight) + y * floats.GetGaussianStride(level);
          shortResults[vector].insert(shortResults[vector].end(), s, s + shorts.GetWidth(level));
          floatResults[vector].insert(floatResults[vector].end(), f, f + floats.GetWidth(level));
        }
      for (int y = 0; y < h; ++y) {
        shortResults[vector].insert(shortResults[vector].end(), up.begin() + y * stride,
                                    up.begin() + y * stride + width);
        floatResults[vector].insert(floatResults[vector].end(), band.begin() + y * stride,
                                    band.begin() + y * stride + width);
      }
    }
    EXPECT_EQ(shortResults[0], shortResults[1]) << width;
    ASSERT_EQ(floatResults[0].size(), floatResults[1].size());
    // Compared as bytes, since == would accept 0.0 for -0.0. The sizes are asserted first because
    // memcmp reads the same length from both.
    EXPECT_EQ(0, std::memcmp(floatResults[0].data(), floatResults[1].data(), floatResults[0].size() * sizeof(float)))
        << width;
  }
}

}  // namespace
