// The 24-megapixel 16-bit BGRA picture the resampling benchmarks share:
// noise smoothed a little so that the data looks like a picture, made once
// per process, and the pixel-buffer view of a matrix.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "definitions/BufferDescriptors.h"

namespace retouchbench {

constexpr int kPictureWidth = 6000, kPictureHeight = 4000;

inline const cv::Mat& Picture() {
  static const cv::Mat m = [] {
    cv::Mat s(kPictureHeight, kPictureWidth, CV_16UC4);
    cv::randu(s, cv::Scalar::all(0), cv::Scalar::all(65535));
    cv::blur(s, s, {5, 5});
    return s;
  }();
  return m;
}

inline tagPixelBuffer View(const cv::Mat& m) {
  tagPixelBuffer b;
  b.pBuffer = reinterpret_cast<PIXEL*>(const_cast<uchar*>(m.data));
  b.nWidth = m.cols;
  b.nHeight = m.rows;
  b.nStride = int(m.step / 2);
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.nChannelNumber = 4;
  return b;
}

}  // namespace retouchbench
