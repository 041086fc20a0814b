// Resampling a 24-megapixel 16-bit BGRA picture through a smooth warp field
// (a brush-like swirl over the middle of the picture), ours against
// cv::remap (bicubic, border replicated) and vips_mapim (bicubic) with maps
// built from the same field. The work is the same on every side: one
// bicubic sample of four channels a pixel at a position the field gives.
// The peers' maps are made once, outside the timing, as ours reads a field
// made once (our position is the pixel's plus its field vector, the field
// at the picture's own scale); cv::remap runs over row bands on OpenCV's
// threads by itself. Ours' kernel is Catmull-Rom (a = -0.5), OpenCV's
// a = -0.75, so the outputs are compared within a stated tolerance; ours
// copies a pixel the field does not move.
// Arguments: the thread count (1, or 0 for every core: our pool,
// cv::setNumThreads and vips_concurrency_set), then the input (0 noise,
// 1 the photo). Counters: milliseconds of each (median of 5 and spread),
// the ratios ours / theirs (below 1 is faster), each side's peak memory per
// call and the difference of OpenCV's output from ours.
// Where our time goes (perf, one thread): the four-channel bicubic of each
// pixel pair, then the field's bilinear lookup for the pair, which the
// peer's precomputed map spares it.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "kit/TestSwitches.h"
#include "retouch/effect/geometry/WarpingHandler.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

const int kW = retouchbench::PictureWidth(), kH = retouchbench::PictureHeight();

// The photo, or noise smoothed a little.
const cv::Mat& Source(bool photo) { return photo ? retouchbench::Photo().picture : retouchbench::Picture(); }

// The largest and the mean difference of OpenCV's bicubic output from ours
// (their kernels differ), in 16-bit units.
constexpr double kMaxTolerance = 8192, kMeanTolerance = 256;

// A swirl of up to 40 pixels that fades out with the distance from the
// centre, the shape a large liquify stroke leaves.
WarpVector Swirl(int x, int y) {
  const double dx = x - kW / 2.0, dy = y - kH / 2.0;
  const double fall = std::exp(-(dx * dx + dy * dy) / (2.0 * 1200.0 * 1200.0));
  return WarpVector{static_cast<float>(-dy / 1200.0 * 40.0 * fall), static_cast<float>(dx / 1200.0 * 40.0 * fall)};
}

struct Field {
  CWarpInfoData info;
  cv::Mat mapX, mapY;  // source positions for cv::remap
  cv::Mat mapXY;       // the same, two bands, for vips_mapim
  Field() : mapX(kH, kW, CV_32F), mapY(kH, kW, CV_32F), mapXY(kH, kW, CV_32FC2) {
    if (info.SizeField(kW, kH) != S_OK) std::abort();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const WarpVector v = Swirl(x, y);
        info.warpVectorData.pWarpVector[static_cast<size_t>(y) * kW + x] = v;
        const float sx = std::clamp(x + v.x, 0.0f, float(kW - 1)), sy = std::clamp(y + v.y, 0.0f, float(kH - 1));
        mapX.at<float>(y, x) = sx;
        mapY.at<float>(y, x) = sy;
        mapXY.at<cv::Vec2f>(y, x) = cv::Vec2f(sx, sy);
      }
  }
};

const Field& TheField() {
  static const Field f;
  return f;
}

using retouchbench::View;

void BM_ApplyWarp(benchmark::State& state) {
  static retouchbench::VipsSession session("warp_apply_bench");
  const int threads = int(state.range(0));
  const bool photo = state.range(1) != 0;
  retouchbench::LabelInput(state, photo);
  pipelinekit::ScopedSwitches switches;
  RetouchModuleInfo::s_bEnableSBMT = true;
  pipelinekit::SetPoolThreads(threads);
  retouchbench::SetPeerThreads(threads);
  retouchbench::ReportThreads(state, vxretouch::g_ThreadPoolPtr.Get()->GetThreadCount());
  const cv::Mat& src = Source(photo);
  const Field& field = TheField();
  cv::Mat ours(kH, kW, CV_16UC4, cv::Scalar::all(0)), theirs(kH, kW, CV_16UC4, cv::Scalar::all(0));
  VipsImage* in = vips_image_new_from_memory(src.data, src.total() * src.elemSize(), kW, kH, 4, VIPS_FORMAT_USHORT);
  VipsImage* index = vips_image_new_from_memory(field.mapXY.data, field.mapXY.total() * field.mapXY.elemSize(), kW,
                                                kH, 2, VIPS_FORMAT_FLOAT);
  VipsInterpolate* bicubic = vips_interpolate_new("bicubic");
  const tagPixelBuffer from = View(src);
  tagPixelBuffer to = View(ours);
  CWarpingHandler handler(nullptr, 1.0f);
  retouchbench::Contender oursSide, cvSide, vipsSide;
  const std::function<void()> runs[] = {
      [&] {
        oursSide([&] {
          if (handler.ApplyWarp(from, to, &field.info, tagVxRECT{}) != S_OK) state.SkipWithError("ApplyWarp failed");
        });
      },
      [&] {
        cvSide([&] { cv::remap(src, theirs, field.mapX, field.mapY, cv::INTER_CUBIC, cv::BORDER_REPLICATE); });
      },
      [&] {
        vipsSide([&] {
          VipsImage* out = nullptr;
          if (vips_mapim(in, &out, index, "interpolate", bicubic, nullptr)) {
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
  // The colours: alpha is our nearest sample, OpenCV's bicubic.
  cv::Mat oursBgr, theirsBgr;
  cv::cvtColor(ours, oursBgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(theirs, theirsBgr, cv::COLOR_BGRA2BGR);
  retouchbench::CheckSame(state, "opencv", oursBgr, theirsBgr, kMaxTolerance, kMeanTolerance);
  g_object_unref(bicubic);
  g_object_unref(index);
  g_object_unref(in);
  retouchbench::ReportContenders(state, oursSide, cvSide, vipsSide);
  retouchbench::SetPeerThreads(0);
}

}  // namespace

BENCHMARK(BM_ApplyWarp)
    ->ArgNames({"threads", "photo"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);

RETOUCH_BENCH_MAIN();
