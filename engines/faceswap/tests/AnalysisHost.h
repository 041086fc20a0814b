// A host for analysis runs: pictures served by path from a table through
// the two image callbacks, with each path's answers and call counts; and the
// pictures the runs analyse (a group picture of the portrait's face on a
// background photo, crops of it, photos of the desktop backgrounds; the
// files read by the test's own means).
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "faceswap/include/YoskaInterfaces.h"

namespace analysis_host {

inline constexpr const char* kMeadow = "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg";
inline constexpr const char* kDune = "/usr/share/backgrounds/mate/nature/Dune.jpg";

struct Picture {
  cv::Mat bgr;             // 8-bit, three channels
  int sizeAnswer = 1;      // what the size callback returns
  int bufferAnswer = 1;    // what the buffer callback returns
  int sizeCalls = 0;
  int bufferCalls = 0;
};

// Callbacks run on the analysis thread; the test reads the counts after the
// run's state has come.
struct Host {
  std::map<std::string, Picture> pictures;
  // Called in each buffer request with the path (e.g. to cancel the run).
  std::function<void(const std::string&)> onBuffer;

  Picture& Add(const std::string& path, const cv::Mat& bgr) {
    Picture& p = pictures[path];
    p.bgr = bgr;
    return p;
  }
  int TotalCalls() const {
    int n = 0;
    for (const auto& [path, p] : pictures) n += p.sizeCalls + p.bufferCalls;
    return n;
  }

  static int Size(void* data, const char* path, int& width, int& height) {
    auto* host = static_cast<Host*>(data);
    auto it = host->pictures.find(path);
    if (it == host->pictures.end()) return 0;
    Picture& p = it->second;
    ++p.sizeCalls;
    width = p.bgr.cols;
    height = p.bgr.rows;
    return p.sizeAnswer;
  }
  static int Buffer(void* data, const char* path, unsigned char* pixels, int width, int height, int stride) {
    auto* host = static_cast<Host*>(data);
    auto it = host->pictures.find(path);
    if (it == host->pictures.end()) return 0;
    Picture& p = it->second;
    ++p.bufferCalls;
    if (host->onBuffer) host->onBuffer(path);
    if (p.bufferAnswer == 0 || width != p.bgr.cols || height != p.bgr.rows) return 0;
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels + size_t(y) * size_t(stride), p.bgr.ptr(y), size_t(width) * 3);
    return 1;
  }
};

// A width x height picture with a smooth B, G, R pattern.
inline cv::Mat Pattern(int width, int height) {
  cv::Mat m(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar((x * 7 + y) % 256), uchar((y * 5) % 256), uchar((x + y * 3) % 256));
  return m;
}

// The portrait twice (whole, and at 0.8 of its size) on a 1240 x 600 crop
// of the meadow photo; empty when either picture is missing or the meadow
// too small. The portrait's face lies near (170 ... 290, 60 ... 190) of the
// whole copy.
inline cv::Mat GroupPage(const cv::Mat& meadow, const cv::Mat& portrait) {
  if (meadow.empty() || portrait.empty() || meadow.cols < 1240 || meadow.rows < 600) return cv::Mat();
  cv::Mat page = meadow(cv::Rect(0, 0, 1240, 600)).clone();
  portrait.copyTo(page(cv::Rect(20, 40, portrait.cols, portrait.rows)));
  cv::Mat small;
  cv::setNumThreads(0);  // OpenCV's own work serial: only the engine's threads run beside the test
  cv::resize(portrait, small, cv::Size(), 0.8, 0.8, cv::INTER_AREA);
  small.copyTo(page(cv::Rect(640, 70, small.cols, small.rows)));
  return page;
}

// A crop of a picture, its own copy.
inline cv::Mat Crop(const cv::Mat& m, int x, int y, int width, int height) {
  return m(cv::Rect(x, y, width, height)).clone();
}

}  // namespace analysis_host
