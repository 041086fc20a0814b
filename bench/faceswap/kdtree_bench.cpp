// The feature matcher's k-d tree against OpenCV's cv::flann::Index (KDTree,
// one tree) on 5000 indexed rows and 5000 queries of 128 floats (500 x 500
// in the smoke pass): SIFT-like unit rows, four queries in five near an
// indexed row, the rest anywhere. Both build one tree on one thread; both
// search for the two nearest at 128 checks on the same thread count (ours
// on its pool, which follows the process's affinity mask; OpenCV's index
// over the same count of contiguous query blocks in cv::parallel_for_).
// Medians of 5 runs (1 in the smoke pass), the sides taking turns at going
// first; the ratios ours / OpenCV. The outputs are compared with an exact
// scan over every seventh query: each side's share of first neighbours that
// are the true nearest, and the share the two sides agree on, for the near
// queries and those anywhere apart. The trees are drawn from different
// generators, so the shares are close, not equal; on the near queries ours
// must reach 0.98 or OpenCV's less 0.02.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSize.h"
#include "faceswap/models/imagealignment/KDTreeIndex.h"

namespace {

constexpr int kCols = 128;
constexpr int kChecks = 128;

// SIFT-like rows: squared uniform values (a few strong bins), unit length.
cv::Mat RandomRows(int rows, std::mt19937& random) {
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  cv::Mat m(rows, kCols, CV_32F);
  for (int r = 0; r < rows; ++r) {
    float* p = m.ptr<float>(r);
    for (int c = 0; c < kCols; ++c) p[c] = value(random) * value(random);
    cv::normalize(cv::Mat(1, kCols, CV_32F, p), cv::Mat(1, kCols, CV_32F, p));
  }
  return m;
}

// Four in five: an indexed row with noise; the rest anywhere.
cv::Mat Queries(const cv::Mat& data, int rows, std::mt19937& random) {
  cv::Mat m = RandomRows(rows, random);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (int r = 0; r < rows; ++r) {
    if (r % 5 == 4) continue;
    const float* near = data.ptr<float>(int(random() % unsigned(data.rows)));
    float* p = m.ptr<float>(r);
    for (int c = 0; c < kCols; ++c) p[c] = std::max(0.0f, near[c] + noise(random));
  }
  return m;
}

int Nearest(const cv::Mat& data, const float* query) {
  int best = -1;
  double bestDist = 0;
  for (int r = 0; r < data.rows; ++r) {
    const float* p = data.ptr<float>(r);
    double d = 0;
    for (int c = 0; c < kCols; ++c) d += double(p[c] - query[c]) * double(p[c] - query[c]);
    if (best < 0 || d < bestDist) {
      best = r;
      bestDist = d;
    }
  }
  return best;
}

template <class Work>
double Ms(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_TwoNearest(benchmark::State& state) {
  const int rows = retouchbench::Sized(5000, 500);
  const int runs = retouchbench::Sized(5, 1);
  std::mt19937 random(2027);
  const cv::Mat data = RandomRows(rows, random);
  const cv::Mat queries = Queries(data, rows, random);
  const cvflann::Matrix<float> dataRows(const_cast<float*>(data.ptr<float>(0)), size_t(rows), kCols);
  const cvflann::Matrix<float> queryRows(const_cast<float*>(queries.ptr<float>(0)), size_t(rows), kCols);

  yoska::KDTreeIndex ours(dataRows, yoska::KDTreeIndexParams{1});
  const int threads = ours.ThreadCount();
  const int savedThreads = cv::getNumThreads();
  yoska::SearchParams params;
  params.checks = kChecks;
  params.eps = 0.0f;
  params.sorted = true;
  yoska::NeighborLists ourRows;
  yoska::DistanceLists ourDists;

  cv::flann::Index* theirs = nullptr;
  cv::Mat theirRows(rows, 2, CV_32S), theirDists(rows, 2, CV_32F);
  // OpenCV's searches, one contiguous block of queries per thread.
  auto theirSearch = [&] {
    cv::parallel_for_(
        cv::Range(0, threads),
        [&](const cv::Range& blocks) {
          for (int b = blocks.start; b < blocks.end; ++b) {
            const int first = rows * b / threads, end = rows * (b + 1) / threads;
            if (first == end) continue;
            cv::Mat i = theirRows.rowRange(first, end), d = theirDists.rowRange(first, end);
            theirs->knnSearch(queries.rowRange(first, end), i, d, 2, cv::flann::SearchParams(kChecks, 0.0f, true));
          }
        },
        threads);
  };

  std::vector<double> ourBuild, theirBuild, ourSearch, theirSearchMs;
  for (auto _ : state) {
    for (int run = 0; run < runs; ++run) {
      const bool oursFirst = run % 2 == 0;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == oursFirst) {
          ourBuild.push_back(Ms([&] { ours.buildIndex(); }));
          ourSearch.push_back(Ms([&] { ours.knnSearch(queryRows, ourRows, ourDists, 2, params); }));
        } else {
          cv::setNumThreads(1);
          delete theirs;
          theirBuild.push_back(Ms([&] {
            theirs = new cv::flann::Index(data, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_L2);
          }));
          cv::setNumThreads(threads);
          theirSearchMs.push_back(Ms(theirSearch));
        }
      }
    }
  }
  delete theirs;
  cv::setNumThreads(savedThreads);

