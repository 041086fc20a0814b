// The skin engine's edge-preserving face smoothing (BilateralSmoothImage,
// refresh true) against the same work in OpenCV at the same thread count:
// linear shrink to fit 640 x 640, BGRA to YCrCb, cv::bilateralFilter on Y
// (d = 33, the engine's range parameter 150 on the 0 ... 100 scale as a
// colour sigma of sqrt(150) x 2.55), a 33 x 33 cv::blur on the chroma, back
// to BGRA and a linear enlargement. A 1500 x 1800 face region with
// BENCH_FULL set, else the smoke size; run with --benchmark_repetitions=3
// for the median and spread. ratio is ours / OpenCV; below 1 is faster.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "SkinBench.h"
#include "SmoothPeer.h"

namespace {

int W() { return retouchbench::FullSize() ? 1500 : 300; }
int H() { return retouchbench::FullSize() ? 1800 : 360; }

const cv::Mat& Face() {
  static const cv::Mat face = [] {
    cv::Mat m(H(), W(), CV_8UC4, cv::Scalar(150, 175, 225, 255)), noise(H(), W(), CV_8UC4);
    cv::randn(noise, 0, 8);
    cv::ellipse(m, {W() / 3, H() / 3}, {W() / 12, H() / 30}, 0, 0, 360, cv::Scalar(40, 40, 40, 255), -1);
    return cv::Mat(m + noise);
  }();
  return face;
}

engutil::QvImage Header(const cv::Mat& m) {
  engutil::QvImage image{};
  image.width = m.cols, image.height = m.rows, image.depth = 8, image.channels = m.channels();
  image.rowStride = int(m.step), image.roi = {0, 0, m.cols, m.rows};
  image.imageData = m.data, image.externalData = true;
  return image;
}

void BM_BilateralSmoothImage(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const cv::Mat& src = Face();
  cv::Mat ours(src.size(), CV_8UC4, cv::Scalar::all(0)), peer;
  engutil::QvImage s = Header(src), d = Header(ours);
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine += skinbench::Seconds([&] { engine->BilateralSmoothImage(&s, &d, true); });
    theirs += skinbench::Seconds([&] { skinbench::OpenCVSmooth(src, peer); });
    benchmark::DoNotOptimize(ours.data);
    benchmark::DoNotOptimize(peer.data);
  }
  skinbench::Report(state, mine, theirs, threads);
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_BilateralSmoothImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
