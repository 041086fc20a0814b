// The panorama engine's batch stitch against OpenCV's: the stitch job
// through the engine's slots (fetch, features, matching, verification,
// registration, layout, exposure, memory check and render states) on six
// views of a wide photo by a turning camera, 18 degrees apart, and on
// twelve, 9 degrees apart (six only unless BENCH_FULL is set), against
// cv::Stitcher::create(PANORAMA)::estimateTransform on the same images at
// the same registration resolution (the views are below the engine's
// 600-pixel working size, so both work at full size), SIFT features and
// thread count. Then the render of the first panorama into the host's
// buffer through the engine's Render slot against
// cv::Stitcher::composePanorama on the transform it estimated (spherical
// warper, graph-cut seams, multi-band blending: the stitcher's defaults).
// Counters: milliseconds of the whole job and of its render (medians of 3;
// 1 run in the smoke pass), the ratios ours / OpenCV, our panoramas and OpenCV's
// status (0 found), the output sizes, peak resident kB after each side (the
// process's peak, so the second only grows).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching.hpp>

#include <chrono>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "StitchHost.h"
#include "TurningViews.h"
#include "panorama/PanoramaProcess/PanoramaProcess.h"

namespace {

double PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

struct EngineObject {
  EngineObject() { panorama::CreatePanoramaObject(&object); }
  ~EngineObject() { panorama::ReleasePanoramaObject(&object); }
  IPanorama* object = nullptr;
};

void BM_BatchStitch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const panoramatest::TurningViewSet views(panoramatest::kWidePhoto, count, count > 6 ? 9.0 : 18.0);
  EngineObject made;
  if (!views.Loaded() || !made.object) {
    state.SkipWithError("no views or no engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(made.object);
  panotest::StitchHost host;
  std::vector<cv::Mat> images;
  for (size_t i = 0; i < views.Paths().size(); ++i) {
    const engutil::QvImage* view = views.Image(i);
    host.Serve(views.Paths()[i], view);
    images.push_back(cv::Mat(view->height, view->width, CV_8UC3, view->imageData, size_t(view->rowStride)).clone());
  }
  if (!host.Attach(made.object)) {
    state.SkipWithError("the engine refuses the host");
    return;
  }
  const int threads = engine.ShareCount();
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  const int runs = retouchbench::Sized(3, 1);
  for (auto _ : state) {
    int32_t ours = 0;
    bool failed = false;
    double renderMs = 0.0;
    PA_ImageInfo info{};
    const double oursMs = panoramabench::MedianMs(runs, [&] {
      failed = failed || !panotest::StitchHost::Stitch(made.object, views.Paths()) ||
               host.WaitForEnd() != PA_THREAD_END_STITCH;
      engine.WaitForJob();
      made.object->GetNumberOfPanorama(&ours);
      if (!failed && ours > 0 && made.object->GetPanoramaImageInfo(0, &info) == S_OK) {
        std::vector<unsigned char> pixels(size_t(info.stride) * size_t(info.height));
        PA_Image target{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, pixels.data()};
        const auto start = std::chrono::steady_clock::now();
        failed = made.object->Render(0, target) != S_OK || host.WaitForEnd() != PA_THREAD_END_RENDER;
        engine.WaitForJob();
        renderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      }
      made.object->EndProductionStitch();
    });
    const double oursKb = PeakResidentKb();
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    // SIFT features on both sides, at the views' full size.
    stitcher->setFeaturesFinder(cv::SIFT::create());
    stitcher->setRegistrationResol(double(images[0].cols) * images[0].rows / 1e6);
    cv::Stitcher::Status status = cv::Stitcher::ERR_NEED_MORE_IMGS;
    const double opencvMs = panoramabench::MedianMs(runs, [&] { status = stitcher->estimateTransform(images); });
    cv::Mat composed;
    double composeMs = 0.0;
    if (status == cv::Stitcher::OK)
      composeMs = panoramabench::MedianMs(runs, [&] { status = stitcher->composePanorama(composed); });
    if (failed) state.SkipWithError("the stitch or render job failed");
    state.counters["views"] = count;
    // The whole job (stitch and render) on each side, and its render half
    // (ours: the last run's).
    state.counters["ms_ours"] = oursMs;
    state.counters["ms_opencv"] = opencvMs + composeMs;
    state.counters["ratio"] = opencvMs + composeMs > 0 ? oursMs / (opencvMs + composeMs) : 0;
    state.counters["ms_ours_render"] = renderMs;
    state.counters["ms_opencv_compose"] = composeMs;
    state.counters["ratio_render"] = composeMs > 0 ? renderMs / composeMs : 0;
    state.counters["output_ours"] = double(info.width) * info.height;
    state.counters["output_opencv"] = double(composed.cols) * composed.rows;
    state.counters["panoramas_ours"] = ours;
    state.counters["opencv_status"] = static_cast<double>(status);  // 0 OK
    state.counters["peak_kb_ours"] = oursKb;
    state.counters["peak_kb_after_opencv"] = PeakResidentKb();
    state.counters["threads"] = threads;
  }
  cv::setNumThreads(saved);
}

BENCHMARK(BM_BatchStitch)
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->Arg(6);
      if (retouchbench::FullSize()) b->Arg(12);
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
