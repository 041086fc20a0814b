// The blur strategies on a 24-megapixel 16-bit picture against OpenCV and
// libvips doing the same filter: the running-sum mean of a luminance plane
// (cv::blur, vips_convsep with a box mask), the colour mean of a BGRA buffer
// (cv::blur on four channels) and the float Gaussian (cv::GaussianBlur,
// vips_gaussblur), beside a plain copy of the same bytes as the baseline.
// Arguments: radius, then threads (1, or 0 for every core). Counters give
// each time in milliseconds, ours over each peer's and each side's peak
// memory per call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "KitBench.h"
#include "retouch/Effect/finishing/BlurStrategy.h"

using retouchbench::Contender;

namespace {

// One core runs everything on the calling thread (the strategies inline,
// OpenCV and libvips without workers), so that the thread's processor time
// can be told apart from a loaded machine's wall clock.
void UseThreads(benchmark::State& state, int threads) {
  retouchbench::UseThreads(state, threads);
  if (threads == 1) RetouchModuleInfo::s_bEnableSBMT = false;
}

// Wall-clock seconds and peak memory of one contender, and its calling
// thread's processor seconds.
struct Timed {
  Contender side;
  double cpu = 0;
  template <class F>
  void operator()(F fn) {
    side([&] {
      timespec t0{}, t1{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
      fn();
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
      cpu += double(t1.tv_sec - t0.tv_sec) + 1e-9 * double(t1.tv_nsec - t0.tv_nsec);
    });
  }
};

constexpr int kW = 6000, kH = 4000;

// A photo-like plane: smooth fields with a little noise.
cv::Mat Picture(int type) {
  cv::Mat picture(kH, kW, type);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(65535));
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 3.0);
  return picture;
}

VipsImage* FromMemory(const cv::Mat& m) {
  return vips_image_new_from_memory(m.data, m.total() * m.elemSize(), m.cols, m.rows, m.channels(),
                                    VIPS_FORMAT_USHORT);
}

// Runs and frees one libvips pipeline; false with the error reported.
template <class F>
bool RunVips(benchmark::State& state, F fnBuild) {
  VipsImage* out = nullptr;
  if (fnBuild(&out)) {
    state.SkipWithError(vips_error_buffer());
    return false;
  }
  size_t size = 0;
  g_free(vips_image_write_to_memory(out, &size));
  g_object_unref(out);
  return true;
}

void Report(benchmark::State& state, const Timed& mine, const Timed& theirs, const Contender& vipsSide,
            const Contender& copySide) {
  const double n = double(state.iterations());
  const double ours = mine.side.sec, cv = theirs.side.sec, vips = vipsSide.sec, copy = copySide.sec;
  // On one core both run on this thread: their processor times, which a
  // busy machine disturbs less than the wall clock.
  if (state.range(1) == 1) {
    state.counters["ours_cpu_ms"] = 1000 * mine.cpu / n;
    state.counters["opencv_cpu_ms"] = 1000 * theirs.cpu / n;
    state.counters["ratio_opencv_cpu"] = theirs.cpu > 0 ? mine.cpu / theirs.cpu : 0;
  }
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["opencv_ms"] = 1000 * cv / n;
  if (vips > 0) state.counters["vips_ms"] = 1000 * vips / n;
  state.counters["copy_ms"] = 1000 * copy / n;
  state.counters["ratio_opencv"] = cv > 0 ? ours / cv : 0;
  if (vips > 0) state.counters["ratio_vips"] = ours / vips;
  state.counters["ratio_copy"] = copy > 0 ? ours / copy : 0;
  retouchbench::ReportPeak(state, "ours", mine.side);
  retouchbench::ReportPeak(state, "opencv", theirs.side);
  retouchbench::ReportPeak(state, "vips", vipsSide);
}

// What the luminance contests share: the radius and thread arguments, the
// plane, its output and the plane as a libvips image.
struct LuminanceContest {
  explicit LuminanceContest(benchmark::State& state)
      : r(static_cast<int>(state.range(0))), picture(Picture(CV_16UC1)), out(kH, kW, CV_16UC1) {
    static retouchbench::VipsSession session("blur_bench");
    UseThreads(state, static_cast<int>(state.range(1)));
    in = FromMemory(picture);
  }
  ~LuminanceContest() { g_object_unref(in); }
  int r;
  cv::Mat picture, out, copy;
  VipsImage* in = nullptr;
};

void LuminanceMean(benchmark::State& state) {
  LuminanceContest c(state);
  const int r = c.r;
  const cv::Mat& picture = c.picture;
  cv::Mat &out = c.out, &copy = c.copy;
  VipsImage* in = c.in;
  VipsImage* box = vips_image_new_matrix(2 * r + 1, 1);
  for (int i = 0; i < 2 * r + 1; ++i) *VIPS_MATRIX(box, i, 0) = 1.0;
  vips_image_set_double(box, "scale", 2 * r + 1);
  CFastBlurStrategy blur;
  Timed ours, cv;
  Contender vips, base;
  for (auto _ : state) {
    ours([&] { blur.BlurLuminance(picture.ptr<uint16_t>(), out.ptr<uint16_t>(), kW, kH, kW, r, 0); });
    cv([&] { cv::blur(picture, out, cv::Size(2 * r + 1, 2 * r + 1)); });
    vips([&] {
      RunVips(state, [&](VipsImage** o) {
        return vips_convsep(in, o, box, "precision", VIPS_PRECISION_INTEGER, nullptr);
      });
    });
    base([&] { picture.copyTo(copy); });
  }
  g_object_unref(box);
  Report(state, ours, cv, vips, base);
}

void ColourMean(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  UseThreads(state, static_cast<int>(state.range(1)));
  const cv::Mat picture = Picture(CV_16UC4);
  cv::Mat out(kH, kW, CV_16UC4), copy;
  CFastBlurStrategy blur;
  Timed ours, cv;
  Contender vips, base;
  for (auto _ : state) {
    ours([&] {
      blur.BlurARGB(picture.ptr<uint16_t>(), out.ptr<uint16_t>(), kW, kH, 4 * kW, 4 * kW, r, 0, nullptr,
                    BLUR_PROC_WHOLE);
    });
    cv([&] { cv::blur(picture, out, cv::Size(2 * r + 1, 2 * r + 1)); });
    base([&] { picture.copyTo(copy); });
  }
  Report(state, ours, cv, vips, base);
}

void Gaussian(benchmark::State& state) {
  LuminanceContest c(state);
  const int r = c.r;
  const cv::Mat& picture = c.picture;
  cv::Mat &out = c.out, &copy = c.copy;
  VipsImage* in = c.in;
  CGaussianBlurIppStrategy blur;
  tBlurParam param{kBlurParamGaussian, {float(r)}, {-1.0f}, 0};
  blur.SetParameter(&param);
  const double sigma = blur.StdDev();
  Timed ours, cv;
  Contender vips, base;
  for (auto _ : state) {
    ours([&] { blur.BlurLuminance(picture.ptr<uint16_t>(), out.ptr<uint16_t>(), kW, kH, kW, r, 0); });
    cv([&] { cv::GaussianBlur(picture, out, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma); });
    vips([&] {
      RunVips(state, [&](VipsImage** o) { return vips_gaussblur(in, o, sigma, nullptr); });
    });
    base([&] { picture.copyTo(copy); });
  }
  Report(state, ours, cv, vips, base);
}

}  // namespace

BENCHMARK(LuminanceMean)
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(ColourMean)->Args({8, 1})->Args({8, 0})->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(Gaussian)->Args({8, 1})->Args({8, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
