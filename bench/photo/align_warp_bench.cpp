// The frame aligner's warp of a 12-megapixel (4000 x 3000; BENCH_FULL, a
// quarter of it otherwise) 16-bit frame of
// three planes onto the target frame (GetAlignedImageBGRA64: row bands on
// the aligner's workers) against cv::warpPerspective of each plane (inverse
// map, linear, transparent border), in the same iteration. The argument is
// the thread count of both sides: 1, or 0 for every usable core.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory, the largest
// sample difference between the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "HdrBenchPlane.h"
#include "photo/alignment/ImageAlignment.h"
#include "photo/image/MHDRImagePlanar.h"

using retouchbench::Contender;
using Aligner = photo::ImageAlignment::ImageAlignment;

namespace {

// Half as wide and high in the smoke pass.
const int kW = retouchbench::Sized(4000, 2000), kH = retouchbench::Sized(3000, 1500);
// Target positions to the frame's positions: a slight turn, zoom and tilt.
const float kMap[9] = {1.004f, 0.006f, -9.5f, -0.005f, 0.998f, 6.25f, 2e-7f, -3e-7f, 1.0f};

struct PlanarFree {
  void operator()(photo::MHDRImagePlanar* image) const { photo::ReleaseMHDRImagePlanar(&image); }
};

cv::Mat View(const photo::MHDRImagePlanar& image, int c) {
  return cv::Mat(image.height, image.width, CV_16UC1, image.planes[c], size_t(image.stride));
}

void Warp(benchmark::State& state) {
  const int threads = hdrbench::Threads(state);
  retouchbench::SetPeerThreads(threads);
  hdrbench::SetEngineThreads(threads);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  Aligner aligner;
  aligner.SetThreadPool(&pool);
  // Two frames, the target first; the second reached through kMap.
  aligner.SetImageNumber(2);
  aligner.m_nMaxWidth = kW;
  aligner.m_nMaxHeight = kH;
  for (int f = 0; f < 2; ++f) aligner.m_pImageWidth[f] = kW, aligner.m_pImageHeight[f] = kH;
  cv::Matx33f back(kMap);
  cv::Matx33f forward = back.inv();
  for (int i = 0; i < 9; ++i) {
    aligner.m_pBackwardHomography[i] = back.val[i];
    aligner.m_pForwardHomography[i] = forward.val[i];
  }
  aligner.m_nTargetOrder = 0;

  std::unique_ptr<photo::MHDRImagePlanar, PlanarFree> source(
      photo::CreateMHDRImagePlanar(kW, kH, photo::MHDRFormat16U, 3));
  std::unique_ptr<photo::MHDRImagePlanar, PlanarFree> ours(
      photo::CreateMHDRImagePlanar(kW, kH, photo::MHDRFormat16U, 3));
  cv::Mat theirs[3];
  for (int c = 0; c < 3; ++c) {
    cv::Mat noise(kH / 16, kW / 16, CV_16UC1);
    cv::randu(noise, 0, 65535);
    cv::resize(noise, View(*source, c), cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
    View(*ours, c).setTo(0);
    theirs[c] = cv::Mat(kH, kW, CV_16UC1, cv::Scalar(0));
  }
  const cv::Mat map = cv::Mat(cv::Matx33d(kMap[0], kMap[1], kMap[2], kMap[3], kMap[4], kMap[5], kMap[6], kMap[7],
                                          kMap[8]));
  Contender us, cv;
  for (auto _ : state) {
    us([&] { aligner.GetAlignedImageBGRA64(source.get(), 1, ours.get()); });
    cv([&] {
      for (int c = 0; c < 3; ++c)
        cv::warpPerspective(View(*source, c), theirs[c], map, theirs[c].size(),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_TRANSPARENT);
    });
  }
  double worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, cv::norm(View(*ours, c), theirs[c], cv::NORM_INF));
  hdrbench::Report(state, us, cv, aligner.m_nThreadNumber);
  state.counters["largest_difference"] = worst;
}

}  // namespace

BENCHMARK(Warp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    retouchbench::kIterations);

RETOUCH_BENCH_MAIN()
