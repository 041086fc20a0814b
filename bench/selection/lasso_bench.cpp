// The polygon lasso's fill of a 40-corner polygon combined with the latest
// selection (union), on one core, against cv::fillPoly of the same polygon
// into a cleared mask and cv::bitwise_or with the latest one. 6000 x 4000
// with BENCH_FULL, a hundredth of the pixels else.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "selection/module/src/BasicLasso.h"
#include "BenchCommon.h"
#include "BenchSize.h"
#include "selection/module/src/MaskForms.h"

namespace {

int Medians() { return retouchbench::FullSize() ? 5 : 1; }

using engutil_bench::Seconds;

void BM_BasicLassoEndSelection(benchmark::State& state) {
  cv::setNumThreads(1);
  const int w = retouchbench::PictureWidth(), h = retouchbench::PictureHeight();
  cv::Mat latest(h, w, CV_8UC1, cv::Scalar(0)), ours(h, w, CV_8UC1), peer(h, w, CV_8UC1);
  cv::circle(latest, cv::Point(w / 4, h / 4), h / 5, cv::Scalar(255), cv::FILLED);
  // A star: corners alternating between two radii about the centre.
  std::vector<cv::Point> corners;
  for (int i = 0; i < 40; ++i) {
    const double a = i * 2 * M_PI / 40, r = (i % 2 ? 0.45 : 0.3) * h;
    corners.emplace_back(int(w / 2 + r * std::cos(a)), int(h / 2 + r * std::sin(a)));
  }
  selkit::tagSelectData latestData;
  selkit::m_fnImageBufferToSelectData(w, h, 1, false, latestData);
  latestData.pBuffer = latest.data;
  selkit::CBasicLasso lasso;
  selkit::CSelectionTool tool;
  double tOurs = 0, tPeer = 0;
  for (auto _ : state) {
    lasso.Initialize(latestData);
    for (const cv::Point& p : corners) lasso.AddPoint(p.x, p.y);
    tOurs += Seconds([&] {
      selkit::tagSelectResult result;
      selkit::m_fnImageBufferToSelectData(w, h, 1, false, result.mask);
      result.mask.pBuffer = ours.data;
      std::memset(ours.data, 0, size_t(w) * h);
      lasso.EndSelection(result);
      tool.SelectionMaskOperation(result.mask, latestData, 0, nullptr, result.mask);
    });
    tPeer += Seconds([&] {
      peer.setTo(cv::Scalar(0));
      cv::fillPoly(peer, std::vector<std::vector<cv::Point>>{corners}, cv::Scalar(255));
      cv::bitwise_or(peer, latest, peer);
    });
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * tOurs / n;
  state.counters["fillpoly_or_ms"] = 1000 * tPeer / n;
  state.counters["ratio"] = tPeer > 0 ? tOurs / tPeer : 0;
}

}  // namespace

BENCHMARK(BM_BasicLassoEndSelection)->Iterations(1)->Repetitions(Medians())->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
