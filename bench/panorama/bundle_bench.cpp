// The panorama bundle adjuster against OpenCV's cv::detail::BundleAdjusterRay
// on one synthetic panorama: cameras 18 degrees apart about the vertical
// axis, f 1.2 of a 640 x 480 working image, inlier matches of neighbouring
// images made by projecting random directions. Both sides start from the
// same cameras (the truth with the yaw off by up to 2 degrees and f 1.3)
// and run one global adjustment over the same matches; ours first chains
// the pairs into global key points (AddImageRelationsForAdjust without
// initialisation) and then runs one Adjust. 12 cameras and 300 matches per
// pair where BENCH_FULL is set, else 4 and 60. One thread both sides.
// Counters: median milliseconds and spread of 5 runs (one in the smoke
// pass), the RMS in pixels of moving every
// inlier through the final cameras from its first image into its second,
// the ratio ours / OpenCV, and the time and RMS of the pair-by-pair
// registration (SolveSingleIteration over the sequence from the defaults).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>

#include "BenchTiming.h"
#include "panorama/geometry/bundleadjust/BundleAdjuster.h"
#include "panorama/tests/SyntheticPanorama.h"

namespace {

using panoramatest::kH;
using panoramatest::kW;
using panoramatest::Panorama;

struct Camera {
  double R[9];  // world to camera, row-major
  double f;     // multiple of the width
};

Camera FromQuaternion(const float* q, float f) {
  double w = q[0], x = q[1], y = q[2], z = q[3];
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  w /= n, x /= n, y /= n, z /= n;
  return Camera{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
                 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
                 1 - 2 * (x * x + y * y)},
                f};
}

// RMS pixel distance of every inlier moved from its first image through the
// cameras into its second.
double TransferRms(const Panorama& p, const std::vector<Camera>& cams) {
  const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0;
  double sum = 0;
  size_t n = 0;
  for (const panorama::ImageMatchingInfo* pair : p.sequence) {
    const Camera& a = cams[static_cast<size_t>(pair->pImage1->nIndex)];
    const Camera& b = cams[static_cast<size_t>(pair->pImage2->nIndex)];
    for (const panorama::FeatureMatchInfo* m : pair->vecInliers) {
      const double r[3] = {(m->pPoint1->fX - cx) / (a.f * kW), (m->pPoint1->fY - cy) / (a.f * kW), 1.0};
      double d[3], c[3];
      for (int i = 0; i < 3; ++i) d[i] = a.R[i] * r[0] + a.R[3 + i] * r[1] + a.R[6 + i] * r[2];
      for (int i = 0; i < 3; ++i) c[i] = b.R[3 * i] * d[0] + b.R[3 * i + 1] * d[1] + b.R[3 * i + 2] * d[2];
      const double du = cx + b.f * kW * c[0] / c[2] - m->pPoint2->fX;
      const double dv = cy + b.f * kW * c[1] / c[2] - m->pPoint2->fY;
      sum += du * du + dv * dv;
      ++n;
    }
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// The start of both sides: the true yaw off by up to 2 degrees, f 1.3.
void SetStart(Panorama& p, int cameras) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> off(-2.0, 2.0);
  for (int c = 0; c < cameras; ++c) {
    panoramatest::SetYaw(p.Image(c), 18.0 * c + (c ? off(rng) : 0.0));
    p.Image(c)->fFocalRatio = 1.3f;
  }
}

std::vector<Camera> Cameras(Panorama& p, int cameras) {
  std::vector<Camera> v;
  for (int c = 0; c < cameras; ++c) v.push_back(FromQuaternion(p.Image(c)->fRotation, p.Image(c)->fFocalRatio));
  return v;
}

// OpenCV's records of the same start and matches. Its rays use the centre
// W/2, H/2 where ours use (W - 1)/2, (H - 1)/2: its key points sit half a
// pixel further on; its R turns camera rays into world rays.
void OpenCvInput(Panorama& p, int cameras, std::vector<cv::detail::ImageFeatures>& features,
                 std::vector<cv::detail::MatchesInfo>& matches, std::vector<cv::detail::CameraParams>& params) {
  features.assign(static_cast<size_t>(cameras), cv::detail::ImageFeatures());
  matches.assign(static_cast<size_t>(cameras * cameras), cv::detail::MatchesInfo());
  params.assign(static_cast<size_t>(cameras), cv::detail::CameraParams());
  for (int c = 0; c < cameras; ++c) {
    features[static_cast<size_t>(c)].img_idx = c;
    features[static_cast<size_t>(c)].img_size = cv::Size(kW, kH);
    const Camera cam = FromQuaternion(p.Image(c)->fRotation, p.Image(c)->fFocalRatio);
    cv::detail::CameraParams& k = params[static_cast<size_t>(c)];
    k.focal = cam.f * kW;
    k.ppx = kW / 2.0;
    k.ppy = kH / 2.0;
    k.R = cv::Mat(3, 3, CV_32F);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) k.R.at<float>(i, j) = static_cast<float>(cam.R[3 * j + i]);
  }
  for (const panorama::ImageMatchingInfo* pair : p.sequence) {
    const int a = pair->pImage1->nIndex, b = pair->pImage2->nIndex;
    cv::detail::MatchesInfo& ab = matches[static_cast<size_t>(a * cameras + b)];
    cv::detail::MatchesInfo& ba = matches[static_cast<size_t>(b * cameras + a)];
    ab.src_img_idx = ba.dst_img_idx = a;
    ab.dst_img_idx = ba.src_img_idx = b;
    for (const panorama::FeatureMatchInfo* m : pair->vecInliers) {
      auto& fa = features[static_cast<size_t>(a)].keypoints;
      auto& fb = features[static_cast<size_t>(b)].keypoints;
      fa.emplace_back(m->pPoint1->fX + 0.5f, m->pPoint1->fY + 0.5f, 1.0f);
      fb.emplace_back(m->pPoint2->fX + 0.5f, m->pPoint2->fY + 0.5f, 1.0f);
      ab.matches.emplace_back(static_cast<int>(fa.size()) - 1, static_cast<int>(fb.size()) - 1, 0.0f);
      ba.matches.emplace_back(static_cast<int>(fb.size()) - 1, static_cast<int>(fa.size()) - 1, 0.0f);
    }
    for (cv::detail::MatchesInfo* mi : {&ab, &ba}) {
      mi->inliers_mask.assign(mi->matches.size(), 1);
      mi->num_inliers = static_cast<int>(mi->matches.size());
      mi->confidence = 2.0;
      mi->H = cv::Mat::eye(3, 3, CV_64F);
    }
  }
}

