// The spherical warp of one 1600 x 1200 photo (400 x 300 unless BENCH_FULL
// is set) into its spherical rectangle at its focal length, on the engine's
// workers (task kind 2), against cv::detail::SphericalWarper::warp with
// linear interpolation at the same scale and rotation and the same thread
// count. The focal length makes a quarter turn of latitude a whole number
// of rows, so that OpenCV's rows (measured from the pole) and ours (from
// the equator) line up. Counters: milliseconds on each side (median of 5
// runs, one in the smoke pass), the ratio ours / OpenCV, and the mean and
// largest sample difference over the pixels both sides cover.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "MedianMs.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

void BM_SphericalWarp(benchmark::State& state) {
  IPanorama* object = nullptr;
  if (panorama::CreatePanoramaObject(&object) != S_OK) {
    state.SkipWithError("no engine object");
    return;
  }
  auto& engine = *static_cast<panorama::PanoramaProcess*>(object);
  const bool full = FullSize();
  const int width = full ? 1600 : 400;
  const int height = full ? 1200 : 300;
  // scale x pi / 2 = quarterRows exactly (to single precision).
  const int quarterRows = full ? 1200 : 300;
  const double scale = 2.0 * quarterRows / M_PI;
  const int runs = full ? 5 : 1;

  // A photo-like source: smooth gradients under a fine pattern.
  cv::Mat photo(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      cv::Vec3b& p = photo.at<cv::Vec3b>(y, x);
      p[0] = static_cast<uchar>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.031));
      p[1] = static_cast<uchar>((x * 255) / width);
      p[2] = static_cast<uchar>(((x / 8 + y / 8) & 1) ? 200 : 40);
    }
  engutil::QvImage* source = engutil::qvCreateImageHeader({width, height}, 8, 3);
  engutil::qvSetImageData(source, photo.data, static_cast<int>(photo.step));

  panorama::ImageInfo image(0, width, height, false, 0);
  image.fFocalRatio = static_cast<float>(scale / width);
  panorama::ImageRenderingInfo record;
  record.nWidth = width;
  record.nHeight = height;
  image.GetProjectionMatrix(record.matProjection);

  const int threads = engine.ShareCount();
  cv::setNumThreads(threads);
  cv::detail::SphericalWarper warper(static_cast<float>(scale));
  cv::Mat K = (cv::Mat_<float>(3, 3) << static_cast<float>(scale), 0.f, (width - 1) / 2.0f, 0.f,
               static_cast<float>(scale), (height - 1) / 2.0f, 0.f, 0.f, 1.f);
  cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
  cv::Mat theirs;
  cv::Point corner;
  double cvMs = 0.0, oursMs = 0.0;
  double meanDiff = 0.0;
  int maxDiff = 0;
  for (auto _ : state) {
    cvMs = panoramabench::MedianMs(runs, [&] {
      corner = warper.warp(photo, K, R, cv::INTER_LINEAR, cv::BORDER_CONSTANT, theirs);
    });
    const engutil::QvRect rect{corner.x, corner.y - quarterRows, theirs.cols, theirs.rows};
    engutil::QvImage* picture = nullptr;
    engutil::QvImage* mask = nullptr;
    oursMs = panoramabench::MedianMs(runs, [&] {
      engutil::qvReleaseImage(&picture);
      engutil::qvReleaseImage(&mask);
      picture = engutil::qvCreateImage({rect.width, rect.height}, 8, 3);
      mask = engutil::qvCreateImage({rect.width, rect.height}, 8, 1);
      engine.GetSphericalImageOnWorkers(source, picture, mask, record, rect, static_cast<float>(scale));
    });
    int64_t sum = 0, count = 0;
    for (int y = 0; y < rect.height; ++y)
      for (int x = 0; x < rect.width; ++x) {
        if (!mask->imageData[y * mask->rowStride + x]) continue;
        const cv::Vec3b& t = theirs.at<cv::Vec3b>(y, x);
        if (!t[0] && !t[1] && !t[2]) continue;  // OpenCV's border
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(picture->imageData[y * picture->rowStride + 3 * x + c] - t[c]);
          sum += d;
          maxDiff = std::max(maxDiff, d);
          ++count;
        }
      }
    meanDiff = count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
    engutil::qvReleaseImage(&picture);
    engutil::qvReleaseImage(&mask);
  }
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = oursMs;
  state.counters["opencv_ms"] = cvMs;
  state.counters["ratio"] = cvMs > 0.0 ? oursMs / cvMs : 0.0;
  state.counters["mean_diff"] = meanDiff;
  state.counters["max_diff"] = maxDiff;
  engutil::qvReleaseImageHeader(&source);
  panorama::ReleasePanoramaObject(&object);
}
BENCHMARK(BM_SphericalWarp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
