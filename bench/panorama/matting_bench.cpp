// The burst shot's alpha matting (the soft masking driven by a stroke mask,
// Run over the whole picture) against cv::ximgproc::guidedFilter of the
// same radius and epsilon on the same prior alpha, at the same thread
// count: an ellipse of one photo pasted into a 2000 x 1500 crop of another
// (500 x 375 unless BENCH_FULL is set), the prior the ellipse cut hard, the
// stroke mask a band over its edge. Counters: medians in ms, the ratio ours /
// OpenCV (goal at most 3: the matting does more than one filter) and the
// mean absolute alpha difference over the band (0 ... 255).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "BenchTiming.h"
#include "SquarePhoto.h"
#include "selection/softmask/SoftMasking.h"

namespace {

// The matting's guided-filter radius for a w x h working size.
int FilterRadius(int w, int h) {
  const float r = std::sqrt((float(w) / 1500.0f) * (float(h) / 1500.0f)) * 5.0f;
  return std::clamp(int(std::lround(r)), 2, 5);
}

// The soft masking initialised with the picture and the prior; each Run
// rebuilds its workspace from them, so every Run mattes the same.
struct OurMatting {
  OurMatting(const cv::Mat& picture, const cv::Mat& prior, const cv::Mat& band)
      : alpha(prior.clone()), object(std::make_unique<panorama::kelto::SoftMasking>()) {
    const int w = picture.cols, h = picture.rows;
    cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    KT_Image image;
    image.width = w, image.height = h, image.channels = 4, image.stride = int(bgra.step), image.format = 1;
    image.pixels = bgra.data;
    KT_AlphaImage a;
    a.width = w, a.height = h, a.stride = int(alpha.step), a.pixels = alpha.data;
    mask = engutil::qvCreateImageHeader({w, h}, 8, 1);
    ready = mask && engutil::qvSetImageData(mask, band.data, int(band.step)) == 0 &&
            object->Initialize(image, a, 1.0f) == S_OK;
  }
  ~OurMatting() {
    object->UnInitialize();
    engutil::qvReleaseImageHeader(&mask);
  }
  // The alpha of one Run over the whole picture; zeros when it failed.
  cv::Mat Run() {
    const int w = alpha.cols, h = alpha.rows;
    cv::Mat out(h, w, CV_8UC1, cv::Scalar(0));
    if (!ready || object->Run(1.0f, 0, 0, w, h, mask) != S_OK) return out;
    const engutil::QvImage* result = object->m_pWorkAlpha;
    for (int y = 0; y < h; ++y)
      std::copy_n(result->imageData + size_t(y) * size_t(result->rowStride), w, out.ptr<uint8_t>(y));
    return out;
  }
  cv::Mat bgra, alpha;
  engutil::QvImage* mask = nullptr;
  std::unique_ptr<panorama::kelto::SoftMasking> object;
  bool ready = false;
};

cv::Mat TheirFilter(const cv::Mat& picture, const cv::Mat& prior) {
  cv::Mat grey, out;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  // Epsilon 0.01 on alphas of 0 ... 1 is 0.01 x 255^2 on 8-bit values.
  cv::ximgproc::guidedFilter(grey, prior, out, FilterRadius(picture.cols, picture.rows), 0.01 * 255.0 * 255.0);
  return out;
}

void BM_PhotoCropAgainstGuidedFilter(benchmark::State& state) {
  const int w = retouchbench::Sized(2000, 500), h = retouchbench::Sized(1500, 375);
  const cv::Mat crop = panoramabench::PastedEllipsePhoto(w, h, w * 0.2f, h * 0.25f);
  if (crop.empty()) {
    state.SkipWithError("no photo");
    return;
  }
  const cv::Point centre(w / 2, h / 2);
  const cv::Size radii(int(w * 0.2f), int(h * 0.25f));
  cv::Mat prior(h, w, CV_8UC1, cv::Scalar(0)), band(h, w, CV_8UC1, cv::Scalar(0));
  cv::ellipse(prior, centre, radii, 0, 0, 360, cv::Scalar(255), cv::FILLED);
  cv::ellipse(band, centre, radii, 0, 0, 360, cv::Scalar(255), std::max(4, w / 100));

  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  OurMatting matting(crop, prior, band);
  if (!matting.ready) {
    state.SkipWithError("no soft masking");
    return;
  }
  retouchbench::Contender ours, theirs;
  cv::Mat ourAlpha, theirAlpha;
  for (auto _ : state) {
    ours([&] { ourAlpha = matting.Run(); });
    theirs([&] { theirAlpha = TheirFilter(crop, prior); });
  }
  cv::Mat difference;
  cv::absdiff(ourAlpha, theirAlpha, difference);
  state.counters["threads"] = threads;
  state.counters["radius"] = FilterRadius(w, h);
  state.counters["band_mad"] = cv::mean(difference, band)[0];
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
}

BENCHMARK(BM_PhotoCropAgainstGuidedFilter)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
