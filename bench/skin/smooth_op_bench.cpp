// The skin smoothing operation (SkinSmooth after InitBeautify) on a drawn
// portrait, first call (refresh true) and slider move (refresh false),
// against the same pipeline in OpenCV at the same thread count: the 16-bit
// photo to 8 bits (cv::convertScaleAbs), the filter of the smoothing
// benchmark on the work rectangle, cv::blendLinear with the weight map and
// its complement, and back to 16 bits through a cv::LUT. A 6000 x 4000
// portrait (24 megapixels) with one 1500-pixel face with BENCH_FULL set,
// else the smoke size; run with --benchmark_repetitions=3 for the median
// and spread. ratio is ours / OpenCV; below 1 is faster.
// BM_BeautifyPeak: what a fresh engine's InitBeautify and first
// SkinSmooth(60) raise the resident set by at their peak (free heap pages
// returned first), against the 16-bit picture's bytes; the goal is set
// against the picture, so it has no peer.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchMemory.h"
#include "BenchSize.h"
#include "skin/tests/Portrait.h"
#include "PortraitPlacement.h"
#include "SkinBench.h"
#include "SmoothPeer.h"

namespace {

portrait::Placement Placement() { return skinbench::PortraitPlacement(); }

portrait::Photo& Photo() {
  static portrait::Photo photo = portrait::MakePhoto(Placement());
  return photo;
}

// The OpenCV pipeline over the work rectangle; `refilter` false reuses the
// filtered face as the engine's cache does.
void Peer(portrait::Photo& photo, portrait::Photo& out, const cv::Rect& work, const cv::Mat& weight, cv::Mat& filtered,
          bool refilter) {
  const cv::Mat wide(photo.height, photo.width, CV_16UC4, photo.Image().p_data, size_t(photo.stride));
  cv::Mat narrow;
  cv::convertScaleAbs(wide(work), narrow, 255.0 / 65535.0);
  if (refilter) skinbench::OpenCVSmooth(narrow, filtered);
  cv::Mat w, rest, blended;
  weight.convertTo(w, CV_32F, 0.8 / 255.0);
  rest = 1.0 - w;
  cv::blendLinear(filtered, narrow, w, rest, blended);
  static const cv::Mat table = [] {
    cv::Mat t(1, 256, CV_16U);
    for (int i = 0; i < 256; ++i) t.at<uint16_t>(i) = uint16_t(i * 257);
    return t;
  }();
  cv::Mat back(blended.size(), CV_16UC4);
  cv::LUT(blended, table, back);
  cv::Mat target(out.height, out.width, CV_16UC4, out.Image().p_data, size_t(out.stride));
  back.copyTo(target(work));
}

void BM_SkinSmooth(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  const bool refresh = state.range(1) != 0;
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  portrait::Photo& photo = Photo();
  const portrait::Placement at = Placement();
  const FY_Rect face = portrait::Face(at);
  const SB_FaceAlignData landmarks = portrait::Landmarks(at);
  if (engine->InitBeautify(photo.Image(), face, landmarks) != S_OK) {
    state.SkipWithError("InitBeautify failed");
    return;
  }
  const engutil::QvRect r = engine->m_skin_map_rect;
  const cv::Rect work(r.x, r.y, r.width, r.height);
  const cv::Mat weight(r.height, r.width, CV_8U, cv::Scalar(200));
  portrait::Photo ours = photo, peer = photo;
  FY_Rect modified{};
  cv::Mat filtered;
  engine->SkinSmooth(photo.Image(), ours.Image(), modified, 60, true);
  Peer(photo, peer, work, weight, filtered, true);
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine += skinbench::Seconds([&] { engine->SkinSmooth(photo.Image(), ours.Image(), modified, 60, refresh); });
    theirs += skinbench::Seconds([&] { Peer(photo, peer, work, weight, filtered, refresh); });
  }
  skinbench::Report(state, mine, theirs, threads);
}

void BM_BeautifyPeak(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  portrait::Photo& photo = Photo();
  const portrait::Placement at = Placement();
  const FY_Rect face = portrait::Face(at);
  const SB_FaceAlignData landmarks = portrait::Landmarks(at);
  portrait::Photo out = photo;
  FY_Rect modified{};
  long long peak = -1;
  double seconds = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const bool restarted = retouchbench::RestartPeak();
    const long long before = retouchbench::StatusBytes("VmRSS");
    bool ok = false;
    seconds += skinbench::Seconds([&] {
      auto engine = skinbench::Engine(threads);
      ok = engine->InitBeautify(photo.Image(), face, landmarks) == S_OK &&
           engine->SkinSmooth(photo.Image(), out.Image(), modified, 60, true) == S_OK;
    });
    if (!ok) {
      state.SkipWithError("the beautify failed");
      return;
    }
    const long long high = retouchbench::StatusBytes("VmHWM");
    if (restarted && before >= 0 && high >= 0) peak = std::max(peak, high - before);
  }
  const double picture = double(photo.width) * photo.height * 8;
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = seconds / double(state.iterations()) * 1e3;
  state.counters["peak_MB"] = peak >= 0 ? double(peak) / 1e6 : -1;
  state.counters["picture_MB"] = picture / 1e6;
  state.counters["peak_per_picture"] = peak >= 0 ? double(peak) / picture : -1;
}

}  // namespace

BENCHMARK(BM_BeautifyPeak)->Args({1})->Args({0})->Iterations(retouchbench::Iterations(3))->Unit(benchmark::kMillisecond);
// {threads (1 one, 0 every core), refresh}.
BENCHMARK(BM_SkinSmooth)->Args({1, 1})->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
