// One first level of the version-4 wavelet transform on a 12-megapixel
// plane (4000 x 3000; a tenth of each side at the smoke size) in 12.4 fixed
// point: the forward column and row passes and the inverse row and column
// passes of one tree, one thread, against cv::pyrDown followed by cv::pyrUp
// of the same plane (a 5-tap pyramid step down and back, one thread) as the
// speed reference. Counters: each side's time with its spread, ours over
// the pyramid's, the thread counts and peak memory per call.
// EdgeSmooth: the version-4 edge smoother on a luma plane of the same size,
// on the suggested number of workers, against cv::edgePreservingFilter on
// the plane as three channels (speed reference, OpenCV's threads).
// Wiener: the version-4 8-bit Wiener filter of radius 2 (noise 0.0006) on a
// grainy luma plane of the same size, on the suggested number of workers,
// against the same local mean-and-variance rule written with two
// cv::boxFilter passes in float, OpenCV at the same thread count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "photo/denoise/EdgeSmooth.h"
#include "photo/denoise/MultiScaleFilterSetV4.h"
#include "photo/denoise/MultiScaleFunctionSetV4.h"
#include "photo/denoise/WienerDenoiser.h"
#include "photo/multiscale/MultiScaleCoefficient.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 4000 : 400; }
int Height() { return retouchbench::FullSize() ? 3000 : 300; }

void FirstLevel(benchmark::State& state) {
  cv::setNumThreads(1);
  const int W = Width(), H = Height();
  photo::MultiScaleCoefficient plane(H, W, false), columns(H, W, false), tree1(H, W, false), tree2(H, W, false),
      rows(H, W, false), out(H, W, false);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> level(0, 255);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) plane.m_p1LvData[int64_t(r) * plane.m_n1LvStride + c] = int16_t(level(random) * 16);
  plane.padByMirror_firstLv(9, 2, true, true);
  // Margins of the later planes as the transform leaves them; their values
  // do not change the time.
  for (auto* c : {&columns, &tree1, &rows})
    for (int64_t i = 0; i < int64_t(c->m_n1LvRows) * c->m_n1LvStride; ++i) c->m_p1LvBuf[i] = 0;
  photo::MultiScaleFilterSetV4 filters;
  filters.set1LvFilterSet(photo::MultiScaleFilterSetV4::Antonini);
  const photo::MultiScaleFunctionSetV4 kernels;
  const cv::Mat source(H, W, CV_16S, plane.m_p1LvData, size_t(plane.m_n1LvStride) * 2);
  cv::Mat down, up;
  Contender ours, pyramid;
  for (auto _ : state) {
    ours([&] {
      filters.shiftAnaFiltZZPos(0, 0);
      kernels.fwdWT_cols_LP_firstLevel(&plane, &columns, &filters, H, W, 0, H);
      kernels.fwdWT_cols_HP_firstLevel(&plane, &columns, &filters, H, W, 0, H);
      filters.shiftAnaFiltZZPos(0, -1);
      kernels.fwdWT_rows_firstLevel(&columns, &tree1, &tree2, &filters, H, W, 0, H);
      const int split = W / 2 / 2 * 2, splitRows = H / 2 / 2 * 2;
      kernels.invWT_rows_lastLevel(&tree1, &rows, &filters, H, W, 0, split, 0, H);
      kernels.invWT_rows_lastLevel(&tree1, &rows, &filters, H, W, split, W, 0, H);
      kernels.invWT_cols_lastLevel(&rows, &out, &filters, H, W, 0, splitRows, 1, 0, 0);
      kernels.invWT_cols_lastLevel(&rows, &out, &filters, H, W, splitRows, H, 1, 0, 0);
    });
    pyramid([&] {
      cv::pyrDown(source, down);
      cv::pyrUp(down, up, source.size());
    });
  }
  benchmark::DoNotOptimize(out.m_p1LvData[0]);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "pyramid", pyramid);
  state.counters["ratio"] = retouchbench::Ratio(ours, pyramid);
  state.counters["threads_ours"] = 1;
  state.counters["threads_pyramid"] = 1;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "pyramid", pyramid);
}

void EdgeSmoothPlane(benchmark::State& state) {
  const int W = Width(), H = Height();
  cv::Mat luma(H, W, CV_8U);
  std::mt19937 random(2);
  std::normal_distribution<double> noise(0.0, 8.0);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c)
      luma.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(80 + ((c / 37 + r / 29) % 2) * 90 + noise(random));
  cv::Mat planes[3] = {luma, luma, luma}, colour, filtered;
  cv::merge(planes, 3, colour);
  photo::EdgeSmooth smooth;
  cv::Mat work;
  Contender ours, reference;
  for (auto _ : state) {
    luma.copyTo(work);
    ours([&] {
      smooth.Initialize(W, H);
      smooth.EdgeDirectionSmooth(work.data, H, W, int(work.step), 200, true);
      smooth.Uninitialize();
    });
    reference([&] { cv::edgePreservingFilter(colour, filtered, cv::RECURS_FILTER, 60.0f, 0.4f); });
  }
  benchmark::DoNotOptimize(work.data[0]);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "edge_preserving", reference);
  state.counters["ratio"] = retouchbench::Ratio(ours, reference);
  state.counters["threads_ours"] = smooth.GetThreadNumber();
  state.counters["threads_edge_preserving"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "edge_preserving", reference);
}

void WienerPlane(benchmark::State& state) {
  const int W = Width(), H = Height();
  constexpr int kRadius = 2;
  constexpr float kNoise = 0.0006f;
  cv::Mat luma(H, W, CV_8U);
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c)
      luma.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(70 + ((c / 41 + r / 31) % 2) * 100 + noise(random));
  photo::WienerDenoiser wiener;
  wiener.SetDenoiseParameter({kRadius, kNoise});
  const int openCvThreads = cv::getNumThreads();
  cv::setNumThreads(wiener.GetThreadNumber());
  const double nu = double(kNoise) * 255.0 * 255.0;
  const cv::Size window(2 * kRadius + 1, 2 * kRadius + 1);
  cv::Mat ours8(H, W, CV_8U), sample, mean, meanSquare, variance, gain, reference8;
  Contender ours, reference;
  for (auto _ : state) {
    ours([&] { wiener.GetDenoiseImage(luma.data, ours8.data, W, H, int(luma.step)); });
    reference([&] {
      luma.convertTo(sample, CV_32F);
      cv::boxFilter(sample, mean, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
      cv::boxFilter(sample.mul(sample), meanSquare, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
      variance = meanSquare - mean.mul(mean);
      cv::divide(cv::max(variance - nu, 0.0), cv::max(variance, nu), gain);
      cv::Mat out = mean + gain.mul(sample - mean);
      out.convertTo(reference8, CV_8U);
    });
  }
  benchmark::DoNotOptimize(ours8.data[0]);
  benchmark::DoNotOptimize(reference8.data[0]);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "box_filter", reference);
  state.counters["ratio"] = retouchbench::Ratio(ours, reference);
  state.counters["threads_ours"] = wiener.GetThreadNumber();
  state.counters["threads_box_filter"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "box_filter", reference);
  cv::setNumThreads(openCvThreads);
}

}  // namespace

BENCHMARK(WienerPlane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(EdgeSmoothPlane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(FirstLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
