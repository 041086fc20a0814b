// The panorama feature extractor (two pyramid images, as the stitcher
// calls it) against cv::SIFT::create(2500) on the same grey working copies
// of five photos, 800 x 600, one thread both sides (cv::setNumThreads(1)).
// Where BENCH_FULL is not set: two photos at 400 x 300, one run. Counters:
// the features each side found over all photos, the median milliseconds of
// 5 runs (1 in the smoke pass) and the ratio ours / OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "BenchSize.h"
#include "MedianMs.h"
#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "panorama/geometry/SIFT/SIFT.h"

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

using panoramabench::MedianMs;

void BM_SiftAgainstOpenCv(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<QvImagePtr> photos = WorkingCopies();
  if (photos.empty()) {
    state.SkipWithError("no photos");
    return;
  }
  const int runs = retouchbench::Iterations(5);
  int64_t ours = 0, theirs = 0;
  double oursMs = 0, theirsMs = 0;
  for (auto _ : state) {
    oursMs = MedianMs(runs, [&] {
      ours = 0;
      for (const QvImagePtr& photo : photos) {
        panorama::SIFT sift(nullptr, photo->width, photo->height);
        if (!sift.Initialize()) continue;
        std::vector<panorama::FeaturePoint*> features;
        std::vector<float*> descriptors;
        ours += sift.ExtractSIFTFeatures(photo.get(), 2, features, descriptors, false);
        for (panorama::FeaturePoint* f : features) delete f;
        for (float* d : descriptors) delete[] d;
      }
    });
    theirsMs = MedianMs(runs, [&] {
      theirs = 0;
      cv::Ptr<cv::SIFT> sift = cv::SIFT::create(2500);
      for (const QvImagePtr& photo : photos) {
        const cv::Mat grey(photo->height, photo->width, CV_8UC1, photo->imageData, size_t(photo->rowStride));
        std::vector<cv::KeyPoint> points;
        cv::Mat descriptors;
        sift->detectAndCompute(grey, cv::noArray(), points, descriptors);
        theirs += int64_t(points.size());
      }
    });
  }
  state.counters["threads"] = 1;
  state.counters["features_ours"] = double(ours);
  state.counters["features_opencv"] = double(theirs);
  state.counters["ms_ours"] = oursMs;
  state.counters["ms_opencv"] = theirsMs;
  state.counters["ratio"] = theirsMs > 0 ? oursMs / theirsMs : 0;
}
BENCHMARK(BM_SiftAgainstOpenCv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