void BM_BundleAdjust(benchmark::State& state) {
  const int cameras = retouchbench::Sized(12, 4), perPair = retouchbench::Sized(300, 60);
  Panorama p(cameras, perPair);
  const int saved = cv::getNumThreads();
  cv::setNumThreads(1);
  retouchbench::Contender ours, theirs, registration;
  double oursRms = 0, cvRms = 0, registrationRms = 0;
  for (auto _ : state) {
    SetStart(p, cameras);
    ours([&] {
      panorama::BundleAdjuster ba;
      for (panorama::ImageMatchingInfo* pair : p.sequence) ba.AddImageRelationsForAdjust(*pair, 1.0f, false);
      ba.Adjust(0);
    });
    oursRms = TransferRms(p, Cameras(p, cameras));

    SetStart(p, cameras);
    std::vector<cv::detail::ImageFeatures> features;
    std::vector<cv::detail::MatchesInfo> matches;
    std::vector<cv::detail::CameraParams> params;
    OpenCvInput(p, cameras, features, matches, params);
    theirs([&] {
      cv::detail::BundleAdjusterRay adjuster;
      adjuster.setConfThresh(1.0);
      adjuster(features, matches, params);
    });
    std::vector<Camera> cv;
    for (const cv::detail::CameraParams& k : params) {
      Camera c{{}, k.focal / kW};
      cv::Mat R;
      k.R.convertTo(R, CV_64F);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.R[3 * i + j] = R.at<double>(j, i);
      cv.push_back(c);
    }
    cvRms = TransferRms(p, cv);

    registration([&] {
      panorama::BundleAdjuster ba;
      for (panorama::ImageMatchingInfo* pair : p.sequence) ba.SolveSingleIteration(*pair, 1.0f);
    });
    registrationRms = TransferRms(p, Cameras(p, cameras));
  }
  cv::setNumThreads(saved);
  state.counters["cameras"] = cameras;
  state.counters["matches_per_pair"] = perPair;
  state.counters["threads"] = 1;
  retouchbench::ReportTime(state, "ours", ours);
  retouchbench::ReportTime(state, "opencv", theirs);
  retouchbench::ReportTime(state, "registration", registration);
  state.counters["ours_rms"] = oursRms;
  state.counters["opencv_rms"] = cvRms;
  state.counters["registration_rms"] = registrationRms;
  state.counters["ratio_cv"] = retouchbench::Ratio(ours, theirs);
}

}  // namespace

BENCHMARK(BM_BundleAdjust)->Iterations(retouchbench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
