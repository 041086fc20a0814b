// Picture files read by the platform's decoder into OpenCV matrices (8-bit
// blue, green, red), for the engine's source-set tests.
#pragma once

#include <opencv2/core.hpp>

#include <cstring>

#include "engutil/image/QvImage.h"

namespace picture_files {

// Empty when the file does not decode.
inline cv::Mat Read(const char* path) {
  engutil::QvImagePtr image(engutil::qvLoadImageByCGImage(path, 3));
  if (!image) return cv::Mat();
  cv::Mat m(image->height, image->width, CV_8UC3);
  for (int y = 0; y < image->height; ++y)
    std::memcpy(m.ptr(y), image->imageData + size_t(y) * size_t(image->rowStride), size_t(image->width) * 3);
  return m;
}

}  // namespace picture_files
