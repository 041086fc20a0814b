// The denoise pipeline against cv::fastNlMeansDenoisingColored (h = 6; 10
// in the version-4 row) on
// the 8-bit copy of the same noisy picture, both PSNRs against the clean
// picture printed beside the time ratio.
//
// Unit: one grid unit of 1024 x 1024 (256 x 256 at the smoke size) of the
// benchmarks' photo as 16-bit BGRA with Gaussian noise of 6 levels, the
// five strengths at the middle of their sliders (128 of 255), through a
// grid denoiser on its own pool with every suggested thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "BenchSize.h"
#include "DenoiseV4Whole.h"
#include "DenoiseV5Strips.h"
#include "PhotoAtSize.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "photo/denoisemanager/GridDenoiser.h"
#include "engutil/host/CpuCount.h"

using retouchbench::Contender;

namespace {

constexpr float kSigma = 6.0f;  // 8-bit levels

int UnitSide() { return retouchbench::FullSize() ? 1024 : 256; }
// The whole-picture cases' size: the benchmarks' 24 megapixels with
// BENCH_FULL, else 400 x 300 (still four grid units of the smoke size).
int WholeWidth() { return retouchbench::Sized(retouchbench::PictureWidth(), 400); }
int WholeHeight() { return retouchbench::Sized(retouchbench::PictureHeight(), 300); }

double Psnr(const cv::Mat& a, const cv::Mat& clean) {
  cv::Mat d;
  cv::subtract(a, clean, d, cv::noArray(), CV_64F);
  d = d.mul(d);
  const cv::Scalar m = cv::mean(d);
  const double mse = (m[0] + m[1] + m[2]) / 3.0;
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The clean picture, its noisy 8-bit copy and its noisy 16-bit BGRA form.
struct NoisyPicture {
  cv::Mat clean8, noisy8, noisyBGRA;
};

NoisyPicture MakeNoisy(int w, int h) {
  NoisyPicture p;
  p.clean8 = photobench::PhotoAtSize(w, h);
  // The noisy picture in 8-bit levels, then its 16-bit BGRA form and its
  // 8-bit copy.
  cv::Mat levels, noise(h, w, CV_32FC3), noisy16;
  p.clean8.convertTo(levels, CV_32F);
  cv::RNG rng(6);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, kSigma);
  levels += noise;
  levels.convertTo(p.noisy8, CV_8U);
  levels.convertTo(noisy16, CV_16U, 257.0);
  cv::cvtColor(noisy16, p.noisyBGRA, cv::COLOR_BGR2BGRA);  // alpha 65535
  return p;
}

cv::Mat To8BitBGR(const cv::Mat& bgra16) {
  cv::Mat bgr, out;
  cv::cvtColor(bgra16, bgr, cv::COLOR_BGRA2BGR);
  bgr.convertTo(out, CV_8U, 1.0 / 257.0);
  return out;
}

void GridUnit(benchmark::State& state) {
  const int side = UnitSide();
  retouchbench::SetPeerThreads(0);
  const NoisyPicture picture = MakeNoisy(side, side);
  const cv::Mat& clean8 = picture.clean8;
  const cv::Mat& noisy8 = picture.noisy8;
  const cv::Mat& noisyBGRA = picture.noisyBGRA;

  photo::GridDenoiser denoiser;
  const int threads = engutil::g_cpu_count.GetSuggestedThreadNumber();
  denoiser.SetUsedThreadNumber(threads);
  DenoiseParameter parameter;
  parameter.nLumaStrength = parameter.nChromaStrength = 128;
  parameter.nLumaDetail = parameter.nChromaDetail = parameter.nLumaContrast = 128;
  denoiser.InitialStrengthTable(1.0f, 0, 1.0f, 1.0f);
  denoiser.SetDenoiseParameter(parameter);

  cv::Mat out16(side, side, CV_16UC4), theirs8;
  DenoiseImage source, output;
  source.width = output.width = side;
  source.height = output.height = side;
  source.stride = int(noisyBGRA.step);
  source.buffer = noisyBGRA.data;
  output.stride = int(out16.step);
  output.buffer = out16.data;
  GridProcessInfo info;
  info.pSourceImage = &source;
  info.pOutputImage = &output;
  info.rcUnit = info.rcDelivered = {0, 0, side, side};

  Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      GridProcessInfo copy = info;
      denoiser.GetDenoiseImage(&copy);
    });
    cv([&] { cv::fastNlMeansDenoisingColored(noisy8, theirs8, kSigma, kSigma); });
  }
  const cv::Mat ours8 = To8BitBGR(out16);
  photobench::Report(state, ours, cv, denoiser.GetUsedThreadNumber());
  state.counters["psnr_noisy"] = Psnr(noisy8, clean8);
  state.counters["psnr_ours"] = Psnr(ours8, clean8);
  state.counters["psnr_opencv"] = Psnr(theirs8, clean8);
}

