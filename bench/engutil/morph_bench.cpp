// The morphology tool against OpenCV on a 6000 x 4000 mask, both timed on
// the same input in the same iteration: Dilate with radius 3 against
// cv::dilate with a 7 x 7 square, and BoundGradient with step 1 against
// cv::distanceTransform (city-block) of the inverted mask. The argument is
// the thread count: 1, or 0 for every core. OpenCV takes it through
// cv::setNumThreads; the tool runs its sweeps on a one-thread shared pool or
// on its own worker per hardware thread (Dilate always runs on the calling
// thread). ratio is ours / OpenCV; below 1 is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/threads/PThreadTool.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// Sparse bright spots: the ramps around them cover most of the image.
const cv::Mat& Mask() {
  static const cv::Mat mask = [] {
    cv::Mat noise(kH, kW, CV_8U);
    cv::randu(noise, 0, 256);
    return cv::Mat(noise > 253);
  }();
  return mask;
}

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <typename Ours, typename Peer>
void Compare(benchmark::State& state, Ours ours, Peer peer) {
  const bool oneCore = state.range(0) == 1;
  const int savedThreads = cv::getNumThreads();
  cv::setNumThreads(oneCore ? 1 : -1);
  engutil::PThreadPool onePool;
  if (oneCore) onePool.CreateThread(1, 0);
  engutil::MorphologyTool tool;
  if (oneCore) tool.SetThreadPool(&onePool);
  tool.Initialize(kW, kH);
  cv::Mat work = Mask().clone(), peerOut;
  double oursSec = 0, peerSec = 0;
  for (auto _ : state) {
    Mask().copyTo(work);
    oursSec += Seconds([&] { ours(tool, work); });
    peerSec += Seconds([&] { peer(Mask(), peerOut); });
    benchmark::DoNotOptimize(work.data);
    benchmark::DoNotOptimize(peerOut.data);
  }
  cv::setNumThreads(savedThreads);
  const double n = double(state.iterations());
  state.counters["ours_ms"] = oursSec / n * 1e3;
  state.counters["opencv_ms"] = peerSec / n * 1e3;
  state.counters["ratio"] = peerSec > 0 ? oursSec / peerSec : 0;
}

void BM_DilateRadius3(benchmark::State& state) {
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
  Compare(
      state, [](engutil::MorphologyTool& t, cv::Mat& m) { t.Dilate(m.data, int32_t(m.step), 3); },
      [&square](const cv::Mat& in, cv::Mat& out) { cv::dilate(in, out, square); });
}

void BM_BoundGradientStep1(benchmark::State& state) {
  Compare(
      state, [](engutil::MorphologyTool& t, cv::Mat& m) { t.BoundGradient(m.data, int32_t(m.step), 1); },
      [](const cv::Mat& in, cv::Mat& out) { cv::distanceTransform(in == 0, out, cv::DIST_L1, 3, CV_32F); });
}

}  // namespace

BENCHMARK(BM_DilateRadius3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoundGradientStep1)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
