// The transform tool's bicubic transform of an opaque BGRA layer (normal
// mode at 100 %, the engine's plain transform) against cv::warpAffine and
// cv::warpPerspective with INTER_CUBIC and BORDER_TRANSPARENT (target
// pixels outside the mapped source left as they are, as ours leaves them).
// A 6,000 x 4,000 layer (a 24 MP smoke run: 2,000 x 1,500) turned by 10
// degrees and scaled by 1.05 about its centre, or that and a mild
// perspective. Our pool: the engine's four workers, or as many as the
// process may run on; OpenCV takes as many threads as the process may run
// on (pin with taskset for one core or seven). The two are timed in
// alternating order each iteration; the counters are medians. ratio is
// ours / peer; below 1 is faster. The two kernels differ (ours is
// Catmull-Rom with a 1/256 table, OpenCV's a = -0.75 with a 1/32 table),
// so the outputs are compared only for the mean difference of the pixels
// both draw (mean_diff, a few levels on this smooth picture).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LayerBenchTiming.h"
#include "layer/base/LayerWorkerPool.h"
#include "layer/transform/TransformTool.h"

namespace {

using layerbench::FullSize;
using layerbench::Median;

int AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// range(0): 0 affine, 1 perspective; range(1): our pool, 0 for the
// process's cores.
void BM_Transform(benchmark::State& state) {
  const bool perspective = state.range(0) == 1;
  const int cores = AllowedCores();
  const int workers = state.range(1) > 0 ? static_cast<int>(state.range(1)) : cores;
  const int W = FullSize() ? 6000 : 2000, H = FullSize() ? 4000 : 1500;
  cv::Mat source(H, W, CV_8UC4);
  for (int y = 0; y < H; ++y) {
    unsigned char* row = source.ptr<unsigned char>(y);
    for (int x = 0; x < W; ++x) {
      row[4 * x + 0] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.013 + y * 0.004));
      row[4 * x + 1] = static_cast<unsigned char>((x * 255) / W);
      row[4 * x + 2] = static_cast<unsigned char>(((x / 40 + y / 40) % 2) ? 200 : 40);
      row[4 * x + 3] = 255;
    }
  }
  // Source to target, row vector on the left: (x, y) -> (X / w, Y / w).
  const double a = 10.0 * M_PI / 180.0, s = 1.05, cx = W / 2.0, cy = H / 2.0;
  const double m0 = s * std::cos(a), m1 = s * std::sin(a), m4 = -s * std::sin(a), m5 = s * std::cos(a);
  const double m3 = perspective ? 2e-5 * 2000.0 / W : 0.0, m7 = perspective ? 1e-5 * 1500.0 / H : 0.0;
  const double m12 = cx - (m0 * cx + m4 * cy), m13 = cy - (m1 * cx + m5 * cy);
  float matrix[16] = {};
  matrix[0] = static_cast<float>(m0);
  matrix[1] = static_cast<float>(m1);
  matrix[3] = static_cast<float>(m3);
  matrix[4] = static_cast<float>(m4);
  matrix[5] = static_cast<float>(m5);
  matrix[7] = static_cast<float>(m7);
  matrix[10] = 1.0f;
  matrix[12] = static_cast<float>(m12);
  matrix[13] = static_cast<float>(m13);
  matrix[15] = 1.0f;
  cv::Mat affine = (cv::Mat_<double>(2, 3) << matrix[0], matrix[4], matrix[12], matrix[1], matrix[5], matrix[13]);
  cv::Mat homography = (cv::Mat_<double>(3, 3) << matrix[0], matrix[4], matrix[12], matrix[1], matrix[5], matrix[13],
                        matrix[3], matrix[7], matrix[15]);

  Dorvik::LayerWorkerPool pool;
  if (pool.Initialize(workers) != S_OK) state.SkipWithError("pool");
  Dorvik::CTransformTool tool(&pool);
  tool.EnableSSE4(1);
  cv::setNumThreads(cores);
  cv::Mat ours(H, W, CV_8UC4), peer(H, W, CV_8UC4);
  Dorvik::BufferData src{}, dst{};
  src.pBuffer = source.data;
  src.nWidth = W;
  src.nHeight = H;
  src.nStride = static_cast<int>(source.step);
  src.rectROI = {0, 0, W, H};
  dst = src;
  dst.pBuffer = ours.data;
  auto runOurs = [&] { tool.Process(&src, &dst, matrix); };
  auto runPeer = [&] {
    if (perspective)
      cv::warpPerspective(source, peer, homography, peer.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
    else
      cv::warpAffine(source, peer, affine, peer.size(), cv::INTER_CUBIC, cv::BORDER_TRANSPARENT);
  };
  std::vector<double> oursMs, peerMs;
  int round = 0;
  for (auto _ : state) {
    ours.setTo(cv::Scalar::all(0));
    peer.setTo(cv::Scalar::all(0));
    layerbench::TimeTurn(round++, runOurs, runPeer, oursMs, peerMs);
  }
  // The pixels both drew opaquely, away from the layer's edges.
  double sum = 0;
  long count = 0;
  for (int y = 0; y < H; y += 3) {
    const unsigned char* o = ours.ptr<unsigned char>(y);
    const unsigned char* p = peer.ptr<unsigned char>(y);
    for (int x = 0; x < W; x += 3)
      if (o[4 * x + 3] == 255 && p[4 * x + 3] == 255)
        for (int c = 0; c < 3; ++c, ++count) sum += std::abs(int(o[4 * x + c]) - int(p[4 * x + c]));
  }
  const double meanDiff = count ? sum / count : 255.0;
  if (count < static_cast<long>(W / 3) * (H / 3) || meanDiff > 4.0) state.SkipWithError("outputs differ");
  const double o = Median(oursMs), q = Median(peerMs);
  state.counters["ours_ms"] = o;
  state.counters["peer_ms"] = q;
  state.counters["ratio"] = q > 0 ? o / q : 0;
  state.counters["mean_diff"] = meanDiff;
  state.counters["our_workers"] = workers;
  state.counters["peer_threads"] = cores;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_Transform", BM_Transform);
  b->ArgNames({"perspective", "pool"});
  for (int kind : {0, 1})
    for (int pool : {4, 0}) b->Args({kind, pool});
  b->Iterations(7)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
