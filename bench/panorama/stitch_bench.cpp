// The panorama engine's batch stitch against OpenCV's: the stitch job
// through the engine's slots (fetch, features, matching, verification,
// registration, layout, exposure, memory check and render states) on six
// 640 x 480 views of a wide photo by a turning camera, 12 degrees apart
// (about 70 % overlap), and on twelve, 6 degrees apart (six only unless
// BENCH_FULL is set), against cv::Stitcher::create(PANORAMA)::
// estimateTransform on the same images at the same registration
// resolution (below the engine's 600-pixel working size, so both register
// at full size), SIFT features of the same rules and number as ours
// (PeerFeatures.h: no contrast threshold, edge ratio 10, three levels an
// octave, the strongest kept up to our mean count per view) and thread
// count; the stitcher's other settings are its PANORAMA defaults (best-of-2-nearest matcher at 0.3,
// ray bundle adjustment, horizontal wave correction, confidence 1). Its
// status must be 0 (OK) and it must place every view for the ratio to mean
// anything (on 256 x 192 views it failed; on straight crops of the photo,
// a pure shift, it kept only some). Then the render of the first panorama
// into the host's buffer through the engine's Render slot against
// cv::Stitcher::composePanorama on the transform it estimated (spherical
// warper, graph-cut seams, multi-band blending: the stitcher's defaults).
// And the stitcher as a user gets it, cv::Stitcher::create(PANORAMA) with
// nothing changed (500 ORB features a view at 0.6 MP), estimateTransform
// then composePanorama on the same images, after the tuned one in each run.
// Counters: milliseconds of the stitch alone (ours without the render
// against estimateTransform) and of the whole job with its render (medians
// of 3, the two sides alternating run by run; 1 run in the smoke pass), the
// ratios ours / OpenCV, the mean features per view each side finds
// (untimed, before the runs), views each side placed and OpenCV's status (0 OK),
// the output sizes, peak resident kB after our first run and after
// OpenCV's (the process's peak, so the second only grows); for the default
// stitcher its times, ratios, status and views placed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "BenchSize.h"
#include "EngineObject.h"
#include "MedianMs.h"
#include "PeerFeatures.h"
#include "panorama/tests/StitchHost.h"
#include "panorama/tests/TurningViews.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panoramabench::EngineObject;
using panoramabench::Median;
using panoramabench::MsSince;

double PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

