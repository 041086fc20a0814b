// The smart lasso's live wire against OpenCV's intelligent scissors on one
// crop of a photo, one thread on both sides, both searching the same
// rectangle: the pair's bounding box grown by half its size each side, as
// the lasso routes a piece. Each search of ours is one ComputeBoundary (the
// rectangle's cost map, search, refinement; the image's low-scale edges are
// made once, outside the timing); each of OpenCV's is applyImage on the
// rectangle (its features), buildMap from the start and getContour to the
// end. OpenCV's buildMap over the whole 4000 x 3000 crop takes seconds per
// search, which 200 pairs and 5 runs cannot afford. Counters: each side's median milliseconds
// per search over the runs, their ratio (ours / OpenCV's, below 1 is
// faster), the mean distance in pixels from our path's points to the
// nearest point of OpenCV's, the thread counts and each side's peak memory.
//
// Full size (BENCH_FULL set): a 4000 x 3000 crop of the 5640 x 3172 photo,
// 200 pairs 60 to 400 pixels apart. Smoke size: a 400 x 300 crop and 10
// pairs 6 to 40 apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

#include "BenchTiming.h"
#include "selection/image/SelectionImage.h"
#include "selection/lasso/BoundarySearch.h"

namespace {

using retouchbench::Contender;
using retouchbench::FullSize;

const char kPhoto[] = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Setup {
  int width, height, pairs, minDistance, maxDistance;
};
Setup Size() { return FullSize() ? Setup{4000, 3000, 200, 60, 400} : Setup{400, 300, 10, 6, 40}; }

// The centre crop of the photo (smoothed noise of the same size where the
// photo is missing), BGR.
const cv::Mat& Crop() {
  static const cv::Mat crop = [] {
    const Setup s = Size();
    cv::Mat photo = cv::imread(kPhoto, cv::IMREAD_COLOR);
    if (photo.cols < s.width || photo.rows < s.height) {
      photo.create(s.height, s.width, CV_8UC3);
      cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::blur(photo, photo, {9, 9});
    }
    const cv::Rect r((photo.cols - s.width) / 2, (photo.rows - s.height) / 2, s.width, s.height);
    return photo(r).clone();
  }();
  return crop;
}

struct Pair {
  cv::Point start, end;
  cv::Rect rect;  // the searched rectangle
};

// Fixed pairs: a random start and a random direction and distance, kept
// when the end lies inside the crop.
const std::vector<Pair>& Pairs() {
  static const std::vector<Pair> pairs = [] {
    const Setup s = Size();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> px(0, s.width - 1), py(0, s.height - 1);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), distance(s.minDistance, s.maxDistance);
    std::vector<Pair> out;
    while (int(out.size()) < s.pairs) {
      const cv::Point a(px(rng), py(rng));
      const double t = angle(rng), d = distance(rng);
      const cv::Point b(int(std::lround(a.x + d * std::cos(t))), int(std::lround(a.y + d * std::sin(t))));
      if (b.x < 0 || b.y < 0 || b.x >= s.width || b.y >= s.height) continue;
      const engutil::QvRect box{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x) + 1, std::abs(b.y - a.y) + 1};
      const engutil::QvRect r = kelto::tq_EnlargeROI(box, engutil::QvSize{s.width, s.height}, 0.5f, false);
      out.push_back({a, b, cv::Rect(r.x, r.y, r.width, r.height)});
    }
    return out;
  }();
  return pairs;
}

using Paths = std::vector<std::vector<cv::Point>>;

struct Ours {
  Ours() {
    const cv::Mat& crop = Crop();
    header.reset(engutil::qvCreateImageHeader(engutil::QvSize{crop.cols, crop.rows}, 8, 3));
    engutil::qvSetImageData(header.get(), crop.data, int(crop.step));
    search.Allocate(header.get(), false);
  }
  void Run(Paths& out) {
    out.clear();
    for (const Pair& p : Pairs()) {
      path.clear();
      search.ComputeBoundary(path, {p.start.x, p.start.y}, {p.end.x, p.end.y},
                             engutil::QvRect{p.rect.x, p.rect.y, p.rect.width, p.rect.height}, history, nullptr, 0);
      out.emplace_back();
      for (const engutil::QvPoint& q : path) out.back().emplace_back(q.x, q.y);
    }
  }
  engutil::QvImagePtr header;
  kelto::BoundarySearch search;
  kelto::PathHistory history;
  std::vector<engutil::QvPoint> path;
};

// The same Canny thresholds as our per-search detector.
struct OpenCv {
  void Run(Paths& out) {
    out.clear();
    for (const Pair& p : Pairs()) {
      cv::segmentation::IntelligentScissorsMB tool;
      tool.setEdgeFeatureCannyParameters(50, 100);
      tool.applyImage(Crop()(p.rect));
      tool.buildMap(p.start - p.rect.tl());
      out.emplace_back();
      tool.getContour(p.end - p.rect.tl(), out.back());
      for (cv::Point& q : out.back()) q += p.rect.tl();
    }
  }
};

// The mean over our points of the distance to the nearest point of the
// peer's path for the same pair.
double MeanDistance(const Paths& ours, const Paths& theirs) {
  double sum = 0;
  long long n = 0;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    if (theirs[i].empty()) continue;
    for (const cv::Point& p : ours[i]) {
      double best = std::numeric_limits<double>::max();
      for (const cv::Point& q : theirs[i]) best = std::min(best, double((p - q).dot(p - q)));
      sum += std::sqrt(best);
      ++n;
    }
  }
  return n ? sum / double(n) : 0;
}

void BM_LiveWire(benchmark::State& state) {
  const int saved = cv::getNumThreads();
  cv::setNumThreads(1);
  Ours ours;
  OpenCv theirs;
  Contender oursTime, theirsTime;
  Paths oursPaths, theirsPaths;
  for (auto _ : state) {
    oursTime([&] { ours.Run(oursPaths); });
    theirsTime([&] { theirs.Run(theirsPaths); });
  }
  const double pairs = double(Pairs().size());
  const double oursMs = oursTime.Median() * 1e3 / pairs, theirsMs = theirsTime.Median() * 1e3 / pairs;
  const double distance = MeanDistance(oursPaths, theirsPaths);
  state.counters["ours_ms_per_search"] = oursMs;
  state.counters["opencv_ms_per_search"] = theirsMs;
  state.counters["ratio"] = retouchbench::Ratio(oursTime, theirsTime);
  state.counters["mean_distance_px"] = distance;
  state.counters["ours_threads"] = 1;
  state.counters["opencv_threads"] = cv::getNumThreads();
  state.counters["ours_peak_MB"] = double(oursTime.peakBytes) / (1 << 20);
  state.counters["opencv_peak_MB"] = double(theirsTime.peakBytes) / (1 << 20);
  std::printf("live wire / intelligent scissors, %d x %d, %zu searches, 1 thread: %.2f ms / %.2f ms per search = %.3f;"
              " mean distance %.2f px\n",
              Crop().cols, Crop().rows, Pairs().size(), oursMs, theirsMs, retouchbench::Ratio(oursTime, theirsTime),
              distance);
  cv::setNumThreads(saved);
}
BENCHMARK(BM_LiveWire)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
