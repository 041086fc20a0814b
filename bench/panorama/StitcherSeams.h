// The seams as cv::Stitcher finds them by default: the graph cut
// (COST_COLOR) on the warped pictures and masks scaled to its seam
// resolution (0.1 MP of each photo), then each cut mask dilated once,
// scaled back to its picture's size and cut with the full-size mask
// (Stitcher::composePanorama's steps). The stitcher warps photos already
// scaled down; here the warped pictures are scaled down, one resize more
// on the peer's side.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace panoramabench {

// The stitcher's seam scale for photos of `area` pixels each.
inline double StitcherSeamScale(double area) { return std::min(1.0, std::sqrt(0.1e6 / area)); }

// Cuts `masks` (8-bit, the pictures' sizes) along the seams the graph cut
// finds between `pictures` (8-bit BGR, placed at `corners`) scaled by
// `scale`.
inline void FindSeamsAtScale(const std::vector<cv::Mat>& pictures, const std::vector<cv::Point>& corners,
                             std::vector<cv::UMat>& masks, double scale) {
  const size_t n = pictures.size();
  std::vector<cv::UMat> small(n), smallMasks(n);
  std::vector<cv::Point> smallCorners(n);
  for (size_t k = 0; k < n; ++k) {
    cv::Mat scaled;
    cv::resize(pictures[k], scaled, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    scaled.convertTo(small[k], CV_32F);
    cv::resize(masks[k], smallMasks[k], small[k].size(), 0, 0, cv::INTER_NEAREST);
    smallCorners[k] = cv::Point(cvRound(corners[k].x * scale), cvRound(corners[k].y * scale));
  }
  cv::detail::GraphCutSeamFinder(cv::detail::GraphCutSeamFinderBase::COST_COLOR).find(small, smallCorners, smallMasks);
  for (size_t k = 0; k < n; ++k) {
    cv::UMat dilated, seam;
    cv::dilate(smallMasks[k], dilated, cv::Mat());
    cv::resize(dilated, seam, masks[k].size(), 0, 0, cv::INTER_LINEAR_EXACT);
    cv::bitwise_and(seam, masks[k], masks[k]);
  }
}

}  // namespace panoramabench
