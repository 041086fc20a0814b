// Image buffer allocation and copy against OpenCV on the same 24-megapixel
// sizes, timed side by side in each iteration and reported as ratios
// (ours / OpenCV; below 1 is faster).
//
// Our zero fill comes from calloc, which for blocks this large maps fresh
// zero pages: the allocation does not touch the memory, the first write
// does. The copy benchmark writes into buffers whose pages are all present.
#include <benchmark/benchmark.h>

#include <chrono>
#include <opencv2/core.hpp>

#include "buffers/QELImageBuffer.h"

namespace {

constexpr uint kWidth = 6000;
constexpr uint kHeight = 4000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

int CvType(uint nBytesPerPixel) { return nBytesPerPixel == 8 ? CV_16UC4 : CV_8UC4; }

void Report(benchmark::State& state, double ours, double theirs) {
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours * 1e3 / n;
  state.counters["opencv_ms"] = theirs * 1e3 / n;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_AllocateZeroed(benchmark::State& state) {
  const uint nBpp = uint(state.range(0));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CQELImageBuffer* pBuffer = new CQELImageBuffer();
    if (!pBuffer->Allocate(kWidth, kHeight, nBpp)) state.SkipWithError("allocation failed");
    benchmark::DoNotOptimize(pBuffer->GetData());
    pBuffer->Release();
    ours += Seconds(t0);

    t0 = Clock::now();
    {
      cv::Mat mat = cv::Mat::zeros(int(kHeight), int(kWidth), CvType(nBpp));
      benchmark::DoNotOptimize(mat.data);
    }
    theirs += Seconds(t0);
  }
  Report(state, ours, theirs);
}

void BM_Copy(benchmark::State& state) {
  const uint nBpp = uint(state.range(0));
  CQELImageBuffer* pSource = new CQELImageBuffer();
  CQELImageBuffer* pTarget = new CQELImageBuffer();
  if (!pSource->Allocate(kWidth, kHeight, nBpp) || !pTarget->Allocate(kWidth, kHeight, nBpp)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const unsigned long long nBytes = 1ull * kWidth * kHeight * nBpp;
  BYTE* pTargetPixels = static_cast<BYTE*>(pTarget->GetData());
  // Fault every page in: fresh zero pages are shared until first written.
  pSource->ClearData();
  pTarget->ClearData();
  cv::Mat source(int(kHeight), int(kWidth), CvType(nBpp), cv::Scalar::all(1));
  cv::Mat target(int(kHeight), int(kWidth), CvType(nBpp), cv::Scalar::all(0));

  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    pSource->CopyBuffer(pTargetPixels, 0, nBytes, true);
    benchmark::ClobberMemory();
    ours += Seconds(t0);

    t0 = Clock::now();
    source.copyTo(target);
    benchmark::ClobberMemory();
    theirs += Seconds(t0);
  }
  Report(state, ours, theirs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nBytes) * 2);
  pSource->Release();
  pTarget->Release();
}

BENCHMARK(BM_AllocateZeroed)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
