// A photo of the system's backgrounds scaled to a square of `side` pixels
// (area interpolation), 8-bit BGR; empty when the file cannot be read.
#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace panoramabench {

inline cv::Mat SquarePhoto(const char* path, int side) {
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) return photo;
  cv::Mat out;
  cv::resize(photo, out, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  return out;
}

}  // namespace panoramabench
