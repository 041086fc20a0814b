// The version-5 frame aligner on two 12-megapixel frames (BENCH_FULL; 1000
// x 750 otherwise), the second the first seen through a planted homography:
// both frames' intake (reduced to the alignment box, grey, feature points
// and descriptors) and the pair's
// homography (matching, then GetMotion: 6000 four-match samples solved with
// the full decomposition, scored on the workers, refit over the inliers),
// against ORB on the full frames, brute-force Hamming matching with cross
// check and cv::findHomography (RANSAC, 3 pixels), in the same iteration.
// The argument is the thread count of both sides: 1, or 0 for every usable
// core.
// Counters: each side's median call in milliseconds with its spread, ours
// over OpenCV's, each side's largest corner error in full-frame pixels
// against the planted map, each side's thread count and peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchTiming.h"
#include "HdrBenchPlane.h"
#include "PhotoLikePicture.h"
#include "photo/alignment/ImageAlignment.h"
#include "photo/image/MHDRImagePlanar.h"

using retouchbench::Contender;
using Aligner = photo::ImageAlignment::ImageAlignment;

namespace {

// A quarter as wide and high in the smoke pass.
const int kW = retouchbench::Sized(4000, 1000), kH = retouchbench::Sized(3000, 750);
// Maps the second frame's positions onto the first's.
const double kMap[9] = {1.01, 0.012, -14.5, -0.009, 0.995, 9.25, 1.5e-6, -1e-6, 1.0};

struct PlanarFree {
  void operator()(photo::MHDRImagePlanar* image) const { photo::ReleaseMHDRImagePlanar(&image); }
};
using Planar = std::unique_ptr<photo::MHDRImagePlanar, PlanarFree>;

struct Frames {
  cv::Mat bgr[2], grey[2];
  Planar planar[2];
  Frames() {
    cv::Mat bytes;
    retouchbench::Photo().picture.convertTo(bytes, CV_8U, 1.0 / 257);
    cv::Mat colour;
    cv::cvtColor(bytes, colour, cv::COLOR_BGRA2BGR);
    cv::resize(colour, bgr[0], cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
    cv::warpPerspective(bgr[0], bgr[1], cv::Matx33d(kMap), bgr[0].size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REFLECT);
    for (int f = 0; f < 2; ++f) {
      cv::cvtColor(bgr[f], grey[f], cv::COLOR_BGR2GRAY);
      planar[f].reset(photo::CreateMHDRImagePlanar(kW, kH, photo::MHDRFormat8U, 3));
      std::vector<cv::Mat> planes;
      cv::split(bgr[f], planes);
      for (int c = 0; c < 3; ++c)
        planes[size_t(c)].copyTo(cv::Mat(kH, kW, CV_8UC1, planar[f]->planes[c], size_t(planar[f]->stride)));
    }
  }
};

double CornerError(const cv::Matx33d& h) {
  const cv::Matx33d truth(kMap);
  double worst = 0;
  for (double x : {0.0, double(kW)})
    for (double y : {0.0, double(kH)}) {
      const cv::Vec3d p = h * cv::Vec3d(x, y, 1), q = truth * cv::Vec3d(x, y, 1);
      worst = std::max(worst, std::hypot(p[0] / p[2] - q[0] / q[2], p[1] / p[2] - q[1] / q[2]));
    }
  return worst;
}

void Motion(benchmark::State& state) {
  const int threads = hdrbench::Threads(state);
  retouchbench::SetPeerThreads(threads);
  hdrbench::SetEngineThreads(threads);
  photo::PThreadPool pool;
  pool.CreateThread(threads, 0);
  Aligner aligner;
  aligner.SetThreadPool(&pool);
  static const Frames frames;

  float ours[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  cv::Mat theirs;
  Contender us, cv;
  for (auto _ : state) {
    us([&] {
      aligner.SetImageNumber(2);
      for (int f = 0; f < 2; ++f) aligner.SetSourceImageBGRA32(frames.planar[f].get(), f);
      bool isStatic = false;
      aligner.GetHomography(aligner.m_ppImageInfo[0], aligner.m_ppImageInfo[1], ours, isStatic);
    });
    cv([&] {
      auto orb = cv::ORB::create(5000);
      std::vector<cv::KeyPoint> points[2];
      cv::Mat descriptors[2];
      for (int f = 0; f < 2; ++f) orb->detectAndCompute(frames.grey[f], cv::noArray(), points[f], descriptors[f]);
      std::vector<cv::DMatch> matches;
      cv::BFMatcher(cv::NORM_HAMMING, true).match(descriptors[1], descriptors[0], matches);
      std::vector<cv::Point2f> from, to;
      for (const cv::DMatch& m : matches) {
        from.push_back(points[1][size_t(m.queryIdx)].pt);
        to.push_back(points[0][size_t(m.trainIdx)].pt);
      }
      theirs = from.size() >= 4 ? cv::findHomography(from, to, cv::RANSAC, 3.0) : cv::Mat();
    });
  }
  // Ours is in alignment-image positions: back to the full frames.
  const photo::ImageAlignment::ImageAlignmentInfo& info = *aligner.m_ppImageInfo[0];
  const double sx = double(info.nAlignWidth) / kW, sy = double(info.nAlignHeight) / kH;
  const cv::Matx33d scale(sx, 0, 0, 0, sy, 0, 0, 0, 1);
  cv::Matx33d h;
  for (int i = 0; i < 9; ++i) h.val[i] = ours[i];
  const cv::Matx33d full = scale.inv() * h * scale;
  cv::Matx33d t = cv::Matx33d::eye();
  if (!theirs.empty()) t = cv::Matx33d(theirs);
  hdrbench::Report(state, us, cv, aligner.m_nThreadNumber);
  state.counters["corner_error_ours"] = CornerError(full);
  state.counters["corner_error_opencv"] = CornerError(t);
}

}  // namespace

BENCHMARK(Motion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(
    retouchbench::kIterations);

RETOUCH_BENCH_MAIN()
