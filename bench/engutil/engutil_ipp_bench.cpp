// The face detector's grey copy: ippiBGRAToGray of a 4000 x 3000 picture and
// its linear ippiResize to 800 x 600, each against OpenCV's cvtColor and
// resize on the same input in the same iteration, on one core. Reports both
// times and their ratio (ours / OpenCV; below 1 is faster).
#include <benchmark/benchmark.h>

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchCommon.h"
#include "engutil/image/ImagePrimitiveCalls.h"

namespace {

using namespace engutil;
using engutil_bench::Compare;
using engutil_bench::Random;
using engutil_bench::View;

constexpr int kW = 4000, kH = 3000;

void BM_BGRAToGray(benchmark::State& state) {
  const QvImagePtr bgra = Random(kW, kH, 4);
  QvImagePtr grey(qvCreateImage(QvSize{kW, kH}, 8, 1));
  cv::Mat peer(kH, kW, CV_8UC1);
  Compare(
      state, [&] { benchmark::DoNotOptimize(ippiBGRAToGray(bgra.get(), grey.get())); },
      [&] { cv::cvtColor(View(bgra.get()), peer, cv::COLOR_BGRA2GRAY); });
}

void BM_ResizeLinear(benchmark::State& state) {
  const QvImagePtr grey = Random(kW, kH, 1);
  QvImagePtr small(qvCreateImage(QvSize{800, 600}, 8, 1));
  cv::Mat peer(600, 800, CV_8UC1);
  Compare(
      state, [&] { benchmark::DoNotOptimize(ippiResize(grey.get(), small.get(), IPPI_INTER_LINEAR)); },
      [&] { cv::resize(View(grey.get()), peer, peer.size(), 0, 0, cv::INTER_LINEAR); });
}

}  // namespace

BENCHMARK(BM_BGRAToGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeLinear)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
