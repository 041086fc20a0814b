// A photo of the system's backgrounds scaled to a square of `side` pixels
// (area interpolation), 8-bit BGR; empty when the file cannot be read.
#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace panoramabench {

inline cv::Mat SquarePhoto(const char* path, int side) {
  cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) return photo;
  cv::Mat out;
  cv::resize(photo, out, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  return out;
}

// A w x h cut of one photo with an ellipse of radii (rx, ry) from a second
// photo pasted in its middle: a subject with a known outline on a real
// background. Empty when either photo cannot be read.
inline cv::Mat PastedEllipsePhoto(int w, int h, float rx, float ry) {
  const cv::Mat scene = SquarePhoto("/usr/share/backgrounds/mate/nature/Garden.jpg", w);
  const cv::Mat object = SquarePhoto("/usr/share/backgrounds/mate/nature/Dune.jpg", w);
  if (scene.empty() || object.empty()) return cv::Mat();
  const cv::Rect middle(0, (w - h) / 2, w, h);
  cv::Mat frame = scene(middle).clone();
  cv::Mat inside(h, w, CV_8UC1, cv::Scalar(0));
  cv::ellipse(inside, cv::Point(w / 2, h / 2), cv::Size(int(rx), int(ry)), 0, 0, 360, cv::Scalar(255), cv::FILLED);
  object(middle).copyTo(frame, inside);
  return frame;
}

}  // namespace panoramabench
