// The brush's edge structures of a 6000 x 4000 sky-over-fur photo (BENCH_FULL;
// 600 x 400 otherwise) at all cores: the encoded edge map and the thick-edge band map
// against OpenCV over the same blocks, cv::Sobel and cv::Canny (50 / 200)
// on the grey block plus cv::dilate by K and cv::erode by K + 2 of its
// edges. The brush does more (the band's two Canny runs, thinning, the
// clean-ups); its time over OpenCV's is printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "platform/HostInfo.h"
#include "selection/magicselect/MagicSelection.h"
#include "selection/tests/FurPhoto.h"

namespace {

const int kWidth = retouchbench::PictureWidth(), kHeight = retouchbench::PictureHeight();

int AllCores() { return vxsys::UsableProcessorCount(); }

// Sky over fur, the tests' photo at the benchmark's size.
const kelto_test::FurPhoto& Picture() {
  static const kelto_test::FurPhoto photo(kWidth, kHeight);
  return photo;
}

struct Brush {
  Brush() {
    m.m_nThreadCount = AllCores();
    ok = m.Initialize(Picture().image, false) == S_OK;
    bool owned = false;
    grey = ok ? m.PrepareSourceGreyImage(owned) : nullptr;
    if (!owned) grey = nullptr;
  }
  ~Brush() { engutil::qvReleaseImage(&grey); }
  bool Run() {
    if (!grey || !m.PrepareEdgeMap(grey)) return false;
    engutil::qvReleaseImage(&m.m_pThickEdgeMap);
    m.m_pThickEdgeMap = m.CreateThickEdgeMap();
    return m.m_pThickEdgeMap != nullptr;
  }
  kelto::MagicSelection m;
  kelto::QvImage* grey = nullptr;
  bool ok = false;
};

struct OpenCv {
  OpenCv() {
    cv::setNumThreads(AllCores());
    const cv::Mat bgr(kHeight, kWidth, CV_8UC3, const_cast<unsigned char*>(Picture().bytes.data()));
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    kelto::MagicSelection geometry;
    geometry.m_nWidth = kWidth, geometry.m_nHeight = kHeight;
    int count = 0;
    kelto::QvRect* list = nullptr;
    geometry.DetermineEdgeDetectBlocks(count, list);
    blocks.assign(list, list + count);
    delete[] list;
    kernel = kelto::MagicSelection::ThickEdgeBandKernel(kWidth, kHeight);
  }
  bool Run() {
    edges.create(kHeight, kWidth, CV_8UC1);
    for (const kelto::QvRect& b : blocks) {
      const cv::Rect r(b.x, b.y, b.width, b.height);
      cv::Sobel(grey(r), dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
      cv::Sobel(grey(r), dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
      cv::Mat out = edges(r);
      cv::Canny(dx, dy, out, 50, 200);
      cv::dilate(out, closed, cv::Mat::ones(kernel, kernel, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      cv::erode(closed, band, cv::Mat::ones(kernel + 2, kernel + 2, CV_8U), cv::Point(-1, -1), 1,
                cv::BORDER_REPLICATE);
    }
    return true;
  }
  cv::Mat grey, dx, dy, edges, closed, band;
  std::vector<kelto::QvRect> blocks;
  int kernel = 7;
};

template <class Tool>
void BM_EdgeMaps(benchmark::State& state) {
  Tool tool;
  for (auto _ : state) {
    if (!tool.Run()) {
      state.SkipWithError("no edge maps");
      break;
    }
    benchmark::ClobberMemory();
  }
}

template <class Tool>
double BestSeconds() {
  Tool tool;
  double best = 1e30;
  for (int i = 0; i < retouchbench::Iterations(3); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!tool.Run()) return -1.0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_EdgeMaps<Brush>/threads:all", BM_EdgeMaps<Brush>)
      ->Iterations(retouchbench::Iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_EdgeMaps<OpenCv>/threads:all", BM_EdgeMaps<OpenCv>)
      ->Iterations(retouchbench::Iterations(5))->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double brush = BestSeconds<Brush>(), opencv = BestSeconds<OpenCv>();
  if (brush < 0.0) {
    std::printf("the brush built no edge maps\n");
    return 1;
  }
  std::printf("edge maps / OpenCV at %d threads: %.1f ms / %.1f ms = %.2f\n", AllCores(), brush * 1e3, opencv * 1e3,
              brush / opencv);
  return 0;
}
