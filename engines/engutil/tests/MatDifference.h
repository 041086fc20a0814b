// The largest difference of any sample between two OpenCV images of one
// size and type, for comparisons against OpenCV's own operations.
#pragma once

#include <opencv2/core.hpp>

namespace matdiff {

inline int MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  double most = 0;
  cv::minMaxLoc(difference.reshape(1), nullptr, &most);
  return int(most);
}

}  // namespace matdiff
