// Photos for the eye detector's tests: scikit-image's astronaut (unpacked at
// configure time), its face and eyes as OpenCV's cascades on the models the
// engine's stand-ins are converted from find them, and faces aligned by the
// two eye points onto 96 x 96 crops as the face-swap object makes them.
#pragma once

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engutil/image/QvImage.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace eyetest {

constexpr const char* kOpenCvEye = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";
constexpr const char* kOpenCvFace =
    "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// The 8-bit image of a matrix of 1, 3 or 4 channels (rows copied to the
// image's stride).
inline engutil::QvImagePtr ToQv(const cv::Mat& m) {
  engutil::QvImagePtr image(
      engutil::qvCreateImage(engutil::QvSize{m.cols, m.rows}, 8, m.channels()));
  for (int y = 0; y < m.rows; ++y)
    memcpy(image->imageData + int64_t{y} * image->rowStride, m.ptr(y),
           size_t(m.cols) * size_t(m.channels()));
  return image;
}

// The eyes of a grey picture; the detection must complete.
inline std::vector<::yoska::BoostEye> DetectEyes(::yoska::BoostEyeDetector& d,
                                                 const cv::Mat& grey) {
  engutil::QvImagePtr image = ToQv(grey);
  std::vector<::yoska::BoostEye> eyes;
  EXPECT_EQ(d.DetectGreyImage(eyes, image.get()), 0);
  return eyes;
}

// Intersection over union.
inline double Overlap(const engutil::QvRect& a, const cv::Rect& b) {
  const cv::Rect ra(a.x, a.y, a.width, a.height);
  const double inter = (ra & b).area();
  return inter / (ra.area() + b.area() - inter);
}

inline cv::Mat AstronautColour() { return cv::imread(VX_PORTRAIT, cv::IMREAD_COLOR); }

inline cv::Mat AstronautGrey() { return cv::imread(VX_PORTRAIT, cv::IMREAD_GRAYSCALE); }

// The astronaut's face: the largest box of OpenCV's face cascade (it also
// finds a small one elsewhere); empty when there is none.
inline cv::Rect AstronautFace(const cv::Mat& grey) {
  cv::CascadeClassifier faces(kOpenCvFace);
  std::vector<cv::Rect> found;
  faces.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(60, 60));
  if (found.empty()) return cv::Rect();
  return *std::max_element(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return a.area() < b.area();
  });
}

// The centres of the astronaut's two eyes (left of the picture first), from
// OpenCV's eye cascade inside OpenCV's face box; empty when either is not
// found.
inline std::vector<cv::Point2f> AstronautEyeCentres(const cv::Mat& grey) {
  const cv::Rect face = AstronautFace(grey);
  if (face.empty()) return {};
  cv::CascadeClassifier eyes(kOpenCvEye);
  const cv::Rect upper(face.x, face.y, face.width, face.height / 2);
  std::vector<cv::Rect> eyeBoxes;
  eyes.detectMultiScale(grey(upper), eyeBoxes, 1.1, 3, 0,
                        cv::Size(face.width / 8, face.width / 8));
  if (eyeBoxes.size() < 2) return {};
  std::sort(eyeBoxes.begin(), eyeBoxes.end(),
            [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
  std::vector<cv::Point2f> centres;
  for (int k = 0; k < 2; ++k)
    centres.emplace_back(float(upper.x + eyeBoxes[k].x) + float(eyeBoxes[k].width) / 2,
                         float(upper.y + eyeBoxes[k].y) + float(eyeBoxes[k].height) / 2);
  if (centres[0].x > centres[1].x) std::swap(centres[0], centres[1]);
  return centres;
}

// The eye points of an aligned 96 x 96 face.
constexpr float kAlignedLeftX = 30, kAlignedRightX = 66, kAlignedEyeY = 34;

// The face warped so that the eye centres (moved by the jitter of case k:
// up to about two pixels and a few degrees) land on the aligned eye points.
inline cv::Mat AlignedFace(const cv::Mat& grey, const std::vector<cv::Point2f>& eyes, int k) {
  const float jx = float((k * 7) % 5 - 2) * 0.8f, jy = float((k * 3) % 5 - 2) * 0.8f;
  const float turn = float((k * 5) % 7 - 3) * 0.02f;  // radians
  const cv::Point2f a = eyes[0] + cv::Point2f(jx, jy), b = eyes[1] + cv::Point2f(-jy, jx);
  const float scale = (kAlignedRightX - kAlignedLeftX) / float(cv::norm(b - a));
  const float angle = std::atan2(b.y - a.y, b.x - a.x) + turn;
  const float c = scale * std::cos(angle), s = scale * std::sin(angle);
  // Rotation by -angle and scaling, then the left eye onto its point.
  cv::Mat m = (cv::Mat_<double>(2, 3) << c, s, 0, -s, c, 0);
  m.at<double>(0, 2) = kAlignedLeftX - (c * a.x + s * a.y);
  m.at<double>(1, 2) = kAlignedEyeY - (-s * a.x + c * a.y);
  cv::Mat aligned;
  cv::warpAffine(grey, aligned, m, cv::Size(96, 96), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return aligned;
}

}  // namespace eyetest
