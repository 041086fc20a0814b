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
//
// The version-4 content-aware fill of a 300 x 200 hole in the benchmarks'
// photo at 12 megapixels (4000 x 3000; a tenth of each side at the smoke
// size), through the built Ambrel4 module's IFill as its callers see it,
// against cv::inpaint (INPAINT_TELEA, radius 3) and against the version-5
// engine's fill (the Ambrel5 module's IFill4) of the same hole in the same
// iteration: both times, their ratio (ours / peer; below 1 is faster), each
// side's thread count and each side's PSNR against the unmasked original,
// inside the hole and over the whole picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchSize.h"
#include "photo/tests/EngineModule.h"
#include "FillPsnr.h"
#include "PhotoAtSize.h"
#include "photo/clone/CloneManager.h"
#include "photo/fill/MeanValueFill.h"
#include "engutil/host/CpuCount.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IFill.h"
#include "photo/base/AmbrelThreads.h"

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
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
  state.counters["ours_mae"] = HoleError(target, 4, original, mask);
  state.counters["opencv_mae"] = HoleError(inpainted, 3, original, mask);
}
BENCHMARK(BM_MeanValuePreFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::Iterations(2));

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
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["opencv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_CloneStamp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::Iterations(5));


// One fill of `hole` in `bgra` through an engine module's fill interface;
// the result as BGR in `filled`. False when a call failed.
template <class Fill>
bool FillThrough(Fill* fill, const cv::Mat& bgra, const cv::Mat& hole, int seed, cv::Mat& filled) {
  cv::Mat output = bgra.clone();
  if (fill->SetFillImage(FillImage{bgra.cols, bgra.rows, int32_t(bgra.step), 0, bgra.data}) != S_OK) return false;
  if (fill->SetFillMask(FillMask{hole.cols, hole.rows, int32_t(hole.step), hole.data}) != S_OK) return false;
  FillImage out{output.cols, output.rows, int32_t(output.step), 0, output.data};
  int32_t budget = 0;
  if (fill->GetFillImage(out, seed, budget) != S_OK) return false;
  cv::cvtColor(output, filled, cv::COLOR_BGRA2BGR);
  return true;
}

void BM_RegionFill(benchmark::State& state) {
  const bool telea = state.range(0) == 0;
  const bool full = retouchbench::FullSize();
  const int width = full ? 4000 : 400, height = full ? 3000 : 300;
  const int holeW = full ? 300 : 30, holeH = full ? 200 : 20;
  const cv::Mat scene = photobench::PhotoAtSize(width, height);
  cv::Mat hole(height, width, CV_8UC1, cv::Scalar(0));
  hole(cv::Rect(width / 2 - holeW / 2, height / 2 - holeH / 2, holeW, holeH)).setTo(255);
  cv::Mat bgra, ours, peer;
  cv::cvtColor(scene, bgra, cv::COLOR_BGR2BGRA);
  EngineModule v4(VX_AMBREL4_MODULE), v5(VX_AMBREL5_MODULE);
  if (!v4.Error().empty() || !v5.Error().empty()) {
    state.SkipWithError((v4.Error() + " " + v5.Error()).c_str());
    return;
  }
  auto* fill4 = v4.Query<IFill>(IID_IFILL);
  auto* fill5 = v5.Query<IFill4>(IID_IFILL4);
  if (!fill4 || !fill5) {
    state.SkipWithError("an engine answers no fill interface");
    return;
  }
  double oursTotal = 0, peerTotal = 0, oursHole = 0, peerHole = 0, oursWhole = 0, peerWhole = 0;
  int seed = 0;
  for (auto _ : state) {
    bool done = true;
    auto start = Clock::now();
    done = FillThrough(fill4, bgra, hole, seed, ours);
    oursTotal += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    if (telea)
      cv::inpaint(scene, hole, peer, 3, cv::INPAINT_TELEA);
    else
      done = FillThrough(fill5, bgra, hole, seed, peer) && done;
    peerTotal += std::chrono::duration<double>(Clock::now() - start).count();
    ++seed;
    if (!done) {
      state.SkipWithError("a fill failed");
      return;
    }
    oursHole += photobench::Psnr(ours, scene, hole);
    peerHole += photobench::Psnr(peer, scene, hole);
    oursWhole += photobench::Psnr(ours, scene, cv::Mat());
    peerWhole += photobench::Psnr(peer, scene, cv::Mat());
    benchmark::DoNotOptimize(peer.data);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["peer_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
  state.counters["ours_hole_psnr"] = oursHole / n;
  state.counters["peer_hole_psnr"] = peerHole / n;
  state.counters["ours_psnr"] = oursWhole / n;
  state.counters["peer_psnr"] = peerWhole / n;
  // Both engines size their pools by the same suggested count.
  state.counters["ours_threads"] = engutil::g_cpu_count.GetSuggestedThreadNumber();
  state.counters["peer_threads"] = telea ? cv::getNumThreads() : engutil::g_cpu_count.GetSuggestedThreadNumber();
}
// Peer: 0 cv::inpaint (Telea), 1 the version-5 engine's fill.
BENCHMARK(BM_RegionFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
