// The cost of one liquify stamp and how soon a long stroke answers a cancel.
// A stroke of 100,000 stamps (radius 9, points two pixels apart, the dense
// strokes a script sends) warps a 96 x 72 and a 2000 x 1500 field, at 1
// thread and at every processor; the counters give the seconds per stamp.
// Small stamps run on the calling thread, so the thread count changes
// little; a stroke of large stamps (radius 120, spread over the pool) is
// timed beside them. The cancel case sets the render's cancel flag 20 ms
// into a stroke of 200,000 large stamps and reports how long the stroke
// went on after it.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "retouch/effect/geometry/Liquify.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "BenchSize.h"
#include "StrokeTiming.h"

namespace {

using Clock = std::chrono::steady_clock;

using stroketiming::SetThreads;

// One stroke that sweeps the field row by row, two pixels a point.
std::unique_ptr<CLiquifyData> Stroke(int nPoints, int w, int h, float radius) {
  auto data = std::make_unique<CLiquifyData>(1);
  for (int k = 0; k < nPoints; ++k) {
    LiquifyPointFSetting p;
    p.nWarpType = LIQUIFY_WARP;
    const int64_t along = 2 * int64_t(k);
    p.fPosX = float(along % w);
    p.fPosY = float((along / w * 7) % h);
    p.fRadius = radius;
    p.nFlow = 60;
    p.nMaskID = 1;
    p.bNewStroke = k == 0;
    data->vecLiquifyPoint.push_back(p);
  }
  data->RebuildMaskKeys();
  return data;
}

struct Field {
  std::vector<WarpVector> in, out;
  tagWarpVectorData inData, outData;
  tagPixelBuffer picture;
  Field(int w, int h) : in(size_t(w) * h), out(size_t(w) * h) {
    for (auto* d : {&inData, &outData}) d->nWidth = w, d->nHeight = h, d->nStride = w;
    inData.pWarpVector = in.data();
    outData.pWarpVector = out.data();
    picture.nWidth = w, picture.nHeight = h;
  }
  HRESULT Run(CLiquify& liquify, const CLiquifyData& stroke) {
    return liquify.GenerateWarpVector(picture, &stroke, inData, tagWarpVectorData{}, outData, 1.0f);
  }
};

void BM_LiquifyStroke(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4, nPoints = int(state.range(2));
  const float radius = float(state.range(3));
  SetThreads(int(state.range(1)));
  RetouchModuleInfo::s_bEnableSBMT = true;
  const auto stroke = Stroke(nPoints, w, h, radius);
  Field field(w, h);
  double seconds = 0;
  for (auto _ : state) {
    CLiquify liquify;
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(field.Run(liquify, *stroke));
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(field.out.data());
  }
  state.counters["s_per_stamp"] = seconds / double(state.iterations()) / nPoints;
  state.counters["stroke_s"] = seconds / double(state.iterations());
  SetThreads(0);
}
// width, threads (0: every processor), points, radius. The smoke pass
// strokes a fiftieth of the points and a quarter of the large width.
void StrokeCases(benchmark::internal::Benchmark* b) {
  const int wide = retouchbench::Sized(2000, 500);
  const int small = retouchbench::Sized(100000, 2000), large = retouchbench::Sized(2000, 40);
  for (const auto& [w, points, radius] : {std::array<int, 3>{96, small, 9}, {wide, small, 9}, {wide, large, 120}})
    for (int threads : {1, 0}) b->Args({w, threads, points, radius});
}
BENCHMARK(BM_LiquifyStroke)
    ->Apply(StrokeCases)
    ->Iterations(retouchbench::Iterations(3))
    ->Unit(benchmark::kMillisecond);

void BM_LiquifyCancelLatency(benchmark::State& state) {
  SetThreads(0);
  RetouchModuleInfo::s_bEnableSBMT = true;
  const int w = 2000, h = 1500;
  const auto stroke = Stroke(200000, w, h, 120.0f);
  Field field(w, h);
  double after = 0;
  for (auto _ : state) {
    CLiquify liquify;
    after += stroketiming::SecondsAfterCancel([&](const std::atomic<bool>* pCancel) {
      liquify.SetCancel(pCancel);
      benchmark::DoNotOptimize(field.Run(liquify, *stroke));
    });
  }
  state.counters["s_after_cancel"] = after / double(state.iterations());
}
BENCHMARK(BM_LiquifyCancelLatency)->Iterations(retouchbench::Iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
