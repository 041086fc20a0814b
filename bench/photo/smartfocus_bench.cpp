// Smart focus of a 1600 x 1200 picture (BENCH_FULL; 400 x 300 otherwise:
// a sharp textured object on a smooth background) with a hint rectangle of 255 around the object,
// through the smart-focus manager on the engine's pool, against
// cv::grabCut initialised with the same rectangle (three iterations, at
// full size, at OpenCV's thread count).
// Counters: each side's median call in milliseconds, ours over OpenCV's,
// each side's IoU with the true object, the thread counts and peak memory
// per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "photo/detection/SmartFocusManager.h"

using retouchbench::Contender;

namespace {

// The smoke pass works on a picture a quarter as wide and high.
const int kShrink = retouchbench::Sized(1, 4);
const int kWidth = 1600 / kShrink, kHeight = 1200 / kShrink;
const cv::Rect kObject(500 / kShrink, 350 / kShrink, 600 / kShrink, 500 / kShrink);
const cv::Rect kHint(400 / kShrink, 250 / kShrink, 800 / kShrink, 700 / kShrink);

cv::Mat Picture() {
  cv::Mat p(kHeight, kWidth, CV_8UC4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      cv::Vec4b& px = p.at<cv::Vec4b>(y, x);
      if (kObject.contains(cv::Point(x, y))) {
        const unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
        px = cv::Vec4b(uint8_t(30 + v % 70), uint8_t(50 + (v >> 8) % 70), uint8_t(160 + (v >> 16) % 80), 255);
      } else {
        const int t = (x + y) * 60 / (kWidth + kHeight);
        px = cv::Vec4b(uint8_t(120 + t), uint8_t(150 - t / 2), uint8_t(100 + t / 3), 255);
      }
    }
  return p;
}

double IoU(const cv::Mat& found) {
  int both = 0, either = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool truth = kObject.contains(cv::Point(x, y)), on = found.at<uint8_t>(y, x) != 0;
      both += truth && on;
      either += truth || on;
    }
  return either ? double(both) / double(either) : 1.0;
}

void BM_SmartFocus(benchmark::State& state) {
  cv::Mat picture = Picture(), bgr;
  cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
  cv::Mat hint(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
  hint(kHint).setTo(255);
  cv::Mat ours(kHeight, kWidth, CV_8UC1, cv::Scalar(0)), theirs(kHeight, kWidth, CV_8UC1, cv::Scalar(0));
  photo::SmartFocusManager manager;
  manager.SetThreadPool(&photobench::Pool());
  Contender oursSide, theirsSide;
  HRESULT result = S_OK;
  for (auto _ : state) {
    oursSide([&] {
      manager.SetSmartFocusImage(SmartFocusImage{kWidth, kHeight, int32_t(picture.step), 0, picture.data},
                                 SmartFocusMask{kWidth, kHeight, int32_t(hint.step), hint.data});
      SmartFocusMask mask{kWidth, kHeight, int32_t(ours.step), ours.data};
      result = manager.GetSmartFocusMask(mask);
    });
    theirsSide([&] {
      cv::Mat mask, bgModel, fgModel;
      cv::grabCut(bgr, mask, kHint, bgModel, fgModel, 3, cv::GC_INIT_WITH_RECT);
      theirs = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    });
  }
  if (result != S_OK) state.SkipWithError("the smart-focus request failed");
  photobench::Report(state, oursSide, theirsSide, retouchbench::UsableCores());
  state.counters["iou_ours"] = IoU(ours);
  state.counters["iou_opencv"] = IoU(theirs);
}

BENCHMARK(BM_SmartFocus)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
