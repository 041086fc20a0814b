// The denoise pyramid and its colour-distance level filter on planes of the
// benchmarks' picture (its top half: 12 megapixels with BENCH_FULL, a
// hundredth of that otherwise), against OpenCV on the same planes in the
// same iteration, at the same thread count (every usable core: our workers
// on a pool of that many, cv::setNumThreads):
//   a 4-level Gaussian pyramid of the luma plane (the binomial method,
//   Gaussian levels only, from the 16-bit plane) against cv::buildPyramid
//   of the float plane (the same 5-tap filter; OpenCV reflects at the
//   borders where we replicate, so only reported); and the whole build with
//   Laplacian levels and its restore, reported beside it;
//   the multi-reference filter of the first chroma plane (kernel 1, radius
//   2, the own reference smoothed by Haar) against
//   cv::ximgproc::guidedFilter guided by the three planes, radius 2 (a
//   different filter, so only timed).
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's thread count and peak memory per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "BenchTiming.h"
#include "EnginePoolBench.h"
#include "PhotoLikePicture.h"
#include "photo/denoise/DenoisePyramid.h"
#include "photo/denoise/MultiReferenceFilter.h"
#include "photo/base/AmbrelThreads.h"

using retouchbench::Contender;

namespace {

const int kW = retouchbench::kPictureWidth / 16 * 16, kH = retouchbench::kPictureHeight / 2 / 16 * 16;

// Luma 0 ... 255 and chroma around 128 of the picture's top half, as float
// planes, and the luma as a 16-bit plane at 128 times that.
struct YccPlanes {
  cv::Mat y, u, v, y16;
};

const YccPlanes& Planes() {
  static const YccPlanes planes = [] {
    const cv::Mat top = retouchbench::Photo().picture(cv::Rect(0, 0, kW, kH));
    cv::Mat bgr[4];
    cv::split(top, bgr);
    YccPlanes p;
    cv::Mat b, g, r;
    bgr[0].convertTo(b, CV_32F, 1.0 / 257);
    bgr[1].convertTo(g, CV_32F, 1.0 / 257);
    bgr[2].convertTo(r, CV_32F, 1.0 / 257);
    p.y = 0.299 * r + 0.587 * g + 0.114 * b;
    p.u = 128 + 0.564 * (b - p.y);
    p.v = 128 + 0.713 * (r - p.y);
    p.y.convertTo(p.y16, CV_16S, 128);
    return p;
  }();
  return planes;
}

using photobench::Pool;
using photobench::Report;

void GaussianPyramid(benchmark::State& state) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const YccPlanes& p = Planes();
  photo::DenoisePyramid pyramid;
  pyramid.SetThreadPool(&Pool());
  pyramid.SetUsedThreadNumber(threads);
  std::vector<cv::Mat> theirs;
  std::vector<int16_t> restored(size_t(kW) * kH);
  Contender us, cv, whole;
  for (auto _ : state) {
    us([&] {
      pyramid.ProcessFrame(p.y16.ptr<int16_t>(), kW, kH, int(p.y16.step1()), 4, photo::PYRAMID_METHOD_BINOMIAL,
                           photo::PYRAMID_GAUSSIAN_ONLY, 1.0f / 128);
    });
    cv([&] {
      cv::Mat f;
      p.y16.convertTo(f, CV_32F, 1.0 / 128);
      cv::buildPyramid(f, theirs, 3);
    });
    whole([&] {
      pyramid.ProcessFrame(p.y16.ptr<int16_t>(), kW, kH, int(p.y16.step1()), 4, photo::PYRAMID_METHOD_BINOMIAL,
                           photo::PYRAMID_GAUSSIAN_AND_LAPLACIAN, 1.0f / 128);
      pyramid.RestoreFrame(restored.data(), kW, kH, kW, 128.0f);
    });
  }
  pyramid.ProcessFrame(p.y16.ptr<int16_t>(), kW, kH, int(p.y16.step1()), 4, photo::PYRAMID_METHOD_BINOMIAL,
                       photo::PYRAMID_GAUSSIAN_ONLY, 1.0f / 128);
  const cv::Mat top(pyramid.GetPyramidHeight(3), pyramid.GetPyramidWidth(3), CV_32F, pyramid.GetGaussianPyramid(3),
                    size_t(pyramid.GetPyramidStride(3)) * 4);
  retouchbench::CheckSame(state, "level3", top, theirs[3], -1);
  retouchbench::CheckSame(state, "restore", cv::Mat(kH, kW, CV_16S, restored.data()), p.y16, 0);
  retouchbench::ReportTime(state, "ours_with_laplacian_and_restore", whole);
  Report(state, us, cv, threads);
}

void LevelFilter(benchmark::State& state) {
  const int threads = retouchbench::UsableCores();
  cv::setNumThreads(threads);
  state.SetLabel(retouchbench::Photo().name);
  const YccPlanes& p = Planes();
  photo::MultiReferenceFilter filter;
  filter.SetThreadPool(&Pool());
  filter.SetUsedThreadNumber(threads);
  cv::Mat guide, ours, theirs;
  cv::merge(std::vector<cv::Mat>{p.y, p.u, p.v}, guide);
  const float strength = 12.0f;
  Contender us, cv;
  for (auto _ : state) {
    us([&] {
      p.u.copyTo(ours);
      const float* refs[3] = {p.y.ptr<float>(), p.u.ptr<float>(), p.v.ptr<float>()};
      filter.GetDenoisedImageByColorDistance(ours.ptr<float>(), refs, kW, kH, int(ours.step1()), 1, 1.0f,
                                             photo::MULTIREF_U, strength, 2, true);
    });
    cv([&] { cv::ximgproc::guidedFilter(guide, p.u, theirs, 2, double(strength) * strength); });
  }
  retouchbench::CheckSame(state, "chroma", ours, theirs, -1);
  Report(state, us, cv, threads);
}

}  // namespace

BENCHMARK(GaussianPyramid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);
BENCHMARK(LevelFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(retouchbench::kIterations);

int main(int argc, char** argv) { return retouchbench::RunBenchmarks(argc, argv); }
