// Version 5's content-aware fill of a 200 x 200 hole in the benchmarks'
// photo at 2,000 x 1,500 (BENCH_FULL; a quarter as wide and high otherwise)
// through its engine object (its worker pool, all
// suggested threads), against cv::inpaint (Telea, radius 3) and
// cv::xphoto::inpaint (fast frequency-selective reconstruction) of the same
// hole in the same iteration. Reports both times, their ratio (ours /
// OpenCV's; below 1 is faster) and each side's PSNR against the unmasked
// original, inside the hole and over the whole picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto/inpainting.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "FillPsnr.h"
#include "PhotoAtSize.h"
#include "photo/engine/Ambrel.h"
#include "engutil/host/CpuCount.h"

namespace {

using Clock = std::chrono::steady_clock;

// A quarter as wide, high and across in the smoke pass.
const int kShrink = retouchbench::Sized(1, 4);
const int kWidth = 2000 / kShrink, kHeight = 1500 / kShrink, kHole = 200 / kShrink;

double TimedSeconds(const std::function<void()>& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One whole fill through the engine object: the picture and the mask set,
// the result written into `output`.
HRESULT FillOnce(photo::Ambrel* engine, const FillImage& source, const FillMask& mask, cv::Mat& output, int seed) {
  HRESULT result = engine->SetFillImage(source);
  if (result == S_OK) result = engine->SetFillMask(mask);
  if (result != S_OK) return result;
  FillImage out{output.cols, output.rows, int32_t(output.step), 0, output.data};
  int32_t budget = 0;
  return engine->GetFillImage(out, seed, budget);
}


void BM_FillV5(benchmark::State& state) {
  const bool telea = state.range(0) == 0;
  const cv::Mat scene = photobench::PhotoAtSize(kWidth, kHeight);
  cv::Mat hole(scene.rows, scene.cols, CV_8UC1, cv::Scalar(0));
  hole(cv::Rect(scene.cols / 2 - kHole / 2, scene.rows / 2 - kHole / 2, kHole, kHole)).setTo(255);
  cv::Mat known = 255 - hole;  // the frequency-selective reconstruction's mask marks the valid pixels
  cv::Mat bgra, output, filled, peer;
  cv::cvtColor(scene, bgra, cv::COLOR_BGR2BGRA);

  IAmbrel2* made = nullptr;
  photo::AmbrelCreateInstance(&made);
  auto* engine = static_cast<photo::Ambrel*>(made);
  const FillImage source{bgra.cols, bgra.rows, int32_t(bgra.step), 0, bgra.data};
  const FillMask fillMask{hole.cols, hole.rows, int32_t(hole.step), hole.data};
  double oursTotal = 0, peerTotal = 0, oursHole = 0, peerHole = 0, oursWhole = 0, peerWhole = 0;
  int seed = 0;
  for (auto _ : state) {
    bgra.copyTo(output);
    HRESULT result = S_OK;
    oursTotal += TimedSeconds([&] { result = FillOnce(engine, source, fillMask, output, seed++); });
    if (result != S_OK) {
      char message[64];
      std::snprintf(message, sizeof message, "the fill failed (0x%08x)", unsigned(result));
      state.SkipWithError(message);
      break;
    }
    peerTotal += TimedSeconds([&] {
      if (telea)
        cv::inpaint(scene, hole, peer, 3, cv::INPAINT_TELEA);
      else
        cv::xphoto::inpaint(scene, known, peer, cv::xphoto::INPAINT_FSR_FAST);
    });
    cv::cvtColor(output, filled, cv::COLOR_BGRA2BGR);
    oursHole += photobench::Psnr(filled, scene, hole);
    peerHole += photobench::Psnr(peer, scene, hole);
    oursWhole += photobench::Psnr(filled, scene, cv::Mat());
    peerWhole += photobench::Psnr(peer, scene, cv::Mat());
    benchmark::DoNotOptimize(peer.data);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
  state.counters["ours_hole_psnr"] = oursHole / n;
  state.counters["opencv_hole_psnr"] = peerHole / n;
  state.counters["ours_psnr"] = oursWhole / n;
  state.counters["opencv_psnr"] = peerWhole / n;
  photo::AmbrelDeleteInstance(&made);
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
}
// Peer: 0 cv::inpaint (Telea), 1 cv::xphoto::inpaint (FSR fast).
BENCHMARK(BM_FillV5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The fill as a user meets it at 2 and 24 MP (1,728 x 1,152 and 6,000 x
// 4,000; a quarter as wide and high in the smoke pass) with a square hole of
// 0.35 % of the picture (288 x 288, 82,944 pixels, at 24 MP), against
// cv::xphoto::inpaint (FSR fast) of the same hole: the two sides take turns
// in each iteration, the figures are their median calls, and the peak is the
// most one call raised the resident set (the picture itself is
// picture_MB).
void BM_FillAtSize(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const int w = (large ? 6000 : 1728) / kShrink, h = (large ? 4000 : 1152) / kShrink;
  const int side = (large ? 288 : 84) / kShrink;
  const cv::Mat scene = photobench::PhotoAtSize(w, h);
  cv::Mat hole(h, w, CV_8UC1, cv::Scalar(0));
  hole(cv::Rect(w * 3 / 5 - side / 2, h * 2 / 5 - side / 2, side, side)).setTo(255);
  cv::Mat known = 255 - hole, bgra, output, filled, peer;
  cv::cvtColor(scene, bgra, cv::COLOR_BGR2BGRA);
  bgra.copyTo(output);

  IAmbrel2* made = nullptr;
  photo::AmbrelCreateInstance(&made);
  auto* engine = static_cast<photo::Ambrel*>(made);
  const FillImage source{bgra.cols, bgra.rows, int32_t(bgra.step), 0, bgra.data};
  const FillMask fillMask{hole.cols, hole.rows, int32_t(hole.step), hole.data};
  retouchbench::Contender ours, theirs;
  double oursHole = 0, peerHole = 0;
  int seed = 0;
  for (auto _ : state) {
    bgra.copyTo(output);
    HRESULT result = S_OK;
    const auto runOurs = [&] {
      ours([&] { result = FillOnce(engine, source, fillMask, output, seed++); });
    };
    const auto runPeer = [&] { theirs([&] { cv::xphoto::inpaint(scene, known, peer, cv::xphoto::INPAINT_FSR_FAST); }); };
    // The sides take turns going first.
    if (seed % 2) {
      runPeer();
      runOurs();
    } else {
      runOurs();
      runPeer();
    }
    if (result != S_OK) {
      char message[64];
      std::snprintf(message, sizeof message, "the fill failed (0x%08x)", unsigned(result));
      state.SkipWithError(message);
      break;
    }
    cv::cvtColor(output, filled, cv::COLOR_BGRA2BGR);
    oursHole += photobench::Psnr(filled, scene, hole);
    peerHole += photobench::Psnr(peer, scene, hole);
    benchmark::DoNotOptimize(peer.data);
  }
  const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "xphoto", theirs);
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "xphoto", theirs);
  state.counters["picture_MB"] = double(bgra.total() * bgra.elemSize()) / 1e6;
  state.counters["hole_pixels"] = double(side) * side;
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["ours_hole_psnr"] = oursHole / n;
  state.counters["xphoto_hole_psnr"] = peerHole / n;
  photo::AmbrelDeleteInstance(&made);
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
}
// 0: 2 MP, 1: 24 MP.
BENCHMARK(BM_FillAtSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    retouchbench::Sized(5, 1));

}  // namespace

BENCHMARK_MAIN();
