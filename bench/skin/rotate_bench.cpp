// The skin engine's pooled rotation of an 8-bit plane against
// cv::warpAffine (INTER_LINEAR, the same inverse map, pixels outside left
// as they were) at the same thread count, both on the same plane in the
// same iteration. A 4000 x 3000 plane by 17 degrees about its centre with
// BENCH_FULL set, else the smoke size; run with
// --benchmark_repetitions=3 for the median and spread. ratio is ours /
// OpenCV; below 1 is faster.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "FakeHost.h"
#include "skin/SkinBeautify.h"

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

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every core this process may run on for 0, else one.
int Threads(benchmark::State& state) {
  if (state.range(0) != 0) return 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

void BM_Rotate17(benchmark::State& state) {
  const int threads = Threads(state);
  cv::setNumThreads(threads);
  std::unique_ptr<skin::SkinBeautify> engine;
  {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
    engine = std::make_unique<skin::SkinBeautify>();
  }
  const cv::Mat& src = Plane();
  const double a = 17.0 * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = W() / 2.0, cy = H() / 2.0;
  const double xs = cx - c * cx - s * cy, ys = cy + s * cx - c * cy;
  // The engine's inverse map: source = (c (x - xs) - s (y - ys), s (x - xs) + c (y - ys)).
  const cv::Matx23d inverse(c, -s, -c * xs + s * ys, s, c, -s * xs - c * ys);
  cv::Mat ours(H(), W(), CV_8U, cv::Scalar(0)), peer(H(), W(), CV_8U, cv::Scalar(0));
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine += Seconds([&] {
      engine->MultiThreadImageRotate_8u_C1R(src.data, {W(), H()}, int(src.step), {0, 0, W(), H()}, ours.data,
                                            int(ours.step), {0, 0, W(), H()}, 17.0, xs, ys);
    });
    theirs += Seconds([&] {
      cv::warpAffine(src, peer, inverse, src.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_TRANSPARENT);
    });
    benchmark::DoNotOptimize(ours.data);
    benchmark::DoNotOptimize(peer.data);
  }
  const double n = double(state.iterations());
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = mine / n * 1e3;
  state.counters["opencv_ms"] = theirs / n * 1e3;
  state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_Rotate17)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
