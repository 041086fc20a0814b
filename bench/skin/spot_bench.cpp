// The skin engine's spot fill against cv::inpaint (Telea, radius 5) on the
// same marks at the same thread count: a skin texture with dark dots of
// radius 3 ... 6, each marked by its square grown by three pixels; 100
// dots on 4000 x 3000 with BENCH_FULL set, else 10 on 400 x 300. Three
// runs, median and spread; ratio is ours / OpenCV, below 1 is faster; each
// side's mean absolute difference to the clean texture over the marks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchSize.h"
#include "SkinBench.h"

namespace {

// The margin asked for on each side of a mark when its work rectangle is built, and the value
// handed to the timed fill; both uses must stay equal.
constexpr int kMargin = 5;

// Skin of (150, 175, 225) with a fine deterministic grain.
cv::Mat CleanSkin(int width, int height) {
  cv::Mat skin(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps and its top three bits give 0 ... 7, so the grain is -4 ... 3
      // and no channel can leave the byte range (225 + 3 = 228). The same pixel gets the same
      // grain in every run.
      const int grain = int((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 29) - 4;
      skin.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(150 + grain), uchar(175 + grain), uchar(225 + grain), 255);
    }
  return skin;
}

// Mean over the first three channels of the masked pixels; alpha is left out. Each image is
// indexed by its own channel count, so a BGRA picture can be compared with a BGR one. An empty
// mask gives 0.
double MaskedError(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  double sum = 0;
  int64_t n = 0;
  for (int y = 0; y < mask.rows; ++y)
    for (int x = 0; x < mask.cols; ++x)
      if (mask.at<uchar>(y, x) != 0) {
        for (int c = 0; c < 3; ++c) sum += std::abs(int(a.ptr<uchar>(y)[a.channels() * x + c]) - int(b.ptr<uchar>(y)[b.channels() * x + c]));
        n += 3;
      }
  return n > 0 ? sum / double(n) : 0.0;
}

void BM_SpotFill(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const int width = retouchbench::Sized(4000, 400), height = retouchbench::Sized(3000, 300);
  const int spots = retouchbench::Sized(100, 10);
  const cv::Mat clean = CleanSkin(width, height);
  cv::Mat dotted = clean.clone(), mask(height, width, CV_8U, cv::Scalar(0));
  std::vector<engutil::QvRect> marks;
  const int columns = 10, rows = (spots + columns - 1) / columns;
  for (int i = 0; i < spots; ++i) {
    const int radius = 3 + i % 4;
    // Each dot sits at the centre of its grid cell. At 400 x 300 with 10 dots there is one row, so
    // dot 0 is at (20, 150) and the next at x = 60. The largest mark reaches 9 pixels from its
    // centre, 14 with the margin, so neighbours stay apart and inside the picture.
    const int cx = (2 * (i % columns) + 1) * width / (2 * columns), cy = (2 * (i / columns) + 1) * height / (2 * rows);
    cv::circle(dotted, {cx, cy}, radius, cv::Scalar(60, 70, 110, 255), cv::FILLED);
    const int half = radius + 3;
    marks.push_back({cx - half, cy - half, 2 * half + 1, 2 * half + 1});
    mask(cv::Rect(cx - half, cy - half, 2 * half + 1, 2 * half + 1)).setTo(255);
  }

  // The engine's state is set directly: the dotted picture, a map rectangle covering it all and a
  // binary map of 255 throughout.
  skin::SkinBeautify& e = *engine;
  e.m_src_image = engutil::qvCreateImage({width, height}, 8, 4);
  // Copied row by row because the two images may have different strides.
  for (int y = 0; y < height; ++y)
    std::memcpy(e.m_src_image->imageData + int64_t(e.m_src_image->rowStride) * y, dotted.ptr(y), size_t(width) * 4);
  e.m_skin_map_rect = {0, 0, width, height};
  e.m_skin_binary_map = engutil::qvCreateImage({width, height}, 8, 1);
  std::memset(e.m_skin_binary_map->imageData, 255, size_t(e.m_skin_binary_map->rowStride) * size_t(height));
  // Owns the images that the tasks point to, so it must live until the patches are copied out
  // below.
  std::vector<engutil::QvImagePtr> images;
  std::vector<skin::AutoFillSpotTask> tasks;
  for (const engutil::QvRect& r : marks) {
    const engutil::QvRect work = engutil::qvEnlargeROI(r, {width, height}, kMargin, kMargin, kMargin, kMargin, false);
    images.emplace_back(engutil::qvCreateImage({work.width, work.height}, 8, 1));
    engutil::QvImage* m = images.back().get();
    images.emplace_back(engutil::qvCreateImage({r.width, r.height}, 8, 4));
    tasks.push_back({r, work, m, images.back().get()});
  }
  cv::Mat bgr, theirs;
  // cv::inpaint takes three-channel colour, so alpha is dropped before the timing starts.
  cv::cvtColor(dotted, bgr, cv::COLOR_BGRA2BGR);

  std::vector<double> ours, peer;
  for (auto _ : state) {
    ours.push_back(skinbench::Seconds([&] { e.MultiThreadAutoFillSpot(tasks.data(), int(tasks.size()), kMargin); }));
    peer.push_back(skinbench::Seconds([&] { cv::inpaint(bgr, mask, theirs, 5, cv::INPAINT_TELEA); }));
  }
  // The patches left by the last iteration are pasted over the dotted picture.
  cv::Mat filled = dotted.clone();
  for (const skin::AutoFillSpotTask& t : tasks)
    for (int y = 0; y < t.spotRect.height; ++y)
      std::memcpy(filled.ptr(t.spotRect.y + y) + 4 * t.spotRect.x,
                  t.patch->imageData + int64_t(t.patch->rowStride) * y, size_t(t.spotRect.width) * 4);
  skinbench::ReportRuns(state, ours, peer, threads);
  state.counters["ours_error"] = MaskedError(filled, clean, mask);
  state.counters["opencv_error"] = MaskedError(theirs, clean, mask);
  // The error with nothing filled, a baseline for the other two.
  state.counters["dotted_error"] = MaskedError(dotted, clean, mask);
}

}  // namespace

// 1: one thread; 0: every core.
BENCHMARK(BM_SpotFill)->Arg(1)->Arg(0)->Iterations(retouchbench::Iterations(3))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
