// The burst-shot background rebuild's seamless insertion (BSSeamlessProcess:
// one refilled patch blended into the background, mode 1, every pixel
// outside the patch valid) against cv::seamlessClone (NORMAL_CLONE) on the
// same source, mask and target: a square of one photo pasted into another
// and blended where it lies, the side that goes first taking turns. The
// peer's cost jumps with the region's side: its sine transforms run over
// 2 (side - 1) points, fast where side - 1 has only small prime factors and
// several times slower where it has a large one, so the region is timed at
// four sides where BENCH_FULL is set: 577 and 641 (side - 1 = 576 and 640,
// the peer's good case), 596 (595 = 5 x 7 x 17) and 600 (599, a prime, its
// worst); else 113, 121, 120 and 127. Counters: the region's side, the
// median milliseconds of each side, their ratio ours / OpenCV and how far
// the two results lie apart inside the region (reported, not checked: a
// membrane and a Poisson solve differ).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "MatImage.h"
#include "SquarePhoto.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

constexpr int kMargin = 60;

using panoramabench::SquarePhoto;

// The region's sides: full size, smoke size.
constexpr int kRegions[][2] = {{577, 113}, {641, 121}, {596, 120}, {600, 127}};

void BM_BackgroundInsertionAgainstOpenCv(benchmark::State& state) {
  const int region = retouchbench::Sized(kRegions[state.range(0)][0], kRegions[state.range(0)][1]);
  const int side = region + 2 * kMargin;
  const cv::Mat patchPhoto = SquarePhoto("/usr/share/backgrounds/mate/nature/Garden.jpg", side);
  const cv::Mat plate = SquarePhoto("/usr/share/backgrounds/mate/nature/Dune.jpg", side);
  if (patchPhoto.empty() || plate.empty()) {
    state.SkipWithError("no photos");
    return;
  }
  const cv::Rect inside(kMargin, kMargin, region, region);
  cv::Mat pasted = plate.clone();
  patchPhoto(inside).copyTo(pasted(inside));
  cv::Mat mask(side, side, CV_8UC1, cv::Scalar(0));
  mask(inside).setTo(255);

  auto engine = std::make_unique<panorama::PanoramaProcess>();
  engine->m_rcBaseObject = engutil::QvRect{kMargin, kMargin, region, region};
  engutil::QvImagePtr patch(panoramabench::CopyToQvImage(mask));
  engutil::QvImagePtr valid(panoramabench::CopyToQvImage(mask));
  panorama::PanoramaProcess::BSPatchList patches{{0, patch.get()}};
  retouchbench::Contender ours, theirs;
  cv::Mat oursOut(side, side, CV_8UC3), theirsOut;
  bool oursFirst = true;
  for (auto _ : state) {
    const auto peer = [&] {
      theirs([&] {
        cv::seamlessClone(pasted, pasted, mask, cv::Point(side / 2, side / 2), theirsOut, cv::NORMAL_CLONE);
      });
    };
    if (!oursFirst) peer();
    engutil::QvImagePtr background(panoramabench::CopyToQvImage(pasted));
    ours([&] { engine->BSSeamlessProcess(background.get(), valid.get(), patches, nullptr); });
    for (int y = 0; y < side; ++y)
      std::memcpy(oursOut.ptr(y), background->imageData + int64_t(y) * background->rowStride, size_t(side) * 3);
    if (oursFirst) peer();
    oursFirst = !oursFirst;
  }
  state.counters["region"] = region;
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  const cv::Rect compared(kMargin + 2, kMargin + 2, region - 4, region - 4);
  retouchbench::CheckSame(state, "opencv", oursOut(compared), theirsOut(compared), -1);
}
BENCHMARK(BM_BackgroundInsertionAgainstOpenCv)
    ->DenseRange(0, 3)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
