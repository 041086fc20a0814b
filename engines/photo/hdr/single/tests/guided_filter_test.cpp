#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "GuidedModel.h"
#include "WithWorkers.h"
#include "engutil/host/CpuCount.h"
#include "photo/hdr/single/GuidedImageFilter.h"
#include "photo/base/AmbrelThreads.h"

namespace {

using photo::GuidedImageFilter;

std::vector<float> RandomPlane(int stride, int height, float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(lo, hi);
  std::vector<float> p(size_t(stride) * height);
  for (float& v : p) v = value(rng);
  return p;
}

void ExpectModel(const std::vector<float>& source, const std::vector<float>& out, int width, int height, int stride,
                 int radius, float epsilon, double tolerance, const std::string& what) {
  const std::vector<double> model = guidedmodel::Filter(source, width, height, stride, radius, epsilon);
  int bad = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double got = out[size_t(y) * stride + x], want = model[size_t(y) * width + x];
      if (std::abs(got - want) > tolerance && ++bad <= 5)
        ADD_FAILURE() << what << " at " << x << "," << y << ": " << got << " against " << want;
    }
  EXPECT_EQ(bad, 0) << what;
}

// A radius or epsilon not above 0: height x stride floats copied exactly;
// nothing at all when source and destination are one buffer.
TEST(GuidedImageFilter, NoWindowOrNoRegulariserCopies) {
  GuidedImageFilter filter;
  const int W = 9, H = 7, S = 12;
  const std::vector<float> source = RandomPlane(S, H, -5.0f, 300.0f, 1);
  for (auto [radius, epsilon] : {std::pair{0, 1.0f}, std::pair{-1, 1.0f}, std::pair{2, 0.0f}, std::pair{2, -1.0f},
                                 std::pair{2, std::nanf("")}}) {
    std::vector<float> out(source.size(), -1.0f);
    filter.Process(W, H, S, source.data(), out.data(), radius, epsilon);
    EXPECT_EQ(out, source) << "radius " << radius << " epsilon " << epsilon;
    std::vector<float> same = source;
    filter.Process(W, H, S, same.data(), same.data(), radius, epsilon);
    EXPECT_EQ(same, source) << "in place, radius " << radius << " epsilon " << epsilon;
  }
}

// A flat plane whose scaled values and squares are whole (v = 3): no
// variance, so a = 0, b = v and the output is the input.
TEST(GuidedImageFilter, FlatPlaneStays) {
  GuidedImageFilter filter;
  for (int radius : {1, 3, 12}) {
    const int W = 20, H = 15, S = 24;
    const std::vector<float> source(size_t(S) * H, 3.0f);
    std::vector<float> out(source.size(), -1.0f);
    filter.Process(W, H, S, source.data(), out.data(), radius, 64.0f);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) EXPECT_NEAR(out[size_t(y) * S + x], 3.0f, 1e-5f) << radius << " at " << x << "," << y;
  }
}

// Random planes against the model: centre and boundary pixels, planes with
// fewer than 2r + 2 rows or columns (every pixel on the boundary path) and
// planes of at most 2r rows, where the top and bottom ranges meet.
TEST(GuidedImageFilter, MatchesTheModelOnRandomPlanes) {
  GuidedImageFilter filter;
  struct Case {
    int w, h, stride, r;
    float epsilon;
  };
  const Case cases[] = {{40, 30, 43, 2, 0.5f}, {40, 30, 40, 5, 2.0f}, {7, 5, 8, 3, 0.5f}, {1, 1, 1, 1, 0.5f},
                        {1, 9, 3, 2, 0.5f},    {25, 6, 28, 4, 1.0f},  {6, 25, 6, 4, 1.0f}, {33, 17, 36, 1, 0.1f}};
  unsigned seed = 10;
  for (const Case& c : cases) {
    const std::vector<float> source = RandomPlane(c.stride, c.h, 0.0f, 10.0f, seed++);
    std::vector<float> out(source.size(), -1.0f);
    filter.Process(c.w, c.h, c.stride, source.data(), out.data(), c.r, c.epsilon);
    ExpectModel(source, out, c.w, c.h, c.stride, c.r, c.epsilon, 1e-3,
                std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.r));
    EXPECT_EQ(filter.GetStage(), GuidedImageFilter::kStageBoundaryResult);
  }
  // The table pitch: the stride plus one, rounded up to four entries.
  for (auto [stride, pitch] : {std::pair{40, 44}, std::pair{41, 44}, std::pair{43, 44}, std::pair{44, 48}, std::pair{1, 4}}) {
    filter.Initialize(1, 2, stride, nullptr);
    EXPECT_EQ(filter.GetTableStride(), pitch) << stride;
    filter.Uninitialize();
  }
}

