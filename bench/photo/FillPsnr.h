// PSNR of a filled picture against its original, for the fill benchmarks.
#pragma once

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

namespace photobench {

// PSNR of two BGR pictures over the pixels where `mask` is set (every
// pixel with an empty mask); 99 dB for equal pixels.
inline double Psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  double sum = 0;
  int64_t n = 0;
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      if (!mask.empty() && !mask.at<uint8_t>(y, x)) continue;
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.at<cv::Vec3b>(y, x)[c]) - double(b.at<cv::Vec3b>(y, x)[c]);
        sum += d * d;
      }
      n += 3;
    }
  const double mse = n ? sum / double(n) : 0;
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

}  // namespace photobench
