// The mask tool's feather of an 8-bit mask (a box blur of radius r, then
// one of 3r / 2) against two cv::blur passes with the same radii and the
// same border (samples outside count 0, the divisor kept at the window).
// Masks of 6,000 x 4,000 (24 MP) and 2,100 x 1,400 (2.9 MP), a third of
// each side in a smoke run, radius 20; the arguments are the thread count
// (the tool's pool, OpenCV's threads; pin the process with taskset for one
// core or seven) and the size in megapixels. The two are timed in
// alternating order each iteration; the counters are medians, ms_per_mp
// ours a megapixel. ratio is ours / peer; below 1 is faster.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "LayerBenchTiming.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/edit/MaskTool.h"

namespace {

using layerbench::FullSize;
using layerbench::Median;

void BM_MaskFeather(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool large = state.range(1) >= 24;
  const int scale = FullSize() ? 1 : 3;
  const int W = (large ? 6000 : 2100) / scale, H = (large ? 4000 : 1400) / scale, r = 20;
  std::vector<unsigned char> source(static_cast<size_t>(W) * H);
  std::mt19937 rng(7);
  // Soft-edged discs: a selection's mask, not noise.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) source[static_cast<size_t>(y) * W + x] = ((x / 97 + y / 61) % 3 == 0) ? 255 : 0;
  for (int i = 0; i < W * H / 50; ++i) source[rng() % source.size()] = static_cast<unsigned char>(rng());
  Dorvik::LayerWorkerPool pool;
  if (threads > 1 && pool.Initialize(threads) != S_OK) state.SkipWithError("pool");
  Dorvik::CMaskTool tool(threads > 1 ? &pool : nullptr);
  tool.EnableSSE4(1);
  std::vector<unsigned char> ours(source);
  cv::Mat peer(H, W, CV_8UC1), work(H, W, CV_8UC1);
  cv::setNumThreads(threads);
  Dorvik::BufferData mask{};
  mask.pBuffer = ours.data();
  mask.nWidth = W;
  mask.nHeight = H;
  mask.nStride = W;
  mask.nChannelNumber = 1;
  mask.nColorDepth = Dorvik::COLOR_8BIT;
  mask.rectROI = {0, 0, W, H};
  auto runOurs = [&] {
    Dorvik::FeatherParam p{r};
    tool.Feather(&mask, &p);
  };
  const int r2 = 3 * r / 2;
  auto runPeer = [&] {
    cv::blur(peer, work, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    cv::blur(work, peer, cv::Size(2 * r2 + 1, 2 * r2 + 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
  };
  std::vector<double> oursMs, peerMs;
  int round = 0;
  for (auto _ : state) {
    std::memcpy(ours.data(), source.data(), source.size());
    std::memcpy(peer.data, source.data(), source.size());
    layerbench::TimeTurn(round++, runOurs, runPeer, oursMs, peerMs);
  }
  const double o = Median(oursMs), q = Median(peerMs);
  state.counters["ours_ms"] = o;
  state.counters["peer_ms"] = q;
  state.counters["ratio"] = q > 0 ? o / q : 0;
  state.counters["ms_per_mp"] = o * 1e6 / (static_cast<double>(W) * H);
  state.counters["threads"] = threads;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_MaskFeather", BM_MaskFeather);
  b->ArgNames({"threads", "mp"});
  for (int threads : {1, 7})
    for (int mp : {3, 24}) b->Args({threads, mp});
  b->Iterations(9)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
