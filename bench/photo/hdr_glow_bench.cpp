// The single-image HDR glow step on a lightness plane (0 ... 100, the green
// of the benchmarks' photo), at one thread and at every usable core: our
// block adjuster (glow radius 4, glow strength 20, balance 0; the analysis
// of the whole plane, then its remapping as one tile) against OpenCV's
// contrast-limited adaptive equalisation, cv::createCLAHE, on the same plane
// scaled to 16 bits (0 ... 65500) with a 4 x 3 tile grid and clip limit 1.
// Strength 20 clips each bin of a block's histogram at the mean count per
// bin; CLAHE's clip limit is that same factor of its mean count per bin.
// The two are other approximations (our windows are twice a block wide and
// our curves are blended over nine blocks, CLAHE's over four tiles), so the
// difference, in lightness units, is only reported.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "HdrBenchPlane.h"
#include "PhotoLikePicture.h"
#include "photo/hdr/single/BlockBasedAdjuster.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

void GlowStep(benchmark::State& state) {
  const int threads = hdrbench::Threads(state);
  cv::setNumThreads(threads);
  hdrbench::SetEngineThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = hdrbench::Lightness();
  const int stride = int(src.step / sizeof(float));
  cv::Mat src16;
  src.convertTo(src16, CV_16U, 655.0);

  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::BlockBasedAdjuster adjuster;
  adjuster.SetThreadPool(&pool);
  HDRInternalParameter parameter;
  parameter.glowRadius = 4;
  parameter.glowStrength = 20;
  parameter.glowBalance = 0;
  adjuster.SetInternalParameter(parameter);
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(1.0, cv::Size(4, 3));

  cv::Mat oursOut(kH, kW, CV_32F), cvOut;
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      adjuster.SetSource(kW, kH, stride, src.ptr<float>(), kW, kH);
      adjuster.Process(kW, kH, stride, src.ptr<float>(), oursOut.ptr<float>(), 0, 0);
    });
    cv([&] { clahe->apply(src16, cvOut); });
  }
  cv::Mat cvLightness;
  cvOut.convertTo(cvLightness, CV_32F, 1.0 / 655.0);
  retouchbench::CheckSame(state, "glow", oursOut, cvLightness, -1);
  hdrbench::Report(state, ours, cv, threads);
}

}  // namespace

BENCHMARK(GlowStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
