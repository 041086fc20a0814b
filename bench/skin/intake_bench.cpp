// The skin engine's 16-bit ProPhoto intake into 8-bit sRGB and its BGRA to
// YCbCr conversion against OpenCV doing the same kind of work on the same
// picture in the same iteration, at the same thread count (1 and every
// core): the intake against cv::transform with the colour matrix, the
// 8-bit narrowing and a cv::LUT gamma; the YCbCr conversion against
// cv::cvtColor. The intake runs on the calling thread in the engine, so its
// peer gets one thread too. ratio is ours / OpenCV; below 1 is faster. A
// 24-megapixel picture with BENCH_FULL set, else the smoke size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sched.h>

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "FakeHost.h"
#include "skin/SkinBeautify.h"

namespace {

using skin::SkinBeautify;

int W() { return retouchbench::PictureWidth(); }
int H() { return retouchbench::PictureHeight(); }

// Smooth colour ramps with noise, 16-bit BGRA.
const cv::Mat& Photo16() {
  static const cv::Mat photo = [] {
    cv::Mat m(H(), W(), CV_16UC4), noise(H(), W(), CV_16UC4);
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x)
        m.at<cv::Vec4w>(y, x) = cv::Vec4w(ushort(x * 60000 / W()), ushort(y * 60000 / H()),
                                          ushort((x + y) * 30000 / (W() + H())), 65535);
    cv::randn(noise, 0, 800);
    return cv::Mat(m + noise);
  }();
  return photo;
}

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(benchmark::State& state, double ours, double peer, int threads) {
  const double n = double(state.iterations());
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["opencv_ms"] = peer / n * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

std::unique_ptr<SkinBeautify> Engine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

// Every core this process may run on, or one.
int Threads(benchmark::State& state) {
  if (state.range(0) != 0) return 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

void BM_Intake16To8(benchmark::State& state) {
  cv::setNumThreads(1);
  auto engine = Engine(1);
  const cv::Mat& src = Photo16();
  engutil::QvImagePtr dst(engutil::qvCreateImage({W(), H()}, 8, 4));
  const FY_Image image{W(), H(), int(src.step), 0, src.data};
  // The same matrix (columns B, G, R; alpha kept) and the sRGB curve.
  const cv::Matx44f m(9468 / 8192.f, -1151 / 8192.f, -125 / 8192.f, 0, -304 / 8192.f, 10232 / 8192.f,
                      -1736 / 8192.f, 0, -2157 / 8192.f, -6496 / 8192.f, 16845 / 8192.f, 0, 0, 0, 0, 1);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) {
    const double l = i / 255.0;
    const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    lut.at<uchar>(i) = cv::saturate_cast<uchar>(255 * e);
  }
  cv::Mat linear, narrow, peer;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += Seconds([&] { engine->InputFYImageToQvImage(image, dst.get()); });
    theirs += Seconds([&] {
      cv::transform(src, linear, m);
      linear.convertTo(narrow, CV_8U, 1.0 / 257);
      cv::LUT(narrow, lut, peer);
    });
    benchmark::DoNotOptimize(dst->imageData);
    benchmark::DoNotOptimize(peer.data);
  }
  Report(state, ours, theirs, 1);
}

void BM_BGRAToYCbCr(benchmark::State& state) {
  const int threads = Threads(state);
  cv::setNumThreads(threads);
  auto engine = Engine(threads);
  const FY_Image image{W(), H(), int(Photo16().step), 0, Photo16().data};
  engutil::QvImagePtr bgra(engutil::qvCreateImage({W(), H()}, 8, 4)), ycc(engutil::qvCreateImage({W(), H()}, 8, 4));
  engine->InputFYImageToQvImage(image, bgra.get());
  const cv::Mat src(H(), W(), CV_8UC4, bgra->imageData, size_t(bgra->rowStride));
  cv::Mat peer;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += Seconds([&] { engine->BGRAToYCbCr(bgra.get(), ycc.get()); });
    theirs += Seconds([&] { cv::cvtColor(src, peer, cv::COLOR_BGR2YCrCb); });
    benchmark::DoNotOptimize(ycc->imageData);
    benchmark::DoNotOptimize(peer.data);
  }
  Report(state, ours, theirs, threads);
}

}  // namespace

BENCHMARK(BM_Intake16To8)->Unit(benchmark::kMillisecond);
// 1: one thread; 0: every core.
BENCHMARK(BM_BGRAToYCbCr)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
