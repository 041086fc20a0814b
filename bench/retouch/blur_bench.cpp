// The blur strategies on a 24-megapixel 16-bit picture against OpenCV and
// libvips doing the same filter: the running-sum mean of a luminance plane
// (cv::blur, vips_convsep with a box mask), the colour mean of a BGRA buffer
// (cv::blur on four channels) and the float Gaussian (cv::GaussianBlur;
// libvips vips_convsep of the same 2r + 1 taps in float), beside a plain copy
// of the same bytes as the baseline. Every peer writes into an output made
// before the loop, and each output is compared with ours away from the
// edges (each side has its own border rule).
// Where ours' Gaussian spends its time (perf, and each step's processor
// time with the steps after it left out, radius 3, one core, about 24 ms in
// all): the vertical pass with its rounding into 16 bits about half, the
// horizontal pass about 28 %, the 16-bit to float conversion of each source
// row about a fifth. Each stripe converts and filters every source row across once into
// a ring of 2r + 1 float rows (168 KB at 6,000 columns, radius 3, in cache)
// and writes each output row from it, so the plane is read and written
// once; before, 32-row float bands went through OpenCV's float filter, set
// up for every band, and back through a conversion pass of their own. The
// own passes give OpenCV's float filter's bytes (the library's test holds
// them equal). On every core the busy-cores counters (processor time of
// all threads over the wall clock) show whether each side really spread
// the call: on a loaded machine they stay well below the thread count, for
// both sides alike.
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
#include "retouch/effect/finishing/BlurStrategy.h"

using retouchbench::Contender;

