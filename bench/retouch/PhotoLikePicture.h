// A picture for the colour benchmarks: smooth colour fields with a little
// noise, as a photo's neighbouring pixels are (random pixels would make
// every table read a cache miss). Four 16-bit channels, alpha full.
#pragma once

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

namespace retouchbench {

inline cv::Mat PhotoLikePicture(int width, int height) {
  cv::Mat picture(height, width, CV_16UC4), noise(height, width, CV_16SC4);
  cv::randu(noise, cv::Scalar::all(-300), cv::Scalar::all(300));
  picture.forEach<cv::Vec<uint16_t, 4>>([&](cv::Vec<uint16_t, 4>& p, const int* at) {
    const double y = at[0] / double(height), x = at[1] / double(width);
    const cv::Vec<int16_t, 4>& n = noise.at<cv::Vec<int16_t, 4>>(at[0], at[1]);
    const double c[3] = {0.5 + 0.45 * std::sin(9 * x + 3 * y), 0.5 + 0.45 * std::sin(7 * y - 4 * x + 1),
                         0.5 + 0.45 * std::cos(5 * x * y + 2 * x)};
    for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uint16_t>(c[k] * 65535 + n[k]);
    p[3] = 65535;
  });
  return picture;
}

}  // namespace retouchbench
