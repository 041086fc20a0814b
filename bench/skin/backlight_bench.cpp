// The skin engine's backlight compensation of a grey frame against
// OpenCV's contrast-limited adaptive equalisation (clip 2.5, a grid of
// about the same window size) at the same thread count, both on the same
// frame in the same iteration. 800 x 600 and 4000 x 3000 with BENCH_FULL
// set, else the smoke sizes; ratio is ours / OpenCV, below 1 is faster.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "SkinBench.h"
#include "skin/backlight/BackLight.h"

namespace {

cv::Mat Frame(int w, int h) {
  cv::Mat m(h, w, CV_8U), noise(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uchar>(y, x) = uchar(40 + (x * 120 / w) + ((y / 9) % 7) * 5);
  cv::randn(noise, 0, 8);
  return cv::Mat(m + noise);
}

void BM_BackLight(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  const bool large = state.range(1) != 0;
  const int w = retouchbench::Sized(large ? 4000 : 800, large ? 400 : 200);
  const int h = retouchbench::Sized(large ? 3000 : 600, large ? 300 : 150);
  cv::setNumThreads(threads);
  const cv::Mat frame = Frame(w, h);
  skin::CBackLight backlight(threads);
  backlight.SetFrameSize(w, h, int(frame.step));
  backlight.SetStrength(2.5f);
  // The compensator's nodes lie half a window apart: a tile grid of the
  // same spacing.
  const int tiles = std::max(1, std::min(w, h) / std::max(1, backlight.step));
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.5, cv::Size(tiles, tiles));
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    cv::Mat ours = frame.clone(), peer;
    mine += skinbench::Seconds([&] { backlight.Apply(ours.data); });
    theirs += skinbench::Seconds([&] { clahe->apply(frame, peer); });
    benchmark::DoNotOptimize(ours.data);
    benchmark::DoNotOptimize(peer.data);
  }
  skinbench::Report(state, mine, theirs, threads);
}

}  // namespace

// First argument 1: one thread, 0: every core; second: the large frame.
BENCHMARK(BM_BackLight)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
