// The face detector's grey copy: ippiBGRAToGray of a 4000 x 3000 picture and
// its linear ippiResize to 800 x 600, each against OpenCV's cvtColor and
// resize on the same input in the same iteration, on one core. Reports both
// times and their ratio (ours / OpenCV; below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engutil/BasicClass/use_ipp.h"

namespace {

using namespace engutil;
using Clock = std::chrono::steady_clock;

constexpr int kW = 4000, kH = 3000;

cv::Mat View(const QvImage* image) {
  return cv::Mat(image->height, image->width, CV_8UC(image->channels), image->imageData,
                 size_t(image->rowStride));
}

QvImagePtr Random(int width, int height, int channels) {
  QvImagePtr image(qvCreateImage(QvSize{width, height}, 8, channels));
  cv::Mat view = View(image.get());
  cv::randu(view, cv::Scalar::all(0), cv::Scalar::all(255));
  return image;
}

double Seconds(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer) {
  cv::setNumThreads(1);
  double oursTotal = 0, peerTotal = 0;
  for (auto _ : state) {
    oursTotal += Seconds(ours);
    peerTotal += Seconds(peer);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}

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
