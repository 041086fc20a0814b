// The engine's morphology tool on a mask of the benchmarks' 24-megapixel
// picture (BENCH_FULL; a hundredth of it otherwise): the green plane above
// its mean. Against OpenCV on the same mask in the same iteration:
//   Dilate with radius 3 against cv::dilate with a 7 x 7 square, one thread
//   each (the tool's square filters run on the calling thread): equal;
//   GradientMap (one worker per usable core, on a shared pool) against
//   cv::distanceTransform(DIST_L1) of the same mask: the largest distance of
//   each must agree.
// Counters: each side's median call in milliseconds, ours over OpenCV's,
// each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "PhotoLikePicture.h"
#include "engutil/morphology/MorphologyTool.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth, kH = retouchbench::kPictureHeight;

const cv::Mat& Mask() {
  static const cv::Mat mask = [] {
    cv::Mat g16, m;
    cv::extractChannel(retouchbench::Photo().picture, g16, 1);
    cv::compare(g16, cv::mean(g16)[0], m, cv::CMP_GT);
    return m;
  }();
  return mask;
}

void Report(benchmark::State& state, const Contender& ours, const Contender& cv, int oursThreads, int cvThreads) {
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", cv);
  state.counters["ratio"] = retouchbench::Ratio(ours, cv);
  state.counters["threads_ours"] = oursThreads;
  state.counters["threads_opencv"] = cvThreads;
  retouchbench::ReportPeak(state, "ours", ours);
  retouchbench::ReportPeak(state, "opencv", cv);
}

void DilateRadius3(benchmark::State& state) {
  cv::setNumThreads(1);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& mask = Mask();
  engutil::MorphologyTool tool;
  tool.Initialize(kW, kH);
  cv::Mat ours, theirs;
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {7, 7});
  Contender us, cv;
  for (auto _ : state) {
    mask.copyTo(ours);
    us([&] { tool.Dilate(ours.data, int(ours.step), 3); });
    cv([&] { cv::dilate(mask, theirs, square); });
  }
  retouchbench::CheckSame(state, "dilate", ours, theirs, 0);
  Report(state, us, cv, 1, 1);
}

void GradientMap(benchmark::State& state) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const cv::Mat& mask = Mask();
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  engutil::MorphologyTool tool;
  tool.SetThreadPool(&pool);
  tool.Initialize(kW, kH);
  const int mapStride = (kW + 15) & ~15;
  std::vector<int16_t> map(size_t(mapStride) * kH);
  int32_t total = 0, minimum = 0;
  cv::Mat distance;
  Contender us, cv;
  for (auto _ : state) {
    us([&] { tool.GradientMap(mask.data, int(mask.step), map.data(), mapStride, &total, &minimum); });
    cv([&] { cv::distanceTransform(mask, distance, cv::DIST_L1, 3, CV_32F); });
  }
  double largest = 0;
  cv::minMaxLoc(distance, nullptr, &largest);
  state.counters["distance_ours"] = total - minimum + 1;
  state.counters["distance_opencv"] = largest;
  if (total - minimum + 1 != int(largest)) {
    ++retouchbench::Mismatches();
    state.SkipWithError("the largest interior distances differ");
  }
  Report(state, us, cv, std::min(threads, tool.m_nThreadCount), cv::getNumThreads());
}

}  // namespace

BENCHMARK(DilateRadius3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(GradientMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
