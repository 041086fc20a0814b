// The version-4 source mixer on one 1024 x 1024 grid unit of the
// benchmarks' picture (a quarter of each side at the smoke size): the luma
// of the picture as source, its 5 x 5 Gaussian blur standing in as the
// denoised luma, luma strength 128 and detail 0 (the multi-scale edge map,
// the mix and the edge smoothing at strength 256), on the engine pool with
// every usable core. The peer is the same job as an OpenCV user writes it,
// at the same thread count (cv::setNumThreads): a Sobel edge weight of the
// source (|Gx| + |Gy|), the detail with its 3 x 3 Gaussian blur mixed back
// by that weight, then cv::bilateralFilter (diameter 5) as the edge-aware
// smoothing. Counters: each side's median call in milliseconds with its
// spread, ours over OpenCV's, both thread counts and peak memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "PhotoLikePicture.h"
#include "photo/denoise/SourceMixer.h"

using retouchbench::Contender;

namespace {

cv::Mat Luma(int side) {
  const cv::Mat& picture = retouchbench::Photo().picture;
  cv::Mat bytes, luma;
  picture(cv::Rect(0, 0, std::min(side, picture.cols), std::min(side, picture.rows)))
      .convertTo(bytes, CV_8U, 1.0 / 257);
  cv::cvtColor(bytes, luma, cv::COLOR_BGRA2GRAY);
  return luma;
}

// The OpenCV form of the mix and smoothing, in place in denoised.
void OpenCvMix(const cv::Mat& source, cv::Mat& denoised, cv::Mat& out) {
  cv::Mat gx, gy, weight, detail, blurred, mixed;
  cv::Sobel(source, gx, CV_16S, 1, 0);
  cv::Sobel(source, gy, CV_16S, 0, 1);
  cv::convertScaleAbs(gx, gx);
  cv::convertScaleAbs(gy, gy);
  cv::add(gx, gy, weight);  // saturates at 255
  weight.convertTo(weight, CV_32F, 1.0 / 255);
  cv::subtract(source, denoised, detail, cv::noArray(), CV_32F);
  cv::GaussianBlur(detail, blurred, cv::Size(3, 3), 0);
  cv::addWeighted(detail, 0.75, blurred, 0.25, 0, mixed);
  cv::multiply(mixed, weight, mixed);
  cv::add(mixed, denoised, mixed, cv::noArray(), CV_32F);
  mixed.convertTo(mixed, CV_8U);
  cv::bilateralFilter(mixed, out, 5, 20, 5);
}

void MixUnit(benchmark::State& state) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const int side = retouchbench::FullSize() ? 1024 : 256;
  cv::Mat source = Luma(side), denoised, work, theirs;
  cv::GaussianBlur(source, denoised, cv::Size(5, 5), 1.5);
  photo::SourceMixer mixer(threads);
  mixer.SetThreadPool(&photobench::Pool());
  photo::DenoiseParameter parameter;
  parameter.nLumaStrength = 128;
  mixer.SetDenoiseParameter(parameter);
  // A unit's chroma planes are not read; one spare plane stands for both.
  cv::Mat chroma(source.rows / 2, source.cols / 2, CV_8U, cv::Scalar(128));
  const photo::DenoiseImageYUV in{source.cols, source.rows, int(source.step), source.data, chroma.data, chroma.data};
  Contender ours, cv;
  for (auto _ : state) {
    denoised.copyTo(work);
    photo::DenoiseImageYUV out{work.cols, work.rows, int(work.step), work.data, chroma.data, chroma.data};
    ours([&] { mixer.GetDenoiseImage(in, out); });
    cv([&] { OpenCvMix(source, denoised, theirs); });
  }
  benchmark::DoNotOptimize(work.data[0]);
  benchmark::DoNotOptimize(theirs.data[0]);
  photobench::Report(state, ours, cv, mixer.GetThreadNumber());
}

}  // namespace

BENCHMARK(MixUnit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
