// The panorama feature extractor (two pyramid images, as the stitcher
// calls it) against cv::SIFT on the same grey working copies of five
// photos, 800 x 600, one thread both sides (cv::setNumThreads(1)), with
// the count brought as near ours as OpenCV gets: its contrast threshold is
// set, untimed, by bisection between its default (0.04) and a hundredth of
// it toward our count over all photos (within 3 %, no cap on the count).
// Its extrema stop short of ours (about half our count at the lowest
// threshold), so the ratio per feature is given too. Where BENCH_FULL is
// not set: two photos at 400 x 300, one run. The sides alternate run by
// run. Counters: the features each side found, OpenCV's threshold, the
// share of our features with an OpenCV feature within 1.5 pixels, the
// median milliseconds of 5 runs (1 in the smoke pass), the ratio ours /
// OpenCV and the ratio per feature.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "BenchSize.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/geometry/sift/SIFT.h"

namespace {

using engutil::QvImagePtr;
using engutil::QvSize;

const char* const kPhotos[] = {
    "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg", "/usr/share/backgrounds/mate/nature/Garden.jpg",
    "/usr/share/backgrounds/mate/nature/Dune.jpg",        "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    "/usr/share/backgrounds/mate/nature/Storm.jpg",
};

std::vector<QvImagePtr> WorkingCopies() {
  const bool full = retouchbench::FullSize();
  const int count = full ? 5 : 2;
  const QvSize size{full ? 800 : 400, full ? 600 : 300};
  std::vector<QvImagePtr> out;
  for (int i = 0; i < count; ++i) {
    QvImagePtr photo(engutil::qvLoadImageByCGImage(kPhotos[i], 0));
    if (!photo) continue;
    QvImagePtr copy(engutil::qvCreateImage(size, 8, 1));
    engutil::ippiResize(photo.get(), copy.get(), 2);
    out.push_back(std::move(copy));
  }
  return out;
}

// Our features over all photos, their positions photo by photo.
int64_t OurFeatures(const std::vector<QvImagePtr>& photos, std::vector<std::vector<cv::Point2f>>* places) {
  int64_t found = 0;
  if (places) places->assign(photos.size(), {});
  for (size_t i = 0; i < photos.size(); ++i) {
    const QvImagePtr& photo = photos[i];
    panorama::SIFT sift(nullptr, photo->width, photo->height);
    if (!sift.Initialize()) continue;
    std::vector<panorama::FeaturePoint*> features;
    std::vector<float*> descriptors;
    found += sift.ExtractSIFTFeatures(photo.get(), 2, features, descriptors, false);
    for (panorama::FeaturePoint* f : features) {
      if (places) (*places)[i].emplace_back(f->fX, f->fY);
      delete f;
    }
    for (float* d : descriptors) delete[] d;
  }
  return found;
}

int64_t OpenCvFeatures(const std::vector<QvImagePtr>& photos, double contrast,
                       std::vector<std::vector<cv::KeyPoint>>* places) {
  int64_t found = 0;
  if (places) places->assign(photos.size(), {});
  cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3, contrast);
  for (size_t i = 0; i < photos.size(); ++i) {
    const QvImagePtr& photo = photos[i];
    const cv::Mat grey(photo->height, photo->width, CV_8UC1, photo->imageData, size_t(photo->rowStride));
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    sift->detectAndCompute(grey, cv::noArray(), points, descriptors);
    found += int64_t(points.size());
    if (places) (*places)[i] = std::move(points);
  }
  return found;
}

void BM_SiftAgainstOpenCv(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<QvImagePtr> photos = WorkingCopies();
  if (photos.empty()) {
    state.SkipWithError("no photos");
    return;
  }
  std::vector<std::vector<cv::Point2f>> ourPlaces;
  const int64_t wanted = OurFeatures(photos, &ourPlaces);
  // Fewer features the higher the threshold: bisect between OpenCV's
  // default (0.04) and a hundredth of it.
  double low = 0.0004, high = 0.04, contrast = high;
  int64_t count = OpenCvFeatures(photos, contrast, nullptr);
  for (int step = 0; step < 14 && std::llabs(count - wanted) * 100 > 3 * wanted; ++step) {
    contrast = std::sqrt(low * high);
    count = OpenCvFeatures(photos, contrast, nullptr);
    (count > wanted ? low : high) = contrast;
  }
  const int runs = retouchbench::Iterations(5);
  int64_t ours = 0, theirs = 0;
  std::vector<double> oursRuns, theirsRuns;
  std::vector<std::vector<cv::KeyPoint>> theirPlaces;
  for (auto _ : state) {
    for (int r = 0; r < runs; ++r) {
      const bool oursFirst = r % 2 == 0;
      for (int side = 0; side < 2; ++side) {
        const auto start = std::chrono::steady_clock::now();
        if ((side == 0) == oursFirst) {
          ours = OurFeatures(photos, nullptr);
          oursRuns.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        } else {
          theirs = OpenCvFeatures(photos, contrast, &theirPlaces);
          theirsRuns.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
      }
    }
  }
  // Where the two sides agree: our features with one of OpenCV's close by.
  int64_t near = 0;
  for (size_t i = 0; i < ourPlaces.size() && i < theirPlaces.size(); ++i) {
    for (const cv::Point2f& p : ourPlaces[i]) {
      for (const cv::KeyPoint& k : theirPlaces[i]) {
        const cv::Point2f d = k.pt - p;
        if (d.x * d.x + d.y * d.y <= 2.25f) {
          ++near;
          break;
        }
      }
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double oursMs = median(oursRuns), theirsMs = median(theirsRuns);
  state.counters["threads"] = 1;
  state.counters["features_ours"] = double(ours);
  state.counters["features_opencv"] = double(theirs);
  state.counters["opencv_contrast_threshold"] = contrast;
  state.counters["share_ours_near_opencv"] = ours > 0 ? double(near) / double(wanted) : 0.0;
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_opencv"] = theirsMs;
  state.counters["ratio"] = theirsMs > 0 ? oursMs / theirsMs : 0;
  // Per thousand features, for where OpenCV's lowest threshold still finds
  // fewer than ours.
  state.counters["ms_per_1000_ours"] = ours > 0 ? oursMs * 1000.0 / double(ours) : 0;
  state.counters["ms_per_1000_opencv"] = theirs > 0 ? theirsMs * 1000.0 / double(theirs) : 0;
  state.counters["ratio_per_feature"] =
      theirs > 0 && ours > 0 && theirsMs > 0 ? (oursMs / double(ours)) / (theirsMs / double(theirs)) : 0;
}
BENCHMARK(BM_SiftAgainstOpenCv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
