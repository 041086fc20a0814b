// What the engine utility benchmarks share: images of random pixels, their
// OpenCV views, and the timing of one operation of ours and its OpenCV peer
// on the same input in the same iteration, on one core, reported as both
// times and their ratio (ours / OpenCV; below 1 is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <opencv2/core.hpp>

#include "engutil/image/QvImage.h"

namespace engutil_bench {

inline cv::Mat View(const engutil::QvImage* image) {
  return cv::Mat(image->height, image->width, CV_8UC(image->channels), image->imageData,
                 size_t(image->rowStride));
}

inline engutil::QvImagePtr Random(int width, int height, int channels) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, channels));
  cv::Mat view = View(image.get());
  cv::randu(view, cv::Scalar::all(0), cv::Scalar::all(255));
  return image;
}

inline double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void Compare(benchmark::State& state, const std::function<void()>& ours,
                    const std::function<void()>& peer) {
  cv::setNumThreads(1);
  double oursTotal = 0, peerTotal = 0;
  for (auto _ : state) {
    oursTotal += Seconds(ours);
    peerTotal += Seconds(peer);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = 1000 * oursTotal / n;
  state.counters["opencv_ms"] = 1000 * peerTotal / n;
  state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}

}  // namespace engutil_bench
