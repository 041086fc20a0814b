// The version-4 fill's mean-value pre-fill of holes in a smooth gradient
// (zero source, as the fill manager calls it, on all its workers) against
// OpenCV's Navier-Stokes inpaint (INPAINT_NS, radius 3) of the same holes in
// the same iteration. Reports both times, their ratio (ours / OpenCV; below 1
// is faster), each side's thread count and the mean absolute error of both
// against the original over the hole pixels.
//
// The version-4 clone stamp: the clone manager's GetCloneImage (exact
// weights, mode 2) of a 400 x 300 patch into the same gradient, against
// OpenCV's seamlessClone (MIXED_CLONE) of the same patch and mask; both
// times, their ratio and each side's thread count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "photo/clone/CloneManager.h"
#include "photo/fill/MeanValueFill.h"
#include "photo/frame/CpuCount.h"
#include "photo/frame/ThreadTool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kW = 1600, kH = 1200;

// A smooth two-way gradient with a slow wave, 8-bit BGRA.
cv::Mat Gradient() {
  cv::Mat bgra(kH, kW, CV_8UC4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double u = double(x) / kW, v = double(y) / kH;
      bgra.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(30 + 180 * u), uchar(40 + 150 * v),
                                           uchar(128 + 90 * std::sin(3.0 * u + 2.0 * v)), 255);
    }
  return bgra;
}

cv::Mat Holes() {
  cv::Mat mask(kH, kW, CV_8UC1, cv::Scalar(0));
  const int radii[] = {12, 30, 60, 100};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      cv::circle(mask, cv::Point(200 + 380 * i, 200 + 400 * j), radii[(i + j) % 4], cv::Scalar(255), cv::FILLED);
  return mask;
}

// Mean absolute error over the hole pixels, channels 0 to 2.
double HoleError(const cv::Mat& result, int channels, const cv::Mat& original, const cv::Mat& mask) {
  double sum = 0;
  long count = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!mask.at<uchar>(y, x)) continue;
      const uchar* a = result.ptr<uchar>(y) + x * channels;
      const uchar* b = original.ptr<uchar>(y) + x * 4;
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a[c]) - int(b[c]));
      count += 3;
    }
  return count ? sum / double(count) : 0;
}

void BM_MeanValuePreFill(benchmark::State& state) {
  const cv::Mat original = Gradient(), mask = Holes();
  cv::Mat zero(kH, kW, CV_8UC4, cv::Scalar(0, 0, 0, 0)), target, bgr, damaged, inpainted;
  cv::cvtColor(original, bgr, cv::COLOR_BGRA2BGR);
  bgr.copyTo(damaged);
  damaged.setTo(cv::Scalar(0, 0, 0), mask);
  engutil::PThreadPool pool;
  pool.CreateThread(0, 0);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    original.copyTo(target);
    target.setTo(cv::Scalar(0, 0, 0, 255), mask);
    auto start = Clock::now();
    photo::MeanValueFill fill;
    fill.SetThreadPool(&pool);
    fill.SetImageSize(kW, kH);
    const RECT whole{0, 0, kW, kH};
    ::CloneImage source{}, to{};
    source.rcPatch = to.rcPatch = whole;
    source.rcImage = to.rcImage = whole;
    source.nStride = int32_t(zero.step);
    to.nStride = int32_t(target.step);
    source.ePixelFormat = to.ePixelFormat = PIXEL_FORMAT_8U;
    source.pBuffer = zero.data;
    to.pBuffer = target.data;
    ::CloneMask holes{};
    holes.rcMask = whole;
    holes.nStride = int32_t(mask.step);
    holes.pBuffer = mask.data;
    fill.ProcessMeanValueFillBGRA(source, to, holes);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    cv::inpaint(damaged, mask, inpainted, 3, cv::INPAINT_NS);
    peer += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(target.data);
    benchmark::DoNotOptimize(inpainted.data);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["opencv_ms"] = 1000 * peer / n;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["ours_threads"] = photo::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
  state.counters["ours_mae"] = HoleError(target, 4, original, mask);
  state.counters["opencv_mae"] = HoleError(inpainted, 3, original, mask);
}
BENCHMARK(BM_MeanValuePreFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A 400 x 300 patch of a textured picture stamped into the gradient: the
// source patch at (100, 100), the destination at (900, 700), an ellipse as
// the mask.
void BM_CloneStamp(benchmark::State& state) {
  constexpr int kPatchW = 400, kPatchH = 300;
  const cv::Mat picture = Gradient();
  cv::Mat textured = picture.clone();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      cv::Vec4b& p = textured.at<cv::Vec4b>(y, x);
      for (int c = 0; c < 3; ++c) p[c] = uchar((p[c] + ((x / 8 + y / 8) % 2) * 40 + c * 17) % 256);
    }
  const cv::Rect from(100, 100, kPatchW, kPatchH), to(900, 700, kPatchW, kPatchH);
  cv::Mat source = textured(from).clone();
  cv::Mat mask(kPatchH, kPatchW, CV_8UC1, cv::Scalar(0)), handed(kPatchH, kPatchW, CV_8UC1);
  cv::ellipse(mask, cv::Point(kPatchW / 2, kPatchH / 2), cv::Size(kPatchW / 2 - 20, kPatchH / 2 - 20), 0, 0, 360,
              cv::Scalar(255), cv::FILLED);
  cv::Mat sourceBgr, pictureBgr, blended;
  cv::cvtColor(source, sourceBgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(picture, pictureBgr, cv::COLOR_BGRA2BGR);
  const RECT image{0, 0, kW, kH};
  const RECT fromRect{from.x, from.y, from.x + kPatchW, from.y + kPatchH};
  const RECT toRect{to.x, to.y, to.x + kPatchW, to.y + kPatchH};
  photo::CloneManager manager;
  manager.SetImageSize(kW, kH);
  manager.InitlialThreadPool();
  double ours = 0, peer = 0;
  cv::Mat target;
  for (auto _ : state) {
    target = picture(to).clone();
    CloneImage sourceRecord{fromRect, image, int32_t(source.step), PIXEL_FORMAT_8U, source.data};
    CloneMask maskRecord{fromRect, int32_t(mask.step), 0, mask.data};
    CloneImage targetRecord{toRect, image, int32_t(target.step), PIXEL_FORMAT_8U, target.data};
    CloneMask back{toRect, int32_t(handed.step), 0, handed.data};
    auto start = Clock::now();
    manager.SetCloneImage(sourceRecord, maskRecord);
    if (manager.GetCloneImage(targetRecord, back, BLENDING_PRODUCTION) != S_OK) state.SkipWithError("clone failed");
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    cv::seamlessClone(sourceBgr, pictureBgr, mask, cv::Point(to.x + kPatchW / 2, to.y + kPatchH / 2), blended,
                      cv::MIXED_CLONE);
    peer += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(target.data);
    benchmark::DoNotOptimize(blended.data);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * ours / n;
  state.counters["opencv_ms"] = 1000 * peer / n;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["ours_threads"] = photo::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_CloneStamp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