namespace {

// One core runs everything on the calling thread (the strategies inline,
// OpenCV and libvips without workers), so that the thread's processor time
// can be told apart from a loaded machine's wall clock.
void UseThreads(benchmark::State& state, int threads) {
  retouchbench::UseThreads(state, threads);
  if (threads == 1) RetouchModuleInfo::s_bEnableSBMT = false;
}

// Wall-clock seconds and peak memory of one contender, its calling
// thread's processor seconds and the whole process's.
struct Timed {
  Contender side;
  double cpu = 0, process = 0;
  template <class F>
  void operator()(F fn) {
    side([&] {
      timespec t0{}, t1{}, p0{}, p1{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
      fn();
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
      cpu += Seconds(t0, t1);
      process += Seconds(p0, p1);
    });
  }
  static double Seconds(const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
  }
  // Processor seconds of all threads over wall-clock seconds: how many
  // cores the call kept busy (a setting the library ignores shows as 1).
  double BusyCores() const { return side.sec > 0 ? process / side.sec : 0; }
};

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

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

// Runs and frees one libvips pipeline into `kept`; false with the error
// reported.
template <class F>
bool RunVips(benchmark::State& state, retouchbench::VipsOutput& kept, F fnBuild) {
  VipsImage* out = nullptr;
  if (fnBuild(&out)) {
    state.SkipWithError(vips_error_buffer());
    return false;
  }
  return kept.Write(state, out);
}

// The part of a libvips filter output away from the edges: the output is
// the picture's size where libvips extends the edges itself, else smaller
// by the margin.
cv::Mat VipsInner(const retouchbench::VipsOutput& o, int r) {
  const cv::Mat m = o.Mat();
  if (m.empty()) return m;
  return m.cols == kW ? m(cv::Rect(r, r, kW - 2 * r, kH - 2 * r)) : m(cv::Rect(0, 0, kW - 2 * r, kH - 2 * r));
}

// A normalised Gaussian row of 2r + 1 taps, OpenCV's weights for the size
// and sigma, as a libvips matrix: libvips' own vips_gaussblur sizes its mask
// by an amplitude cut-off, a shorter mask than ours and OpenCV's.
VipsImage* GaussianRow(int r, double sigma) {
  const cv::Mat k = cv::getGaussianKernel(2 * r + 1, sigma, CV_64F);
  VipsImage* row = vips_image_new_matrix(2 * r + 1, 1);
  for (int i = 0; i < 2 * r + 1; ++i) *VIPS_MATRIX(row, i, 0) = k.at<double>(i);
  vips_image_set_double(row, "scale", 1.0);
  return row;
}

void Report(benchmark::State& state, const Timed& mine, const Timed& theirs, const Contender& vipsSide,
            const Contender& copySide) {
  const double n = double(state.iterations());
  // On one core both run on this thread: their processor times, which a
  // busy machine disturbs less than the wall clock.
  if (state.range(1) == 1) {
    state.counters["ours_cpu_ms"] = 1000 * mine.cpu / n;
    state.counters["opencv_cpu_ms"] = 1000 * theirs.cpu / n;
    state.counters["ratio_opencv_cpu"] = theirs.cpu > 0 ? mine.cpu / theirs.cpu : 0;
  }
  // On every core: whether each side really spread the call over the
  // threads it reports.
  if (state.range(1) != 1) {
    state.counters["ours_busy_cores"] = mine.BusyCores();
    state.counters["opencv_busy_cores"] = theirs.BusyCores();
  }
  retouchbench::ReportTime(state, "ours", mine.side);
  retouchbench::ReportTime(state, "opencv", theirs.side);
  if (!vipsSide.samples.empty()) retouchbench::ReportTime(state, "vips", vipsSide);
  retouchbench::ReportTime(state, "copy", copySide);
  state.counters["ratio_opencv"] = retouchbench::Ratio(mine.side, theirs.side);
  if (!vipsSide.samples.empty()) state.counters["ratio_vips"] = retouchbench::Ratio(mine.side, vipsSide);
  state.counters["ratio_copy"] = retouchbench::Ratio(mine.side, copySide);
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
  cv::Mat theirs(kH, kW, CV_16UC1);
  retouchbench::VipsOutput vipsOut;
  for (auto _ : state) {
    ours([&] { blur.BlurLuminance(picture.ptr<uint16_t>(), out.ptr<uint16_t>(), kW, kH, kW, r, 0); });
    cv([&] { cv::blur(picture, theirs, cv::Size(2 * r + 1, 2 * r + 1)); });
    vips([&] {
      RunVips(state, vipsOut, [&](VipsImage** o) {
        return vips_convsep(in, o, box, "precision", VIPS_PRECISION_INTEGER, nullptr);
      });
    });
    base([&] { picture.copyTo(copy); });
  }
  g_object_unref(box);
  // The same mean away from the edges, where each side has its own border
  // rule; libvips' output is the picture less its r-wide margin.
  const cv::Rect inner(r, r, kW - 2 * r, kH - 2 * r);
  retouchbench::CheckSame(state, "cv", out(inner), theirs(inner), 1);
  retouchbench::CheckSame(state, "vips", out(inner), VipsInner(vipsOut, r), 1);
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
  cv::Mat theirs(kH, kW, CV_16UC4);
  for (auto _ : state) {
    ours([&] {
      blur.BlurARGB(picture.ptr<uint16_t>(), out.ptr<uint16_t>(), kW, kH, 4 * kW, 4 * kW, r, 0, nullptr,
                    BLUR_PROC_WHOLE);
    });
    cv([&] { cv::blur(picture, theirs, cv::Size(2 * r + 1, 2 * r + 1)); });
    base([&] { picture.copyTo(copy); });
  }
  // The colour channels: ours keeps alpha as it is.
  const cv::Rect inner(r, r, kW - 2 * r, kH - 2 * r);
  cv::Mat oursBgr, theirsBgr;
  cv::cvtColor(out(inner), oursBgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(theirs(inner), theirsBgr, cv::COLOR_BGRA2BGR);
  retouchbench::CheckSame(state, "cv", oursBgr, theirsBgr, 1);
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
  VipsImage* row = GaussianRow(r, sigma);
  Timed ours, cv;
  Contender vips, base;
  cv::Mat theirs(kH, kW, CV_16UC1);
  retouchbench::VipsOutput vipsOut;
  for (auto _ : state) {
    ours([&] { blur.BlurLuminance(picture.ptr<uint16_t>(), out.ptr<uint16_t>(), kW, kH, kW, r, 0); });
    cv([&] { cv::GaussianBlur(picture, theirs, cv::Size(2 * r + 1, 2 * r + 1), sigma, sigma); });
    vips([&] {
      RunVips(state, vipsOut, [&](VipsImage** o) {
        VipsImage* f = nullptr;
        const int failed = vips_convsep(in, &f, row, "precision", VIPS_PRECISION_FLOAT, nullptr) ||
                           vips_cast(f, o, VIPS_FORMAT_USHORT, "shift", FALSE, nullptr);
        if (f) g_object_unref(f);
        return failed;
      });
    });
    base([&] { picture.copyTo(copy); });
  }
  g_object_unref(row);
  const cv::Rect inner(r, r, kW - 2 * r, kH - 2 * r);
  retouchbench::CheckSame(state, "cv", out(inner), theirs(inner), 2);
  retouchbench::CheckSame(state, "vips", out(inner), VipsInner(vipsOut, r), 2);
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
    ->Iterations(retouchbench::kIterations);
BENCHMARK(ColourMean)->Args({8, 1})->Args({8, 0})->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(Gaussian)->Args({3, 1})->Args({3, 0})->Args({8, 1})->Args({8, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
