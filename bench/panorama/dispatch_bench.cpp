// The panorama engine's task dispatch (every matching worker begun, all
// waited for) against cv::parallel_for_ at the same thread count: empty
// dispatches (10,000; 1,000 unless BENCH_FULL is set), and a dispatch the
// size of a hypothesis scoring (7000 items, each a few hundred flops, each
// worker taking its block, as the engine's scoring does). Counters:
// microseconds per dispatch on each side (median of 5 runs) and the ratio
// ours / OpenCV.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "MedianMs.h"
#include "panorama/stitch/MatchingTasks.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

constexpr int kHypotheses = 7000;
constexpr int kEmptyKind = 99;  // outside the task kinds: completes at once

float Score(int k) {
  float s = 0.0f;
  for (int i = 0; i < 100; ++i) s += std::sqrt(static_cast<float>(k + i));
  return s;
}

struct ScoreTask {
  std::vector<float>* scores;
};

// Each worker scores its block of hypotheses as the engine's scoring does
// (ScoringBlock): interleaved shares would have neighbouring scores written
// by different workers, a cache line passed to and fro on every write.
void ScoreShare(panorama::PanoramaProcess& engine, void* param, int32_t worker) {
  std::vector<float>& scores = *static_cast<ScoreTask*>(param)->scores;
  const std::pair<int, int> block = panorama::ScoringBlock(0, kHypotheses, worker, engine.ShareCount());
  for (int k = block.first; k < block.second; ++k) scores[k] = Score(k);
}

void BM_Dispatch(benchmark::State& state) {
  IPanorama* object = nullptr;
  if (panorama::CreatePanoramaObject(&object) != S_OK) {
    state.SkipWithError("no engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(object);
  engine.m_pTaskBodies[panorama::TASK_PICK_INLIERS] = &ScoreShare;
  const int threads = engine.ShareCount();
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  const int empties = FullSize() ? 10000 : 1000;
  std::vector<float> scores(kHypotheses);
  ScoreTask task{&scores};
  for (auto _ : state) {
    const double oursEmpty = panoramabench::MedianMs(5, [&] {
      for (int i = 0; i < empties; ++i) engine.DispatchTask(kEmptyKind, nullptr, 0);
    });
    const double cvEmpty = panoramabench::MedianMs(5, [&] {
      for (int i = 0; i < empties; ++i) cv::parallel_for_(cv::Range(0, threads), [](const cv::Range&) {});
    });
    const double oursScore =
        panoramabench::MedianMs(5, [&] { engine.DispatchTask(panorama::TASK_PICK_INLIERS, &task, 0); });
    const double cvScore = panoramabench::MedianMs(5, [&] {
      cv::parallel_for_(cv::Range(0, kHypotheses), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k) scores[k] = Score(k);
      });
    });
    benchmark::DoNotOptimize(scores.data());
    state.counters["empty_us_ours"] = oursEmpty * 1000.0 / empties;
    state.counters["empty_us_opencv"] = cvEmpty * 1000.0 / empties;
    state.counters["empty_ratio"] = cvEmpty > 0 ? oursEmpty / cvEmpty : 0;
    state.counters["scoring_us_ours"] = oursScore * 1000.0;
    state.counters["scoring_us_opencv"] = cvScore * 1000.0;
    state.counters["scoring_ratio"] = cvScore > 0 ? oursScore / cvScore : 0;
    state.counters["threads"] = threads;
  }
  cv::setNumThreads(saved);
  panorama::ReleasePanoramaObject(&object);
}
BENCHMARK(BM_Dispatch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
