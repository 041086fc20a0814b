// The lens warp of a selection mask (distortion 20, vertical 10) on one
// core against cv::remap (nearest) with a map precomputed from the same
// mapping, and against that map's computation added to the remap, as
// cv::initUndistortRectifyMap-style code would build it. 6000 x 4000 with
// BENCH_FULL, a hundredth of the pixels else.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "BenchCommon.h"
#include "BenchSize.h"
#include "selection/module/src/MaskLensCorrect.h"

namespace {

// A median of five calls where BENCH_FULL is set; the smoke pass makes one.
int Medians() { return retouchbench::FullSize() ? 5 : 1; }

using engutil_bench::Seconds;

void BM_MaskLensCorrect(benchmark::State& state) {
  cv::setNumThreads(1);
  const int w = retouchbench::PictureWidth(), h = retouchbench::PictureHeight();
  cv::Mat mask(h, w, CV_8UC1), ours(h, w, CV_8UC1), peer(h, w, CV_8UC1);
  cv::circle(mask, cv::Point(w / 2, h / 2), h / 3, cv::Scalar(255), cv::FILLED);
  selkit::tagSelectData in, out;
  selkit::m_fnImageBufferToSelectData(w, h, 1, false, in);
  selkit::m_fnImageBufferToSelectData(w, h, 1, false, out);
  in.pBuffer = mask.data;
  out.pBuffer = ours.data;
  tagLensCorrectSetting setting;
  setting.nDistortion = 20;
  setting.nVertical = 10;
  cv::Mat mapX(h, w, CV_32FC1), mapY(h, w, CV_32FC1);
  auto buildMap = [&] {
    selkit::MaskLensCorrect warp;
    const double cx = (w + 1) * 0.5 - 1, cy = (h + 1) * 0.5 - 1;
    bool bRadial = false, bPerspective = false;
    warp.m_fnGetWarpInfo(w, h, cx, cy, setting, bRadial, bPerspective);
    for (int y = 0; y < h; ++y) {
      float* px = mapX.ptr<float>(y);
      float* py = mapY.ptr<float>(y);
      for (int x = 0; x < w; ++x) {
        double sx = 0, sy = 0;
        warp.m_fnGetReferencePoint_Backward(x, y, cx, cy, bRadial, bPerspective, sx, sy);
        px[x] = float(sx);
        py[x] = float(sy);
      }
    }
  };
  buildMap();
  double tOurs = 0, tRemap = 0, tMap = 0;
  for (auto _ : state) {
    tOurs += Seconds([&] {
      selkit::MaskLensCorrect warp;
      warp.TransformMask(in, setting, 0, out);
    });
    tMap += Seconds(buildMap);
    tRemap += Seconds([&] { cv::remap(mask, peer, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0); });
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * tOurs / n;
  state.counters["remap_ms"] = 1000 * tRemap / n;
  state.counters["map_ms"] = 1000 * tMap / n;
  state.counters["ratio_to_remap"] = tRemap > 0 ? tOurs / tRemap : 0;
  state.counters["ratio_to_remap_and_map"] = tRemap + tMap > 0 ? tOurs / (tRemap + tMap) : 0;
}

}  // namespace

BENCHMARK(BM_MaskLensCorrect)->Iterations(1)->Repetitions(Medians())->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
