// The multi-frame blend's float pyramid on a 4000 x 3000 plane (a tenth of
// each side at the smoke size): 9 levels down (REDUCE) and every level
// expanded back with the fused subtraction, on the pyramid's workers,
// against cv::buildPyramid and cv::pyrUp of the same levels on OpenCV's
// threads. Counters: each side's call in milliseconds with its spread, ours
// over OpenCV's, the thread counts and peak memory per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "photo/hdr/multiframe/GaussianPyramidPlanar.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 4000 : 400; }
int Height() { return retouchbench::FullSize() ? 3000 : 300; }
constexpr int kLevels = 9;

void DownAndUp(benchmark::State& state) {
  const int W = Width(), H = Height();
  const int stride = (W + 15) & ~15;
  cv::Mat plane(H, W, CV_32FC1);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) plane.at<float>(y, x) = d(rng);
  photo::GaussianPyramidPlanar pyramid;
  const int levels = retouchbench::FullSize() ? kLevels : 6;
  pyramid.Initialize(W, H, levels, true, true, false);
  std::vector<float> band(size_t(stride) * size_t(H)), buffer(size_t(stride) * size_t(H / 2 + 4));
  std::vector<cv::Mat> cvLevels;
  Contender ours, theirs;
  for (auto _ : state) {
    ours([&] {
      pyramid.ConstructGaussianPyramid(plane.ptr<float>(), int(plane.step / sizeof(float)));
      for (int i = pyramid.GetPyramidLevel() - 1; i >= 1; --i)
        pyramid.ComputePyramidUpAndSub(pyramid.GetGaussianPyramid(i, photo::PlanarColorWeight), pyramid.GetWidth(i),
                                       pyramid.GetHeight(i), pyramid.GetGaussianStride(i), band.data(),
                                       pyramid.GetWidth(i - 1), pyramid.GetHeight(i - 1), stride,
                                       buffer.data(), stride);
    });
    theirs([&] {
      cv::buildPyramid(plane, cvLevels, levels - 1, cv::BORDER_REPLICATE);
      cv::Mat up;
      for (int i = levels - 1; i >= 1; --i) cv::pyrUp(cvLevels[size_t(i)], up, cvLevels[size_t(i - 1)].size());
    });
  }
  benchmark::DoNotOptimize(band[0]);
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  state.counters["threads_ours"] = pyramid.GetThreadNumber();
  state.counters["threads_opencv"] = cv::getNumThreads();
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", theirs);
}

}  // namespace

BENCHMARK(DownAndUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
