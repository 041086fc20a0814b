// The 16-bit BGRA picture (24 megapixels at full size) the resampling benchmarks share:
// noise smoothed a little so that the data looks like a picture, made once
// per process, and the pixel-buffer view of a matrix.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSize.h"
#include "definitions/BufferDescriptors.h"

namespace retouchbench {

inline const int kPictureWidth = PictureWidth(), kPictureHeight = PictureHeight();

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
