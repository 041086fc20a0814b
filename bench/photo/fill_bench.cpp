// Content-aware fill of a 60 x 40 hole through the engine object (its
// worker pool, all suggested threads), against OpenCV's inpaint (Telea and
// Navier-Stokes, radius 3) of the same hole in the same iteration: a
// stripe texture of period 16 (512 x 512) and the benchmarks' photo
// (1024 x 768). Reports both times, their ratio (ours / OpenCV; below 1 is
// faster) and each side's PSNR inside the hole against the original.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "FillPsnr.h"
#include "PhotoAtSize.h"
#include "photo/engine/Ambrel.h"
#include "engutil/host/CpuCount.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHoleW = 60, kHoleH = 40;

double Seconds(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Diagonal stripes of period 16 in three colours.
cv::Mat Stripes(int w, int h) {
  cv::Mat bgr(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double phase = 2 * M_PI * ((x + y) % 16) / 16.0;
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(128 + 100 * std::sin(phase)), uint8_t(128 + 60 * std::cos(phase)),
                                           uint8_t(90 + 40 * std::sin(2 * phase)));
    }
  return bgr;
}


void BM_Fill(benchmark::State& state) {
  const bool photoScene = state.range(0) == 1;
  const int flags = state.range(1) == 0 ? cv::INPAINT_TELEA : cv::INPAINT_NS;
  const cv::Mat scene = photoScene ? photobench::PhotoAtSize(1024, 768) : Stripes(512, 512);
  cv::Mat mask(scene.rows, scene.cols, CV_8UC1, cv::Scalar(0));
  const cv::Rect hole(scene.cols / 2 - kHoleW / 2, scene.rows / 2 - kHoleH / 2, kHoleW, kHoleH);
  mask(hole).setTo(255);
  cv::Mat bgra, output, filled, peer;
  cv::cvtColor(scene, bgra, cv::COLOR_BGR2BGRA);

  IAmbrel2* made = nullptr;
  photo::AmbrelCreateInstance(&made);
  auto* engine = static_cast<photo::Ambrel*>(made);
  const FillImage source{bgra.cols, bgra.rows, int32_t(bgra.step), 0, bgra.data};
  const FillMask fillMask{mask.cols, mask.rows, int32_t(mask.step), mask.data};
  double oursTotal = 0, peerTotal = 0, oursPsnr = 0, peerPsnr = 0;
  int seed = 0;
  for (auto _ : state) {
    bgra.copyTo(output);
    HRESULT result = S_OK;
    oursTotal += Seconds([&] {
      engine->SetFillImage(source);
      engine->SetFillMask(fillMask);
      FillImage out{output.cols, output.rows, int32_t(output.step), 0, output.data};
      int32_t budget = 0;
      result = engine->GetFillImage(out, seed++, budget);
    });
    if (result != S_OK) state.SkipWithError("the fill failed");
    peerTotal += Seconds([&] { cv::inpaint(scene, mask, peer, 3, flags); });
    cv::cvtColor(output, filled, cv::COLOR_BGRA2BGR);
    oursPsnr += photobench::Psnr(filled, scene, mask);
    peerPsnr += photobench::Psnr(peer, scene, mask);
    benchmark::DoNotOptimize(peer.data);
  }
  photo::AmbrelDeleteInstance(&made);
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
  state.counters["ours_psnr"] = oursPsnr / n;
  state.counters["opencv_psnr"] = peerPsnr / n;
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
}
// (scene: 0 stripes, 1 photo) x (peer: 0 Telea, 1 Navier-Stokes).
BENCHMARK(BM_Fill)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