void BM_BatchStitch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const panoramatest::TurningViewSet views(panoramatest::kWidePhoto, count, count > 6 ? 6.0 : 12.0, 640, 480);
  EngineObject made;
  if (!views.Loaded() || !made.object) {
    state.SkipWithError("no crops or no engine object");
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
  // Features per view each side, the peer's cap from ours.
  int64_t oursFound = 0;
  for (size_t i = 0; i < views.Paths().size(); ++i)
    oursFound += panoramabench::OurFeatureCount(views.Image(i), engine.m_nFeatureImageSize);
  const int cap = panoramabench::MeanCount(oursFound, count);
  const double registration = double(images[0].cols) * images[0].rows / 1e6;
  const int64_t theirsFound = panoramabench::PeerFeatureCount(panoramabench::MatchedSift(cap), images, registration);
  const int threads = engine.ShareCount();
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  const int runs = retouchbench::Sized(3, 1);
  for (auto _ : state) {
    int32_t ours = 0;
    bool failed = false;
    PA_ImageInfo info{};
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    // The same SIFT features on both sides, at the crops' full size (the
    // engine's working size).
    stitcher->setFeaturesFinder(panoramabench::MatchedSift(cap));
    stitcher->setRegistrationResol(registration);
    cv::Stitcher::Status status = cv::Stitcher::ERR_NEED_MORE_IMGS;
    cv::Mat composed;
    std::vector<double> stitchMs, renderMs, estimateMs, composeMs, defaultEstimateMs, defaultMs;
    cv::Stitcher::Status defaultStatus = cv::Stitcher::ERR_NEED_MORE_IMGS;
    size_t placedDefault = 0;
    double oursKb = 0.0;
    size_t placedOurs = 0;
    // The two sides alternate run by run, so that a change of the
    // machine's load meets both.
    for (int r = 0; r < runs; ++r) {
      auto start = std::chrono::steady_clock::now();
      failed = failed || !panotest::StitchHost::Stitch(made.object, views.Paths()) ||
               host.WaitForEnd() != PA_THREAD_END_STITCH;
      engine.WaitForJob();
      stitchMs.push_back(MsSince(start));
      made.object->GetNumberOfPanorama(&ours);
      if (!failed && ours > 0 && made.object->GetPanoramaImageInfo(0, &info) == S_OK) {
        std::vector<unsigned char> pixels(size_t(info.stride) * size_t(info.height));
        PA_Image target{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, pixels.data()};
        start = std::chrono::steady_clock::now();
        failed = made.object->Render(0, target) != S_OK || host.WaitForEnd() != PA_THREAD_END_RENDER;
        engine.WaitForJob();
        renderMs.push_back(MsSince(start));
      }
      placedOurs = engine.m_vecRenderState.empty() ? 0 : engine.m_vecRenderState[0]->vecRenderInfo.size();
      made.object->EndProductionStitch();
      if (r == 0) oursKb = PeakResidentKb();  // before OpenCV first runs
      start = std::chrono::steady_clock::now();
      status = stitcher->estimateTransform(images);
      estimateMs.push_back(MsSince(start));
      if (status == cv::Stitcher::OK) {
        start = std::chrono::steady_clock::now();
        status = stitcher->composePanorama(composed);
        composeMs.push_back(MsSince(start));
      }
      {
        cv::Ptr<cv::Stitcher> plain = cv::Stitcher::create(cv::Stitcher::PANORAMA);
        cv::Mat plainComposed;
        start = std::chrono::steady_clock::now();
        defaultStatus = plain->estimateTransform(images);
        defaultEstimateMs.push_back(MsSince(start));
        if (defaultStatus == cv::Stitcher::OK) defaultStatus = plain->composePanorama(plainComposed);
        defaultMs.push_back(MsSince(start));
        placedDefault = defaultStatus == cv::Stitcher::OK ? plain->component().size() : 0;
      }
    }
    if (failed) state.SkipWithError("the stitch or render job failed");
    const double oursStitch = Median(stitchMs), oursRender = Median(renderMs);
    const double cvEstimate = Median(estimateMs), cvCompose = Median(composeMs);
    state.counters["views"] = count;
    state.counters["features_ours"] = double(oursFound) / count;
    state.counters["features_opencv"] = double(theirsFound) / count;
    state.counters["ms_ours_stitch"] = oursStitch;
    state.counters["ms_opencv_estimate"] = cvEstimate;
    state.counters["ratio_stitch"] = cvEstimate > 0 ? oursStitch / cvEstimate : 0;
    // The whole job (stitch and render) on each side, and its render half.
    state.counters["ms_ours"] = oursStitch + oursRender;
    state.counters["ms_opencv"] = cvEstimate + cvCompose;
    state.counters["ratio"] = cvEstimate + cvCompose > 0 ? (oursStitch + oursRender) / (cvEstimate + cvCompose) : 0;
    state.counters["ms_ours_render"] = oursRender;
    state.counters["ms_opencv_compose"] = cvCompose;
    state.counters["ratio_render"] = cvCompose > 0 ? oursRender / cvCompose : 0;
    state.counters["output_ours"] = double(info.width) * info.height;
    state.counters["output_opencv"] = double(composed.cols) * composed.rows;
    state.counters["panoramas_ours"] = ours;
    state.counters["opencv_status"] = static_cast<double>(status);  // 0 OK
    // Crops each side placed in its panorama (OpenCV keeps its largest
    // confident component).
    state.counters["placed_opencv"] = static_cast<double>(stitcher->component().size());
    state.counters["placed_ours"] = static_cast<double>(placedOurs);
    std::string kept = "opencv keeps";
    for (const int i : stitcher->component()) kept += " " + std::to_string(i);
    state.SetLabel(kept);
    state.counters["peak_kb_ours"] = oursKb;
    state.counters["peak_kb_after_opencv"] = PeakResidentKb();
    state.counters["threads"] = threads;
    const double defaultEstimate = Median(defaultEstimateMs), defaultWhole = Median(defaultMs);
    const bool defaultOk = defaultStatus == cv::Stitcher::OK;
    state.counters["ms_opencv_default_estimate"] = defaultEstimate;
    state.counters["ms_opencv_default"] = defaultWhole;
    state.counters["ratio_default_stitch"] = defaultOk && defaultEstimate > 0 ? oursStitch / defaultEstimate : 0;
    state.counters["ratio_default"] = defaultOk && defaultWhole > 0 ? (oursStitch + oursRender) / defaultWhole : 0;
    state.counters["opencv_default_status"] = static_cast<double>(defaultStatus);
    state.counters["placed_opencv_default"] = static_cast<double>(placedDefault);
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
