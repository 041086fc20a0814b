// The denoise pipeline's two heaviest plane filters on a 24-megapixel luma
// plane (15-bit samples, the green of the benchmarks' photo halved), one
// thread each side, against OpenCV:
//   the 16-bit 5 x 5 median as the filter utility runs it (a padded copy
//   with replicated borders, then the median primitive) against
//   cv::medianBlur (CV_16U, 5), which replicates its border too: the
//   outputs must be equal;
//   the edge detector's 16-bit Sobel magnitude min(32767, |Gx| + |Gy|)
//   against cv::Sobel in x and y (CV_32F), |dx| + |dy| and a saturating
//   conversion to CV_16S: equal away from the one-sample border, which the
//   two sides fill by different rules.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "photo/denoise/EdgeDetector.h"
#include "photo/denoise/FilterUtility.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

const cv::Mat& Luma() {
  static const cv::Mat luma = [] {
    cv::Mat green, halved;
    cv::extractChannel(retouchbench::Photo().picture, green, 1);
    green.convertTo(halved, CV_16U, 0.5);
    return halved;
  }();
  return luma;
}

void Report(benchmark::State& state, const Contender& ours, const Contender& cv) {
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(ours, cv);
  state.counters["threads_ours"] = 1;
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
}

void Median5x5(benchmark::State& state) {
  cv::setNumThreads(1);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = Luma();
  cv::Mat oursOut(kH, kW, CV_16U), cvOut(kH, kW, CV_16U);
  Contender ours, cv;
  for (auto _ : state) {
    // 15-bit samples: the same order signed or not.
    ours([&] {
      photo::FilterUtility::MedianFilter(reinterpret_cast<const int16_t*>(src.data),
                                         reinterpret_cast<int16_t*>(oursOut.data), kW, kH, int(src.step / 2),
                                         int(oursOut.step / 2), 2);
    });
    cv([&] { cv::medianBlur(src, cvOut, 5); });
  }
  retouchbench::CheckSame(state, "median", oursOut, cvOut, 0);
  Report(state, ours, cv);
}

void SobelMagnitude(benchmark::State& state) {
  cv::setNumThreads(1);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& src = Luma();
  cv::Mat oursOut(kH, kW, CV_16S), cvOut(kH, kW, CV_16S), dx, dy, sum;
  photo::EdgeDetector detector;
  Contender ours, cv;
  for (auto _ : state) {
    ours([&] {
      detector.GetGradient(reinterpret_cast<const int16_t*>(src.data), reinterpret_cast<int16_t*>(oursOut.data),
                           int(src.step / 2), int(oursOut.step / 2), kW, kH);
    });
    cv([&] {
      cv::Sobel(src, dx, CV_32F, 1, 0, 3);
      cv::Sobel(src, dy, CV_32F, 0, 1, 3);
      sum = cv::abs(dx) + cv::abs(dy);
      sum.convertTo(cvOut, CV_16S);
    });
  }
  const cv::Rect inner(1, 1, kW - 2, kH - 2);
  retouchbench::CheckSame(state, "sobel", oursOut(inner), cvOut(inner), 0);
  Report(state, ours, cv);
}

}  // namespace

BENCHMARK(Median5x5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(SobelMagnitude)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
