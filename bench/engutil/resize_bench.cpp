// The resizer on a BGRA photo: bilinear against cv::resize(INTER_LINEAR)
// and vips_resize (linear kernel), super resize against
// cv::resize(INTER_AREA) and vips_shrink (box average), all on the same
// input in the same iteration. The argument is the thread count: 1, or 0
// for every core. OpenCV takes it through cv::setNumThreads, libvips
// through vips_concurrency_set; the resizer runs its slices on a one-thread
// shared pool or on its own worker per hardware thread. Counters: the
// median milliseconds of each, the thread counts used, and the ratios ours /
// theirs of the medians (below 1 is faster).
//
// Sizes: 5640 x 3172 down to 1410 x 793 by default. An engine's form of the
// resizer compiles this file with its own VX_RESIZE_BENCH_SOURCE and
// VX_RESIZE_BENCH_TARGET (width, height) and VX_RESIZE_BENCH_SMOKE, the
// divisor of each side unless BENCH_FULL is set (4 by default; the photo is
// scaled to the source size); VX_RESIZE_BENCH_ITERATIONS fixes the
// iteration count (one in the smoke pass).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "platform/HostInfo.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/resize/SizeConvert.h"

namespace {

#ifndef VX_RESIZE_BENCH_SOURCE
#define VX_RESIZE_BENCH_SOURCE 5640, 3172
#define VX_RESIZE_BENCH_TARGET 1410, 793
#endif
// Each side is divided by this in the smoke pass (BENCH_FULL unset).
#ifndef VX_RESIZE_BENCH_SMOKE
#define VX_RESIZE_BENCH_SMOKE 4
#endif

struct BenchSizes {
  int w, h, dstW, dstH;
};

const BenchSizes& Sizes() {
  static const BenchSizes sizes = [] {
    const int source[2] = {VX_RESIZE_BENCH_SOURCE};
    const int target[2] = {VX_RESIZE_BENCH_TARGET};
    BenchSizes s{source[0], source[1], target[0], target[1]};
    const int shrink = retouchbench::Sized(1, VX_RESIZE_BENCH_SMOKE);
    s = BenchSizes{s.w / shrink, s.h / shrink, s.dstW / shrink, s.dstH / shrink};
    return s;
  }();
  return sizes;
}

const cv::Mat& Source() {
  static const cv::Mat m = [] {
    const int kW = Sizes().w, kH = Sizes().h;
    cv::Mat bgr = cv::imread("/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg", cv::IMREAD_COLOR);
    if (!bgr.empty() && bgr.size() != cv::Size(kW, kH)) cv::resize(cv::Mat(bgr), bgr, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
    if (bgr.size() != cv::Size(kW, kH)) {
      // Without the photo, smoothed noise of the same size stands in.
      bgr.create(kH, kW, CV_8UC3);
      cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::blur(bgr, bgr, {5, 5});
    }
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
  }();
  return m;
}

double Seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

struct VipsSession {
  VipsSession() {
    if (VIPS_INIT("engutil_resize_bench")) std::abort();
    vips_cache_set_max(0);
  }
};

void Compare(benchmark::State& state, engutil::Ambrel_Resize_Algorithm algorithm, int cvInterpolation) {
  static VipsSession vips;
  const bool oneCore = state.range(0) == 1;
  const int savedThreads = cv::getNumThreads();
  cv::setNumThreads(oneCore ? 1 : -1);
  vips_concurrency_set(oneCore ? 1 : vxsys::UsableProcessorCount());
  engutil::PThreadPool onePool;
  engutil::SizeConvert sc;
  if (oneCore) {
    onePool.CreateThread(1, 0);
    sc.SetThreadPool(&onePool);
  }
  const cv::Mat& src = Source();
  const int kW = Sizes().w, kH = Sizes().h, kDstW = Sizes().dstW, kDstH = Sizes().dstH;
  cv::Mat ours(kDstH, kDstW, CV_8UC4), theirs;
  sc.Initialize(kW, kH, int32_t(src.step), kDstW, kDstH, int32_t(ours.step));
  VipsImage* in = vips_image_new_from_memory(src.data, src.total() * src.elemSize(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  // The first call starts the resizer's threads; the timed ones reuse them.
  sc.Resize(src.data, ours.data, algorithm, 4);
  std::vector<double> oursTimes, cvTimes, vipsTimes;
  for (auto _ : state) {
    oursTimes.push_back(Seconds([&] { sc.Resize(src.data, ours.data, algorithm, 4); }));
    cvTimes.push_back(Seconds([&] { cv::resize(src, theirs, ours.size(), 0, 0, cvInterpolation); }));
    vipsTimes.push_back(Seconds([&] {
      VipsImage* out = nullptr;
      const int rc = algorithm == engutil::RESIZE_BILINEAR
                         ? vips_resize(in, &out, double(kDstW) / kW, "vscale", double(kDstH) / kH, "kernel",
                                       VIPS_KERNEL_LINEAR, nullptr)
                         : vips_shrink(in, &out, double(kW) / kDstW, double(kH) / kDstH, nullptr);
      if (rc) {
        state.SkipWithError(vips_error_buffer());
        return;
      }
      size_t size = 0;
      g_free(vips_image_write_to_memory(out, &size));
      g_object_unref(out);
    }));
    benchmark::DoNotOptimize(ours.data);
    benchmark::DoNotOptimize(theirs.data);
  }
  g_object_unref(in);
  const double oursSec = Median(oursTimes), cvSec = Median(cvTimes), vipsSec = Median(vipsTimes);
  state.counters["ours_threads"] = oneCore ? 1 : sc.m_nThreadCount;
  state.counters["opencv_threads"] = cv::getNumThreads();
  state.counters["vips_threads"] = vips_concurrency_get();
  state.counters["ours_ms"] = oursSec * 1e3;
  state.counters["opencv_ms"] = cvSec * 1e3;
  state.counters["vips_ms"] = vipsSec * 1e3;
  state.counters["ratio_cv"] = cvSec > 0 ? oursSec / cvSec : 0;
  state.counters["ratio_vips"] = vipsSec > 0 ? oursSec / vipsSec : 0;
  cv::setNumThreads(savedThreads);
  vips_concurrency_set(0);
}

void BM_Bilinear(benchmark::State& state) { Compare(state, engutil::RESIZE_BILINEAR, cv::INTER_LINEAR); }
void BM_SuperResize(benchmark::State& state) { Compare(state, engutil::RESIZE_SUPER_SAMPLING, cv::INTER_AREA); }

}  // namespace

#ifdef VX_RESIZE_BENCH_ITERATIONS
#define VX_RESIZE_BENCH_RUNS ->Iterations(retouchbench::Iterations(VX_RESIZE_BENCH_ITERATIONS))
#else
#define VX_RESIZE_BENCH_RUNS
#endif
BENCHMARK(BM_Bilinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime() VX_RESIZE_BENCH_RUNS;
BENCHMARK(BM_SuperResize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime() VX_RESIZE_BENCH_RUNS;

BENCHMARK_MAIN();
