// The single-image HDR effect on the benchmarks' photo (16-bit BGRA), at
// every usable core: our manager (glow strength 40, glow radius 4, edge
// strength 1.5, edge radius 3; the analysis of the whole picture, then the
// picture rendered as one tile: HSL planes, glow, edge and back) against
// the nearest OpenCV pipeline on the same lightness plane (ours, from the
// converter): cv::createCLAHE on it scaled to 16 bits (a 4 x 3 grid, clip
// limit 2 as glow strength 40 sets ours), then cv::ximgproc::guidedFilter
// of the result guided by itself (our filter's radius for the picture,
// epsilon 64). OpenCV converts no colour and amplifies no detail, so its
// side does less; the outputs differ in kind and are not compared.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory per call; and the
// version-4 manager (its own pool, the same look and picture): its median
// call, its thread count and its time over ours (ratio_v4).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "BenchTiming.h"
#include "HdrBenchPlane.h"
#include "HdrSingleV4.h"
#include "PhotoLikePicture.h"
#include "photo/colour/ColorConvert.h"
#include "photo/hdr/single/HDRManager.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

HDRImage View(cv::Mat& m) {
  HDRImage image;
  image.nWidth = m.cols;
  image.nHeight = m.rows;
  image.nStride = int32_t(m.step);
  image.pBuffer = m.data;
  return image;
}

void SingleImageHdr(benchmark::State& state) {
  const int threads = hdrbench::Threads(state);
  cv::setNumThreads(threads);
  hdrbench::SetEngineThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& picture = retouchbench::Photo().picture;

  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::HDRManager manager(0);
  manager.SetThreadPool(&pool);
  manager.SetHDRGlowStrength(40);
  manager.SetHDRGlowRadius(4);
  manager.SetHDREdgeStrength(1.5f);
  manager.SetHDREdgeRadius(3);
  int32_t padding = 0;
  manager.QueryNecessaryPaddingSize(padding, kW, kH);
  const int radius = padding / 2;

  cv::Mat lightness(kH, kW, CV_32F), lightness16;
  {
    photo::ColorConvert convert;
    convert.ConvertProPhotoRGBBGRA64ToHSLsLFloat(picture.ptr<uint16_t>(), int(picture.step), lightness.ptr<float>(),
                                                 int(lightness.step), kW, kH, true, 0, 1);
  }
  lightness.convertTo(lightness16, CV_16U, 655.0);
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(4, 3));

  hdrbench_v4::Manager* v4 = hdrbench_v4::Make(threads);
  cv::Mat work, equalised, equalisedFloat, cvOut;
  Contender ours, cv, version4;
  for (auto _ : state) {
    picture.copyTo(work);
    ours([&] {
      if (!manager.SetImage(View(work))) state.SkipWithError("SetImage failed");
      HDRImage tile = View(work);
      if (!manager.GetImage(tile)) state.SkipWithError("GetImage failed");
    });
    cv([&] {
      clahe->apply(lightness16, equalised);
      equalised.convertTo(equalisedFloat, CV_32F, 1.0 / 655.0);
      cv::ximgproc::guidedFilter(equalisedFloat, equalisedFloat, cvOut, radius, 64.0);
    });
    picture.copyTo(work);
    version4([&] {
      if (!hdrbench_v4::Render(v4, View(work))) state.SkipWithError("version-4 render failed");
    });
  }
  state.counters["radius"] = radius;
  hdrbench::Report(state, ours, cv, threads);
  retouchbench::ReportTime(state, "v4", version4);
  state.counters["ratio_v4"] = retouchbench::Ratio(version4, ours);
  state.counters["threads_v4"] = hdrbench_v4::PoolThreads(v4);
  hdrbench_v4::Destroy(v4);
}

}  // namespace

BENCHMARK(SingleImageHdr)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
