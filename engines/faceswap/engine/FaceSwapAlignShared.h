// What the two alignments of a candidate face share: matrices over the
// 9-float homographies, points through them, rectangle helpers and the
// match entry of an image for another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engutil/numerics/tqMatrix.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/imagealignment/AffineTransform.h"

namespace yoska {

namespace align_detail {

inline constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

inline bool AllFinite(const float* H) {
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(H[i])) return false;
  return true;
}

inline engutil::TqMatrix<float> Matrix(const float* H) {
  engutil::TqMatrix<float> m(3, 3);
  HomographyToMatrix(H, m);
  return m;
}

inline engutil::TqMatrix<float> Translation(float tx, float ty) {
  const float t[9] = {1, 0, tx, 0, 1, ty, 0, 0, 1};
  return Matrix(t);
}

inline QvPoint2D32f Map(const QvPoint2D32f& p, const float* H) {
  QvPoint2D32f out = p;
  AffineTransform::Transform(p, H, out);
  return out;
}

inline QvPoint2D32f Map(const QvPoint2D32f& p, const engutil::TqMatrix<float>& m) {
  float h[9];
  MatrixToHomography(m, h);
  return Map(p, h);
}

inline double Length(const QvPoint2D32f& a, const QvPoint2D32f& b) {
  return std::hypot(double(b.x) - double(a.x), double(b.y) - double(a.y));
}

// A rectangle cut to a width x height image: corner at least (0, 0), sides
// not below 0.
inline QvRect ClipToImage(const QvRect& r, int width, int height) {
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, width);
  const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, height);
  return QvRect{int(x0), int(y0), int(std::max<int64_t>(x1 - x0, 0)), int(std::max<int64_t>(y1 - y0, 0))};
}

inline QvRect Union(const QvRect& a, const QvRect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return QvRect{x0, y0, x1 - x0, y1 - y0};
}

inline QvRect Scaled(const QvRect& r, const ImageScale& s) {
  return QvRect{int(std::lround(float(r.x) * s.fScaleX)), int(std::lround(float(r.y) * s.fScaleY)),
                int(std::lround(float(r.width) * s.fScaleX)), int(std::lround(float(r.height) * s.fScaleY))};
}

inline engutil::QvImagePtr NewImage(int width, int height, int channels) {
  if (width <= 0 || height <= 0) return engutil::QvImagePtr();
  return engutil::QvImagePtr(engutil::qvCreateImage(engutil::QvSize{width, height}, 8, channels));
}

// A copy of an image with pixels, or null.
inline engutil::QvImagePtr CopyOf(const QvImage* image) {
  if (!image || !image->imageData) return engutil::QvImagePtr();
  engutil::QvImagePtr copy = NewImage(image->width, image->height, image->channels);
  if (copy)
    for (int y = 0; y < image->height; ++y)
      std::memcpy(copy->imageData + ptrdiff_t(y) * copy->rowStride, image->imageData + ptrdiff_t(y) * image->rowStride,
                  size_t(image->width) * size_t(image->channels));
  return copy;
}

// The pixels of a one-channel image 0 (row padding, which a host's buffer
// need not have past its last row, untouched).
inline void ClearMask(QvImage* image) {
  for (int y = 0; y < image->height; ++y)
    std::memset(image->imageData + ptrdiff_t(y) * image->rowStride, 0, size_t(image->width));
}

// to |= from, both one-channel images of one size.
inline void OrMask(const QvImage* from, QvImage* to) {
  for (int y = 0; y < to->height; ++y) {
    const uint8_t* s = from->imageData + ptrdiff_t(y) * from->rowStride;
    uint8_t* d = to->imageData + ptrdiff_t(y) * to->rowStride;
    for (int x = 0; x < to->width; ++x) d[x] = uint8_t(d[x] | s[x]);
  }
}

inline const ImageMatchInfo* FindEntry(const ImageInfo& image, int32_t otherId) {
  for (const ImageMatchInfo& entry : image.vecMatchInfo)
    if (entry.nImageId == otherId) return &entry;
  return nullptr;
}

inline ImageMatchInfo* FindEntry(ImageInfo& image, int32_t otherId) {
  for (ImageMatchInfo& entry : image.vecMatchInfo)
    if (entry.nImageId == otherId) return &entry;
  return nullptr;
}

}  // namespace align_detail

}  // namespace yoska
