// Photo-like pictures for the benchmarks, beside their noise inputs: random
// pixels make every table read a cache miss, where a photo's neighbouring
// pixels are alike. Four 16-bit channels, alpha full.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchPicture.h"

namespace retouchbench {

// Smooth colour fields with a little noise.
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

// A real photo where Debian's mate-backgrounds is installed (a 2560 x 1600
// garden), else the synthetic picture above.
constexpr const char* kPhotoFile = "/usr/share/backgrounds/mate/nature/Garden.jpg";

struct PhotoInput {
  cv::Mat picture;   // kPictureWidth x kPictureHeight, CV_16UC4
  std::string name;  // what the picture is, for the benchmark's label
};

// The photo-like input of the 24-megapixel benchmarks, made once per
// process: the photo's middle 3:2 scaled up (cubic) with the synthetic
// picture's light noise, as a sensor's picture has grain that a scaled-up
// one lacks.
inline const PhotoInput& Photo() {
  static const PhotoInput input = [] {
    const cv::Mat file = cv::imread(kPhotoFile, cv::IMREAD_COLOR);
    if (file.empty()) return PhotoInput{PhotoLikePicture(kPictureWidth, kPictureHeight), "synthetic"};
    const int w = std::min(file.cols, file.rows * kPictureWidth / kPictureHeight);
    const int h = w * kPictureHeight / kPictureWidth;
    cv::Mat wide, big, picture, noise(kPictureHeight, kPictureWidth, CV_16SC4);
    file(cv::Rect((file.cols - w) / 2, (file.rows - h) / 2, w, h)).convertTo(wide, CV_16U, 257);
    cv::resize(wide, big, cv::Size(kPictureWidth, kPictureHeight), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(big, picture, cv::COLOR_BGR2BGRA);
    cv::randu(noise, cv::Scalar(-300, -300, -300, 0), cv::Scalar(300, 300, 300, 1));
    cv::add(picture, noise, picture, cv::noArray(), CV_16U);
    return PhotoInput{picture, "photo Garden.jpg"};
  }();
  return input;
}

// The benchmark's label: which of its two inputs it ran on.
inline void LabelInput(benchmark::State& state, bool photo) { state.SetLabel(photo ? Photo().name : "noise"); }

}  // namespace retouchbench
