// The panorama engine's seamless clone as the seam blending calls it (the
// inner-contour entry, 8-bit B, G, R, mode 1, every target pixel valid):
// a square region of one photo pasted into another, against
// cv::seamlessClone (NORMAL_CLONE) on the same pictures and mask, all cores
// both sides, the side that goes first taking turns. The peer's cost
// jumps with the region's side: its sine transforms run over 2 (side - 1)
// points, fast where side - 1 has only small prime factors and several
// times slower where it has a large one, so the region is timed at four
// sides where BENCH_FULL is set: 1001 and 1025 (side - 1 = 1000 and 1024,
// the peer's good case), 1000 (999 = 27 x 37) and 1022 (1021, a prime, its
// worst); else 193, 201, 200 and 211. Counters: the region's side, the
// median milliseconds of each side (5 calls, 1 in the smoke pass), their
// ratio ours / OpenCV, and how far the two results lie apart inside the
// region (reported, not checked: a membrane over the contour and a Poisson
// solve differ by design).
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "BenchTiming.h"
#include "SquarePhoto.h"
#include "panorama/geometry/MeanValueClonePanorama.h"

namespace {

constexpr int kMargin = 60;

using panoramabench::SquarePhoto;

// The region's sides: full size, smoke size.
constexpr int kRegions[][2] = {{1001, 193}, {1025, 201}, {1000, 200}, {1022, 211}};

void BM_CloneAgainstOpenCv(benchmark::State& state) {
  const int region = retouchbench::Sized(kRegions[state.range(0)][0], kRegions[state.range(0)][1]);
  const int side = region + 2 * kMargin;
  const cv::Mat source = SquarePhoto("/usr/share/backgrounds/mate/nature/Garden.jpg", side);
  const cv::Mat target = SquarePhoto("/usr/share/backgrounds/mate/nature/Dune.jpg", side);
  if (source.empty() || target.empty()) {
    state.SkipWithError("no photos");
    return;
  }
  cv::Mat mask(side, side, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(kMargin, kMargin, region, region)).setTo(255);
  const cv::Mat valid(side, side, CV_8UC1, cv::Scalar(255));
  const engutil::RECT all{0, 0, side, side};

  panorama::MeanValueClone clone(0);
  clone.SetImageSize(side, side);
  retouchbench::Contender ours, theirs;
  cv::Mat oursOut, theirsOut;
  bool oursFirst = true;
  for (auto _ : state) {
    oursOut = target.clone();
    cv::Mat work = mask.clone();
    const auto peer = [&] {
      theirs([&] { cv::seamlessClone(source, target, mask, cv::Point(side / 2, side / 2), theirsOut, cv::NORMAL_CLONE); });
    };
    if (!oursFirst) peer();
    ours([&] {
      clone.ProcessMeanValueCloneInnerContour(
          panorama::CloneImage{all, all, int(source.step), engutil::PIXEL_FORMAT_8U, source.data},
          panorama::CloneImage{all, all, int(oursOut.step), engutil::PIXEL_FORMAT_8U, oursOut.data},
          panorama::CloneMask{all, int(work.step), work.data}, 1,
          panorama::CloneMask{all, int(valid.step), const_cast<uint8_t*>(valid.data)});
    });
    if (oursFirst) peer();
    oursFirst = !oursFirst;
  }
  state.counters["region"] = region;
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  const cv::Rect inside(kMargin + 2, kMargin + 2, region - 4, region - 4);
  retouchbench::CheckSame(state, "opencv", oursOut(inside), theirsOut(inside), -1);
}
BENCHMARK(BM_CloneAgainstOpenCv)
    ->DenseRange(0, 3)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
