// Photographs of a document for document capture's tests: a document
// picture pasted onto a background through the homography that carries
// its rectangle onto four known corners (top-left, top-right,
// bottom-right, bottom-left), edges anti-aliased.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "photo/include/INote.h"

namespace notescene {

// A grey table with a faint, blocky texture.
inline cv::Mat Table(int width, int height, int level = 105) {
  cv::Mat table(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned h = unsigned(x / 4) * 73856093u ^ unsigned(y / 4) * 19349663u;
      const uint8_t v = uint8_t(level + int((h >> 9) % 17) - 8);
      table.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(v + 6), v, uint8_t(v - 6));
    }
  return table;
}

// A white sheet with lines of dark "words" inside a margin.
inline cv::Mat TextSheet(int width, int height) {
  cv::Mat sheet(height, width, CV_8UC3, cv::Scalar(238, 240, 242));
  const int lineStep = height / 14, thickness = std::max(2, height / 80);
  for (int line = 2; line < 12; ++line) {
    int x = width / 10;
    for (int word = 0; x < width * 9 / 10; ++word) {
      const int length = width / 30 + (word * 37 + line * 11) % (width / 12);
      const int end = std::min(x + length, width * 9 / 10);
      cv::rectangle(sheet, cv::Point(x, line * lineStep), cv::Point(end, line * lineStep + thickness),
                    cv::Scalar(40, 35, 30), cv::FILLED);
      x = end + width / 40;
    }
  }
  return sheet;
}

// A BGRA photograph (alpha `alpha`) with `document` pasted at `corners`.
struct Scene {
  cv::Mat bgra;
  cv::Point2f corners[4];  // top-left, top-right, bottom-right, bottom-left

  AutoNoteImage Record() { return AutoNoteImage{bgra.cols, bgra.rows, int32_t(bgra.step[0]), 0, bgra.data}; }
};

inline Scene Paste(const cv::Mat& background, const cv::Mat& document, const cv::Point2f (&corners)[4],
                   uint8_t alpha = 255) {
  const float w = float(document.cols), h = float(document.rows);
  const cv::Point2f rect[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const cv::Mat homography = cv::getPerspectiveTransform(rect, corners);
  cv::Mat warped, coverage;
  cv::warpPerspective(document, warped, homography, background.size(), cv::INTER_LINEAR);
  cv::warpPerspective(cv::Mat(document.size(), CV_32F, cv::Scalar(1.0f)), coverage, homography, background.size(),
                      cv::INTER_LINEAR);
  cv::Mat blended(background.size(), CV_8UC3);
  for (int y = 0; y < background.rows; ++y)
    for (int x = 0; x < background.cols; ++x) {
      const float a = coverage.at<float>(y, x);
      const cv::Vec3b f = warped.at<cv::Vec3b>(y, x), b = background.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) blended.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(a * f[c] + (1 - a) * b[c]);
    }
  Scene scene;
  cv::cvtColor(blended, scene.bgra, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < scene.bgra.rows; ++y)
    for (int x = 0; x < scene.bgra.cols; ++x) scene.bgra.at<cv::Vec4b>(y, x)[3] = alpha;
  for (int i = 0; i < 4; ++i) scene.corners[i] = corners[i];
  return scene;
}

// The largest distance between the detected corners (record order) and
// the scene's.
inline double WorstCornerError(const AutoNoteCorners& found, const Scene& scene) {
  const AutoNotePoint* p[4] = {&found.ptTopLeft, &found.ptTopRight, &found.ptBottomRight, &found.ptBottomLeft};
  double worst = 0;
  for (int i = 0; i < 4; ++i)
    worst = std::max(worst, double(std::hypot(float(p[i]->x) - scene.corners[i].x, float(p[i]->y) - scene.corners[i].y)));
  return worst;
}

}  // namespace notescene
