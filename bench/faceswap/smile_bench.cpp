// Smile scoring per mouth crop: the shutter's DetectSingleMouth on a 96 x 96
// grey crop (the crop resized to the 20 x 20 sample, its Haar, EOH and LBP
// tables, and the three built-in models' 1,500 weak classifiers) against
// OpenCV's smile cascade (Debian's haarcascade_smile.xml) on one window a
// crop, the same work: the crop resized to the cascade's own window and
// detectMultiScale held to that one size and place (minimum and maximum
// size the window), its stage and weight asked for. One thread each; 3 runs
// of 2,000 crops (20 in the smoke pass) a side, twice in the order ours,
// OpenCV, OpenCV, ours, the mean of each side's two medians and spread per crop, and our median over OpenCV's (goal: at most 1.0). The
// outputs compared: the correlation over the 16 crops of our score with
// the cascade's reached stage plus its weight there.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSize.h"
#include "faceswap/tests/SmilePatch.h"
#include "faceswap/models/smile/SmileShutter.h"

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
  int crops = retouchbench::Sized(2000, 20);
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
    auto ourRun = [&] {
      double total = 0;
      for (int p = 0; p < crops; ++p) {
        float score = 0.0f;
        yoska::QB_DetectFaceInfo info;
        shutter.DetectSingleMouth(images[size_t(p) % images.size()].get(), engutil::QvRect{0, 0, 96, 96}, score, info);
        total += score;
      }
      return total;
    };
    const cv::Size window = cascade.getOriginalWindowSize();
    auto opencvRun = [&] {
      double total = 0;
      std::vector<cv::Rect> found;
      std::vector<int> stages;
      std::vector<double> weights;
      cv::Mat sample;
      for (int p = 0; p < crops; ++p) {
        const engutil::QvImage* img = images[size_t(p) % images.size()].get();
        const cv::Mat src(96, 96, CV_8UC1, img->imageData, size_t(img->rowStride));
        cv::resize(src, sample, window, 0, 0, cv::INTER_LINEAR);
        cascade.detectMultiScale(sample, found, stages, weights, 1.1, 0, 0, window, window, true);
        total += stages.empty() ? 0.0 : double(stages[0]) + weights[0];
      }
      return total;
    };
    // One untimed call each: OpenCV sets up its scan of the window size on
    // the first.
    {
      const int saved = crops;
      crops = 1;
      ourRun();
      opencvRun();
      crops = saved;
    }
    // In the order ours, OpenCV, OpenCV, ours: each side's figure is the
    // mean of its two medians.
    const Timing ours1 = Time(crops, ourRun), theirs1 = Time(crops, opencvRun);
    const Timing theirs2 = Time(crops, opencvRun), ours2 = Time(crops, ourRun);
    mine = Timing{(ours1.median_us + ours2.median_us) / 2, std::max(ours1.spread_us, ours2.spread_us), ours2.checksum};
    cvSide = Timing{(theirs1.median_us + theirs2.median_us) / 2, std::max(theirs1.spread_us, theirs2.spread_us),
                    theirs2.checksum};
  }
  // Both outputs crop by crop: our score against the cascade's stage and
  // weight on its one window.
  std::vector<double> ours, theirs;
  for (const engutil::QvImagePtr& image : images) {
    float score = 0.0f;
    yoska::QB_DetectFaceInfo info;
    shutter.DetectSingleMouth(image.get(), engutil::QvRect{0, 0, 96, 96}, score, info);
    ours.push_back(score);
    const cv::Mat src(96, 96, CV_8UC1, image->imageData, size_t(image->rowStride));
    cv::Mat sample;
    cv::resize(src, sample, cascade.getOriginalWindowSize(), 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Rect> found;
    std::vector<int> stages;
    std::vector<double> weights;
    cascade.detectMultiScale(sample, found, stages, weights, 1.1, 0, 0, sample.size(), sample.size(), true);
    theirs.push_back(stages.empty() ? 0.0 : double(stages[0]) + weights[0]);
  }
  double ma = 0, mb = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    ma += ours[i] / double(ours.size());
    mb += theirs[i] / double(ours.size());
  }
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    sab += (ours[i] - ma) * (theirs[i] - mb);
    saa += (ours[i] - ma) * (ours[i] - ma);
    sbb += (theirs[i] - mb) * (theirs[i] - mb);
  }
  const double correlation = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
  state.counters["score_correlation"] = correlation;
  const double ratio = cvSide.median_us > 0 ? mine.median_us / cvSide.median_us : 0;
  state.counters["ours_us"] = mine.median_us;
  state.counters["opencv_us"] = cvSide.median_us;
  state.counters["ratio"] = ratio;
  std::printf("Smile per mouth crop: ours %.2f us (spread %.2f), OpenCV smile cascade %.2f us (spread %.2f), "
              "ratio %.2f (score sum %.4g, cascade stages and weights %.4g; correlation over the crops %.2f)\n",
              mine.median_us, mine.spread_us, cvSide.median_us, cvSide.spread_us, ratio, mine.checksum,
              cvSide.checksum, correlation);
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
