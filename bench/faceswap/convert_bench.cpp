// Video frames into BGR24: ColorConverter::NV12ToBGR24 and YUY2ToBGR24
// against cv::cvtColor with COLOR_YUV2BGR_NV12 and COLOR_YUV2BGR_YUY2, on
// 1920 x 1080 frames (192 x 108 in the smoke pass). Both sides on one
// thread (the converters have no workers; OpenCV is held to one). 3 runs
// of 20 frames (1 in the smoke pass), median and spread per frame, and our
// median over OpenCV's (goal: at most 1.5); the outputs must agree within 2.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSize.h"
#include "engutil/tests/MatDifference.h"
#include "engutil/colour/ColorConverter.h"

namespace {

using engutil::ColorConverter;

struct Timing {
  double median_ms;
  double spread_ms;
};

template <class Work>
Timing Time(int frames, Work work) {
  std::vector<double> runs;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) work();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames);
  }
  std::sort(runs.begin(), runs.end());
  return Timing{runs[1], runs[2] - runs[0]};
}

// A frame of smooth gradients with some noise, as bytes of the given rows.
cv::Mat Frame(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  std::mt19937 rng(5);
  for (int y = 0; y < rows; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (size_t i = 0; i < m.step; ++i) p[i] = uint8_t(40 + (y * 3 + int(i) / 7) % 160 + rng() % 12);
  }
  return m;
}

void Report(benchmark::State& state, const char* name, const Timing& mine, const Timing& theirs, int difference) {
  const double ratio = theirs.median_ms > 0 ? mine.median_ms / theirs.median_ms : 0;
  state.counters["ours_ms"] = mine.median_ms;
  state.counters["ours_spread_ms"] = mine.spread_ms;
  state.counters["opencv_ms"] = theirs.median_ms;
  state.counters["opencv_spread_ms"] = theirs.spread_ms;
  state.counters["ratio"] = ratio;
  std::printf("%s per frame: ours %.3f ms (spread %.3f), OpenCV %.3f ms (spread %.3f), ratio %.2f; largest "
              "difference %d\n",
              name, mine.median_ms, mine.spread_ms, theirs.median_ms, theirs.spread_ms, ratio, difference);
  if (difference > 2) state.SkipWithError("the two sides' pictures differ");
}

using matdiff::MaxDifference;

const int kWidth = retouchbench::Sized(1920, 192);
const int kHeight = retouchbench::Sized(1080, 108);

// One conversion of a frame of `rows` rows of `type` into BGR24 by ours
// (source, stride, destination, stride, width, height) and by cv::cvtColor.
template <class Ours>
void RunConversion(benchmark::State& state, const char* name, int rows, int type, Ours ours, int code) {
  cv::setNumThreads(1);
  const cv::Mat frame = Frame(rows, kWidth, type);
  cv::Mat mine(kHeight, kWidth, CV_8UC3), theirs;
  const int frames = retouchbench::Sized(20, 1);
  Timing ourTime{}, cvTime{};
  for (auto _ : state) {
    ourTime = Time(frames, [&] { ours(frame.data, int(frame.step), mine.data, int(mine.step), kWidth, kHeight); });
    cvTime = Time(frames, [&] { cv::cvtColor(frame, theirs, code); });
  }
  Report(state, name, ourTime, cvTime, MaxDifference(mine, theirs));
}

void BM_NV12ToBGR24(benchmark::State& state) {
  RunConversion(state, "NV12 to BGR24", kHeight * 3 / 2, CV_8UC1, ColorConverter::NV12ToBGR24,
                cv::COLOR_YUV2BGR_NV12);
}

void BM_YUY2ToBGR24(benchmark::State& state) {
  RunConversion(state, "YUY2 to BGR24", kHeight, CV_8UC2, ColorConverter::YUY2ToBGR24, cv::COLOR_YUV2BGR_YUY2);
}

}  // namespace

int main(int argc, char** argv) {
  for (auto* b : {benchmark::RegisterBenchmark("BM_NV12ToBGR24", BM_NV12ToBGR24),
                  benchmark::RegisterBenchmark("BM_YUY2ToBGR24", BM_YUY2ToBGR24)})
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