// state.range(0) threads (0: every usable core) for the peer and as the
// engine's suggested thread count. The engine reads its count once; the
// managers must be made after this.
int EngineThreads(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? int(state.range(0)) : retouchbench::UsableCores();
  retouchbench::SetPeerThreads(threads);
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
  return threads;
}

// The whole picture through the manager; state.range(0) threads (0: every
// usable core) on both sides.
void Manager(benchmark::State& state) {
  const int threads = EngineThreads(state);
  const int w = WholeWidth(), h = WholeHeight();
  NoisyPicture picture = MakeNoisy(w, h);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::DenoiseManagerV2 manager;
  manager.SetThreadPool(&pool);
  for (auto set : {&photo::DenoiseManagerV2::SetDenoiseLumaStrength, &photo::DenoiseManagerV2::SetDenoiseChromaStrength,
                   &photo::DenoiseManagerV2::SetDenoiseLumaDetail, &photo::DenoiseManagerV2::SetDenoiseChromaDetail,
                   &photo::DenoiseManagerV2::SetDenoiseLumaContrast})
    (manager.*set)(128);
  DenoiseImage source;
  source.width = w;
  source.height = h;
  source.stride = int(picture.noisyBGRA.step);
  source.buffer = picture.noisyBGRA.data;
  cv::Mat out16(h, w, CV_16UC4), theirs8;
  DenoiseImage output = source;
  output.stride = int(out16.step);
  output.buffer = out16.data;
  bool delivered = true;
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] { delivered = manager.SetSourceImage(source) && manager.GetDenoiseImage(output) && delivered; });
    cv([&] { cv::fastNlMeansDenoisingColored(picture.noisy8, theirs8, kSigma, kSigma); });
  }
  if (!delivered) state.SkipWithError("the manager refused the picture");
  photobench::Report(state, ours, cv, manager.GetWorkerCount());
  state.counters["psnr_noisy"] = Psnr(picture.noisy8, picture.clean8);
  state.counters["psnr_ours"] = Psnr(To8BitBGR(out16), picture.clean8);
  state.counters["psnr_opencv"] = Psnr(theirs8, picture.clean8);
}

