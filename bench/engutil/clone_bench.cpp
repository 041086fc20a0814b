// Removing one spot: a disc 200 pixels across on a 4000 x 3000 picture is
// filled from a flat patch by the region clone (all cores, approximate
// weights as the skin engine asks) and by OpenCV's seamlessClone
// (NORMAL_CLONE) on the same input in the same iteration. Reports both
// times and their ratio (ours / OpenCV; below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engutil/clone/MeanValueClone.h"

namespace {

using namespace engutil;
using Clock = std::chrono::steady_clock;

constexpr int kW = 4000, kH = 3000, kSpot = 200, kArea = 240;

double Seconds(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SpotClone(benchmark::State& state) {
  cv::Mat photo(kH, kW, CV_8UC4);
  cv::randu(photo, cv::Scalar::all(90), cv::Scalar::all(150));
  cv::GaussianBlur(photo, photo, cv::Size(0, 0), 6);
  const cv::Mat original = photo.clone();
  cv::Mat patch(kArea, kArea, CV_8UC4, cv::Scalar(120, 110, 100, 255));
  cv::Mat mask(kArea, kArea, CV_8UC1, cv::Scalar(0));
  cv::circle(mask, cv::Point(kArea / 2, kArea / 2), kSpot / 2, cv::Scalar(255), cv::FILLED);
  const int x0 = kW / 2 - kArea / 2, y0 = kH / 2 - kArea / 2;

  cv::Mat patchBGR, photoBGR, result;
  cv::cvtColor(patch, patchBGR, cv::COLOR_BGRA2BGR);
  cv::cvtColor(original, photoBGR, cv::COLOR_BGRA2BGR);

  MeanValueClone clone(0);
  double oursTotal = 0, peerTotal = 0;
  for (auto _ : state) {
    original.copyTo(photo);
    cv::Mat maskCopy = mask.clone();
    oursTotal += Seconds([&] {
      clone.SetImageSize(kW, kH);
      const RECT area{x0, y0, x0 + kArea, y0 + kArea};
      const CloneImage source{RECT{0, 0, kArea, kArea}, RECT{0, 0, kArea, kArea}, int32_t(patch.step), PIXEL_FORMAT_8U, patch.data};
      const CloneImage target{area, RECT{0, 0, kW, kH}, int32_t(photo.step), PIXEL_FORMAT_8U, photo.ptr(y0, x0)};
      const CloneMask cloneMask{RECT{0, 0, kArea, kArea}, int32_t(maskCopy.step), maskCopy.data};
      clone.ProcessMeanValueCloneBGRA(source, target, cloneMask, 1);
      clone.ReleaseBuffer();
    });
    peerTotal += Seconds([&] {
      cv::seamlessClone(patchBGR, photoBGR, mask, cv::Point(kW / 2, kH / 2), result, cv::NORMAL_CLONE);
    });
    benchmark::DoNotOptimize(photo.data);
    benchmark::DoNotOptimize(result.data);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}
BENCHMARK(BM_SpotClone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
