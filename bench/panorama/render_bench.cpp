// The composition of a six-photo group at an output ratio of 100 (the
// output is the working canvas): six views 0.5 radians apart, f = 1.2
// widths, of a wide photo taken as the sphere's picture, 1280 x 960 each
// (320 x 240 unless BENCH_FULL is set), fetched from a fake host, projected,
// joined along their seams and blended by the engine, against OpenCV's
// composition of the same photos and cameras: cv::detail::SphericalWarper
// (photos and masks), cv::detail::GraphCutSeamFinder (COST_COLOR) at the
// stitcher's seam scale (0.1 MP of each photo, StitcherSeams.h; and, timed
// apart, at the full scale) and cv::detail::MultiBandBlender (5 bands), at
// the engine's thread count, the three taking turns. Tone mapping is off on
// our side (OpenCV has none). Counters: each side's median milliseconds
// (3 calls, one in the smoke pass), the ratio ours / OpenCV at the seam
// scale and ours / OpenCV at the full scale, each side's peak memory, and
// the two pictures' mean absolute difference over the pixels both cover (at
// the best shift of up to 3 pixels; the seam-scale composition's).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "BenchTiming.h"
#include "panorama/tests/RenderGroup.h"
#include "StitcherSeams.h"
#include "panorama/tests/TurningViews.h"

