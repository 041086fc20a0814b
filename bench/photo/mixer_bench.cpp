// The denoise pipeline's source mixer and noise estimator on planes of the
// benchmarks' picture, every usable core on each side (our workers on a
// pool of that many, cv::setNumThreads):
//   the source mixer on one 1024 x 1024 grid unit (its luma and two
//   half-size chroma planes; a quarter of each side at the smoke size), the
//   denoised planes standing in as a Gaussian blur of the source, luma
//   strength and contrast 128, chroma detail 200, against a copy of the
//   same three planes as the bandwidth baseline: the ratio says how many
//   plane copies one mix costs;
//   the noise estimator's raw estimate of the whole 24-megapixel luma plane
//   (a hundredth at the smoke size) against the common estimate with
//   cv::Laplacian and cv::meanStdDev of the 8-bit plane (a different
//   estimator, so only timed; both estimates are printed).
// Counters: each side's median call in milliseconds with its spread, ours
// over the peer's, each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "PhotoLikePicture.h"
#include "photo/denoise/NoiseEstimator.h"
#include "photo/denoise/SourceMixer.h"

using retouchbench::Contender;

namespace {

// The picture's luma in the 15-bit scale, and two chroma planes around
// 16384 at half size.
struct Ycc {
  cv::Mat y, u, v;
};

Ycc Convert(const cv::Mat& bgra) {
  cv::Mat channels[4], b, g, r;
  cv::split(bgra, channels);
  channels[0].convertTo(b, CV_32F, 1.0 / 2);
  channels[1].convertTo(g, CV_32F, 1.0 / 2);
  channels[2].convertTo(r, CV_32F, 1.0 / 2);
  const cv::Mat y = 0.299 * r + 0.587 * g + 0.114 * b;
  const cv::Mat u = 16384 + 0.564 * (b - y), v = 16384 + 0.713 * (r - y);
  Ycc out;
  y.convertTo(out.y, CV_16S);
  cv::Mat half;
  cv::resize(u, half, cv::Size(bgra.cols / 2, bgra.rows / 2), 0, 0, cv::INTER_AREA);
  half.convertTo(out.u, CV_16S);
  cv::resize(v, half, cv::Size(bgra.cols / 2, bgra.rows / 2), 0, 0, cv::INTER_AREA);
  half.convertTo(out.v, CV_16S);
  return out;
}

DenoiseImageYUV Record(Ycc& p) {
  return {p.y.cols, p.y.rows, int(p.y.step1()), p.y.ptr<int16_t>(), p.u.ptr<int16_t>(), p.v.ptr<int16_t>()};
}

void MixUnit(benchmark::State& state) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const int side = retouchbench::FullSize() ? 1024 : 256;
  const cv::Mat& picture = retouchbench::Photo().picture;
  Ycc source = Convert(picture(cv::Rect(0, 0, std::min(side, picture.cols), std::min(side, picture.rows))));
  Ycc denoised, work;
  for (auto [from, to] : {std::pair{&source.y, &denoised.y}, {&source.u, &denoised.u}, {&source.v, &denoised.v}})
    cv::GaussianBlur(*from, *to, cv::Size(5, 5), 1.5);
  work = {denoised.y.clone(), denoised.u.clone(), denoised.v.clone()};
  Ycc copied;
  photo::SourceMixer mixer;
  mixer.SetThreadPool(&photobench::Pool());
  mixer.SetUsedThreadNumber(threads);
  DenoiseParameter parameter;
  parameter.nLumaStrength = 128;
  parameter.nLumaContrast = 128;
  parameter.nChromaDetail = 200;
  mixer.SetDenoiseParameter(parameter);
  Contender ours, copy;
  for (auto _ : state) {
    denoised.y.copyTo(work.y);
    denoised.u.copyTo(work.u);
    denoised.v.copyTo(work.v);
    DenoiseImageYUV out = Record(work);
    ours([&] { mixer.GetDenoiseImage(Record(source), out); });
    copy([&] {
      denoised.y.copyTo(copied.y);
      denoised.u.copyTo(copied.u);
      denoised.v.copyTo(copied.v);
    });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "copy", copy);
  state.counters["ratio"] = retouchbench::Ratio(ours, copy);
  state.counters["threads_ours"] = mixer.GetUsedThreadNumber();
  state.counters["threads_copy"] = 1;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "copy", copy);
}

void EstimateNoise(benchmark::State& state) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  cv::Mat channels[4], luma;
  cv::split(retouchbench::Photo().picture, channels);
  channels[1].convertTo(luma, CV_16S, 0.5);  // 15-bit samples
  photo::NoiseEstimator estimator;
  estimator.SetThreadPool(&photobench::Pool());
  float ours = 0.0f;
  double theirs = 0.0;
  Contender us, cv;
  for (auto _ : state) {
    us([&] { estimator.EstimateNoiseRaw(luma.ptr<int16_t>(), luma.cols, luma.rows, int(luma.step1()), ours, false); });
    cv([&] {
      cv::Mat bytes, laplacian, mean, deviation;
      luma.convertTo(bytes, CV_8U, 1.0 / 128);
      cv::Laplacian(bytes, laplacian, CV_16S, 1);
      cv::meanStdDev(laplacian, mean, deviation);
      // The Laplacian of white noise of deviation s has deviation sqrt(20) s.
      theirs = deviation.at<double>(0) / std::sqrt(20.0);
    });
  }
  photobench::Report(state, us, cv, estimator.GetThreadNumber());
  state.counters["estimate_ours"] = ours;
  state.counters["estimate_opencv"] = theirs;
}

}  // namespace

BENCHMARK(MixUnit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(EstimateNoise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
