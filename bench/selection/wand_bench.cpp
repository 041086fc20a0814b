// A magic wand click on a 6000 x 4000 photo-like picture (BENCH_FULL; 600 x
// 400 otherwise; tolerance 0.1, continuous, anti-aliased, merged as a new
// mask) against cv::floodFill (4-connected, fixed range of 25 a channel,
// mask output) plus a 3 x 3 cv::dilate for the ring, at one thread and at
// all cores. After the benchmark table, the wand's time over OpenCV's is
// printed per thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "platform/HostInfo.h"
#include "selection/wand/MagicWand.h"

namespace {

// A hundredth of the pixels (600 x 400) in the smoke pass.
const int kWidth = retouchbench::PictureWidth(), kHeight = retouchbench::PictureHeight();
constexpr float kTolerance = 0.1f;  // t = 26: differences up to 25 pass

// Slow colour waves with grain: a large connected region around the centre
// with ragged borders, as a sky or a wall gives.
const std::vector<unsigned char>& Picture() {
  static const std::vector<unsigned char> pixels = [] {
    std::vector<unsigned char> p(size_t(kWidth) * kHeight * 4);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-3, 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        unsigned char* q = &p[(size_t(y) * kWidth + x) * 4];
        const int wave = int(40.0 * std::sin(x * 0.003) * std::cos(y * 0.004));
        q[0] = static_cast<unsigned char>(std::clamp(120 + wave + grain(rng), 0, 255));
        q[1] = static_cast<unsigned char>(std::clamp(140 + wave / 2 + grain(rng), 0, 255));
        q[2] = static_cast<unsigned char>(std::clamp(90 - wave + grain(rng), 0, 255));
        q[3] = 255;
      }
    return p;
  }();
  return pixels;
}

int g_threads = 1;
bool CountReader(const char* name, int32_t* value) {
  if (std::string(name) == "machdep.cpu.thread_count") {
    *value = g_threads;
    return true;
  }
  return vxsys::DefaultHostSettingReader(name, value);
}

struct Wand {
  explicit Wand(int threads) : mask(size_t(kWidth) * kHeight) {
    g_threads = threads;
    const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(&CountReader);
    wand = std::make_unique<kelto::MagicWand>();
    vxsys::SetHostSettingReader(previous);
    KT_Image source;
    source.width = kWidth, source.height = kHeight, source.channels = 4, source.stride = kWidth * 4;
    source.format = 1;
    source.pixels = const_cast<unsigned char*>(Picture().data());
    wand->Initialize(source);
    view.width = kWidth, view.height = kHeight, view.stride = kWidth, view.pixels = mask.data();
  }
  void Click() { wand->Apply(view, {kWidth / 2, kHeight / 2}, kTolerance, 1, 1, KT_SELECT_NEW); }
  std::unique_ptr<kelto::MagicWand> wand;
  std::vector<unsigned char> mask;
  KT_AlphaImage view;
};

struct OpenCv {
  explicit OpenCv(int threads) {
    cv::setNumThreads(threads);
    const cv::Mat bgra(kHeight, kWidth, CV_8UC4, const_cast<unsigned char*>(Picture().data()));
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    mask.create(kHeight + 2, kWidth + 2, CV_8UC1);
  }
  void Click() {
    mask.setTo(0);
    cv::floodFill(bgr, mask, cv::Point(kWidth / 2, kHeight / 2), cv::Scalar(), nullptr, cv::Scalar::all(25),
                  cv::Scalar::all(25), 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    cv::dilate(mask, ring, cv::Mat::ones(3, 3, CV_8U));
  }
  cv::Mat bgr, mask, ring;
};

int AllCores() { return vxsys::UsableProcessorCount(); }

template <class Tool>
void BM_Click(benchmark::State& state) {
  Tool tool(int(state.range(0)));
  for (auto _ : state) {
    tool.Click();
    benchmark::ClobberMemory();
  }
}
BENCHMARK_TEMPLATE(BM_Click, Wand)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Click, OpenCv)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Tool>
double BestSeconds(int threads) {
  Tool tool(threads);
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    tool.Click();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_Click<Wand>/threads:all", BM_Click<Wand>)
      ->Arg(AllCores())->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Click<OpenCv>/threads:all", BM_Click<OpenCv>)
      ->Arg(AllCores())->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const int threads : {1, AllCores()}) {
    const double wand = BestSeconds<Wand>(threads), opencv = BestSeconds<OpenCv>(threads);
    std::printf("wand / OpenCV at %d thread(s): %.1f ms / %.1f ms = %.2f\n", threads, wand * 1e3, opencv * 1e3,
                wand / opencv);
  }
  return 0;
}