namespace {

// OpenCV's side: the camera-to-world turn of each photo from its
// projection K R (K with the centre at ((W - 1) / 2, (H - 1) / 2)).
struct OpenCVGroup {
  cv::Mat K;
  std::vector<cv::Mat> images, rotations;
};

OpenCVGroup Cameras(panoramatest::RenderGroup& group) {
  OpenCVGroup g;
  const panorama::PanoramaProcess& o = group.Of();
  const float f = group.Scale();
  for (size_t k = 0; k < o.m_vecRenderInfo.size(); ++k) {
    const panorama::ImageRenderingInfo& r = o.m_vecRenderInfo[k];
    const float cx = (r.nWidth - 1) / 2.0f, cy = (r.nHeight - 1) / 2.0f;
    g.K = (cv::Mat_<float>(3, 3) << f, 0.f, cx, 0.f, f, cy, 0.f, 0.f, 1.f);
    const cv::Mat P(3, 3, CV_32F, r.matProjection.m_pData);
    const cv::Mat worldToCamera = g.K.inv() * P;
    g.rotations.push_back(worldToCamera.t());
    const engutil::QvImage* photo = group.Photo(k);
    g.images.push_back(cv::Mat(photo->height, photo->width, CV_8UC3, photo->imageData, size_t(photo->rowStride)));
  }
  return g;
}

// The composition with the seams found at `seamScale` of the pictures
// (1: at their full scale).
void Compose(const OpenCVGroup& g, float scale, double seamScale, cv::Mat& result) {
  const size_t n = g.images.size();
  cv::detail::SphericalWarper warper(scale);
  std::vector<cv::UMat> warped(n), warpedFloat(n), masks(n);
  std::vector<cv::Point> corners(n);
  std::vector<cv::Size> sizes(n);
  for (size_t k = 0; k < n; ++k) {
    corners[k] = warper.warp(g.images[k], g.K, g.rotations[k], cv::INTER_LINEAR, cv::BORDER_CONSTANT, warped[k]);
    const cv::Mat full(g.images[k].size(), CV_8U, cv::Scalar(255));
    warper.warp(full, g.K, g.rotations[k], cv::INTER_NEAREST, cv::BORDER_CONSTANT, masks[k]);
    sizes[k] = warped[k].size();
    if (seamScale >= 1.0) warped[k].convertTo(warpedFloat[k], CV_32F);
  }
  if (seamScale < 1.0) {
    std::vector<cv::Mat> pictures(n);
    for (size_t k = 0; k < n; ++k) pictures[k] = warped[k].getMat(cv::ACCESS_READ);
    panoramabench::FindSeamsAtScale(pictures, corners, masks, seamScale);
  } else {
    cv::detail::GraphCutSeamFinder seams(cv::detail::GraphCutSeamFinderBase::COST_COLOR);
    seams.find(warpedFloat, corners, masks);
  }
  cv::detail::MultiBandBlender blender(false, 5);
  blender.prepare(cv::detail::resultRoi(corners, sizes));
  for (size_t k = 0; k < n; ++k) {
    cv::UMat signed16;
    warped[k].convertTo(signed16, CV_16S);
    blender.feed(signed16, masks[k], corners[k]);
  }
  cv::Mat resultMask;
  blender.blend(result, resultMask);
}

void BM_RenderSixPhotos(benchmark::State& state) {
  engutil::QvImagePtr photo(engutil::qvLoadImageByCGImage(panoramatest::kWidePhoto, 3));
  if (!photo) {
    state.SkipWithError("no photo");
    return;
  }
  const int width = retouchbench::Sized(1280, 320), height = width * 3 / 4;
  std::vector<float> yaws;
  for (int k = 0; k < 6; ++k) yaws.push_back(0.5f * (static_cast<float>(k) - 2.5f));
  panoramatest::RenderGroup group(yaws, panoramatest::EquirectangularScene(photo.get(), 700.0f), width, height,
                                  std::atan(1.0f / 2.4f));
  if (!group.Ready()) {
    state.SkipWithError("the engine refuses the host");
    return;
  }
  const int threads = group.Of().ShareCount();
  const int saved = cv::getNumThreads();
  cv::setNumThreads(threads);
  cv::ocl::setUseOpenCL(false);
  const OpenCVGroup cameras = Cameras(group);
  const double seamScale = panoramabench::StitcherSeamScale(double(width) * height);
  retouchbench::Contender ours, theirs, theirsFullScale;
  const int calls = retouchbench::Iterations(3);
  bool failed = false;
  cv::Mat result, resultFullScale;
  for (auto _ : state) {
    for (int c = 0; c < calls; ++c) {
      // Each of the three goes first in turn.
      for (int turn = 0; turn < 3; ++turn) switch ((turn + c) % 3) {
          case 0: ours([&] { failed = failed || group.Render() != S_OK; }); break;
          case 1: theirs([&] { Compose(cameras, group.Scale(), seamScale, result); }); break;
          default: theirsFullScale([&] { Compose(cameras, group.Scale(), 1.0, resultFullScale); }); break;
        }
    }
  }
  cv::setNumThreads(saved);
  if (failed || group.Of().m_nProgressCount.load() != 6) {
    state.SkipWithError("the render failed or left photos out");
    return;
  }
  state.counters["threads"] = threads;
  retouchbench::ReportAgainstOpenCV(state, ours, theirs);
  state.counters["seam_scale"] = seamScale;
  retouchbench::ReportTime(state, "opencv_full_scale_seams", theirsFullScale);
  retouchbench::ReportPeak(state, "opencv_full_scale_seams", theirsFullScale);
  state.counters["ratio_full_scale_seams"] = retouchbench::Ratio(ours, theirsFullScale);
  state.counters["canvas_px"] = double(group.OutputSize().nWidth) * group.OutputSize().nHeight;
  state.counters["opencv_px"] = double(result.cols) * result.rows;
  // The two pictures compared: the mean absolute difference a channel over
  // the pixels both cover, at the shift of up to 3 pixels either way that
  // makes it least (the two canvases' origins are placed by their own
  // rules).
  const engutil::QvImage* canvas = group.Output().p;
  const cv::Mat ourPicture(canvas->height, canvas->width, CV_8UC3, canvas->imageData, size_t(canvas->rowStride));
  cv::Mat theirPicture;
  result.convertTo(theirPicture, CV_8UC3);
  double best = -1.0, covered = 0.0;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      double sum = 0.0;
      int64_t count = 0;
      for (int y = 0; y < ourPicture.rows; ++y) {
        const int ty = y + dy;
        if (ty < 0 || ty >= theirPicture.rows) continue;
        const cv::Vec3b* a = ourPicture.ptr<cv::Vec3b>(y);
        const cv::Vec3b* b = theirPicture.ptr<cv::Vec3b>(ty);
        for (int x = 0; x < ourPicture.cols; ++x) {
          const int tx = x + dx;
          if (tx < 0 || tx >= theirPicture.cols) continue;
          const cv::Vec3b p = a[x], q = b[tx];
          if ((p[0] | p[1] | p[2]) == 0 || (q[0] | q[1] | q[2]) == 0) continue;
          sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
          ++count;
        }
      }
      if (count == 0) continue;
      const double mean = sum / (3.0 * double(count));
      if (best < 0 || mean < best) {
        best = mean;
        covered = double(count) / (double(ourPicture.rows) * ourPicture.cols);
      }
    }
  state.counters["mean_abs_difference"] = best;
  state.counters["share_both_cover"] = covered;
}
BENCHMARK(BM_RenderSixPhotos)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

RETOUCH_BENCH_MAIN()