// The version-5 engine's manager: the picture in 512-row strips from the
// top beside the whole picture in one request, and OpenCV; state.range(0)
// threads (0: every usable core) on every side. ratio: strips against
// OpenCV; ratio_strips_whole: strips against the whole request.
void Version5Strips(benchmark::State& state) {
  const int threads = EngineThreads(state);
  const int w = WholeWidth(), h = WholeHeight();
  NoisyPicture picture = MakeNoisy(w, h);
  photobench::DenoiseV5 manager(threads);
  cv::Mat strips16(h, w, CV_16UC4), whole16(h, w, CV_16UC4), theirs8;
  bool delivered = manager.SetSource(picture.noisyBGRA.data, w, h, int(picture.noisyBGRA.step));
  Contender strips, whole, cv;
  for (auto _ : state) {
    strips([&] { delivered = manager.Render(strips16.data, int(strips16.step), 512) && delivered; });
    whole([&] { delivered = manager.Render(whole16.data, int(whole16.step), 0) && delivered; });
    cv([&] { cv::fastNlMeansDenoisingColored(picture.noisy8, theirs8, kSigma, kSigma); });
  }
  if (!delivered) state.SkipWithError("the version-5 manager refused the picture");
  photobench::Report(state, strips, cv, manager.Workers());
  retouchbench::ReportTime(state, "whole", whole);
  state.counters["ratio_strips_whole"] = retouchbench::Ratio(strips, whole);
  state.counters["psnr_noisy"] = Psnr(picture.noisy8, picture.clean8);
  state.counters["psnr_strips"] = Psnr(To8BitBGR(strips16), picture.clean8);
  state.counters["psnr_whole"] = Psnr(To8BitBGR(whole16), picture.clean8);
  state.counters["psnr_opencv"] = Psnr(theirs8, picture.clean8);
}

// The version-4 engine's manager on a 12-megapixel picture (400 x 300 at
// the smoke size) as the noise effect sets it (300 MB, so in units of the
// grid), against OpenCV with h 10 and against the version-5 manager on the
// whole picture; state.range(0) threads (0: every usable core) on every
// side. The version-4 denoiser works on 8-bit sRGB YCbCr, so it is handed
// the 8-bit copy (a 16-bit picture taken as ProPhoto loses the colours
// outside sRGB on the way). ratio: version 4 against OpenCV; ratio_v4_v5:
// version 4 against version 5.
void Version4(benchmark::State& state) {
  const int threads = EngineThreads(state);
  const int w = retouchbench::FullSize() ? 4000 : 400, h = retouchbench::FullSize() ? 3000 : 300;
  NoisyPicture picture = MakeNoisy(w, h);
  cv::Mat noisyBGRA8, v4out(h, w, CV_8UC4), v4bgr, v5out(h, w, CV_16UC4), theirs8;
  cv::cvtColor(picture.noisy8, noisyBGRA8, cv::COLOR_BGR2BGRA);
  photobench::DenoiseV4 v4(threads);
  photobench::DenoiseV5 v5(threads);
  v4.SetSource(noisyBGRA8.data, w, h, int(noisyBGRA8.step), 0);
  bool delivered = v5.SetSource(picture.noisyBGRA.data, w, h, int(picture.noisyBGRA.step));
  Contender ours, five, cv;
  for (auto _ : state) {
    ours([&] { delivered = v4.Render(v4out.data, int(v4out.step)) && delivered; });
    five([&] { delivered = v5.Render(v5out.data, int(v5out.step), 0) && delivered; });
    cv([&] { cv::fastNlMeansDenoisingColored(picture.noisy8, theirs8, 10.0f, 10.0f); });
  }
  if (!delivered) state.SkipWithError("a manager refused the picture");
  cv::cvtColor(v4out, v4bgr, cv::COLOR_BGRA2BGR);
  photobench::Report(state, ours, cv, v4.Workers());
  retouchbench::ReportTime(state, "v5", five);
  state.counters["ratio_v4_v5"] = retouchbench::Ratio(ours, five);
  state.counters["psnr_noisy"] = Psnr(picture.noisy8, picture.clean8);
  state.counters["psnr_v4"] = Psnr(v4bgr, picture.clean8);
  state.counters["psnr_v5"] = Psnr(To8BitBGR(v5out), picture.clean8);
  state.counters["psnr_opencv"] = Psnr(theirs8, picture.clean8);
}

}  // namespace

BENCHMARK(GridUnit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
// At the full size OpenCV's colour non-local means takes minutes a run.
BENCHMARK(Manager)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(Version5Strips)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(Version4)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
