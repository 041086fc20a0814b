// Smile scoring per mouth crop: the shutter's DetectSingleMouth on a 96 x 96
// grey crop (the crop resized to the 20 x 20 sample, its Haar, EOH and LBP
// tables, and the three built-in models' 1,500 weak classifiers) against
// OpenCV's smile cascade (Debian's haarcascade_smile.xml) run once over the
// same crops with detectMultiScale at scale 1.1. One thread each; 3 runs of
// 2,000 crops (20 in the smoke pass), median and spread per crop, and our
// median over OpenCV's (goal: at most 1.0).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSize.h"
#include "SmilePatch.h"
#include "faceswap/SmileDetector/SmileShutter.h"

namespace {

struct Timing {
  double median_us;
  double spread_us;
  double checksum;
};

template <class Work>
Timing Time(int crops, Work work) {
  std::vector<double> runs;
  double checksum = 0;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    checksum = work();
    runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / crops);
  }
  std::sort(runs.begin(), runs.end());
  return Timing{runs[1], runs[2] - runs[0], checksum};
}

void BM_SmileMouth(benchmark::State& state) {
  cv::CascadeClassifier cascade;
  if (!cascade.load(VX_SMILE_CASCADE)) {
    state.SkipWithError("no smile cascade at " VX_SMILE_CASCADE);
    return;
  }
  yoska::SmileShutter shutter;
  const int crops = retouchbench::Sized(2000, 20);
  std::mt19937 rng(11);
  std::vector<engutil::QvImagePtr> images;
  for (int p = 0; p < 16; ++p) {
    const int bend = int(rng() % 7);
    images.push_back(smiletest::Patch(96, 96, [&](int x, int y) {
      const int dy = y - 56 + (bend * (x - 48) * (x - 48)) / 900;
      return std::abs(dy) < 5 ? 60 + int(rng() % 30) : 150 + int(rng() % 70);
    }));
  }
  Timing mine{}, cvSide{};
  for (auto _ : state) {
    mine = Time(crops, [&] {
      double total = 0;
      for (int p = 0; p < crops; ++p) {
        float score = 0.0f;
        yoska::QB_DetectFaceInfo info;
        shutter.DetectSingleMouth(images[size_t(p) % images.size()].get(), engutil::QvRect{0, 0, 96, 96}, score, info);
        total += score;
      }
      return total;
    });
    cvSide = Time(crops, [&] {
      double total = 0;
      std::vector<cv::Rect> found;
      for (int p = 0; p < crops; ++p) {
        const engutil::QvImage* img = images[size_t(p) % images.size()].get();
        const cv::Mat src(96, 96, CV_8UC1, img->imageData, size_t(img->rowStride));
        cascade.detectMultiScale(src, found, 1.1);
        total += double(found.size());
      }
      return total;
    });
  }
  const double ratio = cvSide.median_us > 0 ? mine.median_us / cvSide.median_us : 0;
  state.counters["ours_us"] = mine.median_us;
  state.counters["opencv_us"] = cvSide.median_us;
  state.counters["ratio"] = ratio;
  std::printf("Smile per mouth crop: ours %.2f us (spread %.2f), OpenCV smile cascade %.2f us (spread %.2f), "
              "ratio %.2f (score sum %.4g, cascade hits %.0f)\n",
              mine.median_us, mine.spread_us, cvSide.median_us, cvSide.spread_us, ratio, mine.checksum,
              cvSide.checksum);
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::RegisterBenchmark("BM_SmileMouth", BM_SmileMouth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