  // Every seventh query against the exact nearest row, the near ones (the
  // matcher's case) and those anywhere apart.
  struct Share {
    int ours = 0, theirs = 0, same = 0, sampled = 0;
    double Ours() const { return double(ours) / std::max(1, sampled); }
    double Theirs() const { return double(theirs) / std::max(1, sampled); }
    double Same() const { return double(same) / std::max(1, sampled); }
  } near, anywhere;
  for (int q = 0; q < rows; q += 7) {
    const int truth = Nearest(data, queries.ptr<float>(q));
    const int mine = ourRows[size_t(q)].empty() ? -1 : ourRows[size_t(q)][0];
    const int other = theirRows.at<int>(q, 0);
    Share& share = q % 5 == 4 ? anywhere : near;
    share.ours += mine == truth;
    share.theirs += other == truth;
    share.same += mine == other;
    ++share.sampled;
  }
  const double build = Median(ourBuild) / Median(theirBuild), search = Median(ourSearch) / Median(theirSearchMs);
  state.counters["threads"] = threads;
  state.counters["ours_build_ms"] = Median(ourBuild);
  state.counters["opencv_build_ms"] = Median(theirBuild);
  state.counters["ours_search_ms"] = Median(ourSearch);
  state.counters["opencv_search_ms"] = Median(theirSearchMs);
  state.counters["search_ratio"] = search;
  state.counters["build_ratio"] = build;
  state.counters["ours_near_exact"] = near.Ours();
  state.counters["opencv_near_exact"] = near.Theirs();
  state.counters["ours_anywhere_exact"] = anywhere.Ours();
  state.counters["opencv_anywhere_exact"] = anywhere.Theirs();
  std::printf(
      "%d x %d rows, knn 2, %d checks, %d threads: search ours %.2f ms, OpenCV %.2f ms, ratio %.2f; build (1 thread) "
      "ours %.2f ms, OpenCV %.2f ms, ratio %.2f; first neighbour exact, near queries: ours %.3f, OpenCV %.3f, the "
      "same %.3f; anywhere: ours %.3f, OpenCV %.3f, the same %.3f\n",
      rows, rows, kChecks, threads, Median(ourSearch), Median(theirSearchMs), search, Median(ourBuild),
      Median(theirBuild), build, near.Ours(), near.Theirs(), near.Same(), anywhere.Ours(), anywhere.Theirs(),
      anywhere.Same());
  if (near.Ours() < std::min(0.98, near.Theirs() - 0.02))
    state.SkipWithError("our neighbours of the near queries are worse than OpenCV's");
}

}  // namespace

BENCHMARK(BM_TwoNearest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
