// The HDR tone layer's two hot loops against OpenCV, medians of 3 calls (1
// in the smoke pass):
// - the luminance box blur (the SSE4.1 form where the processor has it) of
//   a 4000 x 3000 16-bit plane (400 x 300 unless BENCH_FULL is set), radius
//   18, one thread, against cv::boxFilter unnormalised with BORDER_CONSTANT
//   divided by the window counts of a precomputed count image (the same
//   clipped-window mean; cv::blur's normalisation is not that rule);
// - the hue-preserving table pass on four threads against a per-channel
//   table lookup on cv::parallel_for_ at the same thread count (four on a
//   machine with four processors or more; cv::LUT takes 8-bit
//   sources only, so the 16-bit lookup is written out).
// Counters: each side's median milliseconds and the ratio ours / OpenCV;
// the results are compared (blur within one level).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "engutil/host/SimdFlags.h"
#include "panorama/hdr/effect/BasicAdjuster.h"
#include "panorama/hdr/effect/BoxBlurStrategy.h"

namespace {

constexpr int kRadius = 18;

// A smooth photo-like 16-bit plane with some texture.
cv::Mat Plane(int w, int h, int channels) {
  cv::Mat m(h, w, CV_16UC(channels));
  cv::RNG rng(5);
  for (int y = 0; y < h; ++y) {
    auto* row = m.ptr<uint16_t>(y);
    for (int x = 0; x < w * channels; ++x)
      row[x] = cv::saturate_cast<uint16_t>(12000.0 * (x / channels) / w + 30000.0 * y / h + (x % channels) * 4000 +
                                           rng.uniform(0, 3000));
  }
  return m;
}

void BM_BlurLuminanceAgainstBoxFilter(benchmark::State& state) {
  const int w = retouchbench::Sized(4000, 400), h = retouchbench::Sized(3000, 300);
  cv::setNumThreads(1);
  const cv::Mat src = Plane(w, h, 1);
  cv::Mat ours(h, w, CV_16UC1), sums, theirs;
  const cv::Mat ones(h, w, CV_32SC1, cv::Scalar(1));
  cv::Mat counts;
  cv::boxFilter(ones, counts, CV_32S, cv::Size(2 * kRadius + 1, 2 * kRadius + 1), cv::Point(-1, -1), false,
                cv::BORDER_CONSTANT);
  panorama::CFastBlurStrategy blur;
  retouchbench::Contender oursSide, theirsSide;
  for (auto _ : state) {
    oursSide([&] {
      const auto* s = src.ptr<PIXEL>();
      auto* d = ours.ptr<PIXEL>();
      const int stride = static_cast<int>(src.step1());
      if (engutil::g_is_support_SSE41)
        blur.BlurLuminance_SSE4(s, d, w, h, stride, kRadius, 0);
      else
        blur.BlurLuminance(s, d, w, h, stride, kRadius, 0);
    });
    theirsSide([&] {
      cv::boxFilter(src, sums, CV_32S, cv::Size(2 * kRadius + 1, 2 * kRadius + 1), cv::Point(-1, -1), false,
                    cv::BORDER_CONSTANT);
      cv::divide(sums, counts, theirs, 1, CV_16U);
    });
  }
  state.counters["threads"] = 1;
  state.counters["simd"] = engutil::g_is_support_SSE41 ? 1 : 0;
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", theirsSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirsSide);
  // OpenCV's division rounds where ours truncates.
  retouchbench::CheckSame(state, "opencv", ours, theirs, 1);
}
BENCHMARK(BM_BlurLuminanceAgainstBoxFilter)
    ->Iterations(retouchbench::Iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HuePassAgainstTableLookup(benchmark::State& state) {
  const int w = retouchbench::Sized(4000, 400), h = retouchbench::Sized(3000, 300);
  panorama::CRGBColorAdjuster adjuster(CARDINAL_STRATEGY);
  const int px[] = {0, 20000, 65535}, py[] = {0, 36000, 65535};
  adjuster.SetPivotPoint(px, py, 3);
  adjuster.InitMappingStrategy();
  const int* T = adjuster.GetTable();
  cv::Mat src = Plane(w, h, 4), ours(h, w, CV_16UC4, cv::Scalar::all(0)), theirs(h, w, CV_16UC4);
  tagPixelBuffer in, out;
  in.pBuffer = src.ptr<PIXEL>();
  out.pBuffer = ours.ptr<PIXEL>();
  for (tagPixelBuffer* b : {&in, &out}) {
    b->nWidth = w;
    b->nHeight = h;
    b->nStride = 4 * w;
    b->nChannelNumber = 4;
    b->nChannelBoundary = 65535;
  }
  // The same thread count both sides: the pool's (the processors, at most 4).
  cv::setNumThreads(adjuster.ThreadPool().GetThreadCount());
  retouchbench::Contender oursSide, theirsSide;
  for (auto _ : state) {
    oursSide([&] { adjuster.ApplyMappingAvoidHueShift(in, out); });
    theirsSide([&] {
      cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const auto* s = src.ptr<uint16_t>(y);
          auto* d = theirs.ptr<uint16_t>(y);
          for (int i = 0; i < 4 * w; ++i) d[i] = (i & 3) == 3 ? s[i] : static_cast<uint16_t>(T[s[i]]);
        }
      });
    });
  }
  state.counters["threads"] = adjuster.ThreadPool().GetThreadCount();
  retouchbench::ReportTime(state, "ours", oursSide);
  retouchbench::ReportTime(state, "opencv", theirsSide);
  state.counters["ratio"] = retouchbench::Ratio(oursSide, theirsSide);
  // The two differ by design in the middle channel (hue kept or not); the
  // extremes are the same table's.
  int nSameExtremes = 1;
  for (int i = 0; i < w * h && nSameExtremes; ++i) {
    const uint16_t* s = src.ptr<uint16_t>() + 4 * static_cast<size_t>(i);
    const uint16_t* o = ours.ptr<uint16_t>() + 4 * static_cast<size_t>(i);
    const int m = static_cast<int>(std::max_element(s, s + 3) - s);
    nSameExtremes = o[m] == T[s[m]];
  }
  if (!nSameExtremes) state.SkipWithError("the largest channel left its table value");
}
BENCHMARK(BM_HuePassAgainstTableLookup)
    ->Iterations(retouchbench::Iterations(3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
