// The selection engine's max-flow grid graph against Boost.Graph's
// boykov_kolmogorov_max_flow on the same random 8-connected grid of
// 800 x 800 cells (the largest grab-cut level; 80 x 80 unless BENCH_FULL
// is set, the smoke size CTest runs), one thread each. Graph3's
// time covers loading the capacities and the cut (its store is reused from
// one run to the next, as the segmenter reuses it); Boost's covers its call
// alone. Counters: each side's milliseconds per call and Graph3 over Boost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "selection/tests/Graph3Grid.h"
#include "BenchSize.h"

namespace {

void BM_Graph3BesideBoost(benchmark::State& state) {
  const int side = retouchbench::FullSize() ? 800 : 80;
  const graph3_test::Net net = graph3_test::RandomNet(side, side, 7, true);
  kelto::Graph3 graph;
  double ours = 0, boost = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    graph3_test::Load(graph, net);
    graph.CalculateMaxFlow();
    auto t1 = std::chrono::steady_clock::now();
    std::vector<bool> side;
    state.PauseTiming();
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(graph3_test::BoostFlow(net, side));
    auto t3 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    boost += std::chrono::duration<double, std::milli>(t3 - t2).count();
    ++runs;
  }
  state.counters["graph3_ms"] = ours / double(runs);
  state.counters["boost_ms"] = boost / double(runs);
  state.counters["graph3_over_boost"] = ours / boost;
}
BENCHMARK(BM_Graph3BesideBoost)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
