// Image buffer allocation and copy against OpenCV on the same 24-megapixel
// sizes (a hundredth in the smoke pass), timed side by side in each iteration and reported as ratios
// (ours / OpenCV; below 1 is faster).
//
// A fresh block costs little to map and much to fault in, so the allocation
// benchmark writes every page of the new buffer on both sides, as any user
// of it does. The copy runs twice: into a target made before the loop
// (pages present), and into a new buffer made inside the timed span, as a
// script's copy gets one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <opencv2/core.hpp>

#include "BenchSize.h"
#include "buffers/QELImageBuffer.h"

namespace {

// The benchmarks' picture: 24 megapixels with BENCH_FULL, a hundredth of it
// (still a block of its own mapping) otherwise.
const uint kWidth = uint(retouchbench::PictureWidth());
const uint kHeight = uint(retouchbench::PictureHeight());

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

// One byte of every page written, so that each page is faulted in.
void TouchPages(void* pData, size_t nBytes) {
  volatile BYTE* p = static_cast<BYTE*>(pData);
  for (size_t i = 0; i < nBytes; i += 4096) p[i] = 1;
}

void BM_AllocateZeroed(benchmark::State& state) {
  const uint nBpp = uint(state.range(0));
  const size_t nBytes = size_t(kWidth) * kHeight * nBpp;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CQELImageBuffer* pBuffer = new CQELImageBuffer();
    if (!pBuffer->Allocate(kWidth, kHeight, nBpp)) state.SkipWithError("allocation failed");
    TouchPages(pBuffer->GetData(), nBytes);
    pBuffer->Release();
    ours += Seconds(t0);

    t0 = Clock::now();
    {
      cv::Mat mat = cv::Mat::zeros(int(kHeight), int(kWidth), CvType(nBpp));
      TouchPages(mat.data, nBytes);
    }
    theirs += Seconds(t0);
  }
  Report(state, ours, theirs);
}

// Arguments: bytes per pixel, and 1 when the target is made inside the span.
void BM_Copy(benchmark::State& state) {
  const uint nBpp = uint(state.range(0));
  const bool bFresh = state.range(1) != 0;
  CQELImageBuffer* pSource = new CQELImageBuffer();
  CQELImageBuffer* pTarget = new CQELImageBuffer();
  if (!pSource->Allocate(kWidth, kHeight, nBpp) || !pTarget->Allocate(kWidth, kHeight, nBpp)) {
    state.SkipWithError("allocation failed");
    return;
  }
  const unsigned long long nBytes = 1ull * kWidth * kHeight * nBpp;
  pSource->ClearData();
  pTarget->ClearData();
  cv::Mat source(int(kHeight), int(kWidth), CvType(nBpp), cv::Scalar::all(1));
  cv::Mat target(int(kHeight), int(kWidth), CvType(nBpp), cv::Scalar::all(0));

  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (bFresh) {
      CQELImageBuffer* pNew = new CQELImageBuffer();
      if (!pNew->Allocate(kWidth, kHeight, nBpp)) state.SkipWithError("allocation failed");
      BYTE* pPixels = static_cast<BYTE*>(pNew->GetData());
      pSource->CopyBuffer(pPixels, 0, nBytes, true);
      benchmark::ClobberMemory();
      pNew->Release();
    } else {
      BYTE* pPixels = static_cast<BYTE*>(pTarget->GetData());
      pSource->CopyBuffer(pPixels, 0, nBytes, true);
      benchmark::ClobberMemory();
    }
    ours += Seconds(t0);

    t0 = Clock::now();
    if (bFresh) {
      cv::Mat copy = source.clone();
      benchmark::DoNotOptimize(copy.data);
    } else {
      source.copyTo(target);
      benchmark::ClobberMemory();
    }
    theirs += Seconds(t0);
  }
  Report(state, ours, theirs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(nBytes) * 2);
  pSource->Release();
  pTarget->Release();
}

BENCHMARK(BM_AllocateZeroed)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Copy)
    ->ArgNames({"bpp", "fresh"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