// Window square sums past 2^31: a 167 x 167 window of squares near 100,000
// at scale 10. A 32-bit table would wrap, clamp the variance to 0 and
// leave the local mean.
TEST(GuidedImageFilter, LargeWindowsOfBrightValuesStayExact) {
  GuidedImageFilter filter;
  const int W = 1000, H = 700, r = 83;
  std::vector<float> source(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) source[size_t(y) * W + x] = (x + y) % 2 ? 100.0f : 90.0f;
  std::vector<float> out(source.size());
  filter.Process(W, H, W, source.data(), out.data(), r, 64.0f);
  ExpectModel(source, out, W, H, W, r, 64.0f, 1e-3, "checkerboard");
  // The detail survives: neighbours stay apart.
  EXPECT_GT(std::abs(out[size_t(350) * W + 500] - out[size_t(350) * W + 501]), 2.0f);
}

// Crops of a plane, each a 10 x 10 region with a margin m around it,
// filtered on their own, against the whole plane filtered. A region pixel's
// result reads a and b over its window, and they read the source over
// theirs, so with m = 2r (the margin the edge-preserving filter asks for)
// every window a region pixel depends on is full in the crop. The crop's
// row r and column r then go through the boundary kernel where the whole
// plane's go through the centre kernel: both must give the same bytes, or
// the quantised a and b move by a step there and a tiled render shows a
// seam on its region's first row and column.
TEST(GuidedImageFilter, ACropRendersAsTheWholeBeyondItsMargin) {
  // A smooth bright plane with a little noise: small variances under
  // large means, where the rounding of the mean weighs most.
  const int W = 160, H = 120, side = 10;
  std::vector<float> source = RandomPlane(W, H, -0.3f, 0.3f, 21);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) source[size_t(y) * W + x] += 60.0f + 30.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f);
  for (int r : {1, 2, 3}) {
    GuidedImageFilter filter;
    std::vector<float> whole(source.size());
    filter.Process(W, H, W, source.data(), whole.data(), r, 64.0f);
    for (int m : {2 * r + 1, 2 * r}) {
      for (int y0 = m; y0 + side + m <= H; y0 += 6)
        for (int x0 = m; x0 + side + m <= W; x0 += 10) {
          const int cw = side + 2 * m, ch = side + 2 * m, cs = cw + 3;
          std::vector<float> crop(size_t(cs) * ch, 0.0f), out(crop.size(), -1.0f);
          for (int y = 0; y < ch; ++y)
            std::memcpy(&crop[size_t(y) * cs], &source[size_t(y0 - m + y) * W + (x0 - m)], cw * sizeof(float));
          filter.Process(cw, ch, cs, crop.data(), out.data(), r, 64.0f);
          for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
              ASSERT_EQ(out[size_t(y + m) * cs + x + m], whole[size_t(y0 + y) * W + x0 + x])
                  << "r " << r << " margin " << m << " region at " << x0 << "," << y0 << ", pixel " << x << ","
                  << y;
        }
    }
  }
}

// 1, 3 and 8 workers on a shared pool give the same bytes, on a plane with
// centre rows and on one of at most 2r rows; and a pool that stopped.
TEST(GuidedImageFilter, WorkerCountsGiveTheSameBytes) {
  photo::PThreadPool pool;
  pool.CreateThread(4, 0);
  struct Case {
    int w, h, r;
  };
  for (const Case& c : {Case{64, 48, 3}, Case{50, 6, 4}}) {
    const std::vector<float> source = RandomPlane(c.w, c.h, 0.0f, 100.0f, 5);
    std::vector<float> first;
    for (int workers : {1, 3, 8}) {
      WithWorkers set(workers);
      GuidedImageFilter filter;
      ASSERT_EQ(filter.GetThreadCount(), workers);
      filter.SetThreadPool(&pool);
      std::vector<float> out(source.size(), -1.0f);
      filter.Process(c.w, c.h, c.w, source.data(), out.data(), c.r, 64.0f);
      if (first.empty()) {
        first = out;
        ExpectModel(source, out, c.w, c.h, c.w, c.r, 64.0f, 1e-2, "one worker");
      } else {
        EXPECT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0)
            << workers << " workers, " << c.w << "x" << c.h;
      }
    }
    WithWorkers set(3);
    photo::PThreadPool stopped;
    GuidedImageFilter filter;
    stopped.CreateThread(2, 0);
    filter.SetThreadPool(&stopped);
    stopped.FreeThread();
    std::vector<float> out(source.size(), -1.0f);
    filter.Process(c.w, c.h, c.w, source.data(), out.data(), c.r, 64.0f);
    EXPECT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0) << "stopped pool";
  }
}

}  // namespace
