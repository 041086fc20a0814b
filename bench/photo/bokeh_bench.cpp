// The bokeh blur's Get of a whole 4000 x 3000 photo (BENCH_FULL; 1000 x 750
// otherwise), preview and production, with the circle at strength 100,
// against cv::filter2D with the same disc on the same level: the level's
// weighted colour and its weight plane filtered, colour divided by weight,
// and the result resized to the full size (INTER_LINEAR), as the Get does.
// Each side runs at 1 thread and at every usable core (the manager's
// workers are the suggested thread number, set through ThreadNumber).
// Counters: each side's median call in milliseconds, ours over OpenCV's,
// each side's thread count and peak memory per call.
// Where the time goes (perf record at one thread, full size, production;
// ours about 515 ms a Get): the disc's direct sums on the 1,600 x 1,200
// level with the folding of the mirrored rows about 450 ms (2,405 folded
// taps of value 1 a pixel, B, G, R and weight: 18.5 G additions, whose
// order the output's bytes fix), the 16-bit conversion, the level resize
// and the resize back about 50 ms, splitting the source rows 5 ms. Where
// the processor has AVX-512F the sums run in 512-bit vectors, in the same
// order, and a Get takes about 235 ms on one thread. OpenCV filters the
// 81-pixel kernel through a DFT on one thread whatever the thread setting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "PhotoLikePicture.h"
#include "photo/blur/BokehManager.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

int Width() { return retouchbench::FullSize() ? 4000 : 1000; }
int Height() { return retouchbench::FullSize() ? 3000 : 750; }

const cv::Mat& Source() {
  static const cv::Mat picture = [] {
    cv::Mat p;
    cv::resize(retouchbench::Photo().picture, p, cv::Size(Width(), Height()), 0, 0, cv::INTER_AREA);
    return p;
  }();
  return picture;
}

BokehImage Window(cv::Mat& m) {
  BokehImage r;
  r.nWidth = r.nFullWidth = m.cols;
  r.nHeight = r.nFullHeight = m.rows;
  r.nStride = int32_t(m.step);
  r.pData = m.data;
  return r;
}

// A level picture as a matrix (the manager keeps it).
cv::Mat LevelMat(const engutil::QvImage* image, int type) {
  return cv::Mat(image->height, image->width, type, image->imageData, size_t(image->rowStride));
}

void BokehGet(benchmark::State& state) {
  const bool production = state.range(0) != 0;
  const int threads = state.range(1) > 0 ? int(state.range(1)) : retouchbench::UsableCores();
  state.SetLabel(std::string(production ? "production " : "preview ") + retouchbench::Photo().name);
  cv::setNumThreads(threads);
  setenv("ThreadNumber", std::to_string(threads).c_str(), 1);
  engutil::g_cpu_count.detect();
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  auto manager = std::make_unique<photo::BokehManager>();
  manager->SetThreadPool(&pool);

  cv::Mat source = Source().clone(), ours(source.size(), CV_16UC4), theirs;
  if (manager->SetBokehImage(Window(source)) != S_OK) {
    state.SkipWithError("the Set was refused");
    return;
  }
  const BokehProcessMode mode = production ? photo::kBokehProduction : photo::kBokehPreview;
  // One Get first: it picks the level and builds the disc both sides use.
  manager->GetBokehImage(Window(ours), mode, photo::kBokehCircle, 100);
  const int level = manager->GetChosenLevel();
  const cv::Mat colour = LevelMat(manager->GetLevelColor(level), CV_32FC4);
  const cv::Mat weight = LevelMat(manager->GetLevelWeight(level), CV_32FC1);
  const photo::BokehKernel& k = manager->GetKernel();
  const cv::Mat disc = cv::Mat(k.GetSize(), k.GetSize(), CV_32F, const_cast<float*>(k.GetKernel()),
                               size_t(k.GetStride()) * sizeof(float))
                           .clone();
  state.counters["level"] = level;
  state.counters["kernel"] = k.GetSize();

  Contender us, cv;
  cv::Mat c, w, w4, blurred;
  for (auto _ : state) {
    us([&] { manager->GetBokehImage(Window(ours), mode, photo::kBokehCircle, 100); });
    cv([&] {
      cv::filter2D(colour, c, -1, disc, {-1, -1}, 0, cv::BORDER_REPLICATE);
      cv::filter2D(weight, w, -1, disc, {-1, -1}, 0, cv::BORDER_REPLICATE);
      cv::Mat planes[] = {w, w, w, cv::Mat(w.size(), CV_32F, cv::Scalar(float(cv::sum(disc)[0])))};
      cv::merge(planes, 4, w4);
      cv::divide(c, w4, blurred);
      cv::Mat level16;
      blurred.convertTo(level16, CV_16UC4);
      cv::resize(level16, theirs, source.size(), 0, 0, cv::INTER_LINEAR);
    });
  }
  photobench::Report(state, us, cv, threads);
  manager.reset();
  unsetenv("ThreadNumber");
  engutil::g_cpu_count.detect();
}

}  // namespace

BENCHMARK(BokehGet)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"production", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
