// The skin engine's pooled rotation of an 8-bit plane against
// cv::warpAffine (INTER_LINEAR, the same inverse map, pixels outside left
// as they were) at the same thread count, both on the same plane in the
// same iteration. A 4000 x 3000 plane by 17 degrees about its centre with
// BENCH_FULL set, else the smoke size; run with
// --benchmark_repetitions=3 for the median and spread. ratio is ours /
// OpenCV; below 1 is faster.
#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "SkinBench.h"

namespace {

int W() { return retouchbench::FullSize() ? 4000 : 400; }
int H() { return retouchbench::FullSize() ? 3000 : 300; }

const cv::Mat& Plane() {
  static const cv::Mat plane = [] {
    cv::Mat m(H(), W(), CV_8U), noise(H(), W(), CV_8U);
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) m.at<uchar>(y, x) = uchar((x / 7 + y / 5) & 255);
    cv::randn(noise, 0, 10);
    return cv::Mat(m + noise);
  }();
  return plane;
}

void BM_Rotate17(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const cv::Mat& src = Plane();
  const double a = 17.0 * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = W() / 2.0, cy = H() / 2.0;
  const double xs = cx - c * cx - s * cy, ys = cy + s * cx - c * cy;
  // The engine's inverse map: source = (c (x - xs) - s (y - ys), s (x - xs) + c (y - ys)).
  const cv::Matx23d inverse(c, -s, -c * xs + s * ys, s, c, -s * xs - c * ys);
  cv::Mat ours(H(), W(), CV_8U, cv::Scalar(0)), peer(H(), W(), CV_8U, cv::Scalar(0));
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine += skinbench::Seconds([&] {
      engine->MultiThreadImageRotate_8u_C1R(src.data, {W(), H()}, int(src.step), {0, 0, W(), H()}, ours.data,
                                            int(ours.step), {0, 0, W(), H()}, 17.0, xs, ys);
    });
    theirs += skinbench::Seconds([&] {
      cv::warpAffine(src, peer, inverse, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_TRANSPARENT);
    });
    benchmark::DoNotOptimize(ours.data);
    benchmark::DoNotOptimize(peer.data);
  }
  skinbench::Report(state, mine, theirs, threads);
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_Rotate17)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
