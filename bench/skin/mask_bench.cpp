// The skin engine's mask tools against OpenCV doing the same work on the
// same blob mask in the same iteration: the scan-line fill of the
// background from a corner against cv::floodFill (4-connected), hole
// filling against cv::floodFill from the border plus a threshold, and
// opening with a square against cv::morphologyEx (replicated border) at the
// same thread count. 4000 x 3000 with BENCH_FULL set, else the smoke size;
// ratio is ours / OpenCV, below 1 is faster (the opening: medians of the
// iterations). Each case checks that both sides agree.
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "SkinBench.h"

namespace {

int W() { return retouchbench::FullSize() ? 4000 : 400; }
int H() { return retouchbench::FullSize() ? 3000 : 300; }

// Filled discs and rings (rings make holes) on black.
const cv::Mat& Blobs() {
  static const cv::Mat mask = [] {
    cv::Mat m(H(), W(), CV_8U, cv::Scalar(0));
    std::mt19937 rng(11);
    const int n = W() * H() / 20000;
    for (int i = 0; i < n; ++i) {
      const cv::Point c(int(rng() % unsigned(W())), int(rng() % unsigned(H())));
      const int r = 3 + int(rng() % unsigned(std::max(4, W() / 80)));
      if (i % 3 == 0)
        cv::circle(m, c, r, cv::Scalar(255), std::max(1, r / 4));
      else
        cv::circle(m, c, r, cv::Scalar(255), cv::FILLED);
    }
    return m;
  }();
  return mask;
}

// Both sides on copies of the blob mask, one thread each; the outputs
// must agree.
void CompareOneThread(benchmark::State& state, const std::function<void(cv::Mat&, skin::SBFloodFillTool&)>& ours,
                      const std::function<void(cv::Mat&)>& peer, const char* differ) {
  const cv::Mat& blobs = Blobs();
  skin::SBFloodFillTool tool;
  tool.Initialize(W(), H());
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    cv::Mat a = blobs.clone(), b = blobs.clone();
    mine += skinbench::Seconds([&] { ours(a, tool); });
    theirs += skinbench::Seconds([&] { peer(b); });
    if (cv::countNonZero(a != b) != 0) state.SkipWithError(differ);
  }
  skinbench::Report(state, mine, theirs, 1);
}

void BM_FloodFill(benchmark::State& state) {
  CompareOneThread(
      state,
      [](cv::Mat& m, skin::SBFloodFillTool& tool) {
        skin::SBConnectedComponent c;
        tool.FloodFill_4Connect(m.data, int(m.step), {0, 0}, 128, c);
      },
      [](cv::Mat& m) { cv::floodFill(m, cv::Point(0, 0), cv::Scalar(128), nullptr, 0, 0, 4); }, "the fills differ");
}

void BM_FillHoles(benchmark::State& state) {
  auto engine = skinbench::Engine(1);
  CompareOneThread(
      state,
      [&](cv::Mat& m, skin::SBFloodFillTool& tool) {
        engutil::QvImage header{W(), H(), 8, 1, int(m.step), {0, 0, W(), H()}, m.data, true};
        engine->FillHoleBinaryBySBFloodFill(&header, tool);
      },
      [](cv::Mat& m) {
        auto fill = [&](int x, int y) {
          if (m.at<uchar>(y, x) == 0) cv::floodFill(m, cv::Point(x, y), cv::Scalar(128), nullptr, 0, 0, 4);
        };
        for (int x = 0; x < W(); ++x) fill(x, 0), fill(x, H() - 1);
        for (int y = 0; y < H(); ++y) fill(0, y), fill(W() - 1, y);
        cv::Mat border = m == 128;
        cv::bitwise_not(border, m);
      },
      "the hole fills differ");
}

void BM_Opening(benchmark::State& state) {
  const int threads = skinbench::Threads(state);
  cv::setNumThreads(threads);
  auto engine = skinbench::Engine(threads);
  const cv::Mat& blobs = Blobs();
  const int k = 7;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
  std::vector<double> mine, theirs;
  for (auto _ : state) {
    cv::Mat ours = blobs.clone(), peer;
    const auto runOurs = [&] {
      mine.push_back(skinbench::Seconds(
          [&] { engine->BinaryImageMorphing(ours.data, int(ours.step), IppiSize{W(), H()}, k, true); }));
    };
    const auto runPeer = [&] {
      theirs.push_back(skinbench::Seconds([&] {
        cv::morphologyEx(blobs, peer, cv::MORPH_OPEN, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      }));
    };
    // The side that goes first takes turns.
    if (mine.size() % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
    if (cv::countNonZero(ours != peer) != 0) state.SkipWithError("the openings differ");
  }
  skinbench::ReportRuns(state, mine, theirs, threads);
}

}  // namespace

BENCHMARK(BM_FloodFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillHoles)->Unit(benchmark::kMillisecond);
// 1: one thread; 0: every core.
BENCHMARK(BM_Opening)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
