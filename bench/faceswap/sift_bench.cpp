// The image alignment's feature extraction (SiftExtractor::ExtractFeatures,
// two octaves) on an 800 x 600 grey crop of the meadow photo against
// cv::SIFT (3 layers an octave) run on the crop and on its half-size copy,
// OpenCV on as many threads as the extractor has workers. Reported: the
// median time of 5 turns (1 in the smoke pass; each turn runs both sides,
// so that a shared machine's load falls on both alike), the ratio (goal: at
// most 1.5) and the feature counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchSize.h"
#include "MedianMs.h"
#include "faceswap/tests/SiftPhoto.h"
#include "faceswap/models/imagealignment/SIFTExtractor.h"

namespace {

void BM_ExtractFeatures(benchmark::State& state) {
  engutil::QvImagePtr grey = siftphoto::Crop(100, 100, 800, 600, 1);
  if (!grey) {
    state.SkipWithError("the meadow photo cannot be read");
    return;
  }
  yoska::SiftExtractor extractor;
  cv::setNumThreads(extractor.m_nThreadNumber);
  const cv::Mat full(grey->height, grey->width, CV_8UC1, grey->imageData, size_t(grey->rowStride));
  const cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3);
  const int runs = retouchbench::Sized(5, 1);
  std::vector<yoska::SIFTFeature> features;
  std::vector<cv::KeyPoint> keys, halfKeys;
  cv::Mat descriptors, halfDescriptors;
  std::pair<double, double> ms{0, 0};
  for (auto _ : state) {
    ms = panoramabench::MedianMsAlternating(
        runs, [&] { extractor.ExtractFeatures(grey.get(), features); },
        [&] {
          cv::Mat half;
          cv::resize(full, half, cv::Size(full.cols / 2, full.rows / 2), 0, 0, cv::INTER_NEAREST);
          sift->detectAndCompute(full, cv::noArray(), keys, descriptors);
          sift->detectAndCompute(half, cv::noArray(), halfKeys, halfDescriptors);
        });
  }
  const double ratio = ms.second > 0 ? ms.first / ms.second : 0;
  state.counters["ours_ms"] = ms.first;
  state.counters["opencv_ms"] = ms.second;
  state.counters["ratio"] = ratio;
  std::printf(
      "SIFT features of 800 x 600 on %d threads: ours %.2f ms (%zu features), cv::SIFT %.2f ms (%zu + %zu "
      "features); ratio %.2f\n",
      extractor.m_nThreadNumber, ms.first, features.size(), ms.second, keys.size(), halfKeys.size(), ratio);
  if (features.empty()) state.SkipWithError("no features");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_ExtractFeatures", BM_ExtractFeatures)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
