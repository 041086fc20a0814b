// The stitch benchmarks' feature counts on both sides, so that OpenCV's
// stitcher gets features of the same kind and number as the engine's:
//  - OurFeatureCount: the engine's features of one view, made as its stitch
//    job makes them (the working copy whose shorter side is the engine's
//    feature size when both sides exceed it, bilinear; grey; two pyramid
//    images), untimed;
//  - MatchedSift: cv::SIFT with the engine detector's own rules where
//    OpenCV has the same knob: three difference levels per octave, no
//    contrast threshold (the engine keeps every extremum and only ranks by
//    contrast), the edge ratio 10 (its curvature limit 12.1 = 11^2 / 10),
//    and the strongest `cap` kept, `cap` our mean count per view (the
//    engine caps by contrast too: 2,500 + 625 plus its grid top-ups). What
//    stays OpenCV's own: the base blur 1.6 on its doubled first octave and
//    as many octaves as the size allows (the engine: 0.65 on full and half
//    size), orientation histograms (a feature can have two);
//  - PeerFeatureCount: that SIFT's features of the views at the scale the
//    stitcher registers at, untimed.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "panorama/geometry/sift/SIFT.h"

namespace panoramabench {

// The engine's features of one BGR view; `featureSize` the engine's
// working-size limit (PanoramaProcess::m_nFeatureImageSize).
inline int64_t OurFeatureCount(const engutil::QvImage* view, int32_t featureSize) {
  int width = view->width, height = view->height;
  engutil::tq_NeedScale2(width, height, featureSize, featureSize);
  engutil::QvImagePtr working(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 3));
  engutil::QvImagePtr grey(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 1));
  if (!working || !grey) return 0;
  engutil::ippiResize(view, working.get(), 2);
  engutil::ippiBGRToGray(working.get(), grey.get());
  panorama::SIFT sift(nullptr, width, height);
  if (!sift.Initialize()) return 0;
  std::vector<panorama::FeaturePoint*> features;
  std::vector<float*> descriptors;
  const int32_t count = sift.ExtractSIFTFeatures(grey.get(), 2, features, descriptors, false);
  for (panorama::FeaturePoint* f : features) delete f;
  for (float* d : descriptors) delete[] d;
  return count;
}

// The peer's cap: our mean count per image, rounded.
inline int MeanCount(int64_t found, int64_t images) { return int((found + images / 2) / images); }

inline cv::Ptr<cv::SIFT> MatchedSift(int cap) {
  constexpr int kLevelsPerOctave = 3;
  constexpr double kNoContrastThreshold = 0.0;
  constexpr double kEdgeRatio = 10.0;
  constexpr double kOpenCvSigma = 1.6;
  return cv::SIFT::create(cap, kLevelsPerOctave, kNoContrastThreshold, kEdgeRatio, kOpenCvSigma);
}

// `sift`'s features over `views`, each first scaled by sqrt(megapixels /
// its area) where that is below 1 (the stitcher's registration scale).
inline int64_t PeerFeatureCount(const cv::Ptr<cv::SIFT>& sift, const std::vector<cv::Mat>& views,
                                double megapixels) {
  int64_t found = 0;
  for (const cv::Mat& view : views) {
    const double scale = std::min(1.0, std::sqrt(megapixels * 1e6 / double(view.total())));
    cv::Mat scaled = view;
    if (scale < 1.0) cv::resize(view, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    sift->detectAndCompute(scaled, cv::noArray(), points, descriptors);
    found += int64_t(points.size());
  }
  return found;
}

}  // namespace panoramabench
