// The frame aligner's homography estimation on 2000 matches of which 30 %
// are outliers: GetMotion (6000 four-match samples, scored on the workers,
// refit over the inliers) against cv::findHomography with RANSAC at the
// same 1.25 pixel threshold, in the same iteration. The argument is the
// thread count of both sides: 1, or 0 for every usable core.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's largest corner error against the planted warp
// on a 640 x 480 frame, the inliers each kept, each side's thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "BenchTiming.h"
#include "photo/alignment/ImageAlignment.h"
#include "engutil/host/CpuCount.h"
#include "engutil/random/RandCompatible.h"
#include "photo/multiscale/tests/ThreadNumber.h"

using retouchbench::Contender;
using Aligner = photo::ImageAlignment::ImageAlignment;

namespace {

constexpr int kMatches = 2000;
constexpr float kW = 640, kH = 480;
const double kWarp[9] = {1.02, 0.03, 6.5, -0.02, 0.99, -4.25, 2e-5, -1e-5, 1.0};

void Map(const double* h, double x, double y, double& px, double& py) {
  const double w = h[6] * x + h[7] * y + h[8];
  px = (h[0] * x + h[1] * y + h[2]) / w;
  py = (h[3] * x + h[4] * y + h[5]) / w;
}

double CornerError(const double* h) {
  double worst = 0;
  for (double x : {0.0, double(kW)})
    for (double y : {0.0, double(kH)}) {
      double gx, gy, wx, wy;
      Map(h, x, y, gx, gy);
      Map(kWarp, x, y, wx, wy);
      worst = std::max(worst, std::hypot(gx - wx, gy - wy));
    }
  return worst;
}

struct Matches {
  std::deque<photo::FeaturePoint> points;
  std::vector<photo::ImageAlignment::FeatureMatchInfo> matches;
  std::vector<cv::Point2f> from, to;
  Matches() {
    engutil::RandCompatible random(5);
    auto uniform = [&] { return float(random.Next() % 100000) / 100000.0f; };
    for (int i = 0; i < kMatches; ++i) {
      const float x = 10 + uniform() * (kW - 20), y = 10 + uniform() * (kH - 20);
      double px, py;
      Map(kWarp, x, y, px, py);
      // Sub-pixel noise on the inliers; outliers anywhere in the frame.
      float tx = float(px) + (uniform() - 0.5f) * 0.3f, ty = float(py) + (uniform() - 0.5f) * 0.3f;
      if (i % 10 < 3) tx = uniform() * kW, ty = uniform() * kH;
      points.push_back(photo::FeaturePoint{});
      points.back().fX = x, points.back().fY = y;
      const photo::FeaturePoint* q = &points.back();
      points.push_back(photo::FeaturePoint{});
      points.back().fX = tx, points.back().fY = ty;
      matches.push_back({q, &points.back()});
      from.emplace_back(x, y);
      to.emplace_back(tx, ty);
    }
  }
};

// The engine's suggested thread number for one run, restored after it.
using SuggestedThreads = multiscale_test::ThreadNumber;

void Estimate(benchmark::State& state) {
  const int threads = state.range(0) == 1 ? 1 : retouchbench::UsableCores();
  retouchbench::SetPeerThreads(threads);
  SuggestedThreads suggested(threads);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  Aligner aligner;
  aligner.SetThreadPool(&pool);
  static const Matches data;
  photo::ImageAlignment::MatchList list;
  for (const auto& m : data.matches) list.push_back(&m);

  float ours[9] = {};
  cv::Mat theirs;
  size_t ourInliers = 0;
  int theirInliers = 0;
  Contender us, cv;
  for (auto _ : state) {
    us([&] {
      photo::ImageAlignment::MatchList inliers;
      bool isStatic = false;
      aligner.GetMotion(list, 1.25f, inliers, ours, isStatic);
      ourInliers = inliers.size();
    });
    cv([&] {
      cv::Mat mask;
      theirs = cv::findHomography(data.from, data.to, cv::RANSAC, 1.25, mask);
      theirInliers = cv::countNonZero(mask);
    });
  }
  double h[9], t[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) h[i] = ours[i];
  if (!theirs.empty())
    for (int i = 0; i < 9; ++i) t[i] = theirs.at<double>(i / 3, i % 3);
  retouchbench::ReportTime(state, "ours", us);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(us, cv);
  state.counters["corner_error_ours"] = CornerError(h);
  state.counters["corner_error_opencv"] = CornerError(t);
  state.counters["inliers_ours"] = double(ourInliers);
  state.counters["inliers_opencv"] = theirInliers;
  state.counters["threads_ours"] = aligner.m_nThreadNumber;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

}  // namespace

BENCHMARK(Estimate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    retouchbench::kIterations);

RETOUCH_BENCH_MAIN()
