// Soft masking's whole run at scale 1 (workspace set-up, the matting of the
// stroke's area on every core, post-processing, feather) against
// cv::alphamat::infoFlow (one thread at any setting) on the trimap the same
// stroke makes (the stroke's area unknown, the selection elsewhere), on the
// quality picture (640 x 480) and a 2000 x 1500 one of the same kind; a
// fifth and a tenth of their sides in the smoke pass. Each side's median time of 3 calls
// (1 in the smoke pass), its peak memory and its mean alpha error against
// the true alpha in the stroke's area are counters; the summary after the
// table prints them with the thread counts and the time ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
// After core.hpp, whose export macros it uses.
#include <opencv2/alphamat.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "selection/tests/MattingPictures.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

using retouchbench::Contender;

struct Scene {
  Scene(const char* label, int w, int h) : name(label), picture(w, h) {
    auto probe = softtest::MakeSoftMasking(1);
    probe->Initialize(picture.image.View(), picture.selection.View(), 1.0f);
    picture.Stroke(*probe);
    area = softtest::MattingPicture::StrokeArea(*probe, w, h);
    const cv::Mat bgra(h, w, CV_8UC4, picture.image.pixels.data());
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    trimap = cv::Mat(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const bool selected = picture.selection.bytes[size_t(y) * size_t(picture.selection.stride) + size_t(x)];
        trimap.at<uint8_t>(y, x) = area[i] == 255 ? 128 : selected ? 255 : 0;
      }
  }
  std::string name;
  softtest::MattingPicture picture;
  std::vector<uint8_t> area;
  cv::Mat bgr, trimap;
};

Scene& QualityScene() {
  static Scene s("quality", retouchbench::Sized(640, 128), retouchbench::Sized(480, 96));
  return s;
}
Scene& LargeScene() {
  static Scene s("large", retouchbench::Sized(2000, 200), retouchbench::Sized(1500, 150));
  return s;
}

const int kCalls = retouchbench::Iterations(3);

struct Result {
  Contender time;
  double error = 1.0;
  int threads = 0;
};

Result RunOurs(Scene& scene) {
  Result r;
  r.threads = retouchbench::UsableCores();
  auto masking = softtest::MakeSoftMasking(r.threads);
  const int w = scene.picture.width, h = scene.picture.height;
  if (masking->Initialize(scene.picture.image.View(), scene.picture.selection.View(), 1.0f) != S_OK) return r;
  scene.picture.Stroke(*masking);
  HRESULT hr = S_OK;
  for (int i = 0; i < kCalls; ++i) r.time([&] { hr = masking->Run(1.0f, 0, 0, w, h); });
  if (hr != S_OK) return r;
  r.error = scene.picture.MeanError(masking->m_pWorkAlpha->imageData, masking->m_pWorkAlpha->rowStride, scene.area);
  return r;
}

Result RunInfoFlow(Scene& scene) {
  Result r;
  // infoFlow runs on the calling thread whatever OpenCV's setting (a
  // profile puts all its samples there).
  r.threads = 1;
  cv::Mat alpha;
  for (int i = 0; i < kCalls; ++i) r.time([&] { cv::alphamat::infoFlow(scene.bgr, scene.trimap, alpha); });
  cv::Mat bytes;
  if (alpha.depth() == CV_8U)
    bytes = alpha;
  else
    alpha.convertTo(bytes, CV_8U, 255.0);
  r.error = scene.picture.MeanError(bytes.data, int(bytes.step), scene.area);
  return r;
}

std::vector<std::pair<Result, Result>>& Summary() {
  static std::vector<std::pair<Result, Result>> rows(2);
  return rows;
}

void BM_Matting(benchmark::State& state) {
  const int which = int(state.range(0));
  Scene& scene = which == 0 ? QualityScene() : LargeScene();
  for (auto _ : state) {
    Summary()[size_t(which)] = {RunOurs(scene), RunInfoFlow(scene)};
  }
  const auto& [ours, theirs] = Summary()[size_t(which)];
  retouchbench::ReportTime(state, "ours", ours.time);
  retouchbench::ReportTime(state, "infoFlow", theirs.time);
  retouchbench::ReportPeak(state, "ours", ours.time);
  retouchbench::ReportPeak(state, "infoFlow", theirs.time);
  state.counters["ours_error"] = ours.error;
  state.counters["infoFlow_error"] = theirs.error;
  state.counters["ours_threads"] = ours.threads;
  state.counters["infoFlow_threads"] = theirs.threads;
  // A run that did not work shows as an error of 1; a matting this far off
  // the truth is a failure, not a figure.
  if (ours.error > 0.2) state.SkipWithError("soft masking's alpha is far from the truth");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Matting/quality", BM_Matting)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Matting/large", BM_Matting)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
  const int status = retouchbench::RunBenchmarks(argc, argv);
  const Scene* scenes[2] = {&QualityScene(), &LargeScene()};
  for (size_t i = 0; i < 2; ++i) {
    const auto& [ours, theirs] = Summary()[i];
    if (ours.time.samples.empty()) continue;
    std::printf(
        "%s %dx%d: soft masking %.1f ms on %d threads (peak %.1f MB, error %.4f) / infoFlow %.1f ms on %d threads "
        "(peak %.1f MB, error %.4f) = %.2f\n",
        scenes[i]->name.c_str(), scenes[i]->picture.width, scenes[i]->picture.height, ours.time.Median() * 1e3,
        ours.threads, double(ours.time.peakBytes) / 1e6, ours.error, theirs.time.Median() * 1e3, theirs.threads,
        double(theirs.time.peakBytes) / 1e6, theirs.error, retouchbench::Ratio(ours.time, theirs.time));
  }
  return status;
}
