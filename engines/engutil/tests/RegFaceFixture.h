// Shapes and images shared by the face-landmark tests.
#pragma once

#include <cmath>
#include <cstring>

#include "engutil/image/QvImage.h"
#include "engutil/regaligner/RegFaceCommon.h"

namespace regfacetest {

using engutil::kRegFaceLandmarkCount;
using engutil::RegFaceShape32f;

// 37 distinct points on an ellipse around (cx, cy), none three on a line.
inline RegFaceShape32f Ellipse(float cx, float cy, float rx, float ry) {
  RegFaceShape32f s;
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) {
    const double a = 2.0 * M_PI * i / kRegFaceLandmarkCount;
    s.pt[i] = {float(cx + rx * std::cos(a)), float(cy + ry * std::sin(a))};
  }
  return s;
}

// Every point through the 3 x 3 matrix m.
inline RegFaceShape32f Mapped(const float* m, const RegFaceShape32f& from) {
  RegFaceShape32f s;
  for (int i = 0; i < kRegFaceLandmarkCount; ++i) s.pt[i] = engutil::MapPoint(m, from.pt[i].x, from.pt[i].y);
  return s;
}

inline engutil::QvImagePtr Grey(int width, int height, unsigned char fill = 0) {
  engutil::QvImagePtr image(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 1));
  if (image) std::memset(image->imageData, fill, size_t(image->rowStride) * size_t(height));
  return image;
}

}  // namespace regfacetest
