#include "faceswap/models/smile/AlignedFaceGenerator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "faceswap/models/smile/SmileFeature.h"

namespace yoska {

namespace {

constexpr float kPi = 3.1415925f;
constexpr float kHalfPi = 1.5707963f;

// The crops are written as single-channel 8-bit images of at least the
// aligned side: a destination of another form, or none, would be written
// past its pixels, so such calls change nothing and answer false.
bool OneChannel8(const QvImage* image, int minSide) {
  return image && image->imageData && image->depth == 8 && image->channels == 1 && image->width >= minSide &&
         image->height >= minSide;
}

// The direction from the first eye to the second, from d = first - second.
float Angle(int32_t dx, int32_t dy) {
  if (dy == 0) return dx > 0 ? kPi : 0.0f;
  if (dx == 0) return dy < 0 ? kHalfPi : -kHalfPi;
  const float a = std::atan(float(std::abs(int64_t(dy))) / float(std::abs(int64_t(dx))));
  if (dx > 0) return dy > 0 ? a - kPi : kPi - a;
  return dy > 0 ? -a : a;
}

// A floored position as an integer, held inside the int range (a NaN is 0).
int32_t Floored(float v) {
  const float f = std::floor(v);
  if (!(f >= float(INT_MIN))) return f != f ? 0 : INT_MIN;
  if (f >= 2147483648.0f) return INT_MAX;
  return int32_t(f);
}

int32_t Rounded(float v) { return Floored(v + 0.5f); }

void FillBlack(QvImage* dst) {
  for (int i = 0; i < kAlignedFaceSide; ++i)
    std::memset(dst->imageData + size_t(i) * dst->rowStride, 0, kAlignedFaceSide);
}

}  // namespace

AlignedFaceGenerator::AlignedFaceGenerator() : faceDetector(4) {}

void AlignedFaceGenerator::AffineTransform(const QvImage* src, QvImage* dst, const QvPoint& p1, const QvPoint& p2,
                                           bool mouthLayout, QvPoint* corners) {
  const int64_t dx = int64_t(p1.x) - p2.x, dy = int64_t(p1.y) - p2.y;
  AffineTransformAtAngle(src, dst, p1, p2, mouthLayout,
                         Angle(int32_t(std::clamp<int64_t>(dx, INT_MIN, INT_MAX)),
                               int32_t(std::clamp<int64_t>(dy, INT_MIN, INT_MAX))),
                         corners);
}

void AlignedFaceGenerator::AffineTransformAtAngle(const QvImage* src, QvImage* dst, const QvPoint& p1,
                                                  const QvPoint& p2, bool mouthLayout, float theta, QvPoint* corners) {
  if (!OneChannel8(dst, kAlignedFaceSide)) return;
  const int64_t dx = int64_t(p1.x) - p2.x, dy = int64_t(p1.y) - p2.y;
  if ((dx == 0 && dy == 0) || !src || !src->imageData || src->channels != 1) {
    // No scale (or nothing to sample): every position is outside.
    FillBlack(dst);
    if (corners) std::fill(corners, corners + 4, QvPoint{0, 0});
    return;
  }
  // Exact below 2^53; eyes further apart than the int range would overflow
  // a 64-bit square.
  const float d2 = float(double(dx) * double(dx) + double(dy) * double(dy));
  float r = 1.0f / std::sqrt(d2);
  r = r * (1.5f - 0.5f * d2 * r * r);  // one Newton step on the reciprocal root
  const float scale = (mouthLayout ? 60.0f : 48.0f) * r;
  const float cx = float((int64_t(p1.x) + p2.x) / 2), cy = float((int64_t(p1.y) + p2.y) / 2);
  const float c = std::cos(theta), s = std::sin(theta);
  const int rowShift = mouthLayout ? 20 : -20;
  const int W = src->width, H = src->height;
  for (int i = 0; i < kAlignedFaceSide; ++i) {
    uint8_t* row = dst->imageData + size_t(i) * dst->rowStride;
    for (int j = 0; j < kAlignedFaceSide; ++j) {
      const float v = float(j - 48), w = float(i + rowShift);
      const float x = (c * v - s * w) / scale + cx;
      const float y = (s * v + c * w) / scale + cy;
      const int32_t x0 = Floored(x), y0 = Floored(y);
      if (corners) {
        if (i == 0 && j == 0) corners[0] = {x0, y0};
        if (i == 0 && j == 95) corners[1] = {x0, y0};
        if (i == 95 && j == 95) corners[2] = {x0, y0};
        if (i == 95 && j == 0) corners[3] = {x0, y0};
      }
      float a = 0, b = 0, cc = 0, d = 0;
      if (x0 >= 0 && x0 <= W - 2 && y0 >= 0 && y0 <= H - 2) {
        const uint8_t* p = src->imageData + size_t(y0) * src->rowStride + size_t(x0);
        a = p[0];
        b = p[1];
        cc = p[src->rowStride];
        d = p[src->rowStride + 1];
      }
      const float fy0 = float(y0), fx0 = float(x0);
      const float left = a * (fy0 + 1 - y) + cc * (y - fy0);
      const float right = b * (fy0 + 1 - y) + d * (y - fy0);
      const float value = std::fabs(left * (fx0 + 1 - x) + right * (x - fx0)) + 0.5f;
      // Outside the source every neighbour is 0; a NaN weight is 0 too.
      row[j] = value >= 255.0f ? 255 : value >= 0.0f ? uint8_t(value) : 0;
    }
  }
}

engutil::QvImagePtr AlignedFaceGenerator::CropAroundFace(const QvImage* src, const QvRect& face, QvRect* region) {
  if (!src || !src->imageData) return engutil::QvImagePtr();  // no pixels to crop
  const QvRect r = engutil::qvEnlargeROI(face, QvSize{src->width, src->height}, 1.0f, false);
  if (r.width <= 0 || r.height <= 0) return engutil::QvImagePtr();
  engutil::QvImagePtr crop(engutil::qvCreateImage(QvSize{r.width, r.height}, 8, 1));
  if (!crop) return engutil::QvImagePtr();
  // Black where the copy refuses the source (not one channel).
  for (int y = 0; y < r.height; ++y) std::memset(crop->imageData + size_t(y) * crop->rowStride, 0, size_t(r.width));
  QvImage view = *src;
  view.roi = r;
  engutil::ippiCopy(&view, crop.get());
  if (region) *region = r;
  return crop;
}

bool AlignedFaceGenerator::AlignFaceImage(const QvImage* src, const QvRect& face, QvImage* dst, bool mouthLayout,
                                          AlignFaceInfo* info) {
  // No source pixels to crop from, or a destination the crop cannot be
  // written into (see OneChannel8).
  if (!src || !src->imageData || !OneChannel8(dst, kAlignedFaceSide)) return false;
  QvRect region{};
  engutil::QvImagePtr crop = CropAroundFace(src, face, &region);
  if (!crop) return false;
  const QvRect inCrop{face.x - region.x, face.y - region.y, face.width, face.height};
  aligner.AlignImage(crop.get(), inCrop, shape, false);
  const QvPoint left{Rounded(shape[engutil::kLeftEyeCentre].x), Rounded(shape[engutil::kLeftEyeCentre].y)};
  const QvPoint right{Rounded(shape[engutil::kRightEyeCentre].x), Rounded(shape[engutil::kRightEyeCentre].y)};
  if (info) {
    info->cropX = region.x;
    info->cropY = region.y;
    info->leftEye = left;
    info->rightEye = right;
    std::memcpy(info->points, shape.pts, sizeof info->points);
  }
  AffineTransform(crop.get(), dst, left, right, mouthLayout, info ? info->corners : nullptr);
  return true;
}

void AlignedFaceGenerator::GetFaceFromSingleImage(const QvImage* src, const QB_SmileFaceInfoEx& info, QvImage** out,
                                                  bool align, bool mouthLayout) {
  if (!out) return;  // nowhere to hand the crop
  *out = nullptr;
  engutil::QvImagePtr result(engutil::qvCreateImage(QvSize{kAlignedFaceSide, kAlignedFaceSide}, 8, 1));
  if (!result || !src) return;
  if (align) {
    if (!AlignFaceImage(src, info.faceRect, result.get(), mouthLayout, nullptr)) return;
  } else {
    // Only a BGR source converts to grey; a crop that could not be made
    // or filled is not handed out as a face.
    if (src->channels != 3) return;
    engutil::QvImagePtr colour(engutil::qvCreateImage(QvSize{kAlignedFaceSide, kAlignedFaceSide}, 8, 3));
    QvImage view = *src;  // the face as the region, the source untouched
    view.roi = info.faceRect;
    if (!colour || engutil::ippiResize(&view, colour.get(), engutil::kResizeLinear) != 0 ||
        engutil::ippiBGRToGray(colour.get(), result.get()) != 0)
      return;
  }
  *out = result.release();
}

void AlignedFaceGenerator::GetAlignedFaceFromSingleImage(const QvImage* image, std::vector<QvImage*>& faces) {
  // Only a colour image has the grey conversion the fitting reads.
  if (!image || (image->channels != 3 && image->channels != 4)) return;
  std::vector<engutil::BoostFace> found;
  faceDetector.DetectColorImage(found, image, nullptr);
  if (found.empty()) return;
  QvImage whole = *image;
  whole.roi = QvRect{0, 0, image->width, image->height};
  engutil::QvImagePtr grey(engutil::qvCreateImage(QvSize{image->width, image->height}, 8, 1));
  if (!grey || !qvConvertImageToGray(&whole, grey.get())) return;
  for (const engutil::BoostFace& f : found) {
    engutil::QvImagePtr crop(engutil::qvCreateImage(QvSize{kAlignedFaceSide, kAlignedFaceSide}, 8, 1));
    if (crop && AlignFaceImage(grey.get(), f.rect, crop.get(), false, nullptr)) faces.push_back(crop.release());
  }
}

void AlignedFaceGenerator::HistogramEqualization(const QvImage* src, QvImage* dst) {
  if (!OneChannel8(src, 0) || !OneChannel8(dst, 0)) return;
  const int64_t n = int64_t(src->width) * src->height;
  if (n == 0) return;
  int64_t histogram[256] = {};
  for (int y = 0; y < src->height; ++y)
    for (int x = 0; x < src->width; ++x) ++histogram[src->imageData[size_t(y) * src->rowStride + x]];
  const float inverse = 1.0f / float(n);
  float cdf[256];
  float sum = 0.0f;
  for (int k = 0; k < 256; ++k) {
    sum += float(histogram[k]) * inverse;
    cdf[k] = sum * 255.0f;
  }
  const int w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float v = cdf[src->imageData[size_t(y) * src->rowStride + x]];
      dst->imageData[size_t(y) * dst->rowStride + x] = uint8_t(std::min(255L, std::lround(v)));
    }
}

}  // namespace yoska
