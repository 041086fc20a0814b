// The incremental render of a sixth view onto a five-view incremental
// panorama: the next step (the host's previous panorama pasted, only the
// newest view warped, tone-mapped, seamed and blended) against a full render
// of all six views by the same engine, on the calling thread with the
// engine's workers, and against cv::Stitcher::composePanorama of the six
// (spherical warper, graph-cut seams, multi-band blending: the stitcher's
// defaults, as many threads as the engine shares out) on the engine's own
// cameras handed over through setTransform (each camera's rotation turned
// into the stitcher's camera-to-world matrix, its focal length in pixels and
// the image centre); when the stitcher refuses them, or composes a canvas
// more than twice or less than half the engine's, on the cameras its own
// estimateTransform found (counter opencv_on_our_cameras 0). Six 256 x 192
// views 18 degrees apart of a wide photo by a turning camera, already at the
// working size, so BENCH_FULL only adds calls. Counters: each side's median
// milliseconds (five calls, one in the smoke pass), next / full and both
// over the stitcher's, the canvases' pixels.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "panorama/tests/StitchHost.h"
#include "panorama/tests/TurningViews.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

struct ReleasedEngine {
  void operator()(IPanorama* p) const { panorama::ReleasePanoramaObject(&p); }
};

// The engine's cameras in the stitcher's terms. A pixel's world ray is
// q^-1 (x, y, 1) q with x, y its offset from the image centre over
// width x focal ratio: the stitcher's R (camera to world, R K^-1 p) is the
// transpose of q's rotation matrix. All are turned together about the
// vertical so that their mean viewing direction is the stitcher's +z: its
// spherical warper cuts the sphere at -z, where the engine's seam turn
// leaves the views.
std::vector<cv::detail::CameraParams> StitcherCameras(const std::vector<panorama::ImageInfo*>& order) {
  std::vector<cv::Matx33d> rotations;
  cv::Vec3d mean(0, 0, 0);
  for (const panorama::ImageInfo* image : order) {
    const float* r = image->fRotation;
    const double n =
        std::sqrt(double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2] + double(r[3]) * r[3]);
    const double w = r[0] / n, x = r[1] / n, y = r[2] / n, z = r[3] / n;
    const cv::Matx33d q(1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),  //
                        2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),  //
                        2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y));
    rotations.push_back(q.t());
    mean += cv::Vec3d(rotations.back()(0, 2), rotations.back()(1, 2), rotations.back()(2, 2));
  }
  const double a = -std::atan2(mean[0], mean[2]);
  const cv::Matx33d turn(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
  std::vector<cv::detail::CameraParams> cameras;
  for (size_t i = 0; i < order.size(); ++i) {
    cv::detail::CameraParams camera;
    camera.focal = double(order[i]->nWidth) * order[i]->fFocalRatio;
    camera.aspect = 1.0;
    camera.ppx = (order[i]->nWidth - 1) / 2.0;
    camera.ppy = (order[i]->nHeight - 1) / 2.0;
    cv::Mat(turn * rotations[i], true).convertTo(camera.R, CV_32F);
    camera.t = cv::Mat::zeros(3, 1, CV_64F);
    cameras.push_back(camera);
  }
  return cameras;
}

// The stitcher of the PANORAMA preset with SIFT features at the views' full
// size, as the engine registers them.
cv::Ptr<cv::Stitcher> MakeStitcher(const cv::Mat& view) {
  cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
  stitcher->setFeaturesFinder(cv::SIFT::create());
  stitcher->setRegistrationResol(double(view.cols) * view.rows / 1e6);
  return stitcher;
}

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

  // The stitcher on the same six views.
  std::vector<cv::Mat> pictures;
  for (size_t i = 0; i < 6; ++i) {
    const engutil::QvImage* view = views.Image(i);
    pictures.push_back(cv::Mat(view->height, view->width, CV_8UC3, view->imageData, size_t(view->rowStride)).clone());
  }
  const std::vector<cv::detail::CameraParams> cameras = StitcherCameras(e.m_vIncrementalOrder);
  const int savedThreads = cv::getNumThreads();
  cv::setNumThreads(e.ShareCount());
  const double canvas = double(images[5].width) * images[5].height;
  cv::Ptr<cv::Stitcher> stitcher = MakeStitcher(pictures[0]);
  cv::Mat composed;
  bool ourCameras = false;
  try {
    ourCameras = cameras.size() == 6 && stitcher->setTransform(pictures, cameras) == cv::Stitcher::OK &&
                 stitcher->composePanorama(pictures, composed) == cv::Stitcher::OK;
  } catch (const cv::Exception&) {
    ourCameras = false;
  }
  const double ratio = ourCameras ? double(composed.cols) * composed.rows / canvas : 0.0;
  ourCameras = ourCameras && ratio <= 2.0 && ratio >= 0.5;
  if (!ourCameras) {
    stitcher = MakeStitcher(pictures[0]);
    if (stitcher->estimateTransform(pictures) != cv::Stitcher::OK) {
      cv::setNumThreads(savedThreads);
      state.SkipWithError("the stitcher refused the engine's cameras and found none of its own");
      return;
    }
  }
  retouchbench::Contender opencv;
  bool composedOk = true;
  for (int c = 0; c < calls; ++c)
    opencv([&] {
      composedOk = composedOk && stitcher->composePanorama(ourCameras ? pictures : std::vector<cv::Mat>{}, composed) ==
                                     cv::Stitcher::OK;
    });
  cv::setNumThreads(savedThreads);
  if (!composedOk) {
    state.SkipWithError("the stitcher's composition failed");
    return;
  }

  retouchbench::ReportTime(state, "next_step", next);
  retouchbench::ReportTime(state, "full_render", full);
  retouchbench::ReportTime(state, "opencv_compose", opencv);
  state.counters["next_over_full"] = retouchbench::Ratio(next, full);
  state.counters["next_over_opencv"] = retouchbench::Ratio(next, opencv);
  state.counters["full_over_opencv"] = retouchbench::Ratio(full, opencv);
  state.counters["canvas_px"] = canvas;
  state.counters["opencv_canvas_px"] = double(composed.cols) * composed.rows;
  state.counters["opencv_on_our_cameras"] = ourCameras ? 1 : 0;
}
BENCHMARK(BM_IncrementalNextStepAgainstFullRender)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

RETOUCH_BENCH_MAIN()
