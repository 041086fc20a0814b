// The benchmarks' photo (the retouch benchmarks' file, or their synthetic
// picture where the file is missing) as 8-bit BGR at a given size.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PhotoLikePicture.h"

namespace photobench {

inline cv::Mat PhotoAtSize(int w, int h) {
  cv::Mat file = cv::imread(retouchbench::kPhotoFile, cv::IMREAD_COLOR), picture;
  if (file.empty()) {
    cv::Mat synthetic = retouchbench::PhotoLikePicture(w, h), bgr;
    cv::cvtColor(synthetic, bgr, cv::COLOR_BGRA2BGR);
    bgr.convertTo(file, CV_8U, 1.0 / 257);
  }
  cv::resize(file, picture, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  return picture;
}

}  // namespace photobench
