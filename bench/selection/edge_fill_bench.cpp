// The Canny detector and the 4-connected flood fill of the selection engine
// against OpenCV on one core: Sobel derivatives and Canny (L1 norm, the
// same thresholds) on the median-smoothed grey of a 4000 x 3000 picture,
// and the fill of its large background region after quantisation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include <opencv2/imgproc.hpp>

#include "BenchCommon.h"
#include "selection/edges/EdgeTools.h"
#include "selection/image/FloodFillTool.h"

namespace {

using engutil_bench::Seconds;
using engutil_bench::View;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A picture-like grey plane: a shaded background with discs and boxes of
// other tones and a little noise, then the 7 x 7 median.
cv::Mat Picture() {
  cv::Mat grey(kHeight, kWidth, CV_8UC1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) grey.at<uchar>(y, x) = uchar(60 + (x + y) / 200);
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    const cv::Point c(int(rng() % kWidth), int(rng() % kHeight));
    const int r = 20 + int(rng() % 200);
    const cv::Scalar tone(double(rng() % 256));
    if (i % 2)
      cv::circle(grey, c, r, tone, cv::FILLED);
    else
      cv::rectangle(grey, cv::Rect(c.x, c.y, r, r / 2 + 10), tone, cv::FILLED);
  }
  cv::Mat noise(kHeight, kWidth, CV_8UC1);
  cv::randu(noise, 0, 6);
  grey += noise;
  cv::Mat smooth;
  cv::medianBlur(grey, smooth, 7);
  return smooth;
}

void BM_DetectEdge(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat grey = Picture();
  kelto::CannyEdgeDetector detector;
  detector.m_fLowThreshold = 50;
  detector.m_fHighThreshold = 200;
  detector.AllocateMemory(kWidth, kHeight, true);
  cv::Mat dx, dy, edges;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += Seconds([&] { detector.DetectEdge(grey.data, int(grey.step), nullptr); });
    peer += Seconds([&] {
      cv::Sobel(grey, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
      cv::Sobel(grey, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
      cv::Canny(dx, dy, edges, 50, 200, false);
    });
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["opencv_ms"] = 1000 * peer / n;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_DetectEdge)->Unit(benchmark::kMillisecond);

void BM_FloodFill4(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat quantised = Picture() / 32;
  const cv::Point seed(0, 0);
  cv::Mat ours = quantised.clone(), peer = quantised.clone();
  kelto::FloodFillTool tool;
  tool.Initialize(kWidth, kHeight);
  const uchar fillValue = 200;
  double oursTotal = 0, peerTotal = 0;
  int64_t area = 0;
  for (auto _ : state) {
    quantised.copyTo(ours);
    quantised.copyTo(peer);
    kelto::ConnectedComponent out{};
    oursTotal += Seconds([&] {
      tool.FloodFill_4Connect(ours.data, int(ours.step), engutil::QvPoint{seed.x, seed.y}, fillValue, out);
    });
    peerTotal += Seconds([&] { cv::floodFill(peer, seed, cv::Scalar(fillValue), nullptr, 0, 0, 4); });
    area = out.area;
  }
  const double n = double(state.iterations());
  state.counters["area"] = double(area);
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
  state.counters["same"] = std::memcmp(ours.data, peer.data, ours.total()) == 0 ? 1 : 0;
}
BENCHMARK(BM_FloodFill4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
