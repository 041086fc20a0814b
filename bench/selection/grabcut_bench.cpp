// One brush stroke of the grab-cut segmenter (Prepare(4), the stroke
// trimap, two coarse-to-fine passes) on the quality picture, a textured disc
// on a textured background, 320 x 240 in the smoke pass and 1280 x 960 with
// BENCH_FULL, against cv::grabCut initialised with the same scribbles as
// sure labels and everything else probably background (two iterations), at
// one thread and at all cores. After the table each side's overlap with the
// disc and the time ratio are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "platform/HostInfo.h"
#include "selection/tests/GrabcutPictures.h"

namespace {

const int kWidth = retouchbench::Sized(1280, 320), kHeight = retouchbench::Sized(960, 240);

grabcuttest::DiscPicture& Picture() {
  static grabcuttest::DiscPicture p(kWidth, kHeight, false, false);
  return p;
}

// Scribbles: a foreground disc at the centre and a background one on each
// side of the disc.
const grabcuttest::Strokes& Scribbles() {
  static const grabcuttest::Strokes s = [] {
    grabcuttest::Strokes m(kWidth, kHeight);
    const int r = kHeight / 20;
    m.Disc(kWidth / 2, kHeight / 2, r, 1);
    m.Disc(kWidth / 2 - kHeight / 3 - kHeight / 10, kHeight / 2, r * 2 / 3, 2);
    m.Disc(kWidth / 2 + kHeight / 3 + kHeight / 10, kHeight / 2, r * 2 / 3, 2);
    return m;
  }();
  return s;
}

struct Segmenter {
  explicit Segmenter(int threads) : mask(size_t(kWidth) * kHeight) {
    g = grabcuttest::MakeGrabcut(threads);
    g->Initialize(Picture().image.pixels.data(), kWidth, kHeight, Picture().image.step);
  }
  void Stroke() {
    const int r = kHeight / 20;
    g->SetBrushInfo(kWidth / 2, kHeight / 2, r);
    g->Prepare(4);
    kelto::QvRect stroke{0, 0, kWidth, kHeight};
    kelto::QvRect brush{kWidth / 2 - r, kHeight / 2 - r, 2 * r + 1, 2 * r + 1};
    g->SetTrimapData(stroke, brush, Scribbles().View(), false, 1.0f);
    g->ProcessGrabcut(2, nullptr);
    g->GetSegmentationResult(mask.data(), kWidth, kHeight, kWidth);
  }
  std::unique_ptr<kelto::Grabcut> g;
  std::vector<unsigned char> mask;
};

struct OpenCv {
  explicit OpenCv(int threads) : mask(size_t(kWidth) * kHeight) {
    cv::setNumThreads(threads);
    bgr = cv::Mat(kHeight, kWidth, CV_8UC3, Picture().image.pixels.data(), size_t(Picture().image.step));
  }
  void Stroke() {
    cv::Mat labels(kHeight, kWidth, CV_8UC1);
    const auto& s = Scribbles().bytes;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char v = s[size_t(y) * kWidth + x];
        labels.at<unsigned char>(y, x) = v == 1 ? cv::GC_FGD : v == 2 ? cv::GC_BGD : cv::GC_PR_BGD;
      }
    cv::Mat bg, fg;
    cv::grabCut(bgr, labels, cv::Rect(), bg, fg, 2, cv::GC_INIT_WITH_MASK);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char v = labels.at<unsigned char>(y, x);
        mask[size_t(y) * kWidth + x] = (v == cv::GC_FGD || v == cv::GC_PR_FGD) ? 255 : 0;
      }
  }
  cv::Mat bgr;
  std::vector<unsigned char> mask;
};

int AllCores() { return vxsys::UsableProcessorCount(); }

template <class Tool>
void BM_Stroke(benchmark::State& state) {
  Tool tool(int(state.range(0)));
  for (auto _ : state) {
    tool.Stroke();
    benchmark::ClobberMemory();
  }
  state.counters["IoU"] = grabcuttest::IoU(tool.mask, Picture().mask);
}

template <class Tool>
double BestSeconds(int threads, double* iou) {
  Tool tool(threads);
  double best = 1e30;
  for (int i = 0; i < retouchbench::Iterations(3); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    tool.Stroke();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  *iou = grabcuttest::IoU(tool.mask, Picture().mask);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  for (const int threads : {1, AllCores()}) {
    const std::string suffix = "/threads:" + std::to_string(threads);
    benchmark::RegisterBenchmark(("BM_Stroke<Grabcut>" + suffix).c_str(), BM_Stroke<Segmenter>)
        ->Arg(threads)->Iterations(retouchbench::Iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("BM_Stroke<cv::grabCut>" + suffix).c_str(), BM_Stroke<OpenCv>)
        ->Arg(threads)->Iterations(retouchbench::Iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const int threads : {1, AllCores()}) {
    double ours = 0.0, theirs = 0.0;
    const double a = BestSeconds<Segmenter>(threads, &ours), b = BestSeconds<OpenCv>(threads, &theirs);
    std::printf("grab-cut / cv::grabCut at %d thread(s): %.1f ms / %.1f ms = %.2f; IoU %.3f / %.3f\n", threads,
                a * 1e3, b * 1e3, a / b, ours, theirs);
  }
  return 0;
}
