// Small planar frames for the camera curve solver's tests: owned planes and
// the MHDRImagePlanar view the solver reads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "photo/image/MHDRImagePlanar.h"

namespace curve_test {

struct Frame {
  Frame(int width, int height, int channels = 3)
      : width(width), height(height), data(size_t(channels), std::vector<uint8_t>(size_t(width) * height)) {
    for (auto& plane : data) pointers.push_back(plane.data());
    view = {width, height, width, channels, photo::MHDRFormat8U, pointers.data()};
  }
  Frame(const Frame& other) : width(other.width), height(other.height), data(other.data) {
    for (auto& plane : data) pointers.push_back(plane.data());
    view = other.view;
    view.planes = pointers.data();
  }
  Frame& operator=(const Frame&) = delete;

  // level(x, y, channel) for every sample.
  Frame& Fill(const std::function<int(int, int, int)>& level) {
    for (size_t c = 0; c < data.size(); ++c)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) data[c][size_t(y) * width + x] = uint8_t(level(x, y, int(c)));
    return *this;
  }
  // The same frame as 4-byte pixels, channels in bytes 0, 1, 2.
  std::vector<uint8_t> Interleaved() const {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    for (size_t c = 0; c < data.size() && c < 3; ++c)
      for (size_t i = 0; i < data[c].size(); ++i) pixels[4 * i + c] = data[c][i];
    return pixels;
  }

  int width;
  int height;
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t*> pointers;
  photo::MHDRImagePlanar view;
};

}  // namespace curve_test
