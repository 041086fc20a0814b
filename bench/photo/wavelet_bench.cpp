// The first level of the wavelet transform on a 4000 x 3000 plane of 16-bit
// samples (a tenth of each side at the smoke size): one column analysis pass
// (low-pass and high-pass) and one undecimated row analysis pass with the
// Q15 9/7-tap filters, one thread, against cv::Mat::copyTo of the same plane
// as the bandwidth baseline: the ratio says how many plane copies one pass
// costs. Counters: each side's call in milliseconds with its spread, ours
// over the copy's, the thread counts and peak memory per call.
//
// The whole transform and the luma pass on the engine's pool: forward and
// inverse (seven levels) of a 2048 x 2048 plane (256 x 256 at the smoke
// size) against cv::dft and its inverse of the same plane in float; the
// multi-scale luma pass at detail 128 on a smooth plane with noise of 8
// levels against cv::fastNlMeansDenoising (h = 10) of its 8-bit copy, both
// PSNRs against the clean plane printed beside the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "engutil/host/CpuCount.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleDenoiser.h"
#include "photo/multiscale/MultiScaleTransform.h"
#include "photo/multiscale/MultiScaleCoefficient.h"
#include "photo/multiscale/MultiScaleFilterSet.h"
#include "photo/multiscale/MultiScaleFunctionSet.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 4000 : 400; }
int Height() { return retouchbench::FullSize() ? 3000 : 300; }

void Report(benchmark::State& state, const Contender& ours, const Contender& copy) {
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "copy", copy);
  state.counters["ratio"] = retouchbench::Ratio(ours, copy);
  state.counters["threads_ours"] = 1;
  state.counters["threads_copy"] = 1;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "copy", copy);
}

void FirstLevelPass(benchmark::State& state, bool rows) {
  cv::setNumThreads(1);
  state.SetLabel(rows ? "rows" : "columns");
  const int W = Width(), H = Height();
  photo::MultiScaleCoefficient src(H, W, false), dst(H, W, false), odd(H, W, false);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> d(0, 4095);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) src.m_p1LvData[int64_t(r) * src.m_n1LvStride + c] = int16_t(d(rng));
  src.padByMirror_firstLv(9, 2, true, true);
  photo::MultiScaleFilterSet filters;
  filters.setShortFilterSet(photo::MultiScaleFilterSet::Antonini);
  filters.shiftAnaFiltZZPos(0, -1);
  const photo::MultiScaleFunctionSet kernels;
  const cv::Mat plane(H, W, CV_16S, src.m_p1LvData, size_t(src.m_n1LvStride) * 2);
  cv::Mat copied;
  Contender ours, copy;
  for (auto _ : state) {
    ours([&] {
      if (rows) {
        kernels.fwdWT_rows_firstLevel(&src, &dst, &odd, &filters, H, W, 0, H);
      } else {
        kernels.fwdWT_cols_LP_firstLevel(&src, &dst, &filters, H, W, 0, H);
        kernels.fwdWT_cols_HP_firstLevel(&src, &dst, &filters, H, W, 0, H);
      }
    });
    copy([&] { plane.copyTo(copied); });
  }
  benchmark::DoNotOptimize(dst.m_p1LvData[0]);
  Report(state, ours, copy);
}

void ColumnPass(benchmark::State& state) { FirstLevelPass(state, false); }
void RowPass(benchmark::State& state) { FirstLevelPass(state, true); }

int PlaneSide() { return retouchbench::FullSize() ? 2048 : 256; }

// A smooth plane in 8-bit levels, with or without noise of sigma levels.
cv::Mat LevelPlane(int side, float sigma) {
  cv::Mat m(side, side, CV_32F);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, sigma);
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c)
      m.at<float>(r, c) = 120.0f + 60.0f * std::sin(0.02f * c) * std::cos(0.03f * r) + (sigma > 0 ? noise(rng) : 0.0f);
  return m;
}

double Psnr(const cv::Mat& a, const cv::Mat& clean) {
  cv::Mat d;
  cv::subtract(a, clean, d, cv::noArray(), CV_64F);
  const double mse = cv::mean(d.mul(d))[0];
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

void ForwardInverse(benchmark::State& state) {
  const int side = PlaneSide(), threads = engutil::g_cpu_count.GetSuggestedThreadNumber();
  retouchbench::SetPeerThreads(0);
  photo::MultiScaleTransform transform;
  transform.SetThreadPool(&photobench::Pool());
  photo::DualTreeCoefficientSet set;
  set.SetThreadPool(&photobench::Pool());
  const cv::Mat levels = LevelPlane(side, 8.0f);
  cv::Mat samples;
  levels.convertTo(samples, CV_16S, 16.0);
  cv::Mat spectrum, back;
  cv::Mat floats;
  samples.convertTo(floats, CV_32F);
  retouchbench::Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      set.init(side, side, false);
      for (int r = 0; r < side; ++r)
        std::copy_n(samples.ptr<int16_t>(r), side, set.m_pSrcCoef->m_p1LvData + int64_t(r) * set.m_n1LvStride);
      transform.cplxWaveletFwdTrsf(&set, 7, side, side);
      transform.cplxWaveletInvTrsf(&set, 7, side, side, 10.0f, true);
      set.Uninitialize();
    });
    cv([&] {
      cv::dft(floats, spectrum, cv::DFT_COMPLEX_OUTPUT);
      cv::idft(spectrum, back, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    });
  }
  benchmark::DoNotOptimize(back.data);
  photobench::Report(state, ours, cv, threads);
}

void LumaPass(benchmark::State& state) {
  const int side = PlaneSide(), threads = engutil::g_cpu_count.GetSuggestedThreadNumber();
  retouchbench::SetPeerThreads(0);
  const cv::Mat clean = LevelPlane(side, 0.0f), noisy = LevelPlane(side, 8.0f);
  cv::Mat noisy16, noisy8;
  noisy.convertTo(noisy16, CV_16S, 128.0);
  noisy.convertTo(noisy8, CV_8U);
  photo::MultiScaleDenoiser denoiser;
  denoiser.SetThreadPool(&photobench::Pool());
  DenoiseParameter parameter;
  parameter.internalParameter.fLumaHighbandStrength = 10.1277f;  // detail 128
  parameter.internalParameter.fLumaLowerbandStrength = 20.2554f;
  denoiser.SetDenoiseParameter(parameter);
  cv::Mat ours16, ours8;
  retouchbench::Contender ours, cv;
  for (auto _ : state) {
    noisy16.copyTo(ours16);
    ours([&] {
      DenoiseImageYUV image{side, side, side, ours16.ptr<int16_t>(), nullptr, nullptr};
      denoiser.SetDenoiseImage(image);
      denoiser.GetDenoiseImageOnlyY(image);
    });
    cv([&] { cv::fastNlMeansDenoising(noisy8, ours8, 10.0f); });
  }
  cv::Mat oursLevels;
  ours16.convertTo(oursLevels, CV_32F, 1.0 / 128.0);
  state.counters["psnr_noisy"] = Psnr(noisy, clean);
  state.counters["psnr_ours"] = Psnr(oursLevels, clean);
  cv::Mat cvLevels;
  ours8.convertTo(cvLevels, CV_32F);
  state.counters["psnr_opencv"] = Psnr(cvLevels, clean);
  photobench::Report(state, ours, cv, threads);
}

}  // namespace

BENCHMARK(ForwardInverse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(LumaPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(ColumnPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(RowPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
