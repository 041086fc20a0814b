// The figures the retouch benchmarks print beside their times: the thread
// count each peer really runs with and the peak memory of one call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchTiming.h"

namespace {

using retouchbench::Contender;

// A run after a one-thread run gets the count it asks for, on both peers
// (libvips keeps its previous count when given 0).
TEST(BenchThreads, PeersRunWithTheCountAsked) {
  static retouchbench::VipsSession session("bench_timing_test");
  const int all = retouchbench::UsableCores();
  for (int asked : {1, 0, 2, 1, 0}) {
    SCOPED_TRACE(asked);
    retouchbench::SetPeerThreads(asked);
    const int expected = asked == 0 ? all : std::min(asked, all);
    EXPECT_EQ(cv::getNumThreads(), expected);
    EXPECT_EQ(vips_concurrency_get(), expected);
  }
  const std::vector<int64_t> steps = retouchbench::ThreadSteps();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 0);
  for (size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_LT(steps[i], all);
}

// What one call touches counts, freed or not, and again in a later call
// that reuses heap memory an earlier one freed.
TEST(BenchPeak, CountsWhatACallTouches) {
  constexpr long long kMB = 1000 * 1000;
  Contender idle, big;
  idle([] {});
  if (idle.peakBytes < 0) GTEST_SKIP() << "the kernel keeps no resettable peak here";
  EXPECT_LT(idle.peakBytes, 2 * kMB);

  big([] {
    std::vector<char> block(size_t(64 * kMB), 1);
    benchmark::DoNotOptimize(block.data());
  });
  EXPECT_GE(big.peakBytes, 63 * kMB);
  EXPECT_LT(big.peakBytes, 72 * kMB);

  // Chunks small enough for the heap once glibc has raised its mmap
  // threshold, below a block each call keeps, so that the heap cannot shrink
  // past them: the last call gets back pages the one before freed.
  std::vector<std::unique_ptr<char[]>> kept;
  for (int call = 0; call < 3; ++call) {
    Contender one;
    one([&kept] {
      std::vector<std::unique_ptr<char[]>> held;
      for (int k = 0; k < 5; ++k) {
        held.emplace_back(new char[size_t(4 * kMB)]);
        std::memset(held.back().get(), 1, size_t(4 * kMB));
      }
      kept.emplace_back(new char[200 * 1000]);
    });
    EXPECT_GE(one.peakBytes, 19 * kMB) << "call " << call;
  }
}

// The figures are the median call and the spread, so one slow call (a
// neighbour's build) moves neither the median nor the ratio.
TEST(BenchTimes, MedianAndSpreadOfTheCalls) {
  Contender side;
  EXPECT_EQ(side.Median(), 0);
  side.samples = {0.030, 0.010, 0.500, 0.020, 0.011};
  EXPECT_DOUBLE_EQ(side.Median(), 0.020);
  EXPECT_DOUBLE_EQ(side.SpreadPercent(), (0.500 - 0.010) / 0.020 * 100);
  side.samples.pop_back();
  EXPECT_DOUBLE_EQ(side.Median(), 0.025);
  Contender other;
  other.samples = {0.05};
  EXPECT_DOUBLE_EQ(retouchbench::Ratio(side, other), 0.5);
  EXPECT_EQ(retouchbench::Ratio(side, Contender{}), 0);
}

// The comparison of outputs sees every sample, all channels and the sign
// of the difference alike.
TEST(BenchOutputs, DifferenceOfTwoOutputs) {
  cv::Mat a(3, 4, CV_16UC4, cv::Scalar::all(1000)), b = a.clone();
  EXPECT_EQ(retouchbench::Differ(a, b).maxAbs, 0);
  b.at<cv::Vec<uint16_t, 4>>(2, 3)[3] = 1300;
  b.at<cv::Vec<uint16_t, 4>>(0, 0)[1] = 900;
  const retouchbench::Difference d = retouchbench::Differ(a, b);
  EXPECT_EQ(d.maxAbs, 300);
  EXPECT_DOUBLE_EQ(d.meanAbs, 400.0 / (3 * 4 * 4));
}

}  // namespace
