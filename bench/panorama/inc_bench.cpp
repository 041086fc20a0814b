// The incremental render of a sixth view onto a five-view incremental
// panorama: the next step (the host's previous panorama pasted, only the
// newest view warped, tone-mapped, seamed and blended) against a full render
// of all six views by the same engine, on the calling thread with the
// engine's workers. Six 256 x 192 views 18 degrees apart of a wide photo by
// a turning camera, already at the working size, so BENCH_FULL only adds
// calls. Counters: each side's median milliseconds (five calls, one in the
// smoke pass) and next / full.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "StitchHost.h"
#include "TurningViews.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace {

struct ReleasedEngine {
  void operator()(IPanorama* p) const { panorama::ReleasePanoramaObject(&p); }
};

void BM_IncrementalNextStepAgainstFullRender(benchmark::State& state) {
  const panoramatest::TurningViewSet views(panoramatest::kWidePhoto, 6, 18.0);
  if (!views.Loaded()) {
    state.SkipWithError("the wide photo is not installed");
    return;
  }
  panotest::StitchHost host;
  IPanorama* made = nullptr;
  if (panorama::CreatePanoramaObject(&made) != S_OK) {
    state.SkipWithError("no engine object");
    return;
  }
  const std::unique_ptr<IPanorama, ReleasedEngine> engine(made);
  panorama::PanoramaProcess& e = *static_cast<panorama::PanoramaProcess*>(made);
  if (!host.Attach(engine.get()) || engine->StartIncrementalStitch() != S_OK) {
    state.SkipWithError("the engine refused the run");
    return;
  }
  // The host's panoramas; each is handed back with the next view.
  std::vector<std::vector<unsigned char>> rendered(6);
  std::vector<PA_Image> images(6);
  bool ok = true;
  for (size_t i = 0; i < 6 && ok; ++i) {
    const engutil::QvImage* view = views.Image(i);
    const PA_Image picture{view->width, view->height, 3, view->rowStride, PA_FORMAT_BGR24, view->imageData};
    ok = engine->AddImageForIncremental(picture, i ? &images[i - 1] : nullptr) == S_OK &&
         host.WaitForEnd() == PA_THREAD_END_STITCH;
    PA_ImageInfo info{};
    ok = ok && engine->GetIncrementalImageInfo(&info) == S_OK;
    if (!ok) break;
    rendered[i].assign(size_t(info.stride) * size_t(info.height), 0);
    images[i] = PA_Image{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, rendered[i].data()};
    // The sixth view is the one timed.
    if (i < 5) ok = e.GetIncrementalImage(images[i]) == 1;
  }
  if (!ok || e.m_bIncStraightened) {
    state.SkipWithError("a view was refused or straightened the cameras");
    return;
  }
  retouchbench::Contender next, full;
  const int calls = retouchbench::Iterations(5);
  for (auto _ : state) {
    for (int c = 0; c < calls; ++c) {
      // A render of the same step again starts from the state before it.
      next([&] { ok = ok && e.GetIncrementalImage(images[5]) == 1; });
      e.m_bIncStraightened = true;
      full([&] { ok = ok && e.GetIncrementalImage(images[5]) == 1; });
      e.m_bIncStraightened = false;
    }
  }
  if (!ok || e.m_vecUndo.size() != 4) {
    state.SkipWithError("a render failed");
    return;
  }
  retouchbench::ReportTime(state, "next_step", next);
  retouchbench::ReportTime(state, "full_render", full);
  state.counters["next_over_full"] = retouchbench::Ratio(next, full);
  state.counters["canvas_px"] = double(images[5].width) * images[5].height;
}
BENCHMARK(BM_IncrementalNextStepAgainstFullRender)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

RETOUCH_BENCH_MAIN()
