// The engine's resizer and smoother on the benchmarks' 24-megapixel picture
// (BENCH_FULL; a hundredth of it otherwise), against OpenCV on the same
// planes in the same iteration, at the same thread count (every usable core:
// the resizer's slices on a pool of that many workers, cv::setNumThreads):
//   halving of the 8-bit green plane (the integer pass) against
//   cv::resize(INTER_AREA), the mean of each 2 x 2 block: within 1; at one
//   thread (argument 1) and at every core (0);
//   algorithms 0 to 3 to 0.37 of the size against INTER_LANCZOS4,
//   INTER_LINEAR, INTER_AREA and INTER_CUBIC (cubic on a float plane, the
//   banded form); their kernels' edges and taps differ, so only reported;
//   Gaussian5x5 against cv::GaussianBlur(5 x 5, BORDER_REPLICATE), one
//   thread each: equal;
//   the version-5 and version-4 resizers (their engines' code), at every
//   core: halving against INTER_AREA (within 1), doubling against
//   INTER_LINEAR and super-sampling (one whole-image call) to 0.37 of the
//   size against INTER_AREA, both only reported.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "PhotoLikePicture.h"
#include "ResizeEngines.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/resizesmooth/Smoother.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

const cv::Mat& Green() {
  static const cv::Mat green = [] {
    cv::Mat g16, g8;
    cv::extractChannel(retouchbench::Photo().picture, g16, 1);
    g16.convertTo(g8, CV_8U, 1.0 / 257);
    return g8;
  }();
  return green;
}

using photobench::Pool;
using photobench::Report;

// A resizer on the shared pool using `threads` slices.
std::unique_ptr<photo::ResamplerSizeConvert> Resizer(int threads) {
  auto sc = std::make_unique<photo::ResamplerSizeConvert>();
  sc->SetThreadPool(&Pool());
  sc->SetUsedThreadNumber(threads);
  return sc;
}

void Halving(benchmark::State& state) {
  const int threads = state.range(0) ? int(state.range(0)) : retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = Green();
  cv::Mat ours(kH / 2, kW / 2, CV_8U), theirs;
  auto sc = Resizer(threads);
  sc->Initialize(kW, kH, int(src.step), kW / 2, kH / 2, int(ours.step));
  Contender us, cv;
  for (auto _ : state) {
    us([&] { sc->Resize(src.data, ours.data, photo::RESIZE_BILINEAR, 1); });
    cv([&] { cv::resize(src, theirs, ours.size(), 0, 0, cv::INTER_AREA); });
  }
  // avgU of avgU against the rounded mean of four.
  retouchbench::CheckSame(state, "halving", ours, theirs, 1);
  Report(state, us, cv, threads);
}

void Algorithm(benchmark::State& state) {
  const auto algorithm = static_cast<photo::ResamplerAlgorithm>(state.range(0));
  const int cvCodes[] = {cv::INTER_LANCZOS4, cv::INTER_LINEAR, cv::INTER_AREA, cv::INTER_CUBIC};
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  cv::Mat src = Green();
  if (algorithm == photo::RESIZE_CUBIC) Green().convertTo(src, CV_32F);
  const int W = int(kW * 0.37), H = int(kH * 0.37);
  cv::Mat ours(H, W, src.type()), theirs;
  auto sc = Resizer(threads);
  const int sample = int(src.elemSize());
  sc->Initialize(kW, kH, int(src.step) / sample, W, H, int(ours.step) / sample);
  Contender us, cv;
  for (auto _ : state) {
    us([&] {
      if (algorithm == photo::RESIZE_CUBIC) {
        sc->Resize(src.ptr<float>(), ours.ptr<float>(), algorithm, 1);
      } else {
        sc->Resize(src.data, ours.data, algorithm, 1);
      }
    });
    cv([&] { cv::resize(src, theirs, ours.size(), 0, 0, cvCodes[algorithm]); });
  }
  retouchbench::CheckSame(state, "resize", ours, theirs, -1);
  Report(state, us, cv, threads);
}

void Gaussian5x5(benchmark::State& state) {
  cv::setNumThreads(1);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = Green();
  cv::Mat ours(kH, kW, CV_8U), theirs;
  photo::Smoother smoother;
  smoother.Initialize(kW, kH);
  Contender us, cv;
  for (auto _ : state) {
    us([&] { smoother.Gaussian5x5(src.data, ours.data, kW, kH, int(src.step), int(ours.step)); });
    cv([&] { cv::GaussianBlur(src, theirs, {5, 5}, 0, 0, cv::BORDER_REPLICATE); });
  }
  retouchbench::CheckSame(state, "gaussian", ours, theirs, 0);
  Report(state, us, cv, 1);
}

struct EngineForm {
  void* (*make)(int);
  void (*destroy)(void*);
  void (*resize)(void*, const uint8_t*, int, int, int, uint8_t*, int, int, int, int);
  int (*threads)(const void*);
};
const EngineForm kVersion5{resizebench_v5::Make, resizebench_v5::Destroy, resizebench_v5::Resize,
                           resizebench_v5::Threads};
const EngineForm kVersion4{resizebench_v4::Make, resizebench_v4::Destroy, resizebench_v4::Resize,
                           resizebench_v4::Threads};

// Argument 0: the engine (5 or 4); 1: 0 halving, 1 doubling (of the halved
// plane), 2 super-sampling to 0.37 of the size.
void OlderEngines(benchmark::State& state) {
  const EngineForm& form = state.range(0) == 5 ? kVersion5 : kVersion4;
  const int op = int(state.range(1));
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  cv::Mat src = Green();
  if (op == 1) cv::resize(Green(), src, {kW / 2, kH / 2}, 0, 0, cv::INTER_AREA);
  const cv::Size size = op == 0 ? cv::Size(kW / 2, kH / 2)
                        : op == 1 ? cv::Size(src.cols * 2, src.rows * 2)
                                  : cv::Size(int(kW * 0.37), int(kH * 0.37));
  const int cvCode = op == 1 ? cv::INTER_LINEAR : cv::INTER_AREA;
  const int algorithm = op == 2 ? photo::RESIZE_SUPER_SAMPLING : photo::RESIZE_BILINEAR;
  cv::Mat ours(size, CV_8U), theirs;
  const std::unique_ptr<void, void (*)(void*)> engine(form.make(threads), form.destroy);
  Contender us, cv;
  for (auto _ : state) {
    us([&] {
      form.resize(engine.get(), src.data, src.cols, src.rows, int(src.step), ours.data, ours.cols, ours.rows,
                  int(ours.step), algorithm);
    });
    cv([&] { cv::resize(src, theirs, size, 0, 0, cvCode); });
  }
  retouchbench::CheckSame(state, "resize", ours, theirs, op == 0 ? 1 : -1);
  Report(state, us, cv, form.threads(engine.get()));
}

}  // namespace

BENCHMARK(OlderEngines)
    ->ArgsProduct({{5, 4}, {0, 1, 2}})
    ->ArgNames({"engine", "op"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK(Halving)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(Algorithm)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK(Gaussian5x5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
