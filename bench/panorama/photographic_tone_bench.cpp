// The panorama's photographic tone operator and its exposure gains against
// OpenCV floors at the same thread count.
//
// BM_PhotographicTone: one 4000 x 3000 photo (12 megapixels; 400 x 300
// unless BENCH_FULL is set) through PhotographicToneMappingWithParamOnL on
// the engine's workers, against the same passes of OpenCV pieces:
// cv::cvtColor BGR to HLS, the lightness and saturation map per pixel under
// cv::parallel_for_, cv::cvtColor HLS to BGR.
// BM_GainSolve: the least-squares gains of 40 images in a row whose
// neighbours overlap (10 unless BENCH_FULL is set) against
// cv::detail::GainCompensator fed 64 x 64 uniform images with the same
// overlaps.
// Counters: milliseconds each side (median of 5 runs taking turns, one in
// the smoke pass) and the ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "MedianMs.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

struct Engine {
  IPanorama* object = nullptr;
  Engine() { panorama::CreatePanoramaObject(&object); }
  ~Engine() { panorama::ReleasePanoramaObject(&object); }
  panorama::PanoramaProcess& get() { return *static_cast<panorama::PanoramaProcess*>(object); }
};

// The floor's per-pixel map: the same white-point curve on L and the
// saturation ratio, in float, on OpenCV's HLS (H 0 ... 180, L and S 0 ... 255).
void FloorMap(cv::Mat& hls, float gain, float keyScale, float whiteInverse) {
  cv::parallel_for_(cv::Range(0, hls.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      cv::Vec3b* p = hls.ptr<cv::Vec3b>(y);
      for (int x = 0; x < hls.cols; ++x) {
        const float lh = p[x][1] / 255.0f;
        const float lm = lh * gain * keyScale;
        const float ld = std::min(lm * (1.0f + whiteInverse * lm) / (1.0f + lm), 1.0f);
        const float a = 1.0f - std::fabs(2.0f * lh - 1.0f);
        const float b = 1.0f - std::fabs(2.0f * ld - 1.0f);
        const float s = p[x][2] / 255.0f * a / std::max(b, 0.0001f);
        p[x][1] = cv::saturate_cast<uchar>(ld * 255.0f);
        p[x][2] = cv::saturate_cast<uchar>(std::min(s, 1.0f) * 255.0f);
      }
    }
  });
}

void BM_PhotographicTone(benchmark::State& state) {
  Engine engine;
  if (!engine.object) {
    state.SkipWithError("no engine object");
    return;
  }
  const bool full = FullSize();
  const int width = full ? 4000 : 400;
  const int height = full ? 3000 : 300;
  const int runs = full ? 5 : 1;
  cv::Mat photo(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      cv::Vec3b& p = photo.at<cv::Vec3b>(y, x);
      p[0] = static_cast<uchar>(128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.021));
      p[1] = static_cast<uchar>((x * 255) / width);
      p[2] = static_cast<uchar>(((x / 16 + y / 16) & 1) ? 210 : 30);
    }
  // Ours reads the photo and writes its own image, as the floor does.
  cv::Mat ours = photo.clone();
  engutil::QvImage* input = engutil::qvCreateImageHeader({width, height}, 8, 3);
  engutil::qvSetImageData(input, photo.data, static_cast<int>(photo.step));
  engutil::QvImage* image = engutil::qvCreateImageHeader({width, height}, 8, 3);
  engutil::qvSetImageData(image, ours.data, static_cast<int>(ours.step));
  const int threads = engine.get().ShareCount();
  cv::setNumThreads(threads);
  const float gain = 1.3f, key = 0.35f, meanLight = 0.42f, meanGammaGain = 1.05f;
  const float keyScale = key / (1e-7f + meanLight);
  const float whiteInverse = 1.0f / (1.2f * meanGammaGain * meanGammaGain * keyScale * keyScale);
  double oursMs = 0.0, cvMs = 0.0;
  for (auto _ : state) {
    cv::Mat theirs;
    std::tie(oursMs, cvMs) = panoramabench::MedianMsAlternating(
        runs,
        [&] {
          engine.get().PhotographicToneMappingWithParamOnL(input, image, gain, key, meanLight, meanGammaGain, 1.0f,
                                                          meanGammaGain);
        },
        [&] {
          cv::Mat hls;
          cv::cvtColor(photo, hls, cv::COLOR_BGR2HLS);
          FloorMap(hls, std::pow(gain, 0.45454544f), keyScale, whiteInverse);
          cv::cvtColor(hls, theirs, cv::COLOR_HLS2BGR);
        });
  }
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = oursMs;
  state.counters["opencv_ms"] = cvMs;
  state.counters["ratio"] = cvMs > 0.0 ? oursMs / cvMs : 0.0;
  engutil::qvReleaseImageHeader(&image);
  engutil::qvReleaseImageHeader(&input);
}
BENCHMARK(BM_PhotographicTone)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GainSolve(benchmark::State& state) {
  Engine engine;
  if (!engine.object) {
    state.SkipWithError("no engine object");
    return;
  }
  const bool full = FullSize();
  const int count = full ? 40 : 10;
  const int runs = full ? 5 : 1;
  constexpr int kSide = 64, kStep = 48;  // neighbours share 16 columns
  std::vector<cv::Point> corners;
  std::vector<cv::UMat> images;
  std::vector<std::pair<cv::UMat, uchar>> masks;
  std::vector<panorama::ImageRenderingInfo> records(static_cast<size_t>(count));
  float degamma[256];
  panorama::PanoramaProcess::ComputeDegammaTable(degamma);
  for (int i = 0; i < count; ++i) {
    const int level = 90 + (i * 37) % 100;
    corners.emplace_back(kStep * i, 0);
    images.push_back(cv::UMat(kSide, kSide, CV_8UC3, cv::Scalar::all(level)));
    masks.emplace_back(cv::UMat(kSide, kSide, CV_8U, cv::Scalar(255)), uchar(255));
    records[static_cast<size_t>(i)].nWidth = records[static_cast<size_t>(i)].nHeight = kSide;
  }
  for (int i = 0; i + 1 < count; ++i) {
    const float a = degamma[90 + (i * 37) % 100], b = degamma[90 + ((i + 1) * 37) % 100];
    records[static_cast<size_t>(i)].vecOverlaps.push_back({i + 1, a, b, 16 * kSide});
    records[static_cast<size_t>(i + 1)].vecOverlaps.push_back({i, b, a, 16 * kSide});
  }
  cv::setNumThreads(engine.get().ShareCount());
  double oursMs = 0.0, cvMs = 0.0;
  for (auto _ : state) {
    std::tie(oursMs, cvMs) = panoramabench::MedianMsAlternating(
        runs, [&] { engine.get().ComputeGainCompensationLeastSquare(records); },
        [&] {
          cv::detail::GainCompensator compensator(1);
          compensator.feed(corners, images, masks);
        });
  }
  state.counters["records"] = count;
  state.counters["ours_ms"] = oursMs;
  state.counters["opencv_ms"] = cvMs;
  state.counters["ratio"] = cvMs > 0.0 ? oursMs / cvMs : 0.0;
}
BENCHMARK(BM_GainSolve)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
