// The edge-preserving face smoothing written with OpenCV, for the skin
// engine's smoothing benchmarks: shrink to fit 640 x 640 (linear), BGRA to
// YCrCb, cv::bilateralFilter on Y (d = 2r + 1, the engine's range
// parameter 150 on the 0 ... 100 scale as a colour sigma of sqrt(150) x
// 2.55), a (2r + 1)-square cv::blur on the chroma, back to BGRA, enlarge.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace skinbench {

inline void OpenCVSmooth(const cv::Mat& src, cv::Mat& dst) {
  int w = src.cols, h = src.rows;
  const double f = std::min(640.0 / w, 640.0 / h);
  const bool scaled = f < 1.0;
  cv::Mat work = src;
  int r = std::max(w, h) / 40;
  if (scaled) {
    cv::resize(src, work, {int(std::lround(w * f)), int(std::lround(h * f))}, 0, 0, cv::INTER_LINEAR);
    r = 16;
  }
  cv::Mat bgr, ycc;
  cv::cvtColor(work, bgr, cv::COLOR_BGRA2BGR);
  cv::cvtColor(bgr, ycc, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> planes;
  cv::split(ycc, planes);
  cv::Mat y;
  cv::bilateralFilter(planes[0], y, 2 * r + 1, std::sqrt(150.0) * 2.55, 1e6);
  planes[0] = y;
  for (int c = 1; c <= 2; ++c) cv::blur(planes[c], planes[c], {2 * r + 1, 2 * r + 1});
  cv::merge(planes, ycc);
  cv::cvtColor(ycc, bgr, cv::COLOR_YCrCb2BGR);
  cv::Mat out;
  cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
  if (scaled)
    cv::resize(out, dst, src.size(), 0, 0, cv::INTER_LINEAR);
  else
    dst = out;
}

}  // namespace skinbench
