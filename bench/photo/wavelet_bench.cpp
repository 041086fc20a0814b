// The first level of the wavelet transform on a 4000 x 3000 plane of 16-bit
// samples (a tenth of each side at the smoke size): one column analysis pass
// (low-pass and high-pass) and one undecimated row analysis pass with the
// Q15 9/7-tap filters, one thread, against cv::Mat::copyTo of the same plane
// as the bandwidth baseline: the ratio says how many plane copies one pass
// costs. Counters: each side's call in milliseconds with its spread, ours
// over the copy's, the thread counts and peak memory per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include <opencv2/core.hpp>

#include "BenchTiming.h"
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

}  // namespace

BENCHMARK(ColumnPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(RowPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
