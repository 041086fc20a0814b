// The panorama benchmarks' pictures: an engine image holding a copy of an
// OpenCV matrix of 8-bit samples.
#pragma once

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "engutil/image/QvImage.h"

namespace panoramabench {

inline engutil::QvImage* CopyToQvImage(const cv::Mat& m) {
  engutil::QvImage* image = engutil::qvCreateImage(engutil::QvSize{m.cols, m.rows}, 8, m.channels());
  for (int y = 0; y < m.rows; ++y)
    std::memcpy(image->imageData + int64_t(y) * image->rowStride, m.ptr(y), size_t(m.cols) * m.elemSize());
  return image;
}

}  // namespace panoramabench
