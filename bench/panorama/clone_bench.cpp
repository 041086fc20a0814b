// The panorama engine's seamless clone as the seam blending calls it (the
// inner-contour entry, 8-bit B, G, R, mode 1, every target pixel valid):
// a square region of one photo pasted into another, against
// cv::seamlessClone (NORMAL_CLONE) on the same pictures and mask, all cores
// both sides. The region is 1000 x 1000 where BENCH_FULL is set, else
// 200 x 200. Counters: the median milliseconds of each side (5 calls, 1 in
// the smoke pass), their ratio ours / OpenCV, and how far the two results
// lie apart inside the region (reported, not checked: a membrane over the
// contour and a Poisson solve differ by design).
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

void BM_CloneAgainstOpenCv(benchmark::State& state) {
  const int region = retouchbench::Sized(1000, 200);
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
  for (auto _ : state) {
    oursOut = target.clone();
    cv::Mat work = mask.clone();
    ours([&] {
      clone.ProcessMeanValueCloneInnerContour(
          panorama::CloneImage{all, all, int(source.step), engutil::PIXEL_FORMAT_8U, source.data},
          panorama::CloneImage{all, all, int(oursOut.step), engutil::PIXEL_FORMAT_8U, oursOut.data},
          panorama::CloneMask{all, int(work.step), work.data}, 1,
          panorama::CloneMask{all, int(valid.step), const_cast<uint8_t*>(valid.data)});
    });
    theirs([&] { cv::seamlessClone(source, target, mask, cv::Point(side / 2, side / 2), theirsOut, cv::NORMAL_CLONE); });
  }
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  state.counters["ratio"] = retouchbench::Ratio(ours, theirs);
  const cv::Rect inside(kMargin + 2, kMargin + 2, region - 4, region - 4);
  retouchbench::CheckSame(state, "opencv", oursOut(inside), theirsOut(inside), -1);
}
BENCHMARK(BM_CloneAgainstOpenCv)
    ->Iterations(retouchbench::kIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
