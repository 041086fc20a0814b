// Synthetic grey faces for the aligner's tests: the face the built-in
// stand-in model's profiles were sampled on (engines/engutil/tools/asm/asm_model_write), drawn
// at a chosen place and size, and the landmarks it has there.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"
#include "engutil/shapemodel/AsmRecords.h"
#include "engutil/shapemodel/FAAligner.h"

namespace engutil {
namespace testfaces {

struct ImageFree {
  void operator()(QvImage* img) const { engutil::qvReleaseImage(&img); }
};
using ImagePtr = std::unique_ptr<QvImage, ImageFree>;

// Where a face lies: the model frame's origin at image pixel (cx, cy), k
// image pixels per model unit.
struct FacePlace {
  double cx;
  double cy;
  double k;
};

// The face the stand-in model was made on: dark Gaussian lines through the
// landmarks of each contour and dark dots on the eye centres and the nose
// tip, on paper of grey 200 (the generator's CONTOURS and DOTS).
struct Contour {
  int first;
  int last;
  bool closed;
};
constexpr Contour kContours[] = {{0, 14, false},  {15, 20, false}, {21, 26, false},
                                 {27, 30, true},  {32, 35, true},  {37, 41, false},
                                 {42, 47, false}, {48, 59, true},  {60, 66, false}};
constexpr int kDots[] = {31, 36, 67};
constexpr double kLineSigma = 4, kDotSigma = 5;  // model units
constexpr double kPaper = 200, kInk = 140;

// A width x height grey picture of the face whose landmarks are `shape`
// (image coordinates), drawn `k` image pixels per model unit.
inline ImagePtr DrawShape(int width, int height, const FAFace& shape, double k) {
  ImagePtr img(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 1));
  std::vector<float> ink(static_cast<size_t>(width) * height, 0.0f);
  auto stroke = [&](QvPoint2D32f p, QvPoint2D32f q, double sigma) {
    const double s = sigma * k, reach = 4 * s;
    const int u0 = std::max(0, static_cast<int>(std::floor(std::min(p.x, q.x) - reach)));
    const int u1 = std::min(width - 1, static_cast<int>(std::ceil(std::max(p.x, q.x) + reach)));
    const int v0 = std::max(0, static_cast<int>(std::floor(std::min(p.y, q.y) - reach)));
    const int v1 = std::min(height - 1, static_cast<int>(std::ceil(std::max(p.y, q.y) + reach)));
    const double dx = q.x - p.x, dy = q.y - p.y, ll = dx * dx + dy * dy;
    for (int v = v0; v <= v1; ++v) {
      for (int u = u0; u <= u1; ++u) {
        double t = ll == 0 ? 0 : ((u - p.x) * dx + (v - p.y) * dy) / ll;
        t = std::min(1.0, std::max(0.0, t));
        const double ex = u - p.x - t * dx, ey = v - p.y - t * dy;
        const float value = static_cast<float>(std::exp(-(ex * ex + ey * ey) / (2 * s * s)));
        float& cell = ink[static_cast<size_t>(v) * width + u];
        cell = std::max(cell, value);
      }
    }
  };
  for (const Contour& c : kContours) {
    for (int i = c.first; i < c.last; ++i) stroke(shape[i], shape[i + 1], kLineSigma);
    if (c.closed) stroke(shape[c.last], shape[c.first], kLineSigma);
  }
  for (int i : kDots) stroke(shape[i], shape[i], kDotSigma);
  for (int v = 0; v < height; ++v) {
    unsigned char* row = img->imageData + int64_t{v} * img->rowStride;
    for (int u = 0; u < width; ++u) {
      row[u] = static_cast<unsigned char>(std::lround(kPaper - kInk * ink[static_cast<size_t>(v) * width + u]));
    }
  }
  return img;
}

// The model's mean shape at `place`, in image coordinates.
inline FAFace TrueShape(const tAsmModel& model, const FacePlace& place) {
  FAFace face{};
  for (int i = 0; i < kAsmPointCount; ++i) {
    face[i].x = static_cast<float>(place.cx + place.k * model.MeanShape->data[2 * i]);
    face[i].y = static_cast<float>(place.cy - place.k * model.MeanShape->data[2 * i + 1]);
  }
  return face;
}

// The face at `place`.
inline ImagePtr DrawFace(int width, int height, const tAsmModel& model, const FacePlace& place) {
  return DrawShape(width, height, TrueShape(model, place), place.k);
}

// The detector rectangle whose start shape is the true shape: square, 1.25
// times the width between points 2 and 12, its centre 15 % of its height
// above their middle.
inline QvRect ExactRect(const FAFace& truth) {
  const double w = (truth[kFaceRightPoint].x - truth[kFaceLeftPoint].x) / 0.8;
  const double mx = (truth[kFaceRightPoint].x + truth[kFaceLeftPoint].x) / 2;
  const double my = (truth[kFaceRightPoint].y + truth[kFaceLeftPoint].y) / 2 - 0.15 * w;
  return QvRect{static_cast<int32_t>(std::lround(mx - w / 2)), static_cast<int32_t>(std::lround(my - w / 2)),
                static_cast<int32_t>(std::lround(w)), static_cast<int32_t>(std::lround(w))};
}

// The rectangle moved by (dx, dy) and scaled by `scale` about its centre,
// fractions of its width.
inline QvRect Disturbed(QvRect r, double dx, double dy, double scale) {
  const double cx = r.x + r.width / 2.0 + dx * r.width, cy = r.y + r.height / 2.0 + dy * r.height;
  const double w = r.width * scale, h = r.height * scale;
  return QvRect{static_cast<int32_t>(std::lround(cx - w / 2)), static_cast<int32_t>(std::lround(cy - h / 2)),
                static_cast<int32_t>(std::lround(w)), static_cast<int32_t>(std::lround(h))};
}

inline double MeanError(const FAFace& a, const FAFace& b) {
  double sum = 0;
  for (int i = 0; i < kAsmPointCount; ++i) sum += std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
  return sum / kAsmPointCount;
}

inline double PointError(const FAFace& a, const FAFace& b, int i) {
  return std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
}

}  // namespace testfaces
}  // namespace engutil
