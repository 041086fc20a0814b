// The single-image HDR effect's smoothers on a lightness plane (0 ... 100,
// the green of the benchmarks' photo), at one thread and at every usable
// core, against OpenCV:
//   the self-guided filter (radius 5, epsilon 64) over its workers against
//   cv::ximgproc::guidedFilter with the plane as its own guide: equal,
//   within the fixed-point steps of our tables, away from a border of twice
//   the radius (the two sides clip their windows by different rules);
//   the bilateral filter (box radius 5, range sigma 20), single-threaded by
//   design, against cv::bilateralFilter (an 11-sample window, sigmas 20 and
//   5): another approximation, so the difference is only reported.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "BenchTiming.h"
#include "HdrBenchPlane.h"
#include "PhotoLikePicture.h"
#include "engutil/smoothing/FastBilateralFilter.h"
#include "engutil/host/CpuCount.h"
#include "photo/hdr/single/GuidedImageFilter.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

using hdrbench::Lightness;
using hdrbench::Report;
using hdrbench::SetEngineThreads;
using hdrbench::Threads;

void GuidedFilter(benchmark::State& state) {
  const int threads = Threads(state);
  cv::setNumThreads(threads);
  SetEngineThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = Lightness();
  constexpr int r = 5;
  constexpr float epsilon = 64.0f;
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::GuidedImageFilter filter;
  filter.SetThreadPool(&pool);
  cv::Mat oursOut(kH, kW, CV_32F), cvOut;
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      filter.Process(kW, kH, int(src.step / sizeof(float)), src.ptr<float>(), oursOut.ptr<float>(), r, epsilon);
    });
    cv([&] { cv::ximgproc::guidedFilter(src, src, cvOut, r, epsilon); });
  }
  const cv::Rect inner(2 * r, 2 * r, kW - 4 * r, kH - 4 * r);
  retouchbench::CheckSame(state, "guided", oursOut(inner), cvOut(inner), 0.25, 0.05);
  Report(state, ours, cv, threads);
}

void BilateralFilter(benchmark::State& state) {
  const int threads = Threads(state);
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = Lightness();
  engutil::FastBilateralFilter filter;
  filter.Initialize(kW, kH, int(src.step / sizeof(float)), 5, 400.0f);
  cv::Mat oursOut(kH, kW, CV_32F), cvOut;
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] { filter.Process(src.ptr<float>(), oursOut.ptr<float>()); });
    cv([&] { cv::bilateralFilter(src, cvOut, 11, 20.0, 5.0); });
  }
  retouchbench::CheckSame(state, "bilateral", oursOut, cvOut, -1);
  Report(state, ours, cv, 1);
}

}  // namespace

BENCHMARK(GuidedFilter)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(BilateralFilter)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
