// FAAligner::AlignImage per face on drawn faces of the built-in stand-in
// model (a face about 216 pixels wide, the detector box moved by 5 %) in a
// 640 x 480 picture and in a 4000 x 3000 one (1280 x 960 in the smoke
// pass): 3 runs of a fixed number of faces each, the median and spread of
// the time per face, and the large picture's median over the small one's
// (goal: at most 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engutil/tests/AsmFaceImage.h"
#include "BenchSize.h"

namespace {

using namespace engutil;
using namespace engutil::testfaces;

struct Timing {
  double median_ms;
  double spread_ms;  // largest minus smallest run
  double error_px;   // mean landmark error of the last face
};

Timing TimeFaces(int width, int height) {
  const FacePlace place{width * 0.5, height * 0.5, 1.2};
  ImagePtr img = DrawFace(width, height, Model, place);
  const FAFace truth = TrueShape(Model, place);
  const QvRect rect = Disturbed(ExactRect(truth), 0.05, 0.03, 1.05);
  const int faces = retouchbench::Iterations(20);
  FAAligner aligner;
  FAFace face{};
  aligner.AlignImage(img.get(), rect, face, false);  // buffers grown once
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < faces; ++i) {
      aligner.AlignImage(img.get(), rect, face, false);
      benchmark::DoNotOptimize(face);
    }
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / faces);
  }
  std::sort(runs.begin(), runs.end());
  return Timing{runs[1], runs[2] - runs[0], MeanError(face, truth)};
}

void BM_AlignImage(benchmark::State& state) {
  const int largeW = retouchbench::Sized(4000, 1280), largeH = retouchbench::Sized(3000, 960);
  Timing small{}, large{};
  for (auto _ : state) {
    small = TimeFaces(640, 480);
    large = TimeFaces(largeW, largeH);
  }
  state.counters["small_ms"] = small.median_ms;
  state.counters["small_spread_ms"] = small.spread_ms;
  state.counters["large_ms"] = large.median_ms;
  state.counters["large_spread_ms"] = large.spread_ms;
  state.counters["ratio"] = small.median_ms > 0 ? large.median_ms / small.median_ms : 0;
  state.counters["small_error_px"] = small.error_px;
  state.counters["large_error_px"] = large.error_px;
  std::printf("AlignImage per face: 640 x 480 %.3f ms (spread %.3f), %d x %d %.3f ms (spread %.3f), ratio %.2f\n",
              small.median_ms, small.spread_ms, largeW, largeH, large.median_ms, large.spread_ms,
              small.median_ms > 0 ? large.median_ms / small.median_ms : 0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_AlignImage", BM_AlignImage)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
