// The cost of one brush stamp and how soon a long stroke answers a cancel.
// A stroke of 16,000 stamps (radius 9, the dense strokes a script sends)
// is drawn into a 96 x 72 and a 2000 x 1500 16-bit mask, at 1 thread and at
// every processor; the counters give the seconds per stamp. The cancel
// case sets the render's cancel flag 20 ms into a stroke of 200,000 large
// stamps and reports how long the drawing went on after it. OpenCV's
// cv::circle drawing the same stamps (a flat disc, no fall-off) stands
// beside it as the peer: the ratio is ours / theirs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/brush/BrushAdjustment.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "BenchSize.h"
#include "StrokeTiming.h"

namespace {

using Clock = std::chrono::steady_clock;

using stroketiming::SetThreads;

BrushInfo Stroke(int nStamps, int w, int h, float radius) {
  BrushInfo b;
  for (int k = 0; k < nStamps; ++k) {
    BrushPointFSetting p;
    p.nMaskID = 1;
    p.fPosX = float((k * 37) % w);
    p.fPosY = float((k * 13 + k / w) % h);
    p.fInnerRadius = radius * 0.6f, p.fOuterRadius = radius;
    p.nFlow = 60;
    p.bNewStroke = k == 0;
    b.vecPoint.push_back(p);
  }
  return b;
}

struct Mask {
  std::vector<uint16_t> px;
  tagBufferData data;
  Mask(int w, int h) : px(size_t(w) * h, 0) {
    data.pBuffer = reinterpret_cast<BYTE*>(px.data());
    data.nWidth = w, data.nHeight = h, data.nStride = 2 * w;
    data.nChannelBoundary = 4095, data.ePixelFormat = PIXEL_GRAY16, data.nColorDepth = 16;
  }
};

void BM_Stroke(benchmark::State& state) {
  const int w = int(state.range(0)), h = w * 3 / 4, nStamps = 16000;
  SetThreads(int(state.range(1)));
  RetouchModuleInfo::s_bEnableSBMT = true;
  const BrushInfo stroke = Stroke(nStamps, w, h, 9.0f);
  Mask mask(w, h);
  cv::Mat peer(h, w, CV_16UC1, cv::Scalar(0));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    BrushInfo b = stroke;
    CBrushAdjustment painter;
    const auto t0 = Clock::now();
    painter.GetMask(&b, tagPixelBuffer{}, 0, 0, mask.data, false, false);
    const auto t1 = Clock::now();
    for (const BrushPointFSetting& p : stroke.vecPoint)
      cv::circle(peer, cv::Point(int(p.fPosX), int(p.fPosY)), int(p.fOuterRadius), cv::Scalar(4095), cv::FILLED);
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(mask.px.data());
  }
  state.counters["s_per_stamp"] = ours / double(state.iterations()) / nStamps;
  state.counters["stroke_s"] = ours / double(state.iterations());
  state.counters["ratio_vs_cv_circle"] = theirs > 0 ? ours / theirs : 0.0;
  SetThreads(0);
}
BENCHMARK(BM_Stroke)->Args({96, 1})->Args({96, 0})->Args({2000, 1})->Args({2000, 0})->Unit(benchmark::kMillisecond);

void BM_CancelLatency(benchmark::State& state) {
  SetThreads(0);
  RetouchModuleInfo::s_bEnableSBMT = true;
  const int w = 2000, h = 1500;
  const BrushInfo stroke = Stroke(200000, w, h, 120.0f);
  Mask mask(w, h);
  double after = 0;
  for (auto _ : state) {
    BrushInfo b = stroke;
    CBrushAdjustment painter;
    after += stroketiming::SecondsAfterCancel([&](const std::atomic<bool>* pCancel) {
      painter.GetMask(&b, tagPixelBuffer{}, 0, 0, mask.data, false, false, pCancel);
    });
  }
  state.counters["s_after_cancel"] = after / double(state.iterations());
}
BENCHMARK(BM_CancelLatency)->Iterations(retouchbench::Iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
