// Lens correction of a 24-megapixel 16-bit BGRA picture (automatic
// distortion, red and blue fringes and vignetting), ours against OpenCV
// (cv::initUndistortRectifyMap and cv::remap with INTER_CUBIC, the map made
// on every render as ours makes its tables) and libvips (vips_mapim over a
// map made once from OpenCV's, outside the timing). Neither contender
// corrects fringes or shading: they do the geometric resampling only. The
// argument is the thread count: 1, or 0 for every core (our stripes on the
// pool, cv::setNumThreads, vips_concurrency_set). Counters: milliseconds of
// each, ours / theirs (below 1 is faster) and each side's peak per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"
#include "BenchTiming.h"
#include "kit/TestSwitches.h"
#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();
using retouchbench::View;

const cv::Mat& Source() { return retouchbench::Picture(); }

tagLensCorrectParams Params(double p1, double p2, double p3) {
  tagLensCorrectParams p;
  p.dParam1 = p1;
  p.dParam2 = p2;
  p.dParam3 = p3;
  return p;
}

CLensCorrectSetting Setting() {
  tagLensCorrectSetting s;
  s.autoSetting1.DistortParams = Params(-0.08, 0.02, -0.002);
  s.autoSetting1.CARedParams = Params(0.0004, 0, 0);
  s.autoSetting1.CABlueParams = Params(-0.0004, 0, 0);
  s.autoSetting1.VignetteParams = Params(0.4, 0.1, 0);
  return CLensCorrectSetting(s);
}

// A radial model of about the same strength for OpenCV: focal length the
// half-diagonal, centre the image's.
void CameraModel(cv::Mat& K, cv::Mat& D) {
  const double R = std::sqrt(kW * kW + kH * kH) / 2;
  K = (cv::Mat_<double>(3, 3) << R, 0, (kW - 1) / 2.0, 0, R, (kH - 1) / 2.0, 0, 0, 1);
  D = (cv::Mat_<double>(1, 5) << -0.08, 0.02, 0, 0, -0.002);
}

void LensCorrection(benchmark::State& state) {
  static retouchbench::VipsSession session("lens_bench");
  const int threads = int(state.range(0));
  pipelinekit::ScopedSwitches restore;
  RetouchModuleInfo::s_bEnableSBMT = threads == 0;
  retouchbench::SetPeerThreads(threads);
  retouchbench::ReportThreads(state, threads ? 1 : vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount());

  const cv::Mat& src = Source();
  cv::Mat ours(kH, kW, CV_16UC4, cv::Scalar::all(0)), theirs(kH, kW, CV_16UC4, cv::Scalar::all(0));
  cv::Mat K, D, mapX, mapY;
  CameraModel(K, D);
  cv::initUndistortRectifyMap(K, D, cv::Mat(), K, src.size(), CV_32FC1, mapX, mapY);
  cv::Mat mapXY;
  cv::merge(std::vector<cv::Mat>{mapX, mapY}, mapXY);
  VipsImage* in =
      vips_image_new_from_memory(src.data, src.total() * src.elemSize(), kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* index =
      vips_image_new_from_memory(mapXY.data, mapXY.total() * mapXY.elemSize(), kW, kH, 2, VIPS_FORMAT_FLOAT);

  const tagPixelBuffer from = View(src);
  tagPixelBuffer to = View(ours);
  const CLensCorrectSetting setting = Setting();
  const tagVxRECT whole{0, 0, kW, kH};
  CLensCorrect lens;
  retouchbench::Contender oursSide, cvSide, vipsSide;
  const std::function<void()> runs[] = {
      [&] {
        oursSide([&] {
          if (lens.ApplyLensCorrect(from, to, setting, kW, kH, whole, whole) != S_OK)
            state.SkipWithError("ApplyLensCorrect failed");
        });
      },
      [&] {
        cvSide([&] {
          cv::Mat x, y;
          cv::initUndistortRectifyMap(K, D, cv::Mat(), K, src.size(), CV_32FC1, x, y);
          cv::remap(src, theirs, x, y, cv::INTER_CUBIC);
        });
      },
      [&] {
        vipsSide([&] {
          VipsImage* out = nullptr;
          if (vips_mapim(in, &out, index, nullptr)) {
            state.SkipWithError(vips_error_buffer());
            return;
          }
          static retouchbench::VipsOutput kept;  // reused, as ours reuses its output
          kept.Write(state, out);
        });
      },
  };
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) runs[(first + k) % 3]();
    first = (first + 1) % 3;
  }
  g_object_unref(index);
  g_object_unref(in);
  retouchbench::ReportContenders(state, oursSide, cvSide, vipsSide);
  retouchbench::SetPeerThreads(0);
}

}  // namespace

BENCHMARK(LensCorrection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
RETOUCH_BENCH_MAIN();
