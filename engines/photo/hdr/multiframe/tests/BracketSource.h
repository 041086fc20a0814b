// Brackets for the multi-frame HDR merge's tests: frames of linear 16-bit
// light delivered through the caller's two callbacks, with counts of every
// callback per frame; synthetic light, or light from a photo of
// mate-backgrounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photo/include/IHdr.h"

namespace merge_test {

// One frame: linear light in [0, 1] per pixel and plane (blue, green, red).
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<float> light[3];
};

struct FrameSource {
  std::vector<Frame> frames;
  std::vector<int> sizeCalls;
  std::vector<int> bufferCalls;
  int failingSize = -1;  // this frame's size callback answers -1
  // Runs at each delivery, before the samples are written.
  std::function<void(int index)> onDelivery;

  explicit FrameSource(std::vector<Frame> f) : frames(std::move(f)), sizeCalls(frames.size()), bufferCalls(frames.size()) {}

  MultiFrameHDRInfo Info() {
    MultiFrameHDRInfo info;
    info.imageNumber = int32_t(frames.size());
    info.userData = this;
    info.imageBufferCallback = &Buffer;
    info.imageSizeCallback = &Size;
    return info;
  }

  static int Size(void* user, int index, int& width, int& height) {
    auto* source = static_cast<FrameSource*>(user);
    ++source->sizeCalls[size_t(index)];
    if (index == source->failingSize) return -1;
    width = source->frames[size_t(index)].width;
    height = source->frames[size_t(index)].height;
    return 1;
  }

  static int Buffer(void* user, int index, MultiFrameHDRImagePlanar& image) {
    auto* source = static_cast<FrameSource*>(user);
    ++source->bufferCalls[size_t(index)];
    if (source->onDelivery) source->onDelivery(index);
    const Frame& frame = source->frames[size_t(index)];
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.plane[c] + int64_t(y) * image.stride);
        for (int x = 0; x < image.width; ++x) {
          const float v = std::min(1.0f, std::max(0.0f, frame.light[c][size_t(y) * size_t(frame.width) + size_t(x)]));
          row[x] = uint16_t(std::lround(v * 65535.0f));
        }
      }
    return 1;
  }
};

// A scene's linear light (one plane, width x height) at a gain, tinted per
// plane and clipped at 1.
inline Frame Exposed(const std::vector<float>& scene, int width, int height, float gain) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  for (int c = 0; c < 3; ++c) {
    frame.light[c].resize(scene.size());
    for (size_t i = 0; i < scene.size(); ++i) frame.light[c][i] = std::min(1.0f, scene[i] * gain * (0.8f + 0.1f * c));
  }
  return frame;
}

// Smooth synthetic light: waves over a ramp, about 0.02 to 0.5.
inline std::vector<float> WaveScene(int width, int height) {
  std::vector<float> scene(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float wave = 0.5f + 0.5f * std::sin(float(x) * 0.31f) * std::cos(float(y) * 0.23f);
      scene[size_t(y) * size_t(width) + size_t(x)] = 0.02f + 0.48f * wave * (0.3f + 0.7f * float(x) / float(width));
    }
  return scene;
}

inline bool SameSetting(const MultiFrameHDRSetting& a, const MultiFrameHDRSetting& b) {
  return a.enableAlignment == b.enableAlignment && a.enableGhostMode == b.enableGhostMode && a.masterIndex == b.masterIndex &&
         std::equal(a.detail, a.detail + 4, b.detail);
}

constexpr char kBracketPhoto[] = "/usr/share/backgrounds/mate/nature/Garden.jpg";

// Grey values of a photo at a quarter of their size taken to linear light
// (gamma 2.2); empty for an empty picture.
inline cv::Mat LinearLight(const cv::Mat& grey) {
  // OpenCV's own workers stay out of the race checker's view.
  cv::setNumThreads(0);
  if (grey.empty()) return {};
  cv::Mat small, light;
  cv::resize(grey, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
  small.convertTo(light, CV_32F, 1.0 / 255.0);
  cv::pow(light, 2.2, light);
  return light;
}

// The width x height window at (x, y) of linear light, exposed at `gain`.
inline Frame Cut(const cv::Mat& light, int x, int y, int width, int height, float gain) {
  std::vector<float> scene(size_t(width) * size_t(height));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) scene[size_t(r) * size_t(width) + size_t(c)] = light.at<float>(y + r, x + c);
  return Exposed(scene, width, height, gain);
}

}  // namespace merge_test
