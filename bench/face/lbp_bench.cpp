// The face LBP distance over all pairs of N synthetic 96 x 96 histograms
// (2,000, 100 in the smoke pass): LBP_Distance_Fast over the shorter list
// of non-zero bins, built once per face as the distance calculator does,
// against cv::compareHist (HISTCMP_CHISQR) on the same histograms as dense
// float arrays of 36,864 bins. One thread each; 3 turns, the sides taking turns,
// median per pair and our median over OpenCV's (goal: at most 1). The values are
// checked on the first pairs against HISTCMP_CHISQR_ALT, which is twice our
// symmetric term (HISTCMP_CHISQR divides by the first histogram only).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "face/features/tests/SyntheticFace.h"
#include "face/features/LBP.h"

namespace {

using namespace face;

constexpr int kSide = 96;

void BM_LBPAllPairs(benchmark::State& state) {
  const int n = retouchbench::Sized(2000, 100);
  std::mt19937 random(2000);
  std::vector<CLBP> features(static_cast<size_t>(n));
  std::vector<std::vector<uint16_t>> lists(static_cast<size_t>(n));
  std::vector<cv::Mat> dense(static_cast<size_t>(n));
  size_t listed = 0;
  for (int i = 0; i < n; ++i) {
    CLBP& f = features[size_t(i)];
    f.SetSize(kSide, kSide);
    f.AllocBuffer();
    f.Calc_LBP_Histogram(facetest::SyntheticFace(random).data());
    for (int b = 0; b < f.histogramSize; ++b)
      if (f.histogram[b]) lists[size_t(i)].push_back(static_cast<uint16_t>(b));
    listed += lists[size_t(i)].size();
    cv::Mat(1, f.histogramSize, CV_8UC1, f.histogram).convertTo(dense[size_t(i)], CV_32F);
  }
  const double pairs = double(n) * (n - 1) / 2;

  // The values: ours is half of OpenCV's symmetric chi-square.
  double worst = 0;
  for (int i = 0; i < 20; ++i)
    for (int j = i + 1; j < 20; ++j) {
      const CLBP &a = features[size_t(i)], &b = features[size_t(j)];
      const float ours = CLBP::LBP_Distance_Fast(a, b, int32_t(lists[size_t(i)].size()), lists[size_t(i)].data());
      const double theirs = cv::compareHist(dense[size_t(i)], dense[size_t(j)], cv::HISTCMP_CHISQR_ALT) / 2;
      worst = std::max(worst, std::abs(ours - theirs) / std::max(1.0, theirs));
    }

  double ourSum = 0, theirSum = 0, oursNs = 0, theirsNs = 0;
  for (auto _ : state) {
    const auto [oursMs, theirsMs] = panoramabench::MedianMsAlternating(
        3,
        [&] {
          ourSum = 0;
          for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
              const bool iShorter = lists[size_t(i)].size() <= lists[size_t(j)].size();
              const int a = iShorter ? i : j, b = iShorter ? j : i;
              ourSum += CLBP::LBP_Distance_Fast(features[size_t(a)], features[size_t(b)],
                                                int32_t(lists[size_t(a)].size()), lists[size_t(a)].data());
            }
        },
        [&] {
          theirSum = 0;
          for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
              theirSum += cv::compareHist(dense[size_t(i)], dense[size_t(j)], cv::HISTCMP_CHISQR);
        });
    oursNs = oursMs * 1e6 / pairs;
    theirsNs = theirsMs * 1e6 / pairs;
  }
  for (CLBP& f : features) f.FreeBuffer();
  const double ratio = theirsNs > 0 ? oursNs / theirsNs : 0;
  state.counters["ours_ns"] = oursNs;
  state.counters["opencv_ns"] = theirsNs;
  state.counters["ratio"] = ratio;
  std::printf("LBP distance, %d faces (%.0f pairs, %.0f listed bins a face) per pair: ours %.1f ns, OpenCV %.1f ns, "
              "ratio %.2f; largest relative difference %.2g (sums %.6g, %.6g)\n",
              n, pairs, double(listed) / n, oursNs, theirsNs, ratio, worst, ourSum, theirSum);
  if (worst > 1e-4) state.SkipWithError("the two sides' values differ");
}

}  // namespace

BENCHMARK(BM_LBPAllPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
