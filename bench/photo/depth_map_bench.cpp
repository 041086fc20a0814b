// The stereo depth map generator's pixel work on the benchmarks' photo at
// the largest working size (800 x 600; 400 x 300 in the smoke pass): its
// plain rows against its SSE2 rows, in the same iteration, on the same
// generator and maps (the cues run once, beforehand). The argument is the
// thread count of both sides (the generator's workers and the pool): 1, 2,
// 4, 8 below the usable cores, then 0 for every usable core.
//   Fusion: the whole FuseDepthCue (fusion, closing, slope term, level
//     shift, smoothing, fall-off bound, edge refinement);
//   PostProcess: the smoothing tail alone on the fused map;
//   EdgeRefine: the gradient and the edge step alone.
// Both sides must give the same bytes. Counters: each side's median call in
// milliseconds with its spread, SSE2 over plain, each side's thread count
// and peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "HdrBenchPlane.h"
#include "PhotoAtSize.h"
#include "photo/stereo/DepthMapGenerator.h"
#include "photo/image/ImageInfo.h"
#include "photo/base/AmbrelThreads.h"

using photo::RowForm;
using retouchbench::Contender;

namespace {

// Half as wide and high in the smoke pass.
const int kW = retouchbench::Sized(800, 400), kH = retouchbench::Sized(600, 300);

// The photo into every working-size form the cues read; the padding rows
// and columns repeat the last ones.
void FillWorkingPicture(photo::ImageInfo& info) {
  info.Initialize(kW, kH);
  const cv::Mat bgr = photobench::PhotoAtSize(kW, kH);
  cv::Mat ycc, bgra;
  cv::cvtColor(bgr, ycc, cv::COLOR_BGR2YCrCb);
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  photo::BYTEImage_YV12& p = info.smallYV12;
  const int S = p.nAlignedWidth, R = p.nAlignedHeight;
  for (int y = 0; y < R; ++y)
    for (int x = 0; x < S; ++x) {
      const cv::Vec3b v = ycc.at<cv::Vec3b>(std::min(y, kH - 1), std::min(x, kW - 1));
      p.pY[size_t(y) * S + x] = v[0];
      if (y % 2 == 0 && x % 2 == 0) {
        const size_t c = size_t(y / 2) * (S / 2) + x / 2;
        p.pV[c] = v[1];
        p.pU[c] = v[2];
      }
    }
  photo::BYTEImage_RGB32& c = info.smallImage;
  for (int y = 0; y < c.nAlignedHeight; ++y)
    std::memcpy(c.pData + size_t(y) * c.nStride, bgra.ptr(std::min(y, kH - 1)), size_t(kW) * 4);
  photo::FloatImage_RGB& f = info.smallPlanes;
  for (int y = 0; y < f.nAlignedHeight; ++y)
    for (int x = 0; x < f.nStride; ++x) {
      const cv::Vec3b v = bgr.at<cv::Vec3b>(std::min(y, kH - 1), std::min(x, kW - 1));
      const size_t i = size_t(y) * f.nStride + x;
      f.pBlue[i] = v[0] / 255.0f;
      f.pGreen[i] = v[1] / 255.0f;
      f.pRed[i] = v[2] / 255.0f;
    }
  std::memset(info.smallMap.pData, 0, size_t(info.smallMap.nAlignedWidth) * info.smallMap.nAlignedHeight);
}

// One case: `work` on the generator's map, first with the plain rows, then
// with the SSE2 rows, each side from the same starting map.
void Race(benchmark::State& state, const std::function<void(photo::DepthMapGenerator&, uint8_t*)>& work) {
  const int threads = hdrbench::Threads(state);
  hdrbench::SetEngineThreads(threads);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  photo::ImageInfo info;
  FillWorkingPicture(info);
  photo::DepthMapGenerator generator;
  generator.SetThreadPool(&pool);
  AmbrelParameter parameter;
  parameter.bEdgeRefine = true;
  generator.SetParameter(parameter);
  generator.Initialize(&info);
  generator.GetDepthMap();  // the cues and the subject, once

  const int S = info.smallMap.nAlignedWidth, R = info.smallMap.nAlignedHeight;
  const size_t n = size_t(S) * R;
  const std::vector<uint8_t> start(info.smallMap.pData, info.smallMap.pData + n);
  std::vector<uint8_t> plain(n), simd(n);
  auto run = [&](RowForm form, std::vector<uint8_t>& out) {
    generator.SetRowForm(form);
    std::copy(start.begin(), start.end(), info.smallMap.pData);
    work(generator, info.smallMap.pData);
    std::copy(info.smallMap.pData, info.smallMap.pData + n, out.begin());
  };
  Contender plainSide, simdSide;
  for (auto _ : state) {
    plainSide([&] { run(RowForm::kPlain, plain); });
    simdSide([&] { run(RowForm::kVector, simd); });
  }
  retouchbench::CheckSame(state, "depth", cv::Mat(R, S, CV_8U, simd.data()), cv::Mat(R, S, CV_8U, plain.data()), 0);
  state.SetLabel(retouchbench::Photo().name);
  retouchbench::ReportTime(state, "plain", plainSide);
  retouchbench::ReportTime(state, "simd", simdSide);
  state.counters["ratio"] = retouchbench::Ratio(simdSide, plainSide);
  state.counters["threads_plain"] = generator.WorkerCount();
  state.counters["threads_simd"] = generator.WorkerCount();
  retouchbench::ReportPeak(state, "plain", plainSide);
  retouchbench::ReportPeak(state, "simd", simdSide);
}

void Fusion(benchmark::State& state) {
  Race(state, [](photo::DepthMapGenerator& g, uint8_t* depth) { g.FuseDepthCue(depth); });
}
void PostProcess(benchmark::State& state) {
  Race(state, [](photo::DepthMapGenerator& g, uint8_t* depth) { g.PostProcessDepth(depth); });
}
void EdgeRefine(benchmark::State& state) {
  Race(state, [](photo::DepthMapGenerator& g, uint8_t* depth) { g.EnhanceEdgeDepth(depth); });
}

void Threads(benchmark::internal::Benchmark* b) {
  for (int64_t n : retouchbench::ThreadSteps()) b->Arg(n);
}

}  // namespace

BENCHMARK(Fusion)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(PostProcess)
    ->Apply(Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);
BENCHMARK(EdgeRefine)
    ->Apply(Threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
